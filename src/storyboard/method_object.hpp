// The method objects of the analyzer class: functions that bind like those defined in a class
// body, called through vectorcall with the arguments bound to named parameters.
//
// Stack policy of the method bodies, the one every frame of them follows: every call of a
// method starts only with room left on the C stack (common/stack_room.hpp), and a frame that
// calls back into host code keeps no large scratch (text buffers, word tables, phrase filters)
// on the stack: such scratch lives on the heap, or in a separate frame that calls no host code
// and has returned before any call back.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <span>
#include <utility>

#include "common/exception_barrier.hpp"
#include "common/ref.hpp"
#include "storyboard/module_globals.hpp"

namespace storyboard {

using common::Ref;

constexpr std::size_t kMaxParameters = 3;

// What a method body receives: the bound parameters (self first) and where its globals are
// looked up.
struct Call {
    ModuleGlobals globals;
    std::array<PyObject*, kMaxParameters> arguments;  // borrowed from the caller

    PyObject* self() const noexcept { return arguments[0]; }
    PyObject* operator[](std::size_t k) const noexcept { return arguments[k]; }
};

using Body = PyObject* (*)(const Call& call);

struct MethodSpec {
    const char* name;
    std::span<const char* const> parameters;  // `self` first; every one required
    const char* doc;                          // null: no docstring
    Body body;
};

// The type of the method objects; made once, at load.
Ref make_method_type();

// A method object of the class `class_name` in the module `module_name`, whose __globals__ are
// `globals`; it takes its __builtins__ now, as a function does when it is made.
Ref make_method(const MethodSpec& spec, PyObject* globals, const char* module_name,
                const char* class_name);

// Adds the traceback entry of `method` (a method object, or a bound method of one) to the
// exception being raised, as leaving the method would.
void add_method_traceback_entry(PyObject* method) noexcept;

// Runs `body` as a call of `method` (a method object, or a bound method of one) runs: a C++
// exception that escapes it becomes the interpreter's exception in the one barrier
// (common/exception_barrier.hpp), and a failure, `failure` returned with the exception set,
// leaves with the method's traceback entry. The method objects' calls run their bodies so;
// so does a native stand-in for a call of a method.
template <class Body, class Result>
Result run_as_method(PyObject* method, Body&& body, Result failure) noexcept {
    const Result result = common::exception_barrier(std::forward<Body>(body), failure);
    if (result == failure) add_method_traceback_entry(method);
    return result;
}

}  // namespace storyboard
