// Owned references to interpreter objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#include "common/host_code.hpp"

namespace common {

// Owns at most one strong reference. Every reference the extensions hold lives in one of
// these, so no error path needs a hand-written Py_DECREF.
class Ref {
  public:
    constexpr Ref() noexcept = default;

    // Takes over a new reference, as returned by most API calls (null stays null).
    [[nodiscard]] static Ref steal(PyObject* object) noexcept { return Ref(object); }
    // Adds a reference to a borrowed one.
    [[nodiscard]] static Ref borrow(PyObject* object) noexcept { return Ref(Py_XNewRef(object)); }

    Ref(const Ref& other) noexcept : object_(Py_XNewRef(other.object_)) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { release_reference(object_); }

    [[nodiscard]] PyObject* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Hands the reference over to the caller (the interpreter, or a container that steals).
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }

    // Drops the reference; the slot is empty before the object can run any code.
    void reset() noexcept { release_reference(std::exchange(object_, nullptr)); }

  private:
    // Releasing the last reference to an object frees it, and freeing can run host code (a
    // finaliser, a weakref callback, the releases of what it held): a host-code moment.
    // Strs, ints and floats hold nothing and have no finaliser.
    static void release_reference(PyObject* object) noexcept {
        if (!object) return;
        if (Py_REFCNT(object) == 1 && !PyUnicode_CheckExact(object) && !PyLong_CheckExact(object) &&
            !PyFloat_CheckExact(object)) {
            host_code_may_run();
        }
        Py_DECREF(object);
    }

    explicit Ref(PyObject* object) noexcept : object_(object) {}

    PyObject* object_ = nullptr;
};

}  // namespace common
