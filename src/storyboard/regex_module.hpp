// The interpreter's `re` module as imported at load, and whether it is still all its own.
//
// The analyzer matches its fixed patterns natively in place of re.split, re.sub and re.search
// when no Python code could tell the difference: the module global `re` is this very module,
// the function called is the module's own, and nothing that the module consults on its way to
// a compiled pattern has changed since the load. That is: the dicts of `re`, `re._compiler`,
// `re._parser`, `re._constants`, `re._casefix` and `_sre` hold the objects they held (a new
// name counts when the modules' code uses it), the builtins that their code uses are the same,
// their functions keep their code and defaults, and their classes are unmodified. The
// interpreter's watchers report every change to those dicts, functions and classes; only then
// is the whole check made again, so the usual case costs a comparison or two. What the native
// path cannot see are the entries of `re`'s private pattern cache: a host that writes its own
// compiled patterns into it is not followed.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <vector>

#include "common/ref.hpp"

namespace storyboard {

class RegexModule {
  public:
    enum class Use { split, sub, search };

    RegexModule() = default;
    RegexModule(const RegexModule&) = delete;
    RegexModule& operator=(const RegexModule&) = delete;
    // Stops watching: the watchers go with the record (after a failed load).
    ~RegexModule() { forget(); }

    // Records `re_module` at load and starts watching it. False with an exception set on
    // failure; a `re_module` that is not a plain module is recorded as never genuine.
    bool record(PyObject* re_module);

    // Whether `re_object`, the current global `re`, is the recorded module with nothing
    // changed that `use` reaches.
    bool is_genuine(PyObject* re_object, Use use) noexcept;

  private:
    // A dict as recorded: a copy of its items. A module's dict may gain names its code does
    // not use; a class's dict may gain none; of the builtins only the names used count.
    enum class Kind { module, builtins, type };
    struct RecordedDict {
        common::Ref dict;
        common::Ref copy;
        Kind kind;
    };
    struct RecordedFunction {
        common::Ref function;
        common::Ref code;
        common::Ref defaults;
        common::Ref kwdefaults;
    };

    bool record_module(PyObject* module);
    bool record_namespace(PyObject* dict, Kind kind);
    bool record_names_of(PyObject* code);
    bool record_builtins(PyObject* builtins);
    void forget() noexcept;
    void check() noexcept;
    bool unchanged(const RecordedDict& recorded) const noexcept;

    common::Ref module_;
    std::vector<RecordedDict> dicts_;
    std::vector<RecordedFunction> functions_;
    std::vector<common::Ref> types_;  // with a copy of each type's dict in dicts_
    common::Ref used_names_;          // a set: the names the modules' code looks up
    // The names of re.split, re.sub, re.search and re.IGNORECASE, and their values at load.
    std::array<common::Ref, 4> per_use_names_, per_use_values_;
    int dict_watcher_ = -1, function_watcher_ = -1, type_watcher_ = -1;

    // Verdicts of the last check, made again once a watcher has reported a change.
    bool common_ok_ = false, split_ok_ = false, sub_ok_ = false, search_ok_ = false;
};

}  // namespace storyboard
