#include "storyboard/method_object.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "common/host_calls.hpp"
#include "common/stack_room.hpp"
#include "storyboard/binder.hpp"
#include "storyboard/state.hpp"
#include "storyboard/traceback.hpp"

namespace storyboard {

namespace {

// The C++ part of a method object, constructed in place after allocation.
struct MethodFields {
    const MethodSpec* spec;
    std::array<PyObject*, kMaxParameters> parameter_names;  // borrowed from `parameters`
    Ref parameters;                                         // tuple of interned names
    Ref name;
    Ref qualname;
    Ref doc;
    Ref module;
    Ref globals;
    Ref builtins;        // where globals missing from `globals` are looked up
    Ref code;            // __code__, for introspection
    Ref traceback_code;  // the code of the traceback entry
    Ref annotations;
};

struct MethodObject {
    PyObject_HEAD vectorcallfunc vectorcall;
    MethodFields fields;
};

MethodFields& fields_of(PyObject* object) noexcept {
    return reinterpret_cast<MethodObject*>(object)->fields;
}

// Leaves the recursion depth entered by Py_EnterRecursiveCall, however the body ends.
struct RecursiveCallExit {
    ~RecursiveCallExit() { Py_LeaveRecursiveCall(); }
};

// Binds the arguments of a call and runs the method's body on them.
PyObject* bind_and_run(const MethodFields& self, PyObject* const* args, std::size_t nargsf,
                       PyObject* kwnames) {
    const MethodSpec& spec = *self.spec;
    Call call{{self.globals.get(), self.builtins.get()}, {}};
    const std::size_t parameters = spec.parameters.size();
    if (!kwnames && static_cast<std::size_t>(PyVectorcall_NARGS(nargsf)) == parameters) {
        // Every parameter by position, the usual call: bound in place.
        std::copy_n(args, parameters, call.arguments.begin());
    } else {
        const std::span<PyObject* const> names(self.parameter_names.data(), parameters);
        if (!bind_arguments(spec.name, names, args, nargsf, kwnames, call.arguments)) {
            return nullptr;
        }
    }
    // Method calls nest through host code (a host method that calls back into the analyzer)
    // and without Python frames in between (an object may name one method as another): both
    // the depth and the room left on the C stack are guarded here.
    if (!common::stack_has_room()) {
        PyErr_SetString(PyExc_RecursionError,
                        "maximum recursion depth exceeded in a storyboard method");
        return nullptr;
    }
    if (Py_EnterRecursiveCall(" in a storyboard method") != 0) return nullptr;
    const RecursiveCallExit exit;
    return spec.body(call);
}

PyObject* vectorcall(PyObject* callable, PyObject* const* args, std::size_t nargsf,
                     PyObject* kwnames) noexcept {
    return run_as_method(
        callable, [&] { return bind_and_run(fields_of(callable), args, nargsf, kwnames); },
        static_cast<PyObject*>(nullptr));
}

// Bound like a function defined in a class body: the function itself through the class,
// a bound method through an object.
PyObject* descr_get(PyObject* self, PyObject* object, PyObject*) noexcept {
    if (!object || object == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, object);
}

PyObject* repr(PyObject* self) noexcept {
    return PyUnicode_FromFormat("<function %U at %p>", fields_of(self).qualname.get(), self);
}

int traverse(PyObject* self, visitproc visit, void* arg) noexcept {
    const MethodFields& method = fields_of(self);
    Py_VISIT(Py_TYPE(self));
    for (const Ref* field : {&method.parameters, &method.name, &method.qualname, &method.doc,
                             &method.module, &method.globals, &method.builtins, &method.code,
                             &method.traceback_code, &method.annotations}) {
        Py_VISIT(field->get());
    }
    return 0;
}

int clear(PyObject* self) noexcept {
    // What the host can set or fill; the rest is what a call needs, and breaking a cycle
    // through it is left to the module's dict.
    MethodFields& method = fields_of(self);
    for (Ref* field : {&method.doc, &method.module, &method.annotations})
        field->reset();
    return 0;
}

void dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    // The object's reference to its heap type, released last, once the object is freed.
    const Ref type_reference = Ref::steal(reinterpret_cast<PyObject*>(type));
    PyObject_GC_UnTrack(self);
    std::destroy_at(&fields_of(self));
    type->tp_free(self);
}

// __name__ and __qualname__: strs, writable as on functions.
template <Ref MethodFields::* Field>
PyObject* get_str(PyObject* self, void*) noexcept {
    return Py_NewRef((fields_of(self).*Field).get());
}

template <Ref MethodFields::* Field>
int set_str(PyObject* self, PyObject* value, void* closure) noexcept {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object",
                     static_cast<const char*>(closure));
        return -1;
    }
    fields_of(self).*Field = Ref::borrow(value);
    return 0;
}

// __doc__ and __module__: any object, None once deleted.
template <Ref MethodFields::* Field>
PyObject* get_object(PyObject* self, void*) noexcept {
    PyObject* value = (fields_of(self).*Field).get();
    return Py_NewRef(value ? value : Py_None);
}

template <Ref MethodFields::* Field>
int set_object(PyObject* self, PyObject* value, void*) noexcept {
    fields_of(self).*Field = Ref::borrow(value ? value : Py_None);
    return 0;
}

PyObject* get_none(PyObject*, void*) noexcept {
    Py_RETURN_NONE;
}

// Pickled and copied by reference, as functions are: by module and qualified name.
PyObject* reduce(PyObject* self, PyObject*) noexcept {
    return Py_NewRef(fields_of(self).qualname.get());
}

PyGetSetDef getset[] = {
    {"__name__", get_str<&MethodFields::name>, set_str<&MethodFields::name>, nullptr,
     const_cast<char*>("__name__")},
    {"__qualname__", get_str<&MethodFields::qualname>, set_str<&MethodFields::qualname>, nullptr,
     const_cast<char*>("__qualname__")},
    {"__doc__", get_object<&MethodFields::doc>, set_object<&MethodFields::doc>, nullptr, nullptr},
    {"__module__", get_object<&MethodFields::module>, set_object<&MethodFields::module>, nullptr,
     nullptr},
    {"__globals__", get_object<&MethodFields::globals>, nullptr, nullptr, nullptr},
    {"__builtins__", get_object<&MethodFields::builtins>, nullptr, nullptr, nullptr},
    {"__code__", get_object<&MethodFields::code>, nullptr, nullptr, nullptr},
    {"__annotations__", get_object<&MethodFields::annotations>, nullptr, nullptr, nullptr},
    {"__defaults__", get_none, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_none, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(MethodObject, vectorcall), Py_READONLY,
     nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(descr_get)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_getset, getset},
    {Py_tp_methods, methods},
    {Py_tp_members, members},
    {0, nullptr},
};

PyType_Spec type_spec = {
    .name = "storyboard.function",
    .basicsize = sizeof(MethodObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
             Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_IMMUTABLETYPE |
             Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = slots,
};

Ref new_str(const char* text) {
    return Ref::steal(PyUnicode_FromString(text));
}

// A code object that tells introspection the parameters: inspect.signature reads them from
// __code__ as it does for functions.
Ref make_code(PyObject* name, PyObject* qualname, PyObject* parameters) {
    Ref empty = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty("storyboard", "", 1)));
    Ref replace = empty ? get_attribute(empty.get(), "replace") : Ref();
    Ref args = replace ? Ref::steal(PyTuple_New(0)) : Ref();
    Ref count = args ? Ref::steal(PyLong_FromSsize_t(PyTuple_GET_SIZE(parameters))) : Ref();
    Ref flags = count ? Ref::steal(PyLong_FromLong(CO_OPTIMIZED | CO_NEWLOCALS)) : Ref();
    Ref keywords =
        flags ? Ref::steal(Py_BuildValue("{sOsOsOsOsOsO}", "co_argcount", count.get(), "co_nlocals",
                                         count.get(), "co_varnames", parameters, "co_name", name,
                                         "co_qualname", qualname, "co_flags", flags.get()))
              : Ref();
    if (!keywords) return Ref();
    return call_with_arguments(replace.get(), args.get(), keywords.get());
}

}  // namespace

void add_method_traceback_entry(PyObject* method) noexcept {
    if (PyMethod_Check(method)) method = PyMethod_GET_FUNCTION(method);
    // A method object: of the type made from this file's slots (it has no subtypes), told by
    // its dealloc, so that no state of the module is needed.
    if (PyType_GetSlot(Py_TYPE(method), Py_tp_dealloc) != reinterpret_cast<void*>(dealloc)) {
        return;
    }
    const MethodFields& fields = fields_of(method);
    add_traceback_entry(fields.traceback_code.get(), fields.globals.get());
}

Ref make_method_type() {
    Ref type = Ref::steal(PyType_FromSpec(&type_spec));
    // Out of memory, PyType_FromSpec can fail without setting an exception.
    if (!type && !PyErr_Occurred()) PyErr_NoMemory();
    return type;
}

Ref make_method(const MethodSpec& method_spec, PyObject* globals, const char* module_name,
                const char* class_name) {
    auto* type = reinterpret_cast<PyTypeObject*>(state().method_type.get());
    const auto count = static_cast<Py_ssize_t>(method_spec.parameters.size());
    Ref parameters = Ref::steal(PyTuple_New(count));
    if (!parameters) return Ref();
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* name = PyUnicode_InternFromString(method_spec.parameters[k]);
        if (!name) return Ref();
        PyTuple_SET_ITEM(parameters.get(), k, name);  // steals `name`
    }
    Ref name = new_str(method_spec.name);
    Ref qualname =
        name ? Ref::steal(PyUnicode_FromFormat("%s.%s", class_name, method_spec.name)) : Ref();
    Ref doc = Ref::borrow(Py_None);
    if (qualname && method_spec.doc) doc = new_str(method_spec.doc);
    Ref module = doc ? new_str(module_name) : Ref();
    Ref code = module ? make_code(name.get(), qualname.get(), parameters.get()) : Ref();
    const std::string traceback_name =
        std::string(module_name) + "." + class_name + "." + method_spec.name;
    Ref traceback_code = code ? make_traceback_code(module_name, traceback_name.c_str()) : Ref();
    Ref annotations = traceback_code ? Ref::steal(PyDict_New()) : Ref();
    Ref builtins = annotations ? builtins_of(globals) : Ref();
    if (!builtins) return Ref();

    Ref object = Ref::steal(PyType_GenericAlloc(type, 0));
    if (!object) return Ref();
    reinterpret_cast<MethodObject*>(object.get())->vectorcall = vectorcall;
    MethodFields* fields = new (&fields_of(object.get())) MethodFields{
        .spec = &method_spec,
        .parameter_names = {},
        .parameters = parameters,
        .name = name,
        .qualname = qualname,
        .doc = doc,
        .module = module,
        .globals = Ref::borrow(globals),
        .builtins = builtins,
        .code = code,
        .traceback_code = traceback_code,
        .annotations = annotations,
    };
    for (Py_ssize_t k = 0; k < count; ++k) {
        fields->parameter_names[k] = PyTuple_GET_ITEM(parameters.get(), k);
    }
    return object;
}

}  // namespace storyboard
