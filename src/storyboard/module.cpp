// The module `storyboard`: its load steps and the class `Storyboard`.
#include "common/extension_module.hpp"
#include "common/host_calls.hpp"
#include "storyboard/method_object.hpp"
#include "storyboard/method_table.hpp"
#include "storyboard/state.hpp"

namespace storyboard {

namespace {

constexpr const char* kModuleName = "storyboard";
// Also the prefix of each method's qualified name, as in "Storyboard.parse_scenes". Pickling finds
// a method by that path from the module, so the class must be bound under this same name.
constexpr const char* kClassName = "Storyboard";
constexpr const char* kClassDoc = "Handles scene parsing and analysis for continuity grouping.";

Ref import(const char* name, PyObject* globals, PyObject* locals, PyObject* fromlist) {
    Ref module_name = Ref::steal(PyUnicode_FromString(name));
    if (!module_name) return module_name;
    return import_module(module_name.get(), globals, locals, fromlist);
}

// from config.constants import SCENE_SEPARATOR
Ref import_scene_separator(PyObject* globals) {
    Ref name = Ref::steal(PyUnicode_InternFromString("SCENE_SEPARATOR"));
    Ref locals = name ? Ref::steal(PyDict_New()) : Ref();
    Ref fromlist = locals ? Ref::steal(PyList_New(1)) : Ref();
    // Each step above runs only if the one before it succeeded, so testing the last covers them
    // all and keeps the first exception.
    if (!fromlist) return Ref();
    // PyList_SET_ITEM steals a reference, so the list is given one from a copy and `name` stays
    // usable below.
    PyList_SET_ITEM(fromlist.get(), 0, Ref(name).release());
    Ref constants = import("config.constants", globals, locals.get(), fromlist.get());
    if (!constants) return Ref();

    Ref value = get_attribute(constants.get(), name.get());
    // Only a missing attribute leads to the fallback; another exception raised by the look-up is
    // passed on as it is.
    if (value || !PyErr_ExceptionMatches(PyExc_AttributeError)) return value;
    // Not an attribute: a submodule of that name registered under the module's name will do.
    clear_error();
    Ref module_name = PyModule_Check(constants.get())
                          ? Ref::steal(PyModule_GetNameObject(constants.get()))
                          : Ref();
    // For a module named "config.constants" this gives "config.constants.SCENE_SEPARATOR".
    Ref full_name = module_name
                        ? Ref::steal(PyUnicode_FromFormat("%U.%U", module_name.get(), name.get()))
                        : Ref();
    if (full_name) value = imported_module(full_name.get());
    // Whatever ended the fallback, a module without a name included, is reported as the one
    // ImportError.
    if (!value) {
        clear_error();
        PyErr_Format(PyExc_ImportError, "cannot import name %U", name.get());
    }
    return value;
}

// namespace[key] = value, in the class namespace this file makes: its keys are all exact strs.
bool set_item(PyObject* dict, const char* key, const Ref& value) {
    // A null `value` is a failed creation with its exception already set, so callers can pass the
    // result of new_str or make_method unchecked.
    return value && set_new_dict_item(dict, key, value.get());
}

Ref new_str(const char* text) {
    return Ref::steal(PyUnicode_FromString(text));
}

// type("Storyboard", (), namespace), the namespace holding the class attributes and then the
// methods, in this order.
Ref make_class(PyObject* globals) {
    Ref namespace_ = Ref::steal(PyDict_New());
    if (!namespace_ || !set_item(namespace_.get(), "__module__", new_str(kModuleName)) ||
        !set_item(namespace_.get(), "__qualname__", new_str(kClassName)) ||
        !set_item(namespace_.get(), "__doc__", new_str(kClassDoc))) {
        return Ref();
    }
    for (const MethodSpec& spec : method_table) {
        Ref method = make_method(spec, globals, kModuleName, kClassName);
        if (!set_item(namespace_.get(), spec.name, method)) return Ref();
        // The state shares the very object that goes into the class, not a second one made from
        // the same spec.
        if (spec.body == scenes_are_similar) state().similarity_method = method;
    }
    Ref name = new_str(kClassName);
    Ref bases = name ? Ref::steal(PyTuple_New(0)) : Ref();
    if (!bases) return Ref();
    // With empty bases, `type` makes `object` the base. It copies the namespace, so later changes
    // to this dict would not reach the class.
    return call(reinterpret_cast<PyObject*>(&PyType_Type), name.get(), bases.get(),
                namespace_.get());
}

int load(PyObject* module) {
    PyObject* globals = PyModule_GetDict(module);  // borrowed
    Ref re = import("re", globals, nullptr, nullptr);
    if (common::bind_global(module, "re", re) < 0) return -1;
    if (common::bind_global(module, "json", import("json", globals, nullptr, nullptr)) < 0) {
        return -1;
    }
    if (common::bind_global(module, "SCENE_SEPARATOR", import_scene_separator(globals)) < 0) {
        return -1;
    }
    // Must come before make_class: make_method takes the method type from the state, and
    // make_class stores the similarity method there.
    if (!make_state(re.get())) return -1;
    // Bound last, so the class appears in the module only after the imports and the state are in
    // place.
    return common::bind_global(module, kClassName, make_class(globals));
}

constexpr common::ModuleDescription description{
    .name = kModuleName,
    .load = load,
    .forget = forget_state,
    .abandon = abandon_state,
};

}  // namespace

}  // namespace storyboard

// The interpreter finds this function by its name, PyInit_ followed by the module's name, so it
// has to change together with kModuleName.
PyMODINIT_FUNC PyInit_storyboard() {
    return common::ExtensionModule<storyboard::description>::init();
}
