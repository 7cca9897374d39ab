#include "storyboard/state.hpp"

#include <memory>

#include "storyboard/keyword_phrases.hpp"
#include "storyboard/method.hpp"

namespace storyboard {

namespace {

// Lives from a successful load until the process ends; never destroyed, so that nothing is
// released after the interpreter has finalised.
State* loaded_state = nullptr;

Ref intern(const char* text) {
    return Ref::steal(PyUnicode_InternFromString(text));
}

bool make_names(Names& names) {
#define STORYBOARD_INTERN(name) \
    if (!(names.name = intern(#name))) return false;
    STORYBOARD_NAMES(STORYBOARD_INTERN)
#undef STORYBOARD_INTERN
    return (names.empty = intern("")) && (names.scene = intern("scene"));
}

bool make_patterns(Patterns& patterns) {
    constexpr std::array<const char*, 3> location = {
        R"(location[:\s]+([^.]+))",
        R"(setting[:\s]+([^.]+))",
        R"(in (?:the\s+)?([^.]+?)(?:\s+where|\s+as|\s+,))",
    };
    constexpr std::array<const char*, 3> camera = {
        R"(camera[:\s]+([^.]+))",
        R"(shot[:\s]+([^.]+))",
        R"(angle[:\s]+([^.]+))",
    };
    if (!(patterns.heading_split = intern(R"((?im)(?=\*\*Scene \d+|\bScene \d+))")) ||
        !(patterns.section_split = intern(R"((?im)(?=SCENE \d+|Scene \d+:|VIDEO:|AUDIO:))")) ||
        !(patterns.heading_removal =
              intern(R"(^(SCENE \d+:?\s*|Scene \d+:?\s*|\*\*Scene \d+\*\*:?\s*))"))) {
        return false;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(patterns.location[k] = intern(location[k]))) return false;
        if (!(patterns.camera[k] = intern(camera[k]))) return false;
    }
    return true;
}

template <std::size_t N>
bool make_phrases(std::array<Ref, N>& out, const std::array<const char*, N>& phrases) {
    for (std::size_t k = 0; k < N; ++k) {
        if (!(out[k] = intern(phrases[k]))) return false;
    }
    return true;
}

// Reads `name` from the dict of the `re` module without running any Python code; a function
// is recorded only if it is a plain function of that module.
bool record_function(PyObject* dict, PyObject* name, ModuleFunction& out) {
    PyObject* function = PyDict_GetItemWithError(dict, name);  // borrowed
    if (!function) return !PyErr_Occurred();
    if (!PyFunction_Check(function) || PyFunction_GET_GLOBALS(function) != dict) return true;
    out.function = Ref::borrow(function);
    out.code = Ref::borrow(PyFunction_GET_CODE(function));
    out.defaults = Ref::borrow(PyFunction_GET_DEFAULTS(function));
    out.kwdefaults = Ref::borrow(PyFunction_GET_KW_DEFAULTS(function));
    return true;
}

bool record_regex_module(RegexModule& regex, const Names& names, PyObject* re_module) {
    if (!PyModule_CheckExact(re_module)) return true;  // not the real module: always call it
    PyObject* dict = PyModule_GetDict(re_module);      // borrowed
    if (!record_function(dict, names.split.get(), regex.split) ||
        !record_function(dict, names.sub.get(), regex.sub) ||
        !record_function(dict, names.search.get(), regex.search) ||
        !record_function(dict, names._compile.get(), regex.compile)) {
        return false;
    }
    PyObject* ignorecase = PyDict_GetItemWithError(dict, names.IGNORECASE.get());
    if (!ignorecase && PyErr_Occurred()) return false;
    regex.ignorecase = Ref::borrow(ignorecase);
    regex.module = Ref::borrow(re_module);
    return true;
}

}  // namespace

bool ModuleFunction::is(PyObject* candidate) const noexcept {
    return function && candidate == function.get() &&
           PyFunction_GET_CODE(candidate) == code.get() &&
           PyFunction_GET_DEFAULTS(candidate) == defaults.get() &&
           PyFunction_GET_KW_DEFAULTS(candidate) == kwdefaults.get();
}

bool RegexModule::is_genuine(PyObject* re_object, Use use) const {
    if (!module || re_object != module.get() || !Py_IS_TYPE(re_object, &PyModule_Type)) {
        return false;
    }
    // Attribute lookup on a plain module object is a lookup in its dict.
    PyObject* dict = PyModule_GetDict(re_object);
    const Names& names = state().names;
    auto current = [dict](const Ref& name) {
        PyObject* value = PyDict_GetItemWithError(dict, name.get());
        if (!value) PyErr_Clear();  // only a failing hash or comparison can raise here
        return value;
    };
    if (!compile.is(current(names._compile))) return false;
    switch (use) {
        case Use::split:
            return split.is(current(names.split));
        case Use::sub:
            return sub.is(current(names.sub)) && ignorecase &&
                   current(names.IGNORECASE) == ignorecase.get();
        case Use::search:
            return search.is(current(names.search));
    }
    return false;
}

State& state() noexcept {
    return *loaded_state;
}

bool make_state(PyObject* re_module) {
    auto made = std::make_unique<State>();
    if (!make_names(made->names) || !make_patterns(made->patterns) ||
        !make_phrases(made->location_keywords, location_phrases) ||
        !make_phrases(made->camera_angle_keywords, camera_angle_phrases) ||
        !record_regex_module(made->regex, made->names, re_module)) {
        return false;
    }
    made->method_type = make_method_type();
    if (!made->method_type) return false;
    loaded_state = made.release();
    return true;
}

void forget_state() noexcept {
    delete loaded_state;
    loaded_state = nullptr;
}

}  // namespace storyboard
