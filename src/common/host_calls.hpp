// The operations the extensions perform on host objects through the object protocol.
//
// Each of them can run code of the host, so each announces a host-code moment before it
// (common/host_code.hpp has the contract of the native paths). The extensions reach a host
// object through these functions or natively, on an exact built-in type whose behaviour no
// code can change; they call the C API's functions that can run host code nowhere else, which
// tools/host_code_lint.py checks (its table lists those functions). Where such a function is
// called on objects that no host code can have reached, the wrapper's name says so and its
// comment says why no moment needs announcing.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>

#include "common/host_code.hpp"
#include "common/ref.hpp"

namespace common::host {

// object.<name>(args...): the attribute looked up on the object by ordinary attribute lookup,
// then called with the arguments by position.
template <class... Args>
Ref call_method(PyObject* object, PyObject* name, Args... args) {
    std::array<PyObject*, 2 + sizeof...(Args)> stack = {nullptr, object, args...};
    host_code_may_run();
    return Ref::steal(PyObject_VectorcallMethod(
        name, stack.data() + 1, (1 + sizeof...(Args)) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// callable(args...), and callable(*args, **{kwnames: ...}) with the keyword values last.
template <class... Args>
Ref call(PyObject* callable, Args... args) {
    std::array<PyObject*, 1 + sizeof...(Args)> stack = {nullptr, args...};
    host_code_may_run();
    return Ref::steal(PyObject_Vectorcall(
        callable, stack.data() + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

template <class... Args>
Ref call_with_keywords(PyObject* callable, std::size_t positional, PyObject* kwnames,
                       Args... args) {
    std::array<PyObject*, 1 + sizeof...(Args)> stack = {nullptr, args...};
    host_code_may_run();
    return Ref::steal(PyObject_Vectorcall(callable, stack.data() + 1,
                                          positional | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

// object.<name>
inline Ref get_attribute(PyObject* object, PyObject* name) {
    host_code_may_run();
    return Ref::steal(PyObject_GetAttr(object, name));
}

// object.<name> = value
inline bool set_attribute(PyObject* object, PyObject* name, PyObject* value) {
    host_code_may_run();
    return PyObject_SetAttr(object, name, value) == 0;
}

// Whether the truth test and format() of `value` run only the interpreter's own code.
inline bool is_plain_value(PyObject* value) noexcept {
    return PyUnicode_CheckExact(value) || PyLong_CheckExact(value) || PyFloat_CheckExact(value) ||
           PyBool_Check(value) || value == Py_None;
}

// bool(value): 1, 0 or -1.
inline int truth(PyObject* value) {
    if (!is_plain_value(value)) host_code_may_run();
    return PyObject_IsTrue(value);
}

// format(value, spec)
inline Ref format_value(PyObject* value, PyObject* spec) {
    if (!is_plain_value(value)) host_code_may_run();
    return Ref::steal(PyObject_Format(value, spec));
}

// container[key]
inline Ref get_item(PyObject* container, PyObject* key) {
    host_code_may_run();
    return Ref::steal(PyObject_GetItem(container, key));
}

// The value of `key` in an exact dict, borrowed, or null (with an exception set if the lookup
// failed). The dict may hold keys whose __eq__ the lookup reaches.
inline PyObject* dict_lookup(PyObject* dict, PyObject* key) {
    host_code_may_run();
    return PyDict_GetItemWithError(dict, key);
}

// item in container: 1, 0 or -1.
inline int contains(PyObject* container, PyObject* item) {
    host_code_may_run();
    return PySequence_Contains(container, item);
}

// len(object), or -1.
inline Py_ssize_t length(PyObject* object) {
    host_code_may_run();
    return PyObject_Size(object);
}

// set(iterable), a & b and a | b
inline Ref new_set(PyObject* iterable) {
    host_code_may_run();
    return Ref::steal(PySet_New(iterable));
}
inline Ref intersection(PyObject* a, PyObject* b) {
    host_code_may_run();
    return Ref::steal(PyNumber_And(a, b));
}
inline Ref union_of(PyObject* a, PyObject* b) {
    host_code_may_run();
    return Ref::steal(PyNumber_Or(a, b));
}

// callable(*args, **kwargs), `args` a tuple and `kwargs` a dict or null.
inline Ref call_with_arguments(PyObject* callable, PyObject* args, PyObject* kwargs) {
    host_code_may_run();
    return Ref::steal(PyObject_Call(callable, args, kwargs));
}

// object.<name>, the name given as UTF-8.
inline Ref get_attribute(PyObject* object, const char* name) {
    host_code_may_run();
    return Ref::steal(PyObject_GetAttrString(object, name));
}

// The import statement's __import__(name, globals, locals, fromlist, 0): runs the import
// system (finders, loaders, the module's own code).
inline Ref import_module(PyObject* name, PyObject* globals, PyObject* locals, PyObject* fromlist) {
    host_code_may_run();
    return Ref::steal(PyImport_ImportModuleLevelObject(name, globals, locals, fromlist, 0));
}

// sys.modules[name], or null with an exception set (KeyError when absent).
inline Ref imported_module(PyObject* name) {
    host_code_may_run();
    return Ref::steal(PyImport_GetModule(name));
}

// Drops the current exception: the exception, raised by host code perhaps, is released.
inline void clear_error() noexcept {
    host_code_may_run();
    PyErr_Clear();
}

// The hash of an exact str: kept in the str once computed, and computed by the interpreter's
// own code from the characters; no host code runs and it cannot fail.
inline Py_hash_t exact_str_hash(PyObject* exact_str) noexcept {
    return PyObject_Hash(exact_str);
}

// The value of an exact int, with `overflow` set as PyLong_AsLongLongAndOverflow sets it: an
// int has no __index__ to call.
inline long long exact_int_value(PyObject* exact_int, int& overflow) noexcept {
    return PyLong_AsLongLongAndOverflow(exact_int, &overflow);
}

// dict[key] = value for a dict the caller made and fills itself, at load, with keys that are
// exact strs (made or interned by the caller): no key in it can have an __eq__ or __hash__ of
// the host's, and no value is replaced, so no host code runs. A key that is not an exact str
// is refused (SystemError): the caller must announce the moment and use another operation.
inline bool set_new_dict_item(PyObject* dict, PyObject* key, PyObject* value) {
    if (!PyDict_CheckExact(dict) || !PyUnicode_CheckExact(key)) {
        PyErr_SetString(PyExc_SystemError, "set_new_dict_item: not an exact dict and str key");
        return false;
    }
    return PyDict_SetItem(dict, key, value) == 0;
}
inline bool set_new_dict_item(PyObject* dict, const char* key, PyObject* value) {
    const Ref key_str = Ref::steal(PyUnicode_FromString(key));
    return key_str && set_new_dict_item(dict, key_str.get(), value);
}

// module.<name> = value, by a store in the module's dict: code the load runs (an import) may
// have put keys there with an __eq__ of the host's, and a value replaced is released.
inline bool set_module_global(PyObject* module, const char* name, PyObject* value) {
    host_code_may_run();
    return PyModule_AddObjectRef(module, name, value) == 0;
}

// A copy of a template dict that the module made at load, with exact strs for keys and plain
// values (is_plain_value), and that no host code can reach: copying it compares no keys. The
// copy is filled by set_template_item.
inline Ref template_copy(PyObject* made_at_load) {
    return Ref::steal(PyDict_Copy(made_at_load));
}

// copy[key] = value on a template_copy() not yet handed out, `key` an exact str (refused with
// SystemError otherwise): the keys met are exact strs, whose == is the interpreter's own, and
// a value replaced is the template's, plain, whose release runs no host code.
inline bool set_template_item(PyObject* copy, PyObject* key, PyObject* value) {
    if (!PyDict_CheckExact(copy) || !PyUnicode_CheckExact(key)) {
        PyErr_SetString(PyExc_SystemError, "set_template_item: not an exact dict and str key");
        return false;
    }
    return PyDict_SetItem(copy, key, value) == 0;
}

// An item of an exact list or tuple, or null past its current end.
inline PyObject* sequence_item(PyObject* sequence, Py_ssize_t index) noexcept {
    if (PyList_CheckExact(sequence)) {
        return index < PyList_GET_SIZE(sequence) ? PyList_GET_ITEM(sequence, index) : nullptr;
    }
    return index < PyTuple_GET_SIZE(sequence) ? PyTuple_GET_ITEM(sequence, index) : nullptr;
}

// Iterates as a for loop does: exact lists and tuples by index (seeing changes made during
// the loop, as their iterators do), anything else through the iterator protocol.
class ForLoop {
  public:
    // Starts the loop; null `ok()` with the exception set when the object is not iterable.
    explicit ForLoop(PyObject* iterable)
        : iterable_(iterable),
          by_index_(PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable)),
          iterator_(by_index_ ? Ref() : start(iterable)) {}

    bool ok() const noexcept { return by_index_ || iterator_; }

    // The next item, or null at the end (with an exception set if the iterator raised).
    Ref next() {
        if (by_index_) return Ref::borrow(sequence_item(iterable_, index_++));
        host_code_may_run();
        return Ref::steal(PyIter_Next(iterator_.get()));
    }

  private:
    static Ref start(PyObject* iterable) {
        host_code_may_run();
        return Ref::steal(PyObject_GetIter(iterable));
    }

    PyObject* iterable_;
    bool by_index_;
    Py_ssize_t index_ = 0;
    Ref iterator_;
};

}  // namespace common::host

// The storyboard module's sources name the operations as their own.
namespace storyboard {
using common::host_code_may_run;
using common::Ref;
using namespace common::host;
}  // namespace storyboard
