// Storyboard.analyze_scene_connections: numbers the continuity groups of a list of scenes.
//
// Each scene is tested against the one before it only, so one pass over the scenes does it.
// Exact strs are lower-cased, searched and split natively; the keyword lists, the previous
// scene and `_scenes_are_similar` are looked up on the host's objects each time they are
// needed, so changes made during the call take effect from the next scene on.
#include <vector>

#include "storyboard/calls.hpp"
#include "storyboard/lower_cased.hpp"
#include "storyboard/methods.hpp"
#include "storyboard/state.hpp"
#include "storyboard/text/search.hpp"
#include "storyboard/text/words.hpp"

namespace storyboard {

namespace {

constexpr std::size_t kSharedWordsNeeded = 6;  // more than five

// The group numbers under construction: a private list of fixed length whose reads and
// writes fail as the list's would once the scenes have grown past it.
class Groups {
  public:
    explicit Groups(Py_ssize_t count) : numbers_(static_cast<std::size_t>(count), 0) {}

    bool read(Py_ssize_t index, Py_ssize_t& number) const {
        if (index >= size()) {
            PyErr_SetString(PyExc_IndexError, "list index out of range");
            return false;
        }
        number = numbers_[static_cast<std::size_t>(index)];
        return true;
    }
    bool write(Py_ssize_t index, Py_ssize_t number) {
        if (index >= size()) {
            PyErr_SetString(PyExc_IndexError, "list assignment index out of range");
            return false;
        }
        numbers_[static_cast<std::size_t>(index)] = number;
        return true;
    }

    Ref to_list() const {
        Ref list = Ref::steal(PyList_New(size()));
        if (!list) return list;
        for (Py_ssize_t k = 0; k < size(); ++k) {
            PyObject* number = PyLong_FromSsize_t(numbers_[static_cast<std::size_t>(k)]);
            if (!number) return Ref();
            PyList_SET_ITEM(list.get(), k, number);
        }
        return list;
    }

  private:
    Py_ssize_t size() const noexcept { return static_cast<Py_ssize_t>(numbers_.size()); }
    std::vector<Py_ssize_t> numbers_;
};

// `keyword in scene_lower` for a keyword of the list: 1, 0 or -1.
int contains(LowerCased& scene_lower, PyObject* keyword) {
    if (scene_lower.exact() && PyUnicode_Check(keyword)) {
        return text::contains(scene_lower.view(), text::TextView::of(keyword));
    }
    PyObject* container = scene_lower.object();
    return container ? PySequence_Contains(container, keyword) : -1;
}

// any(keyword in scene_lower for keyword in self.<list_name>): 1, 0 or -1.
int any_keyword(PyObject* self, PyObject* list_name, LowerCased& scene_lower) {
    Ref keywords = Ref::steal(PyObject_GetAttr(self, list_name));
    if (!keywords) return -1;
    ForLoop loop(keywords.get());
    if (!loop.ok()) return -1;
    while (Ref keyword = loop.next()) {
        const int found = contains(scene_lower, keyword.get());
        if (found != 0) return found;
    }
    return PyErr_Occurred() ? -1 : 0;
}

// scenes[index]
Ref scene_at(PyObject* scenes, Py_ssize_t index) {
    if (PyList_CheckExact(scenes) || PyTuple_CheckExact(scenes)) {
        if (PyObject* item = sequence_item(scenes, index)) return Ref::borrow(item);
        PyErr_SetString(PyExc_IndexError, PyList_CheckExact(scenes) ? "list index out of range"
                                                                    : "tuple index out of range");
        return Ref();
    }
    Ref position = Ref::steal(PyLong_FromSsize_t(index));
    return position ? Ref::steal(PyObject_GetItem(scenes, position.get())) : Ref();
}

// The camera test's word count: len(set(scene_lower.split()) & set(prev_scene.split())) >= 6.
// 1, 0 or -1.
int shares_enough_words(LowerCased& scene_lower, LowerCased& prev_scene) {
    if (scene_lower.exact() && prev_scene.exact()) {
        text::WordSet words, previous_words;
        words.assign(scene_lower.view());
        previous_words.assign(prev_scene.view());
        return words.shared_with(previous_words) >= kSharedWordsNeeded;
    }
    const Names& names = state().names;
    auto word_set = [&](LowerCased& lowered) {
        PyObject* object = lowered.object();
        Ref words = object ? call_method(object, names.split.get()) : Ref();
        return words ? Ref::steal(PySet_New(words.get())) : Ref();
    };
    Ref words = word_set(scene_lower);
    Ref previous_words = words ? word_set(prev_scene) : Ref();
    Ref shared =
        previous_words ? Ref::steal(PyNumber_And(words.get(), previous_words.get())) : Ref();
    if (!shared) return -1;
    const Py_ssize_t count = PyObject_Size(shared.get());
    return count < 0 ? -1 : static_cast<int>(static_cast<std::size_t>(count) >= kSharedWordsNeeded);
}

}  // namespace

PyObject* analyze_scene_connections(const Call& call) {
    const Names& names = state().names;
    PyObject* self = call.self();
    PyObject* scenes = call[1];

    const int any_scenes = PyObject_IsTrue(scenes);
    if (any_scenes <= 0) return any_scenes < 0 ? nullptr : PyList_New(0);
    const Py_ssize_t count = PyObject_Size(scenes);
    if (count < 0) return nullptr;
    Groups scene_groups(count);
    Py_ssize_t current_group = 1;

    ForLoop loop(scenes);
    if (!loop.ok()) return nullptr;
    LowerCased scene_lower, prev_scene;
    Py_ssize_t i = 0;
    for (Ref scene = loop.next(); scene; scene = loop.next(), ++i) {
        if (!scene_lower.assign(scene.get())) return nullptr;

        int is_connected = any_keyword(self, names.location_keywords.get(), scene_lower);
        if (is_connected < 0) return nullptr;
        if (!is_connected && i > 0) {
            const int camera = any_keyword(self, names.camera_angle_keywords.get(), scene_lower);
            if (camera < 0) return nullptr;
            if (camera) {
                Ref previous = scene_at(scenes, i - 1);
                if (!previous || !prev_scene.assign(previous.get())) return nullptr;
                is_connected = shares_enough_words(scene_lower, prev_scene);
                if (is_connected < 0) return nullptr;
            }
        }

        if (i == 0) continue;
        Py_ssize_t previous_group;
        if (!scene_groups.read(i - 1, previous_group)) return nullptr;
        if (is_connected) {
            if (previous_group > 0) {
                if (!scene_groups.write(i, previous_group)) return nullptr;
            } else {
                // A connected scene after an ungrouped one opens a group with it.
                if (!scene_groups.write(i - 1, current_group) ||
                    !scene_groups.write(i, current_group)) {
                    return nullptr;
                }
                ++current_group;
            }
        } else if (previous_group > 0) {
            // Similarity only extends the group of the scene right before.
            Ref previous = scene_at(scenes, i - 1);
            Ref similar = previous ? call_method(self, names._scenes_are_similar.get(), scene.get(),
                                                 previous.get())
                                   : Ref();
            const int truthy = similar ? PyObject_IsTrue(similar.get()) : -1;
            if (truthy < 0) return nullptr;
            if (truthy && !scene_groups.write(i, previous_group)) return nullptr;
        }
    }
    if (PyErr_Occurred()) return nullptr;
    return scene_groups.to_list().release();
}

}  // namespace storyboard
