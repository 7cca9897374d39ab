// The public surface of the interpreter's `re` module as it stood at load, and the verdict of
// one method call on whether it still stands.
//
// The analyzer matches its fixed patterns natively in place of re.split, re.sub and re.search
// where no Python code could tell the difference. The boundary is `re`'s public surface: a
// method matches natively only while these are the very objects recorded at load:
//   * the module global `re` (from the module's globals or the builtins): the module itself,
//     still of the plain module type;
//   * the functions the method calls (re.split and re.sub for _parse_text_scenes, re.search
//     for extract_scene_metadata) and re._compile, which each of them calls, with their
//     __code__, __defaults__ and __kwdefaults__;
//   * re.IGNORECASE, which the heading removal passes to re.sub.
// Any difference sends every use of `re` the method makes, until the next check, through the
// general path: the calls through `re` by name. What `re` does inside is the interpreter's
// own and lies outside the boundary: re._compiler, re._parser, _sre, the pattern cache, the
// enum internals of its flags and the builtins its code uses; a host that changes those is
// not followed. The record takes `re` as it is at load for the interpreter's own: if those
// functions are not then exact functions written in the module, or the flag is missing, the
// native path never applies.
//
// A method makes the check at its first use of `re`: it looks up the global `re` and then the
// names of all the uses it makes in the module's dict, with the interned names recorded here,
// each look-up announced as a host-code moment (common/host_calls.hpp), and compares
// identities: the objects, and the code, defaults and keyword defaults read directly from the
// exact functions. The verdict then stands until the next host-code moment
// (common/host_code.hpp), so that a split over exact strs, which runs no host code, checks
// once for all its pieces (nor is the global `re` looked up again meanwhile: no code can have
// changed a dict since; a key of the module's dict that is not an exact str and compares by
// its own __eq__ is so asked once per check, not at every use). After any such moment (a str
// subclass's `strip` that rebinds re.sub, a finaliser, a call through `re`) the next use checks
// again, and so follows what the host did from that moment on, as plain Python would. No watcher is
// installed: the interpreter keeps all its watcher slots, and a write to the builtins or to any
// dict costs nothing here.
//
// Nothing is kept between calls but this record, made at load; the verdict lives in the call.
// The record holds the recorded objects for the life of the process, so that none of them can
// be freed and its address taken by a stand-in (an identity is compared, not a copy).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>

#include "common/host_code.hpp"
#include "common/ref.hpp"
#include "storyboard/module_globals.hpp"

namespace storyboard {

using common::Ref;

// The calls through `re` that the analyzer makes, as bits of a set.
enum class ReUse : unsigned { split = 1, sub = 2, search = 4 };

constexpr ReUse operator|(ReUse a, ReUse b) noexcept {
    return static_cast<ReUse>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// The record of `re`'s public surface, made at load.
class ReSurface {
  public:
    ReSurface() = default;
    ReSurface(const ReSurface&) = delete;
    ReSurface& operator=(const ReSurface&) = delete;

    // Records `re_module` at load. False with an exception set on failure. A `re_module` that
    // is not a plain module, or whose functions are not exact functions of its own, is
    // recorded as never standing: every call then goes through `re`.
    bool record(PyObject* re_module);

    // Whether `uses` still reach only what was recorded, given `re_object`, the current global
    // `re`. Its look-ups are host-code moments; one that fails counts as a difference (the
    // general path then looks the name up itself) and leaves no exception set.
    bool stands(PyObject* re_object, ReUse uses) const;

  private:
    // A function of `re` with what a call of it reads from the function object.
    struct RecordedFunction {
        Ref name;  // interned
        Ref function;
        Ref code;
        Ref defaults;
        Ref kwdefaults;
    };
    enum Function { split, sub, search, compile, function_count };

    // Whether `dict` holds the recorded function under its name, with its code and defaults.
    static bool unchanged(PyObject* dict, const RecordedFunction& recorded);

    Ref module_;                // null: never standing
    PyObject* dict_ = nullptr;  // the module's dict, which is the module's for its life
    std::array<RecordedFunction, function_count> functions_;
    Ref ignorecase_name_, ignorecase_;
};

// The verdict of one method call on the native matching, made at its first use of `re` and
// made again at the first use after any host-code moment.
class ReVerdict {
  public:
    // `globals`: where the method looks up the global `re`; `uses`: the uses the method makes
    // of `re`.
    ReVerdict(const ModuleGlobals& globals, ReUse uses) noexcept : globals_(globals), uses_(uses) {}

    // Whether the fixed patterns are matched natively now: 1; or 0, with `re` set to the
    // global `re` just looked up, for the general path; or -1 with the exception of the
    // look-up set.
    int native(Ref& re) {
        if (native_ && mark_.holds()) return 1;
        return check(re);
    }

  private:
    int check(Ref& re);

    ModuleGlobals globals_;
    ReUse uses_;
    bool native_ = false;  // the verdict when the mark was taken
    common::HostCodeMark mark_;
};

}  // namespace storyboard
