/*
 * Makes an empty code object and, from it, a frame that was never run, which PyTraceBack_Here
 * turns into one more traceback entry on the pending exception.
 */
#include "storyboard/traceback.hpp"

#include <frameobject.h>

#include "common/host_calls.hpp"

namespace storyboard {

using common::Ref;

Ref make_traceback_code(const char* file_name, const char* qualified_name) {
    constexpr int kLine = 1;
    return Ref::steal(
        reinterpret_cast<PyObject*>(PyCode_NewEmpty(file_name, qualified_name, kLine)));
}

void add_traceback_entry(PyObject* code, PyObject* globals) noexcept {
    // Taken out of the thread state so that the frame is made with no exception set; both paths
    // below put it back.
    Ref raised = Ref::steal(PyErr_GetRaisedException());
    if (!raised) return;
    Ref frame = Ref::steal(reinterpret_cast<PyObject*>(
        PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code), globals, nullptr)));
    if (!frame) {
        clear_error();
        PyErr_SetRaisedException(raised.release());
        return;
    }
    Ref kept = raised;  // in case PyTraceBack_Here fails and raises another exception
    // PyTraceBack_Here extends the exception that is set, so it has to be back first.
    PyErr_SetRaisedException(raised.release());
    if (PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get())) < 0) {
        clear_error();
        // `raised` gave up its reference above, so `kept` supplies the one handed over here.
        PyErr_SetRaisedException(kept.release());
    }
}

}  // namespace storyboard
