// Storyboard.analyze_scene_connections: numbers the continuity groups of a list of scenes.
//
// Each scene is tested against the one before it only, so one pass over the scenes does it.
// The keyword lists, the previous scene and `_scenes_are_similar` are looked up on the host's
// objects each time they are needed, so changes made during the call take effect from the
// next scene on. What no Python code can tell apart is done natively (the contract of the
// native paths is in common/host_code.hpp): exact strs are lower-cased, searched and split
// natively, each scene's lower case and words are kept for the next scene while it is the
// same exact str (held, so immutable), an unchanged exact list of exact strs is searched for
// all its phrases in one pass (by a filter kept from call to call for lists of the same
// characters), and the object's own `_scenes_are_similar` works on the words already found.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/host_calls.hpp"
#include "storyboard/lower_cased.hpp"
#include "storyboard/method.hpp"
#include "storyboard/methods.hpp"
#include "storyboard/state.hpp"
#include "storyboard/str_view.hpp"
#include "storyboard/text/phrase_filter.hpp"
#include "storyboard/text/search.hpp"
#include "storyboard/text/word_share.hpp"
#include "storyboard/text/words.hpp"

namespace storyboard {

namespace {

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

// A scene text with its lower case and, once needed, its words.
class Scene {
  public:
    bool assign(Ref scene) {
        object_ = std::move(scene);
        has_words_ = false;
        return lower_.assign(object_.get());
    }
    PyObject* object() const noexcept { return object_.get(); }
    LowerCased& lower() noexcept { return lower_; }
    // The words of the lower case, which must be an exact str.
    const text::WordSet& words() {
        if (!has_words_) {
            words_.assign(lower_.view());
            has_words_ = true;
        }
        return words_;
    }

  private:
    Ref object_;
    LowerCased lower_;
    text::WordSet words_;
    bool has_words_ = false;
};

// `keyword in scene_lower` for one keyword of a list: 1, 0 or -1.
int contains(LowerCased& scene_lower, PyObject* keyword) {
    if (scene_lower.exact() && PyUnicode_Check(keyword)) {
        return text::contains(scene_lower.view(), str_view(keyword));
    }
    PyObject* container = scene_lower.object();
    return container ? storyboard::contains(container, keyword) : -1;
}

// A phrase filter compiled for the items of a keyword list (an exact list of exact strs),
// with a copy of their characters: it serves every later list of the same phrases, in this
// call or a later one. It holds no object of the host; a list is told to be the same by its
// items' characters alone, which are all the filter depends on.
class PreparedPhrases {
  public:
    // For `keywords`, an exact list whose items are all exact strs.
    explicit PreparedPhrases(PyObject* keywords) {
        const Py_ssize_t count = PyList_GET_SIZE(keywords);
        phrases_.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t k = 0; k < count; ++k) {
            PyObject* keyword = PyList_GET_ITEM(keywords, k);
            const auto [data, size] = data_of(keyword);
            phrases_.push_back(
                {PyUnicode_KIND(keyword), PyUnicode_GET_LENGTH(keyword), characters_.size()});
            characters_.insert(characters_.end(), data, data + size);
            filter_.add(str_view(keyword));
        }
        filter_.compile();
    }

    // Whether `keywords`, an exact list whose items are all exact strs, holds these phrases in
    // this order.
    bool made_from(PyObject* keywords) const noexcept {
        if (static_cast<std::size_t>(PyList_GET_SIZE(keywords)) != phrases_.size()) return false;
        for (std::size_t k = 0; k < phrases_.size(); ++k) {
            PyObject* keyword = PyList_GET_ITEM(keywords, static_cast<Py_ssize_t>(k));
            const Phrase& phrase = phrases_[k];
            if (PyUnicode_GET_LENGTH(keyword) != phrase.length ||
                static_cast<int>(PyUnicode_KIND(keyword)) != phrase.kind) {
                return false;
            }
            const auto [data, size] = data_of(keyword);
            if (std::memcmp(data, characters_.data() + phrase.offset, size) != 0) return false;
        }
        return true;
    }

    const text::PhraseFilter& filter() const noexcept { return filter_; }

  private:
    struct Phrase {
        int kind;
        Py_ssize_t length;
        std::size_t offset;  // of its characters in characters_
    };

    static std::pair<const char*, std::size_t> data_of(PyObject* str) noexcept {
        return {static_cast<const char*>(PyUnicode_DATA(str)),
                static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)) * PyUnicode_KIND(str)};
    }

    std::vector<Phrase> phrases_;
    std::vector<char> characters_;
    text::PhraseFilter filter_;
};

// The filter prepared last for each keyword list, kept from call to call: hosts keep their
// lists, so nearly every call finds its phrases prepared. Immutable once made and shared, so
// that a call re-entered from host code that prepares another one leaves the outer call's.
struct PreparedKeywords {
    std::shared_ptr<const PreparedPhrases> location, camera;
};
PreparedKeywords prepared_keywords;

// any(keyword in scene_lower for keyword in keywords), over the scenes of one call.
class KeywordScan {
  public:
    // `last` is where the filter prepared last for this list is kept.
    explicit KeywordScan(std::shared_ptr<const PreparedPhrases>& last) : last_(last) {}

    // 1, 0 or -1; `keywords` is what the attribute gave for this scene.
    int any_in(PyObject* keywords, LowerCased& scene_lower) {
        if (scene_lower.exact()) {
            const text::TextView text = scene_lower.view();
            if (text.width() == 1 && prepared_for(keywords)) {
                return prepared_->filter().found_in(text.bytes());
            }
        }
        ForLoop loop(keywords);
        if (!loop.ok()) return -1;
        while (Ref keyword = loop.next()) {
            const int found = contains(scene_lower, keyword.get());
            if (found != 0) return found;
        }
        return PyErr_Occurred() ? -1 : 0;
    }

  private:
    // Whether prepared_ holds exactly the phrases of `keywords`: an exact list of exact strs,
    // the very list and items it was last found for, or of the same characters. The list and
    // its items are held, so their identities stay theirs. The list is looked at anew for
    // every scene: the attribute look-up that gave it is itself a moment at which host code
    // may have changed it.
    bool prepared_for(PyObject* keywords) {
        if (!PyList_CheckExact(keywords)) return false;
        const Py_ssize_t count = PyList_GET_SIZE(keywords);
        if (keywords == list_.get() && static_cast<std::size_t>(count) == items_.size()) {
            bool same = true;
            for (Py_ssize_t k = 0; k < count && same; ++k) {
                same = PyList_GET_ITEM(keywords, k) == items_[static_cast<std::size_t>(k)].get();
            }
            if (same) return true;
        }
        list_.reset();
        items_.clear();
        prepared_.reset();
        for (Py_ssize_t k = 0; k < count; ++k) {
            if (!PyUnicode_CheckExact(PyList_GET_ITEM(keywords, k))) return false;
        }
        if (last_ && last_->made_from(keywords)) {
            prepared_ = last_;
        } else {
            prepared_ = std::make_shared<const PreparedPhrases>(keywords);
            last_ = prepared_;
        }
        // Holding the list and its items keeps their identities for the comparison above.
        items_.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t k = 0; k < count; ++k)
            items_.push_back(Ref::borrow(PyList_GET_ITEM(keywords, k)));
        list_ = Ref::borrow(keywords);
        return true;
    }

    std::shared_ptr<const PreparedPhrases>& last_;
    std::shared_ptr<const PreparedPhrases> prepared_;
    Ref list_;
    std::vector<Ref> items_;
};

// any(keyword in scene_lower for keyword in self.<list_name>): 1, 0 or -1.
int any_keyword(PyObject* self, PyObject* list_name, KeywordScan& scan, LowerCased& scene_lower) {
    Ref keywords = get_attribute(self, list_name);
    return keywords ? scan.any_in(keywords.get(), scene_lower) : -1;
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
    return position ? get_item(scenes, position.get()) : Ref();
}

// Makes `previous` hold scenes[index] for the camera test, which lower-cases it: kept as it
// is when it already holds that very exact str.
bool load_previous(PyObject* scenes, Py_ssize_t index, Scene& previous) {
    Ref scene = scene_at(scenes, index);
    if (!scene) return false;
    if (scene.get() == previous.object() && PyUnicode_CheckExact(scene.get())) return true;
    return previous.assign(std::move(scene));
}

// The camera test's word count: len(set(scene_lower.split()) & set(prev_scene.split())) >= 6.
// 1, 0 or -1.
int shares_enough_words(Scene& scene, Scene& previous) {
    if (scene.lower().exact() && previous.lower().exact()) {
        return text::enough_shared_words_for_camera(scene.words(), previous.words());
    }
    const Names& names = state().names;
    auto word_set = [&](LowerCased& lowered) {
        PyObject* object = lowered.object();
        Ref words = object ? call_method(object, names.split.get()) : Ref();
        return words ? new_set(words.get()) : Ref();
    };
    Ref words = word_set(scene.lower());
    Ref previous_words = words ? word_set(previous.lower()) : Ref();
    Ref shared = previous_words ? intersection(words.get(), previous_words.get()) : Ref();
    if (!shared) return -1;
    const Py_ssize_t count = length(shared.get());
    return count < 0 ? -1
                     : static_cast<int>(
                           text::enough_shared_words_for_camera(static_cast<std::size_t>(count)));
}

// self._scenes_are_similar(scene, scenes[i - 1]), the attribute looked up before the
// subscription: 1, 0 or -1. When the attribute is the class's own method bound to `self` and
// both scenes are exact strs, its answer comes from the words already found (`previous` is
// made to hold that scene); anything else is called.
int similar_to_previous(PyObject* self, Scene& scene, PyObject* scenes, Py_ssize_t i,
                        Scene& previous) {
    const State& state = storyboard::state();
    Ref similar = get_attribute(self, state.names._scenes_are_similar.get());
    if (!similar) return -1;
    Ref before = scene_at(scenes, i - 1);
    if (!before) return -1;
    const bool own_method = PyMethod_Check(similar.get()) &&
                            PyMethod_GET_FUNCTION(similar.get()) == state.similarity_method.get() &&
                            PyMethod_GET_SELF(similar.get()) == self;
    if (own_method && PyUnicode_CheckExact(scene.object()) && PyUnicode_CheckExact(before.get())) {
        // Runs as the method it stands in for: its failures end as that method's would.
        return run_as_method(
            similar.get(),
            [&]() -> int {
                if (before.get() != previous.object() && !previous.assign(std::move(before))) {
                    return -1;
                }
                const text::WordSet& words1 = scene.words();
                const text::WordSet& words2 = previous.words();
                const std::size_t shared = words1.shared_with(words2);
                return text::similar_by_word_share(shared, words1.size() + words2.size() - shared);
            },
            -1);
    }
    Ref answer = call(similar.get(), scene.object(), before.get());
    return answer ? truth(answer.get()) : -1;
}

}  // namespace

PyObject* analyze_scene_connections(const Call& call) {
    const Names& names = state().names;
    PyObject* self = call.self();
    PyObject* scenes = call[1];

    const int any_scenes = truth(scenes);
    if (any_scenes <= 0) return any_scenes < 0 ? nullptr : PyList_New(0);
    const Py_ssize_t count = length(scenes);
    if (count < 0) return nullptr;
    Groups scene_groups(count);
    Py_ssize_t current_group = 1;

    ForLoop loop(scenes);
    if (!loop.ok()) return nullptr;
    // Sizeable (the scenes' buffers), and the loop calls back into host
    // code: off the stack (method.hpp).
    struct Scenes {
        Scene first, second;
    };
    const auto scratch = std::make_unique_for_overwrite<Scenes>();
    KeywordScan location_scan(prepared_keywords.location);
    KeywordScan camera_scan(prepared_keywords.camera);
    Scene* scene = &scratch->first;
    Scene* previous = &scratch->second;  // the scene before, while it is known
    Py_ssize_t i = 0;
    for (Ref item = loop.next(); item; item = loop.next(), ++i, std::swap(scene, previous)) {
        if (!scene->assign(std::move(item))) return nullptr;
        LowerCased& scene_lower = scene->lower();

        int is_connected =
            any_keyword(self, names.location_keywords.get(), location_scan, scene_lower);
        if (is_connected < 0) return nullptr;
        if (!is_connected && i > 0) {
            const int camera =
                any_keyword(self, names.camera_angle_keywords.get(), camera_scan, scene_lower);
            if (camera < 0) return nullptr;
            if (camera) {
                if (!load_previous(scenes, i - 1, *previous)) return nullptr;
                is_connected = shares_enough_words(*scene, *previous);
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
            const int similar = similar_to_previous(self, *scene, scenes, i, *previous);
            if (similar < 0) return nullptr;
            if (similar && !scene_groups.write(i, previous_group)) return nullptr;
        }
    }
    if (PyErr_Occurred()) return nullptr;
    return scene_groups.to_list().release();
}

}  // namespace storyboard
