#include "common/extension_module.hpp"

#include "common/host_calls.hpp"

namespace common {

PyObject* ModuleHome::create(PyObject* spec) {
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interpreter < 0) return nullptr;
    std::int64_t owner = -1;
    if (!owner_.compare_exchange_strong(owner, interpreter) && owner != interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    if (module_) return Py_NewRef(module_.get());
    if (!at_exit_registered_) {
        // Py_AtExit's table is short (32 entries); without an entry, an interpreter started
        // after this one finalises would be handed this one's dead module.
        if (Py_AtExit(at_exit_) != 0) {
            PyErr_Format(PyExc_ImportError,
                         "module '%s' cannot register its finalisation callback (Py_AtExit)",
                         description_.name);
            owner_.store(-1);
            return nullptr;
        }
        at_exit_registered_ = true;
    }

    Ref name = host::get_attribute(spec, "name");
    Ref module = name ? Ref::steal(PyModule_NewObject(name.get())) : Ref();
    if (!module) {
        forget_failed_load();
        return nullptr;
    }
    module_ = module;
    return module.release();
}

int ModuleHome::exec(PyObject* module) {
    if (module == module_.get()) {
        // A later import of the loaded module: nothing to repeat. An import from within the
        // load (code it imports removed the module from sys.modules and imported it again)
        // gets the module as the load has made it so far, as a circular import of a Python
        // module does; the load itself goes on and completes that same module object.
        if (loaded_ || loading_) return 0;
        loading_ = true;
        const int status = description_.load(module);
        loading_ = false;
        if (status == 0) {
            loaded_ = true;
            return 0;
        }
        forget_failed_load();
        return -1;
    }
    // Only a module object left over from a failed load can get here.
    PyErr_Format(PyExc_ImportError,
                 "module '%s' failed to load earlier; import it again to load it afresh",
                 description_.name);
    return -1;
}

void ModuleHome::abandon() noexcept {
    // The objects died with their interpreter: the references are dropped unreleased.
    static_cast<void>(module_.release());
    if (description_.abandon) description_.abandon();
    at_exit_registered_ = false;
    loading_ = false;
    loaded_ = false;
    owner_.store(-1);
}

void ModuleHome::forget_failed_load() noexcept {
    if (description_.forget) description_.forget();
    module_.reset();
    loaded_ = false;
    owner_.store(-1);
}

}  // namespace common
