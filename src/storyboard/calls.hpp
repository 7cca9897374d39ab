// Small helpers over the object protocol, as the method bodies use it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>

#include "common/ref.hpp"

namespace storyboard {

using common::Ref;

// object.<name>(args...): the attribute looked up on the object by ordinary attribute lookup,
// then called with the arguments by position.
template <class... Args>
Ref call_method(PyObject* object, PyObject* name, Args... args) {
    std::array<PyObject*, 2 + sizeof...(Args)> stack = {nullptr, object, args...};
    return Ref::steal(PyObject_VectorcallMethod(
        name, stack.data() + 1, (1 + sizeof...(Args)) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// callable(args...)
template <class... Args>
Ref call(PyObject* callable, Args... args) {
    std::array<PyObject*, 1 + sizeof...(Args)> stack = {nullptr, args...};
    return Ref::steal(PyObject_Vectorcall(
        callable, stack.data() + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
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
          iterator_(by_index_ ? Ref() : Ref::steal(PyObject_GetIter(iterable))) {}

    bool ok() const noexcept { return by_index_ || iterator_; }

    // The next item, or null at the end (with an exception set if the iterator raised).
    Ref next() {
        if (by_index_) return Ref::borrow(sequence_item(iterable_, index_++));
        return Ref::steal(PyIter_Next(iterator_.get()));
    }

  private:
    PyObject* iterable_;
    bool by_index_;
    Py_ssize_t index_ = 0;
    Ref iterator_;
};

}  // namespace storyboard
