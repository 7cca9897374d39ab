// When code of the host may have run: the one guard of every native shortcut.
//
// The contract of the native paths
// --------------------------------
// A native path reads host objects directly instead of calling their methods, and may keep
// what it read (a borrowed pointer into a dict, "every key of this dict is an exact str",
// "this list still holds the items it held") for a later step of the same call. Such a fact
// holds only while no code of the host has run since it was established, because host code
// can change or free any object it can reach. Host code can run at these moments, and only
// at these:
//   * any call of a method, operator or slot of an object whose type is not an exact
//     built-in type (a subclass's `get`, `lower`, `__eq__`, `__format__`, `__bool__`, ...);
//   * any dict lookup, containment test or comparison that can reach a key's `__eq__` or
//     `__hash__` (a key that is not an exact str, a hash collision with one);
//   * any release of the last reference to an object that can hold others or has a
//     finaliser (its `__del__`, weakref callbacks, and the releases of what it held);
//   * anything that runs the interpreter's evaluation loop (a call into Python code, and so
//     the garbage collector and signal handlers, which run only there).
// Every such moment is announced by `host_code_may_run()` just before it happens: the
// operations on host objects in common/host_calls.hpp do it, and so does common::Ref when
// it releases a last reference. A fact is recorded with a `HostCodeMark` and used only while
// `mark.holds()`; once it does not, the path reads the objects again (or takes the general
// path). Facts about immutable objects that are held (the characters of an exact str whose
// reference is kept) need no mark.
//
// All of it runs under the interpreter's global lock, so one count serves every thread: host
// code on another thread can only run while this thread is itself at such a moment.
//
// The chaos build (STORYBOARD_CHAOS, `make chaos` and `make fuzz-native`) makes every moment
// real: each one calls the object bound as `sys._storyboard_chaos_hook`, if any, with no
// arguments, so that a test or the fuzzer can change whatever the current call walks at
// exactly the moments the contract names. A fact kept across a moment then shows under ASan or
// as a difference from the pure-Python twin. The hook runs with the current exception saved
// and restored, is not called again from within itself (the moments of what it runs pass it
// by), and is not called while the interpreter is finalising; an exception it raises goes to
// sys.unraisablehook. Other builds have none of it.
#pragma once

#include <cstdint>

#ifdef STORYBOARD_CHAOS
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#endif

namespace common {

namespace detail {
inline std::uint64_t host_code_moments = 0;

#ifdef STORYBOARD_CHAOS
// Whether this thread is running the hook (the hook's own moments do not call it again).
inline thread_local bool in_chaos_hook = false;

inline void run_chaos_hook() noexcept {
    if (in_chaos_hook || !PyGILState_Check()) return;
#if PY_VERSION_HEX >= 0x030D0000
    if (Py_IsFinalizing()) return;
#else
    if (_Py_IsFinalizing()) return;
#endif
    PyObject* hook = PySys_GetObject("_storyboard_chaos_hook");  // borrowed, no error if absent
    if (!hook) return;
    in_chaos_hook = true;
    PyObject* raised = PyErr_GetRaisedException();
    Py_INCREF(hook);
    PyObject* result = PyObject_CallNoArgs(hook);
    if (!result) PyErr_WriteUnraisable(hook);
    Py_XDECREF(result);
    Py_DECREF(hook);
    PyErr_SetRaisedException(raised);
    in_chaos_hook = false;
}
#endif
}  // namespace detail

// Announces a moment at which host code may run; called just before the operation.
inline void host_code_may_run() noexcept {
    ++detail::host_code_moments;
#ifdef STORYBOARD_CHAOS
    detail::run_chaos_hook();
#endif
}

// A reading of the count of host-code moments, taken when a fact about host objects is
// established; the fact holds while no such moment has come since.
class HostCodeMark {
  public:
    HostCodeMark() noexcept : at_(detail::host_code_moments) {}

    // Whether no host code can have run since the mark was taken (or last renewed).
    [[nodiscard]] bool holds() const noexcept { return at_ == detail::host_code_moments; }
    void renew() noexcept { at_ = detail::host_code_moments; }

  private:
    std::uint64_t at_;
};

}  // namespace common
