// The one place where C++ exceptions are turned into interpreter exceptions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>

namespace common {

// Runs `body` and returns its result; a C++ exception that escapes it (in practice only a
// container running out of memory) becomes the interpreter's MemoryError or SystemError
// and `failure` is returned. Every entry point called by the interpreter goes through here.
template <class Body, class Result>
Result exception_barrier(Body&& body, Result failure) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {  // a container asked for more than it can hold
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_SystemError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    return failure;
}

}  // namespace common
