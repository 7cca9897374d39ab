// Storyboard._scenes_are_similar: whether two scene texts share enough distinct words.
#include "common/host_calls.hpp"
#include "storyboard/lower_cased.hpp"
#include "storyboard/method_table.hpp"
#include "storyboard/state.hpp"
#include "storyboard/str_view.hpp"
#include "storyboard/text/stamped_word_table.hpp"
#include "storyboard/text/word_share.hpp"
#include "storyboard/text/words.hpp"

namespace storyboard {

namespace {

// Both scenes exact strs: lower-casing, words and sets natively, in a frame of its own that
// calls no host code (the stack policy in method_object.hpp).
[[gnu::noinline]] PyObject* similar_natively(PyObject* scene1, PyObject* scene2) {
    using AsciiTable = text::StampedWordTable<>;
    constexpr auto kMostCharacters = static_cast<Py_ssize_t>(AsciiTable::kMostCharacters);
    // ASCII texts of scene length are read straight from the strs; longer ones and all others
    // below, in a table of their own.
    if (PyUnicode_IS_ASCII(scene1) && PyUnicode_IS_ASCII(scene2) &&
        PyUnicode_GET_LENGTH(scene1) <= kMostCharacters - PyUnicode_GET_LENGTH(scene2)) {
        // Kept from call to call, so that a call finds it empty without clearing it. A static
        // is safe here: the module lives in one interpreter and runs under its lock, and
        // nothing below calls host code, so no other call can begin while this one uses it.
        static AsciiTable ascii_table;
        const auto overlap =
            ascii_table.overlap(str_view(scene1).bytes(), str_view(scene2).bytes());
        return PyBool_FromLong(text::similar_by_word_share(overlap));
    }
    LowerCased lower1, lower2;
    if (!lower1.assign(scene1) || !lower2.assign(scene2)) return nullptr;
    text::WordTable table;
    const auto overlap = text::word_overlap(lower1.view(), lower2.view(), table);
    return PyBool_FromLong(text::similar_by_word_share(overlap));
}

// set(scene.lower().split()), through the objects' own methods.
Ref word_set(PyObject* scene) {
    const Names& names = state().names;
    Ref lowered = call_method(scene, names.lower.get());
    Ref words = lowered ? call_method(lowered.get(), names.split.get()) : Ref();
    return words ? new_set(words.get()) : Ref();
}

}  // namespace

PyObject* scenes_are_similar(const Call& call) {
    PyObject* scene1 = call[1];
    PyObject* scene2 = call[2];
    if (PyUnicode_CheckExact(scene1) && PyUnicode_CheckExact(scene2)) {
        return similar_natively(scene1, scene2);
    }
    Ref words1 = word_set(scene1);
    Ref words2 = words1 ? word_set(scene2) : Ref();
    Ref shared = words2 ? intersection(words1.get(), words2.get()) : Ref();
    Ref total = shared ? union_of(words1.get(), words2.get()) : Ref();
    if (!total) return nullptr;
    const Py_ssize_t shared_size = PySet_GET_SIZE(shared.get());
    const Py_ssize_t total_size = PySet_GET_SIZE(total.get());
    return PyBool_FromLong(text::similar_by_word_share(static_cast<std::size_t>(shared_size),
                                                       static_cast<std::size_t>(total_size)));
}

}  // namespace storyboard
