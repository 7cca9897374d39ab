// The module definition and loading conventions shared by the three extension modules.
//
// Each module uses multi-phase initialisation and keeps its objects in process-wide storage:
// * it is created in one interpreter; until the interpreter runtime is finalised, a create
//   step in any other interpreter raises ImportError;
// * every later import in that interpreter (also after the module was deleted from
//   sys.modules) yields the same module object, and the load steps never run twice;
// * a load that fails drops everything it made, so a later import starts afresh;
// * an import of the module from within its own load yields the module as made so far;
// * once the interpreter has been finalised (Py_FinalizeEx), an interpreter initialised after
//   it loads the module afresh. The objects of the finalised one are abandoned, never
//   released: they died with their interpreter, and no interpreter is left to release them
//   into.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "common/exception_barrier.hpp"
#include "common/host_calls.hpp"
#include "common/ref.hpp"

namespace common {

struct ModuleDescription {
    const char* name;
    // The module's own load steps: binds its globals. Returns 0, or -1 with an exception set.
    int (*load)(PyObject* module);
    // Drops the process-wide objects a failed load left behind (may be null).
    void (*forget)();
    // Abandons the process-wide objects of a finalised interpreter without releasing them (may
    // be null). Runs after finalisation, so it must call nothing of the interpreter.
    void (*abandon)() noexcept;
};

class ModuleHome {
  public:
    // `at_exit` is registered with Py_AtExit by the first create after each initialisation of
    // the interpreter, and must call abandon().
    ModuleHome(const ModuleDescription& description, void (*at_exit)()) noexcept
        : description_(description), at_exit_(at_exit) {}

    // Py_mod_create: the module object for this interpreter.
    PyObject* create(PyObject* spec);
    // Py_mod_exec: the load steps, once per interpreter.
    int exec(PyObject* module);
    // After the interpreter has finalised: forgets the module, without releasing anything, so
    // that an interpreter initialised later loads it afresh.
    void abandon() noexcept;

  private:
    void forget_failed_load() noexcept;

    const ModuleDescription& description_;
    void (*const at_exit_)();
    // The interpreter the module belongs to; -1 while no load is under way or done.
    std::atomic<std::int64_t> owner_{-1};
    Ref module_;
    bool at_exit_registered_ = false;  // at_exit_ runs when the interpreter finalises
    bool loading_ = false;             // the load steps are under way
    bool loaded_ = false;
};

// Binds `value` as the module global `name`; a null `value` means that making it failed, with
// the exception set, and is passed on as the failure.
inline int bind_global(PyObject* module, const char* name, const Ref& value) {
    return value && host::set_module_global(module, name, value.get()) ? 0 : -1;
}

// Supplies the PyModuleDef of one module. Usage, in the module's source file:
//     PyMODINIT_FUNC PyInit_name() { return common::ExtensionModule<description>::init(); }
template <const ModuleDescription& Description>
class ExtensionModule {
  public:
    static PyObject* init() noexcept { return PyModuleDef_Init(&definition_); }

  private:
    static ModuleHome& home() noexcept {
        // Lives until the process ends: the module is never unloaded, and nothing may be
        // released after the interpreter has finalised.
        static ModuleHome* const instance = new ModuleHome(Description, &abandon);
        return *instance;
    }
    static void abandon() noexcept { home().abandon(); }
    static PyObject* create(PyObject* spec, PyModuleDef*) noexcept {
        return exception_barrier([spec] { return home().create(spec); },
                                 static_cast<PyObject*>(nullptr));
    }
    static int exec(PyObject* module) noexcept {
        return exception_barrier([module] { return home().exec(module); }, -1);
    }

    static inline PyModuleDef_Slot slots_[] = {
        {Py_mod_create, reinterpret_cast<void*>(&create)},
        {Py_mod_exec, reinterpret_cast<void*>(&exec)},
        // The create step runs in every interpreter and refuses all but the first one itself,
        // touching nothing but an atomic; so no interpreter, whatever its GIL, is turned away
        // by the import system with another message first.
        {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
        {0, nullptr},
    };
    static inline PyModuleDef definition_ = {
        .m_base = PyModuleDef_HEAD_INIT,
        .m_name = Description.name,
        .m_doc = nullptr,
        // No per-module state: the objects live in process-wide storage. (Multi-phase
        // initialisation needs a size of at least 0; the import system then allocates an empty
        // state block as its "executed" marker.)
        .m_size = 0,
        .m_methods = nullptr,
        .m_slots = slots_,
        .m_traverse = nullptr,
        .m_clear = nullptr,
        .m_free = nullptr,
    };
};

}  // namespace common
