// Storyboard.analyze_scene_connections: numbers the continuity groups of a list of scenes.
//
// Each scene is tested against the one before it only, so one pass over the scenes does it.
// The keyword lists, the previous scene and `_scenes_are_similar` are looked up on the host's
// objects each time they are needed, so changes made during the call take effect from the
// next scene on. What no Python code can tell apart is done natively (the contract of the
// native paths is in common/host_code.hpp): exact strs are lower-cased, searched and split
// natively, a scene's lower case and words are kept for the next scene while the scene is an
// exact str (held, so immutable), an exact list of exact strs is searched for all its phrases
// in one pass by a filter built in the call and used again while the list the attribute gives
// holds the same characters, and the object's own `_scenes_are_similar` works on the words
// already found.
//
// Nothing is kept from call to call, and a host object is held as long as plain Python's
// method holds it (its locals `scene`, `scene_lower`, `keyword`, `prev_scene` and
// `shared_words`, and its temporaries), longer only where its release can run no host code.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/host_calls.hpp"
#include "common/host_code.hpp"
#include "storyboard/lower_cased.hpp"
#include "storyboard/method_object.hpp"
#include "storyboard/method_table.hpp"
#include "storyboard/state.hpp"
#include "storyboard/str_view.hpp"
#include "storyboard/text/phrase_filter.hpp"
#include "storyboard/text/search.hpp"
#include "storyboard/text/small_vector.hpp"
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

// A scene text with its lower case and, once read, what the reading of its words found.
class Scene {
  public:
    bool assign(Ref scene) {
        object_ = std::move(scene);
        reading_ = {};
        return lower_.assign(object_.get());
    }
    PyObject* object() const noexcept { return object_.get(); }
    LowerCased& lower() noexcept { return lower_; }
    text::WordReadings::Reading& reading() noexcept { return reading_; }

    // Whether the scene is an exact str: then so is its lower case (str.lower's), and
    // releasing either runs no host code.
    bool plain() const noexcept { return object_ && PyUnicode_CheckExact(object_.get()); }
    // Drop the scene or its lower case (host code may run as they go).
    void drop_object() noexcept { object_.reset(); }
    void drop_lower() noexcept {
        reading_ = {};
        lower_.reset();
    }

  private:
    Ref object_;
    LowerCased lower_;
    text::WordReadings::Reading reading_;
};

// `keyword in scene_lower` for one keyword of a list: 1, 0 or -1.
int contains(LowerCased& scene_lower, PyObject* keyword) {
    if (scene_lower.exact() && PyUnicode_Check(keyword)) {
        return text::contains(scene_lower.view(), str_view(keyword));
    }
    PyObject* container = scene_lower.object();
    return container ? storyboard::contains(container, keyword) : -1;
}

// Whether the `size` bytes at `a` and at `b` are the same, eight at a time: inline, for the
// short phrases of a keyword list.
inline bool same_phrase_bytes(const char* a, const char* b, std::size_t size) noexcept {
    auto same = [&]<class Word>(std::size_t at, Word) {
        Word x, y;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        return x == y;
    };
    if (size >= 8) {  // the last word overlaps the one before
        for (std::size_t at = 0; at + 8 < size; at += 8) {
            if (!same(at, std::uint64_t{})) return false;
        }
        return same(size - 8, std::uint64_t{});
    }
    if (size >= 4) return same(0, std::uint32_t{}) && same(size - 4, std::uint32_t{});
    if (size >= 2) return same(0, std::uint16_t{}) && same(size - 2, std::uint16_t{});
    return size == 0 || *a == *b;
}

// Whether every item of `keywords`, an exact list, is an exact str.
bool all_exact_strs(PyObject* keywords) noexcept {
    const Py_ssize_t count = PyList_GET_SIZE(keywords);
    for (Py_ssize_t k = 0; k < count; ++k) {
        if (!PyUnicode_CheckExact(PyList_GET_ITEM(keywords, k))) return false;
    }
    return true;
}

// The phrases of a keyword list that is an exact list of exact strs, in their order: their
// characters are all that a filter built for them depends on. A later list is told to hold the
// same phrases by its items' characters, so the list itself need not be held. The phrases are
// held (exact strs, immutable, whose release runs no host code), so their characters are read
// where they stand, not copied: an item that is the very str held has its characters, unread.
class PhraseCopy {
  public:
    // Takes the phrases of `keywords`, an exact list of exact strs.
    void take(PyObject* keywords) {
        phrases_.clear();
        held_.clear();
        items_.clear();
        const Py_ssize_t count = PyList_GET_SIZE(keywords);
        // Room for all of them at once, rather than step by step as they come; nothing below
        // can fail once it is made, and the phrases come last (same_as() reads no further than
        // they go).
        held_.reserve(static_cast<std::size_t>(count));
        items_.resize_uninitialized(static_cast<std::size_t>(count));
        phrases_.resize_uninitialized(static_cast<std::size_t>(count));
        for (Py_ssize_t k = 0; k < count; ++k) {
            PyObject* keyword = PyList_GET_ITEM(keywords, k);
            const char* data = static_cast<const char*>(PyUnicode_DATA(keyword));
            const std::size_t size = size_of(keyword);
            // Compact ASCII as kind 0, apart from the other 1-byte strs.
            const int kind = PyUnicode_IS_COMPACT_ASCII(keyword) ? 0 : PyUnicode_KIND(keyword);
            // Its fields written in place: a whole Phrase built apart and then copied would be
            // read back in wider loads than it was written with, which the processor stalls on.
            Phrase& phrase = phrases_[static_cast<std::size_t>(k)];
            phrase.length = PyUnicode_GET_LENGTH(keyword);
            phrase.kind = kind;
            phrase.size = size;
            phrase.word = 0;
            phrase.first = phrase.last = 0;
            if (kind == 0 && size <= 16) {  // its first and last word (same_as())
                phrase.word = size >= 8 ? 8 : size >= 4 ? 4 : size >= 2 ? 2 : size;
                phrase.first = load_word(data, phrase.word);
                phrase.last = load_word(data + size - phrase.word, phrase.word);
            }
            held_.push_back(Ref::borrow(keyword));
            items_[static_cast<std::size_t>(k)] = keyword;
        }
    }

    // Whether `keywords`, an exact list, holds exact strs of these characters in this order.
    bool same_as(PyObject* keywords) const noexcept {
        if (static_cast<std::size_t>(PyList_GET_SIZE(keywords)) != phrases_.size()) return false;
        if (phrases_.empty()) return true;
        // Most often the very strs held, as the list held them: their pointers in one compare.
        if (std::memcmp(reinterpret_cast<PyListObject*>(keywords)->ob_item, items_.data(),
                        items_.size() * sizeof(PyObject*)) == 0) {
            return true;
        }
        Py_ssize_t index = 0;
        for (const Phrase& phrase : phrases_) {
            PyObject* keyword = PyList_GET_ITEM(keywords, index);
            PyObject* held = held_[static_cast<std::size_t>(index++)].get();
            if (keyword == held) continue;
            if (!PyUnicode_CheckExact(keyword) || PyUnicode_GET_LENGTH(keyword) != phrase.length) {
                return false;
            }
            if (phrase.kind == 0 && phrase.size <= 16) {
                // Compact ASCII of at most 16 characters, as nearly every phrase is: right
                // after the object's head, compared as two words that may overlap.
                if (!PyUnicode_IS_COMPACT_ASCII(keyword)) return false;
                const char* data =
                    reinterpret_cast<const char*>(reinterpret_cast<PyASCIIObject*>(keyword) + 1);
                if (load_word(data, phrase.word) != phrase.first ||
                    load_word(data + phrase.size - phrase.word, phrase.word) != phrase.last) {
                    return false;
                }
                continue;
            }
            const char* data;
            if (PyUnicode_IS_COMPACT_ASCII(keyword)) {
                if (phrase.kind != 0) return false;
                data = reinterpret_cast<const char*>(reinterpret_cast<PyASCIIObject*>(keyword) + 1);
            } else {
                if (static_cast<int>(PyUnicode_KIND(keyword)) != phrase.kind) return false;
                data = static_cast<const char*>(PyUnicode_DATA(keyword));
            }
            if (!same_phrase_bytes(data, static_cast<const char*>(PyUnicode_DATA(held)),
                                   phrase.size)) {
                return false;
            }
        }
        return true;
    }

  private:
    struct Phrase {
        Py_ssize_t length;
        int kind;          // 0 for compact ASCII, else the str's kind
        std::size_t size;  // in bytes
        // For compact ASCII of at most 16 characters: the bytes of its first and its last
        // `word` bytes (a power of two no longer than the phrase, at most 8).
        std::size_t word;
        std::uint64_t first, last;
    };

    // The `word` bytes (8, 4, 2, 1 or 0) at `data` as a number.
    static std::uint64_t load_word(const char* data, std::size_t word) noexcept {
        switch (word) {
            case 8: {
                std::uint64_t value;
                std::memcpy(&value, data, 8);
                return value;
            }
            case 4: {
                std::uint32_t value;
                std::memcpy(&value, data, 4);
                return value;
            }
            case 2: {
                std::uint16_t value;
                std::memcpy(&value, data, 2);
                return value;
            }
            case 1:
                return static_cast<unsigned char>(*data);
            default:
                return 0;
        }
    }

    static std::size_t size_of(PyObject* str) noexcept {
        return static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)) * PyUnicode_KIND(str);
    }

    // Room for the phrases of a keyword list as the constructor makes them, in the object.
    static constexpr std::size_t kRoom = 32;
    text::SmallVector<Phrase, kRoom> phrases_;
    std::vector<Ref> held_;                      // the phrases themselves, exact strs
    text::SmallVector<PyObject*, kRoom> items_;  // the same, as the list's items are kept
};

// any(keyword in scene_lower for keyword in keywords), over the scenes of one call. An exact
// list of exact strs is searched natively: a 1-byte text in one pass by a filter for all its
// phrases, built in the call and used again while the list holds the same phrases; any other
// phrase by phrase.
class KeywordScan {
  public:
    // 1, 0 or -1; `keywords` is what the attribute gave for this scene, `looked_up` taken
    // right after, and `keyword` plain Python's loop variable of the same name (the phrase
    // tried last, kept from scan to scan).
    int any_in(PyObject* keywords, const common::HostCodeMark& looked_up, LowerCased& scene_lower,
               Ref& keyword) {
        // The loop that stands in for plain Python's would release the last phrase tried as it
        // takes the first one: natively only when that runs no host code.
        if (scene_lower.exact() && (!keyword || is_plain_value(keyword.get())) &&
            looked_up.holds() && PyList_CheckExact(keywords)) {
            const text::TextView text = scene_lower.view();
            if (const int found = natively(keywords, text); found >= 0) {
                if (PyList_GET_SIZE(keywords) > 0) keyword.reset();  // an exact str went
                return found;
            }
        }
        ForLoop loop(keywords);
        if (!loop.ok()) return -1;
        while (Ref next = loop.next()) {
            keyword = std::move(next);  // the phrase tried before goes as the next one comes
            const int found = contains(scene_lower, keyword.get());
            if (found != 0) return found;
        }
        return PyErr_Occurred() ? -1 : 0;
    }

  private:
    // 1 or 0 when `keywords`, an exact list, holds only exact strs (-1 otherwise), searched in
    // `text` without host code.
    int natively(PyObject* keywords, const text::TextView& text) {
        if (text.width() == 1) {
            if (filter_ && phrases_.same_as(keywords)) return filter_->found_in(text.bytes());
            if (!all_exact_strs(keywords)) return -1;
            build_filter(keywords);
            return filter_->found_in(text.bytes());
        }
        if (!all_exact_strs(keywords)) return -1;
        const Py_ssize_t count = PyList_GET_SIZE(keywords);
        for (Py_ssize_t k = 0; k < count; ++k) {
            if (text::contains(text, str_view(PyList_GET_ITEM(keywords, k)))) return 1;
        }
        return 0;
    }

    void build_filter(PyObject* keywords) {
        phrases_.take(keywords);
        if (!filter_) filter_.emplace();
        filter_->clear();
        const Py_ssize_t count = PyList_GET_SIZE(keywords);
        for (Py_ssize_t k = 0; k < count; ++k)
            filter_->add(str_view(PyList_GET_ITEM(keywords, k)));
        filter_->compile();
    }

    PhraseCopy phrases_;
    std::optional<text::PhraseFilter> filter_;  // made on first need
};

// What the call holds from scene to scene, as plain Python's frame does: sizeable (the
// scenes' buffers and filters), and the loop calls back into host code, so off the stack
// (method_object.hpp).
struct Held {
    // The current scene and the one before it, the latter kept only while it is plain (and
    // then only for its lower case and words).
    Scene first, second;
    KeywordScan location, camera;
    // The words of the scenes' lower cases: of 1-byte ones, read as the rules need them; of
    // a pair with a wider one, both in one table.
    text::WordReadings readings;
    text::WordTable pair_words;
    Ref keyword;       // the phrase a scan tried last
    Ref prev_scene;    // the camera test's lowered previous scene, when it is no exact str
    Ref shared_words;  // the camera test's shared words, when they were made as a set
};

// any(keyword in scene_lower for keyword in self.<list_name>): 1, 0 or -1.
int any_keyword(PyObject* self, PyObject* list_name, KeywordScan& scan, LowerCased& scene_lower,
                Ref& keyword) {
    Ref keywords = get_attribute(self, list_name);
    if (!keywords) return -1;
    const common::HostCodeMark looked_up;
    return scan.any_in(keywords.get(), looked_up, scene_lower, keyword);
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

// The distinct words of the lower cases of `scene` and of `previous`, the scene before it
// (both exact strs), and how many of them both have: as set(scene_lower.split()),
// set(prev_scene.split()) and their intersection hold them. A 1-byte scene's words are read
// once for the rules that need them, with the scene before as the reading before; a pair
// with a wider scene is looked at afresh.
text::WordOverlap overlap_with_previous(Scene& scene, Scene& previous, Held& held) {
    const text::TextView lower = scene.lower().view(), prev_lower = previous.lower().view();
    if (lower.width() != 1 || prev_lower.width() != 1) {
        return text::word_overlap(lower, prev_lower, held.pair_words);
    }
    text::WordReadings::Reading& now = scene.reading();
    text::WordReadings::Reading& before = previous.reading();
    if (now.stamp == 0 || before.stamp == 0 || now.before != before.stamp) {
        // The reading of the scene before must be the last one for the shared words to be
        // told: read again when another came after it.
        if (before.stamp == 0 || held.readings.last() != before.stamp) {
            before = held.readings.read(prev_lower.bytes(), previous.lower().ascii(), 0);
        }
        now = held.readings.read(lower.bytes(), scene.lower().ascii(), before.stamp);
    }
    return {now.distinct, before.distinct, now.shared};
}

// set(object.split()), through the object's own method.
Ref word_set(PyObject* object) {
    Ref words = object ? call_method(object, state().names.split.get()) : Ref();
    return words ? new_set(words.get()) : Ref();
}

// The camera test's word count, with prev_scene = scenes[i - 1].lower():
// len(set(scene_lower.split()) & set(prev_scene.split())) >= 6; 1, 0 or -1. `previous` is made
// to hold that scene when it is an exact str (kept as it is when it already holds that very
// str); any other scene's lower case is held in `held.prev_scene`.
int shares_enough_words(Scene& scene, PyObject* scenes, Py_ssize_t i, Scene& previous, Held& held) {
    Ref before = scene_at(scenes, i - 1);
    if (!before) return -1;
    PyObject* prev_scene = nullptr;
    if (PyUnicode_CheckExact(before.get())) {
        if (before.get() != previous.object() && !previous.assign(std::move(before))) return -1;
        held.prev_scene.reset();  // plain Python's prev_scene is now an exact str
        if (scene.lower().exact()) {
            held.shared_words.reset();  // and so are the shared words
            return text::enough_shared_words_for_camera(
                overlap_with_previous(scene, previous, held).shared);
        }
        prev_scene = previous.lower().object();
        if (!prev_scene) return -1;
    } else {
        Ref lowered = call_method(before.get(), state().names.lower.get());
        if (!lowered) return -1;
        before.reset();
        held.prev_scene = std::move(lowered);
        prev_scene = held.prev_scene.get();
    }
    Ref words = word_set(scene.lower().object());
    Ref previous_words = words ? word_set(prev_scene) : Ref();
    Ref shared = previous_words ? intersection(words.get(), previous_words.get()) : Ref();
    if (!shared) return -1;
    words.reset();
    previous_words.reset();
    held.shared_words = std::move(shared);
    const Py_ssize_t count = length(held.shared_words.get());
    return count < 0 ? -1
                     : static_cast<int>(
                           text::enough_shared_words_for_camera(static_cast<std::size_t>(count)));
}

// self._scenes_are_similar(scene, scenes[i - 1]), the attribute looked up before the
// subscription: 1, 0 or -1. When the attribute is the class's own method bound to `self` and
// both scenes are exact strs, its answer comes from the words already found (`previous` is
// made to hold that scene); anything else is called, and what the call was given goes as
// plain Python lets it go: before the answer's truth test.
int similar_to_previous(PyObject* self, Scene& scene, PyObject* scenes, Py_ssize_t i,
                        Scene& previous, Held& held) {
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
                return text::similar_by_word_share(overlap_with_previous(scene, previous, held));
            },
            -1);
    }
    Ref answer = call(similar.get(), scene.object(), before.get());
    // A Python function's frame lets its arguments go before the function; any other call,
    // the callable first.
    PyObject* function =
        PyMethod_Check(similar.get()) ? PyMethod_GET_FUNCTION(similar.get()) : similar.get();
    if (PyFunction_Check(function)) {
        before.reset();
        similar.reset();
    } else {
        similar.reset();
        before.reset();
    }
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

    auto loop = std::make_optional<ForLoop>(scenes);
    if (!loop->ok()) return nullptr;
    const auto held = std::make_unique_for_overwrite<Held>();
    Scene* scene = &held->first;
    Scene* previous = &held->second;  // the scene before, while it is plain
    Py_ssize_t i = 0;
    for (Ref item = loop->next(); item; item = loop->next(), ++i) {
        // As plain Python's `scene` and `scene_lower` are rebound: the scene before goes as
        // the next one comes, its lower case once the next one's is made; kept, when plain,
        // for the camera test and the similarity.
        Scene& before = *scene;
        const bool keep_before = before.plain();
        if (!keep_before) before.drop_object();
        if (!previous->assign(std::move(item))) return nullptr;
        if (!keep_before) before.drop_lower();
        std::swap(scene, previous);
        LowerCased& scene_lower = scene->lower();

        int is_connected = any_keyword(self, names.location_keywords.get(), held->location,
                                       scene_lower, held->keyword);
        if (is_connected < 0) return nullptr;
        if (!is_connected && i > 0) {
            const int camera = any_keyword(self, names.camera_angle_keywords.get(), held->camera,
                                           scene_lower, held->keyword);
            if (camera < 0) return nullptr;
            if (camera) {
                is_connected = shares_enough_words(*scene, scenes, i, *previous, *held);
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
            const int similar = similar_to_previous(self, *scene, scenes, i, *previous, *held);
            if (similar < 0) return nullptr;
            if (similar && !scene_groups.write(i, previous_group)) return nullptr;
        }
    }
    if (PyErr_Occurred()) return nullptr;
    // What plain Python's method lets go as it returns: the loop's iterator, then its locals
    // in their order.
    loop.reset();
    scene->drop_object();
    scene->drop_lower();
    held->keyword.reset();
    held->prev_scene.reset();
    held->shared_words.reset();
    return scene_groups.to_list().release();
}

}  // namespace storyboard
