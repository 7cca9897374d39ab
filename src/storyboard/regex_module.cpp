#include "storyboard/regex_module.hpp"

#include <algorithm>

namespace storyboard {

using common::Ref;

namespace {

// Set by the watchers when anything watched changes; the next check clears it. Starts set, so
// that the first use makes the check.
bool watched_changed = true;
// The module dicts whose functions the function watcher reports on.
std::vector<PyObject*> watched_globals;

int on_dict_event(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) noexcept {
    watched_changed = true;
    return 0;
}

int on_function_event(PyFunction_WatchEvent event, PyFunctionObject* function, PyObject*) noexcept {
    if (event == PyFunction_EVENT_MODIFY_CODE || event == PyFunction_EVENT_MODIFY_DEFAULTS ||
        event == PyFunction_EVENT_MODIFY_KWDEFAULTS) {
        PyObject* globals = PyFunction_GET_GLOBALS(reinterpret_cast<PyObject*>(function));
        if (std::find(watched_globals.begin(), watched_globals.end(), globals) !=
            watched_globals.end()) {
            watched_changed = true;
        }
    }
    return 0;
}

int on_type_event(PyTypeObject*) noexcept {
    watched_changed = true;
    return 0;
}

// Whether `key`, an exact str, names one of re.split, re.sub, re.search and re.IGNORECASE.
constexpr const char* kPerUseNames[] = {"split", "sub", "search", "IGNORECASE"};

bool is_judged_per_use(PyObject* key) noexcept {
    return std::any_of(std::begin(kPerUseNames), std::end(kPerUseNames), [key](const char* name) {
        return PyUnicode_CompareWithASCIIString(key, name) == 0;
    });
}

// The value of `name` in a dict, borrowed, in `value` (null when absent). False with the
// exception set when the look-up fails.
bool item_of(PyObject* dict, const char* name, PyObject*& value) {
    Ref key = Ref::steal(PyUnicode_InternFromString(name));
    value = key ? PyDict_GetItemWithError(dict, key.get()) : nullptr;
    return value || !PyErr_Occurred();
}

// The module a dict holds under `name`, as item_of() gives it; null unless a module.
bool module_in(PyObject* dict, const char* name, PyObject*& module) {
    if (!item_of(dict, name, module)) return false;
    if (module && !PyModule_CheckExact(module)) module = nullptr;
    return true;
}

}  // namespace

bool RegexModule::record(PyObject* re_module) {
    if (!PyModule_CheckExact(re_module)) return true;  // not the real module: always call it
    PyObject* re_dict = PyModule_GetDict(re_module);
    used_names_ = Ref::steal(PySet_New(nullptr));
    if (!used_names_) return false;
    dict_watcher_ = PyDict_AddWatcher(on_dict_event);
    function_watcher_ = dict_watcher_ < 0 ? -1 : PyFunction_AddWatcher(on_function_event);
    type_watcher_ = function_watcher_ < 0 ? -1 : PyType_AddWatcher(on_type_event);
    if (type_watcher_ < 0) {
        // Every watcher of the interpreter is taken: without them nothing can be followed, so
        // the calls always go through `re`.
        PyErr_Clear();
        forget();
        return true;
    }

    // The package, the modules of its compiler and the C engine they drive.
    PyObject *compiler, *parser, *constants, *casefix, *engine = nullptr;
    if (!module_in(re_dict, "_compiler", compiler) || !module_in(re_dict, "_parser", parser) ||
        !module_in(re_dict, "_constants", constants) || !module_in(re_dict, "_casefix", casefix) ||
        (compiler && !module_in(PyModule_GetDict(compiler), "_sre", engine))) {
        return false;
    }
    for (PyObject* module : {re_module, compiler, parser, constants, casefix, engine}) {
        if (!module) return true;  // not the interpreter's own layout: always call it
        if (!record_module(module)) return false;
    }
    PyObject* builtins;
    if (!item_of(re_dict, "__builtins__", builtins)) return false;
    if (builtins && PyModule_Check(builtins)) builtins = PyModule_GetDict(builtins);
    if (!builtins || !PyDict_CheckExact(builtins)) return true;
    if (!record_builtins(builtins)) return false;

    for (std::size_t k = 0; k < per_use_names_.size(); ++k) {
        per_use_names_[k] = Ref::steal(PyUnicode_InternFromString(kPerUseNames[k]));
        if (!per_use_names_[k]) return false;
        PyObject* value = PyDict_GetItemWithError(re_dict, per_use_names_[k].get());
        if (!value && PyErr_Occurred()) return false;
        per_use_values_[k] = Ref::borrow(value);
    }
    // The three functions must be the module's own, written in it.
    for (std::size_t k = 0; k < 3; ++k) {
        PyObject* function = per_use_values_[k].get();
        if (!function || !PyFunction_Check(function) ||
            PyFunction_GET_GLOBALS(function) != re_dict) {
            return true;
        }
    }
    if (!per_use_values_[3]) return true;
    module_ = Ref::borrow(re_module);
    watched_changed = true;
    return true;
}

bool RegexModule::record_module(PyObject* module) {
    PyObject* dict = PyModule_GetDict(module);
    watched_globals.push_back(dict);
    return record_namespace(dict, Kind::module);
}

// Records a dict's items with the functions and classes among them, and watches it.
bool RegexModule::record_namespace(PyObject* dict, Kind kind) {
    Ref copy = Ref::steal(PyDict_Copy(dict));
    if (!copy) return false;
    dicts_.push_back({Ref::borrow(dict), copy, kind});
    if (kind != Kind::type && PyDict_Watch(dict_watcher_, dict) < 0) return false;
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(copy.get(), &position, &key, &value)) {
        if (PyFunction_Check(value)) {
            functions_.push_back({Ref::borrow(value), Ref::borrow(PyFunction_GET_CODE(value)),
                                  Ref::borrow(PyFunction_GET_DEFAULTS(value)),
                                  Ref::borrow(PyFunction_GET_KW_DEFAULTS(value))});
            if (!record_names_of(PyFunction_GET_CODE(value))) return false;
        } else if (kind == Kind::module && PyType_Check(value) &&
                   PyType_HasFeature(reinterpret_cast<PyTypeObject*>(value), Py_TPFLAGS_HEAPTYPE) &&
                   !PyType_HasFeature(reinterpret_cast<PyTypeObject*>(value),
                                      Py_TPFLAGS_IMMUTABLETYPE) &&
                   std::none_of(types_.begin(), types_.end(),
                                [value](const Ref& type) { return type.get() == value; })) {
            auto* type = reinterpret_cast<PyTypeObject*>(value);
            types_.push_back(Ref::borrow(value));
            if (PyType_Watch(type_watcher_, value) < 0) return false;
            Ref type_dict = Ref::steal(PyType_GetDict(type));
            if (!type_dict || !record_namespace(type_dict.get(), Kind::type)) return false;
        }
    }
    return true;
}

// Adds the names that a code object and the code nested in it look up.
bool RegexModule::record_names_of(PyObject* code) {
    Ref names = Ref::steal(PyObject_GetAttrString(code, "co_names"));
    Ref constants = names ? Ref::steal(PyObject_GetAttrString(code, "co_consts")) : Ref();
    if (!constants || !PyTuple_Check(names.get()) || !PyTuple_Check(constants.get())) {
        return !PyErr_Occurred();
    }
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(names.get()); ++k) {
        if (PySet_Add(used_names_.get(), PyTuple_GET_ITEM(names.get(), k)) < 0) return false;
    }
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(constants.get()); ++k) {
        PyObject* constant = PyTuple_GET_ITEM(constants.get(), k);
        if (PyCode_Check(constant) && !record_names_of(constant)) return false;
    }
    return true;
}

// Records the builtins that the modules' code uses.
bool RegexModule::record_builtins(PyObject* builtins) {
    Ref copy = Ref::steal(PyDict_New());
    if (!copy) return false;
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(builtins, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) continue;
        const int used = PySet_Contains(used_names_.get(), key);
        if (used < 0 || (used && PyDict_SetItem(copy.get(), key, value) < 0)) return false;
    }
    dicts_.push_back({Ref::borrow(builtins), copy, Kind::builtins});
    return PyDict_Watch(dict_watcher_, builtins) == 0;
}

void RegexModule::forget() noexcept {
    if (dict_watcher_ < 0 && function_watcher_ < 0 && type_watcher_ < 0) return;
    // The exception of a failed load stays what it is.
    Ref raised = Ref::steal(PyErr_GetRaisedException());
    // Each dict and class is unwatched first, so that a watcher given the same number later
    // hears nothing of them.
    for (const RecordedDict& recorded : dicts_) {
        if (recorded.kind != Kind::type && dict_watcher_ >= 0) {
            PyDict_Unwatch(dict_watcher_, recorded.dict.get());
        }
    }
    for (const Ref& type : types_) {
        if (type_watcher_ >= 0) PyType_Unwatch(type_watcher_, type.get());
    }
    PyErr_Clear();  // unwatching what was never watched reports an error; nothing to undo
    if (dict_watcher_ >= 0) PyDict_ClearWatcher(dict_watcher_);
    if (function_watcher_ >= 0) PyFunction_ClearWatcher(function_watcher_);
    if (type_watcher_ >= 0) PyType_ClearWatcher(type_watcher_);
    dict_watcher_ = function_watcher_ = type_watcher_ = -1;
    watched_globals.clear();
    module_.reset();
    PyErr_Clear();
    PyErr_SetRaisedException(raised.release());
}

// Whether a watched dict holds what it held. Only exact-str keys are compared (a key of
// another type could run host code when compared, and makes the dict count as changed), and
// only lookups of exact strs in the recorded copies, which hold nothing else, are made: the
// check runs no host code.
bool RegexModule::unchanged(const RecordedDict& recorded) const noexcept {
    PyObject* copy = recorded.copy.get();
    Py_ssize_t matched = 0;
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(recorded.dict.get(), &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
        PyObject* was = PyDict_GetItemWithError(copy, key);
        if (was) {
            // In `re` itself the three functions and the flag are judged per use.
            if (was != value && !(recorded.dict.get() == PyModule_GetDict(module_.get()) &&
                                  is_judged_per_use(key))) {
                return false;
            }
            ++matched;
            continue;
        }
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (recorded.kind == Kind::type) return false;  // a new attribute of a class
        if (recorded.kind == Kind::module) {
            // A new global matters when the modules' code looks that name up.
            const int used = PySet_Contains(used_names_.get(), key);
            if (used != 0) {
                if (used < 0) PyErr_Clear();
                return false;
            }
        }
    }
    return matched == PyDict_GET_SIZE(copy);
}

void RegexModule::check() noexcept {
    common_ok_ =
        std::all_of(dicts_.begin(), dicts_.end(),
                    [this](const RecordedDict& recorded) { return unchanged(recorded); }) &&
        std::all_of(functions_.begin(), functions_.end(), [](const RecordedFunction& f) {
            PyObject* function = f.function.get();
            return PyFunction_GET_CODE(function) == f.code.get() &&
                   PyFunction_GET_DEFAULTS(function) == f.defaults.get() &&
                   PyFunction_GET_KW_DEFAULTS(function) == f.kwdefaults.get();
        });
    PyObject* re_dict = PyModule_GetDict(module_.get());
    // The keys of `re`'s dict are exact strs now, so these look-ups run no host code.
    auto current = [&](std::size_t k) {
        PyObject* value = PyDict_GetItemWithError(re_dict, per_use_names_[k].get());
        if (!value) PyErr_Clear();
        return value;
    };
    auto same = [&](std::size_t k) { return current(k) == per_use_values_[k].get(); };
    split_ok_ = common_ok_ && same(0);
    sub_ok_ = common_ok_ && same(1) && same(3);
    search_ok_ = common_ok_ && same(2);
}

bool RegexModule::is_genuine(PyObject* re_object, Use use) noexcept {
    if (!module_ || re_object != module_.get() || !Py_IS_TYPE(re_object, &PyModule_Type)) {
        return false;
    }
    if (watched_changed) {
        watched_changed = false;
        check();
    }
    switch (use) {
        case Use::split:
            return split_ok_;
        case Use::sub:
            return sub_ok_;
        case Use::search:
            return search_ok_;
    }
    return false;
}

}  // namespace storyboard
