#include "storyboard/re_surface.hpp"

#include "common/host_calls.hpp"
#include "storyboard/module_globals.hpp"
#include "storyboard/state.hpp"

namespace storyboard {

namespace {

constexpr unsigned bits(ReUse uses) noexcept {
    return static_cast<unsigned>(uses);
}

// The value of `name` in `dict`, borrowed, or null (the lookup's exception cleared).
PyObject* value_in(PyObject* dict, PyObject* name) {
    PyObject* value = dict_lookup(dict, name);
    if (!value) clear_error();
    return value;
}

}  // namespace

bool ReSurface::record(PyObject* re_module) {
    constexpr std::array<const char*, function_count> names = {"split", "sub", "search",
                                                               "_compile"};
    for (std::size_t k = 0; k < names.size(); ++k) {
        functions_[k].name = Ref::steal(PyUnicode_InternFromString(names[k]));
        if (!functions_[k].name) return false;
    }
    ignorecase_name_ = Ref::steal(PyUnicode_InternFromString("IGNORECASE"));
    if (!ignorecase_name_) return false;
    if (!PyModule_CheckExact(re_module)) return true;  // not the real module: always call it

    PyObject* re_dict = PyModule_GetDict(re_module);
    for (RecordedFunction& recorded : functions_) {
        PyObject* function = dict_lookup(re_dict, recorded.name.get());
        if (!function && PyErr_Occurred()) return false;
        // The module's own functions, written in it.
        if (!function || !Py_IS_TYPE(function, &PyFunction_Type) ||
            PyFunction_GET_GLOBALS(function) != re_dict) {
            return true;
        }
        recorded.function = Ref::borrow(function);
        recorded.code = Ref::borrow(PyFunction_GET_CODE(function));
        recorded.defaults = Ref::borrow(PyFunction_GET_DEFAULTS(function));
        recorded.kwdefaults = Ref::borrow(PyFunction_GET_KW_DEFAULTS(function));
    }
    PyObject* ignorecase = dict_lookup(re_dict, ignorecase_name_.get());
    if (!ignorecase) return !PyErr_Occurred();
    ignorecase_ = Ref::borrow(ignorecase);
    module_ = Ref::borrow(re_module);
    dict_ = re_dict;
    return true;
}

bool ReSurface::unchanged(PyObject* dict, const RecordedFunction& recorded) {
    PyObject* function = value_in(dict, recorded.name.get());
    // The recorded object is an exact function: its fields are read directly.
    return function == recorded.function.get() &&
           PyFunction_GET_CODE(function) == recorded.code.get() &&
           PyFunction_GET_DEFAULTS(function) == recorded.defaults.get() &&
           PyFunction_GET_KW_DEFAULTS(function) == recorded.kwdefaults.get();
}

bool ReSurface::stands(PyObject* re_object, ReUse uses) const {
    if (!module_ || re_object != module_.get() || !Py_IS_TYPE(re_object, &PyModule_Type)) {
        return false;
    }
    // The names in the order a call through `re` reads them: the function, the flag passed
    // to it, then what the function calls.
    return (!(bits(uses) & bits(ReUse::split)) || unchanged(dict_, functions_[split])) &&
           (!(bits(uses) & bits(ReUse::sub)) ||
            (unchanged(dict_, functions_[sub]) &&
             value_in(dict_, ignorecase_name_.get()) == ignorecase_.get())) &&
           (!(bits(uses) & bits(ReUse::search)) || unchanged(dict_, functions_[search])) &&
           unchanged(dict_, functions_[compile]);
}

int ReVerdict::check(Ref& re) {
    const State& state = storyboard::state();
    native_ = false;
    re = lookup_global(globals_, state.names.re.get());
    if (!re) return -1;
    native_ = state.re_surface.stands(re.get(), uses_);
    mark_.renew();
    return native_ ? 1 : 0;
}

}  // namespace storyboard
