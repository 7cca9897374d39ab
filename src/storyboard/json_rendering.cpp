// Storyboard._convert_json_to_text_format: renders JSON scene records as scene texts.
//
// Every record and section is read as written: `get` for the key, the truth test, then item
// lookup and format() for the value, in the order of the layout. Records and sections that
// are exact dicts are read natively: a dict's own `get` and item lookup, which no Python code
// can replace. One more shortcut, which no Python code can observe either: in an exact dict
// whose keys are all exact strs no lookup can run Python code, so until some truth test or
// format() could have run any (a value that is not an exact str, number, bool or None), the
// values of all the keys the layout asks for come from one pass over the dict's items.
#include <array>
#include <span>
#include <string_view>

#include "storyboard/calls.hpp"
#include "storyboard/methods.hpp"
#include "storyboard/state.hpp"
#include "storyboard/text_builder.hpp"

namespace storyboard {

namespace {

struct Field {
    Ref Names::* key;
    std::string_view label;
};

constexpr Field video_fields[] = {
    {&Names::visual_style, "* **Visual Style:** "},   {&Names::description, "* **Description:** "},
    {&Names::camera_motion, "* **Camera Motion:** "}, {&Names::lighting, "* **Lighting:** "},
    {&Names::color_palette, "* **Color Palette:** "}, {&Names::composition, "* **Composition:** "},
};

constexpr Field audio_fields[] = {
    {&Names::dialogue, "* **Dialogue/V.O.:** "},
    {&Names::sound_effects, "* **Sound Effects (SFX):** "},
    {&Names::ambiance, "* **Ambiance:** "},
};

constexpr Field continuity_fields[] = {
    {&Names::group_id, "* **Group ID:** "},
    {&Names::veo3_frame_reference, "* **VEO3 FRAME REFERENCE:** "},
    {&Names::motion_continuity, "* **MOTION CONTINUITY:** "},
};

constexpr std::size_t kMaxKeys = 6;

// Counts the moments at which Python code may have run during a rendering; a snapshot of a
// dict holds only while the count stays what it was when the snapshot was taken.
struct Epoch {
    unsigned count = 0;
};

// Whether the truth test and format() of `value` run only the interpreter's own code.
bool is_plain(PyObject* value) noexcept {
    return PyUnicode_CheckExact(value) || PyLong_CheckExact(value) || PyFloat_CheckExact(value) ||
           PyBool_Check(value) || value == Py_None;
}

// The keys the layout asks of a record or of one kind of section, with the dict keys equal to
// each that were met last. The records of one decoded JSON document share their key objects,
// so the next record's keys are found by identity; the objects are held, so that an identity
// can never be that of a new object at the same address.
template <std::size_t N>
struct KeySet {
    std::array<PyObject*, N> keys;
    std::array<Ref, N> seen{};
};

// The values of some keys of an exact dict, read in one pass over its items.
class Snapshot {
  public:
    // Takes the snapshot if `dict` is an exact dict whose keys are all exact strs.
    template <std::size_t N>
    void take(PyObject* dict, KeySet<N>& key_set, const Epoch& epoch) {
        static_assert(N <= kMaxKeys);
        taken_ = false;
        if (!PyDict_CheckExact(dict)) return;
        values_.fill(nullptr);
        keys_ = key_set.keys;
        Py_ssize_t position = 0;
        PyObject *key, *value;
        while (PyDict_Next(dict, &position, &key, &value)) {
            if (!PyUnicode_CheckExact(key)) return;
            std::size_t k = 0;
            while (k < N && key != key_set.seen[k].get())
                ++k;
            if (k == N) {
                // A str key of a dict has its hash computed and kept, as our interned keys do.
                const Py_hash_t hash = str_hash(key);
                k = 0;
                while (k < N &&
                       !(hash == str_hash(key_set.keys[k]) && same_str(key, key_set.keys[k]))) {
                    ++k;
                }
                if (k == N) continue;  // a key the layout does not ask for
                key_set.seen[k] = Ref::borrow(key);
            }
            values_[k] = value;
        }
        epoch_ = epoch.count;
        taken_ = true;
    }

    // Whether the snapshot answers for `key`; `value` is then its value (null when absent).
    bool find(PyObject* key, const Epoch& epoch, PyObject*& value) const noexcept {
        if (!taken_ || epoch.count != epoch_) return false;
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            if (keys_[k] == key) {
                value = values_[k];
                return true;
            }
        }
        return false;
    }

  private:
    // The hash a str keeps once it has been computed.
    static Py_hash_t str_hash(PyObject* str) noexcept {
        return reinterpret_cast<PyASCIIObject*>(str)->hash;
    }
    static bool same_str(PyObject* a, PyObject* b) noexcept {
        if (a == b) return true;
        const Py_ssize_t length = PyUnicode_GET_LENGTH(a);
        return length == PyUnicode_GET_LENGTH(b) && PyUnicode_KIND(a) == PyUnicode_KIND(b) &&
               std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b),
                           static_cast<std::size_t>(length * PyUnicode_KIND(a))) == 0;
    }

    bool taken_ = false;
    unsigned epoch_ = 0;
    std::span<PyObject* const> keys_;
    std::array<PyObject*, kMaxKeys> values_{};
};

// A record or one of its sections (`video`, `audio`, `continuity`). An exact-dict record
// without the section's key has no section: its default, a new empty dict, could only ever
// answer None.
class Mapping {
  public:
    Mapping() = default;
    explicit Mapping(Ref object) : object_(std::move(object)) {}

    template <std::size_t N>
    void take_snapshot(KeySet<N>& keys, const Epoch& epoch) {
        if (object_) snapshot_.take(object_.get(), keys, epoch);
    }

    // What the snapshot, while it holds, answers for `key` (null: absent).
    bool find(PyObject* key, const Epoch& epoch, PyObject*& value) const noexcept {
        return object_ ? snapshot_.find(key, epoch, value) : (value = nullptr, true);
    }

    // section.get(key). False with the exception set on failure; `value` is null for an
    // absent key of an exact dict (or when there is no section).
    bool get(PyObject* key, Epoch& epoch, Ref& value) const {
        return read(key, epoch, value,
                    [&] { return call_method(object_.get(), state().names.get.get(), key); });
    }

    // record.get(key, default), `make_default` making the default for a record that is not an
    // exact dict.
    template <class MakeDefault>
    bool get(PyObject* key, Epoch& epoch, MakeDefault&& make_default, Ref& value) const {
        return read(key, epoch, value, [&] {
            Ref fallback = make_default();
            return fallback
                       ? call_method(object_.get(), state().names.get.get(), key, fallback.get())
                       : Ref();
        });
    }

    // mapping[key]
    Ref item(PyObject* key, Epoch& epoch) const {
        PyObject* found;
        if (snapshot_.find(key, epoch, found) && found) return Ref::borrow(found);
        if (!PyDict_CheckExact(object_.get())) ++epoch.count;  // its own __getitem__ may run
        return Ref::steal(PyObject_GetItem(object_.get(), key));
    }

  private:
    template <class CallGet>
    bool read(PyObject* key, Epoch& epoch, Ref& value, CallGet&& call_get) const {
        if (!object_) {
            value = Ref();
            return true;
        }
        PyObject* found;
        if (snapshot_.find(key, epoch, found)) {
            value = Ref::borrow(found);
            return true;
        }
        if (PyDict_CheckExact(object_.get())) {
            value = Ref::borrow(PyDict_GetItemWithError(object_.get(), key));
            return value || !PyErr_Occurred();
        }
        ++epoch.count;  // its own get may run
        value = call_get();
        return static_cast<bool>(value);
    }

    Ref object_;
    Snapshot snapshot_;
};

// Appends `opening` and the text of a value, as format(value, "") makes it: an exact str is
// itself, an exact int its decimal digits (written here when it fits in 64 bits).
bool append_text_of(TextBuilder& text, std::string_view opening, PyObject* value, Epoch& epoch) {
    if (PyUnicode_CheckExact(value)) {
        text.append(opening);
        text.append(value);
        return true;
    }
    if (PyLong_CheckExact(value)) {
        int overflow;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (!overflow) {
            text.append(opening);
            text.append_decimal(number);
            return true;
        }
    }
    if (!is_plain(value)) ++epoch.count;
    Ref rendered = Ref::steal(PyObject_Format(value, state().names.empty.get()));
    if (!rendered) return false;
    text.append(opening);
    text.append(rendered.get());
    return true;
}

// Appends the text of section[key] when section.get(key) is truthy. 1: appended, 0: not,
// -1: failed.
int append_value(TextBuilder& text, const Mapping& section, PyObject* key, std::string_view opening,
                 Epoch& epoch) {
    // An exact str from a snapshot: get, item lookup and format() all give that str itself.
    PyObject* found;
    if (section.find(key, epoch, found) && (!found || PyUnicode_CheckExact(found))) {
        if (!found || PyUnicode_GET_LENGTH(found) == 0) return 0;
        text.append(opening);
        text.append(found);
        return 1;
    }
    Ref value;
    if (!section.get(key, epoch, value)) return -1;
    if (!value) return 0;
    int truthy;
    if (PyUnicode_CheckExact(value.get())) {
        truthy = PyUnicode_GET_LENGTH(value.get()) != 0;
    } else {
        if (!is_plain(value.get())) ++epoch.count;
        truthy = PyObject_IsTrue(value.get());
    }
    if (truthy <= 0) return truthy;
    Ref again = section.item(key, epoch);  // the value rendered is read again, by subscription
    return again && append_text_of(text, opening, again.get(), epoch) ? 1 : -1;
}

// The field rule: a labelled line for each truthy field, in the order of `fields`.
template <std::size_t N>
bool append_fields(TextBuilder& text, const Mapping& section, const Field (&fields)[N],
                   Epoch& epoch) {
    const Names& names = state().names;
    for (const Field& field : fields) {
        const int appended =
            append_value(text, section, (names.*field.key).get(), field.label, epoch);
        if (appended < 0) return false;
        if (appended) text.append("\n");
    }
    return true;
}

bool append_music_line(TextBuilder& text, const Mapping& audio, Epoch& epoch) {
    const Names& names = state().names;
    const int music =
        append_value(text, audio, names.music_state.get(), "* **Music:** [**STATE:** ", epoch);
    if (music <= 0) return music == 0;
    text.append("]");
    const int transition =
        append_value(text, audio, names.music_transition.get(), " [**TRANSITION:** ", epoch);
    if (transition < 0) return false;
    if (transition) text.append("]");
    text.append("\n");
    return true;
}

// The keys the layout asks of a record and of each section.
struct Keys {
    KeySet<4> record;
    KeySet<6> video;
    KeySet<5> audio;
    KeySet<3> continuity;
};

Keys layout_keys() {
    const Names& n = state().names;
    return {
        {{n.scene_number.get(), n.video.get(), n.audio.get(), n.continuity.get()}},
        {{n.visual_style.get(), n.description.get(), n.camera_motion.get(), n.lighting.get(),
          n.color_palette.get(), n.composition.get()}},
        {{n.dialogue.get(), n.sound_effects.get(), n.ambiance.get(), n.music_state.get(),
          n.music_transition.get()}},
        {{n.group_id.get(), n.veo3_frame_reference.get(), n.motion_continuity.get()}},
    };
}

// record.get(key, {}) as a section: no section for an absent key of an exact dict.
template <std::size_t N>
bool get_section(const Mapping& record, PyObject* key, KeySet<N>& section_keys, Epoch& epoch,
                 Mapping& section) {
    Ref value;
    if (!record.get(key, epoch, [] { return Ref::steal(PyDict_New()); }, value)) return false;
    section = value ? Mapping(std::move(value)) : Mapping();
    section.take_snapshot(section_keys, epoch);
    return true;
}

bool render_record(TextBuilder& text, PyObject* object, Keys& keys) {
    const Names& names = state().names;
    Epoch epoch;
    Mapping record(Ref::borrow(object));
    record.take_snapshot(keys.record, epoch);

    Ref number;
    auto one = [] { return Ref::steal(PyLong_FromLong(1)); };
    if (!record.get(names.scene_number.get(), epoch, one, number)) return false;
    if (!number) number = one();  // absent from an exact dict
    if (!number || !append_text_of(text, "**SCENE ", number.get(), epoch)) return false;
    text.append("**\n");

    Mapping video, audio, continuity;
    if (!get_section(record, names.video.get(), keys.video, epoch, video)) return false;
    text.append("**VIDEO:**\n");
    if (!append_fields(text, video, video_fields, epoch)) return false;

    if (!get_section(record, names.audio.get(), keys.audio, epoch, audio)) return false;
    text.append("**AUDIO:**\n");
    if (!append_fields(text, audio, audio_fields, epoch) ||
        !append_music_line(text, audio, epoch)) {
        return false;
    }

    if (!get_section(record, names.continuity.get(), keys.continuity, epoch, continuity)) {
        return false;
    }
    text.append("**CONTINUITY:**\n");
    return append_fields(text, continuity, continuity_fields, epoch);
}

}  // namespace

PyObject* convert_json_to_text_format(const Call& call) {
    Ref text_scenes = Ref::steal(PyList_New(0));
    if (!text_scenes) return nullptr;
    ForLoop records(call[1]);
    if (!records.ok()) return nullptr;
    Keys keys = layout_keys();
    TextBuilder text;
    while (Ref record = records.next()) {
        text.clear();
        if (!render_record(text, record.get(), keys)) return nullptr;
        Ref scene_text = text.finish();
        if (!scene_text || PyList_Append(text_scenes.get(), scene_text.get()) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return text_scenes.release();
}

}  // namespace storyboard
