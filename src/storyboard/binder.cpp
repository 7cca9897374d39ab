#include "storyboard/binder.hpp"

namespace storyboard {

namespace {

bool wrong_count(const char* method_name, Py_ssize_t parameters, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 method_name, "exactly", parameters, parameters == 1 ? "" : "s", given);
    return false;
}

// The parameter a keyword names, or -1. Names are interned, so identity nearly always
// decides; a str subclass or a str built at run time is compared by its characters.
Py_ssize_t parameter_named(std::span<PyObject* const> names, PyObject* keyword) {
    for (std::size_t q = 0; q < names.size(); ++q) {
        if (names[q] == keyword) return static_cast<Py_ssize_t>(q);
    }
    for (std::size_t q = 0; q < names.size(); ++q) {
        if (PyUnicode_Compare(names[q], keyword) == 0) return static_cast<Py_ssize_t>(q);
    }
    return -1;
}

}  // namespace

bool bind_arguments(const char* method_name, std::span<PyObject* const> parameter_names,
                    PyObject* const* args, std::size_t nargsf, PyObject* kwnames,
                    std::array<PyObject*, kMaxParameters>& bound) {
    const auto parameters = static_cast<Py_ssize_t>(parameter_names.size());
    const Py_ssize_t given = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;

    if (keywords == 0 ? given != parameters : given > parameters) {
        return wrong_count(method_name, parameters, given);
    }
    bound.fill(nullptr);
    for (Py_ssize_t p = 0; p < given; ++p)
        bound[p] = args[p];
    if (keywords == 0) return true;

    // Each parameter left by the positional arguments takes the keyword of its name; the
    // first that finds none is reported by its position. A keyword fills one parameter at
    // most, so at most kMaxParameters keywords are taken.
    PyObject* const* values = args + given;
    std::array<Py_ssize_t, kMaxParameters> taken{};
    std::size_t taken_count = 0;
    auto is_taken = [&](Py_ssize_t k) {
        for (std::size_t t = 0; t < taken_count; ++t) {
            if (taken[t] == k) return true;
        }
        return false;
    };
    for (Py_ssize_t p = given; p < parameters; ++p) {
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
            if (!PyUnicode_Check(keyword) || is_taken(k)) continue;
            if (parameter_named(parameter_names, keyword) == p) {
                bound[p] = values[k];
                taken[taken_count++] = k;
                break;
            }
        }
        if (!bound[p]) return wrong_count(method_name, parameters, p);
    }
    // The keywords left over are all errors.
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        if (is_taken(k)) continue;
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(keyword)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", method_name);
        } else if (parameter_named(parameter_names, keyword) >= 0) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                         method_name, keyword);
        } else {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                         method_name, keyword);
        }
        return false;
    }
    return true;
}

}  // namespace storyboard
