// Storyboard._convert_json_to_text_format: renders JSON scene records as scene texts.
//
// Every record and section is read as written: `get` for the key, the truth test, then item
// lookup and format() for the value, in the order of the layout. Records and sections that
// are exact dicts are read natively: a dict's own `get` and item lookup, which no Python code
// can replace. While such a dict's keys are all exact strs and no host code has run, the
// values of all the keys the layout asks for come from one pass over its items
// (storyboard/dict_reading.hpp), taken again after every host-code moment.
#include <memory>
#include <optional>
#include <string_view>

#include "common/host_calls.hpp"
#include "storyboard/dict_reading.hpp"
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

// A record or one of its sections (`video`, `audio`, `continuity`). An exact-dict record
// without the section's key has no section: its default, a new empty dict, could only ever
// answer None.
template <std::size_t N>
class RecordPart {
  public:
    RecordPart(Ref object, LayoutKeys<N>& layout)
        : object_(std::move(object)),
          exact_dict_(object_ && PyDict_CheckExact(object_.get())),
          layout_(&layout) {}

    // Whether the dict's own reading answers for the layout's keys: it is read (again) when
    // host code may have run since it was last read.
    bool readable() {
        if (!exact_dict_) return false;
        return reading_.holds() || reading_.take(object_.get(), *layout_);
    }

    // What the reading answers for `key` (null: absent); only right after readable().
    PyObject* read(PyObject* key) const noexcept { return reading_.value_of(key); }

    bool exists() const noexcept { return static_cast<bool>(object_); }

    // section.get(key). False with the exception set on failure; `value` is null for an
    // absent key of an exact dict (or when there is no section).
    bool get(PyObject* key, Ref& value) {
        return lookup(key, value,
                      [&] { return call_method(object_.get(), state().names.get.get(), key); });
    }

    // record.get(key, default), `make_default` making the default for a record that is not an
    // exact dict.
    template <class MakeDefault>
    bool get(PyObject* key, MakeDefault&& make_default, Ref& value) {
        return lookup(key, value, [&] {
            Ref fallback = make_default();
            return fallback
                       ? call_method(object_.get(), state().names.get.get(), key, fallback.get())
                       : Ref();
        });
    }

    // mapping[key]
    Ref item(PyObject* key) {
        if (readable()) {
            if (PyObject* found = read(key)) return Ref::borrow(found);
        }
        return get_item(object_.get(), key);
    }

  private:
    template <class CallGet>
    bool lookup(PyObject* key, Ref& value, CallGet&& call_get) {
        if (!object_) {
            value = Ref();
            return true;
        }
        if (readable()) {
            value = Ref::borrow(read(key));
            return true;
        }
        if (exact_dict_) {
            value = Ref::borrow(dict_lookup(object_.get(), key));
            return value || !PyErr_Occurred();
        }
        value = call_get();
        return static_cast<bool>(value);
    }

    Ref object_;
    bool exact_dict_;  // the type of an object held stays its own: told once
    LayoutKeys<N>* layout_;
    DictReading reading_;
};

// Appends `opening` and the text of a value, as format(value, "") makes it: an exact str is
// itself, an exact int its decimal digits (written here when it fits in 64 bits).
bool append_text_of(TextBuilder& text, std::string_view opening, PyObject* value) {
    if (PyUnicode_CheckExact(value)) {
        text.append(opening);
        text.append(value);
        return true;
    }
    if (PyLong_CheckExact(value)) {
        int overflow;
        const long long number = exact_int_value(value, overflow);
        if (!overflow) {
            text.append(opening);
            text.append_decimal(number);
            return true;
        }
    }
    Ref rendered = format_value(value, state().names.empty.get());
    if (!rendered) return false;
    text.append(opening);
    text.append(rendered.get());
    return true;
}

// Appends the text of section[key] when section.get(key) is truthy. 1: appended, 0: not,
// -1: failed.
template <std::size_t N>
int append_value(TextBuilder& text, RecordPart<N>& section, PyObject* key,
                 std::string_view opening) {
    // An exact str read from the dict: get, item lookup and format() all give that str itself.
    if (section.readable()) {
        PyObject* found = section.read(key);
        if (!found) return 0;
        if (PyUnicode_CheckExact(found)) {
            if (PyUnicode_GET_LENGTH(found) == 0) return 0;
            text.append(opening);
            text.append(found);
            return 1;
        }
    }
    Ref value;
    if (!section.get(key, value)) return -1;
    if (!value) return 0;
    int truthy;
    if (PyUnicode_CheckExact(value.get())) {
        truthy = PyUnicode_GET_LENGTH(value.get()) != 0;
    } else {
        truthy = truth(value.get());
    }
    if (truthy <= 0) return truthy;
    Ref again = section.item(key);  // the value rendered is read again, by subscription
    return again && append_text_of(text, opening, again.get()) ? 1 : -1;
}

// The field rule: a labelled line for each truthy field, in the order of `fields`.
template <std::size_t N, std::size_t F>
bool append_fields(TextBuilder& text, RecordPart<N>& section, const Field (&fields)[F]) {
    const Names& names = state().names;
    for (const Field& field : fields) {
        const int appended = append_value(text, section, (names.*field.key).get(), field.label);
        if (appended < 0) return false;
        if (appended) text.append("\n");
    }
    return true;
}

bool append_music_line(TextBuilder& text, RecordPart<5>& audio) {
    const Names& names = state().names;
    const int music =
        append_value(text, audio, names.music_state.get(), "* **Music:** [**STATE:** ");
    if (music <= 0) return music == 0;
    text.append("]");
    const int transition =
        append_value(text, audio, names.music_transition.get(), " [**TRANSITION:** ");
    if (transition < 0) return false;
    if (transition) text.append("]");
    text.append("\n");
    return true;
}

// The keys the layout asks of a record and of each section.
struct RecordLayoutKeys {
    LayoutKeys<4> record;
    LayoutKeys<6> video;
    LayoutKeys<5> audio;
    LayoutKeys<3> continuity;
};

RecordLayoutKeys layout_keys() {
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
bool get_section(RecordPart<4>& record, PyObject* key, LayoutKeys<N>& layout,
                 std::optional<RecordPart<N>>& section) {
    Ref value;
    if (!record.get(key, [] { return Ref::steal(PyDict_New()); }, value)) return false;
    section.emplace(std::move(value), layout);
    return true;
}

bool render_record(TextBuilder& text, PyObject* object, RecordLayoutKeys& keys) {
    const Names& names = state().names;
    RecordPart<4> record(Ref::borrow(object), keys.record);

    Ref number;
    auto one = [] { return Ref::steal(PyLong_FromLong(1)); };
    if (!record.get(names.scene_number.get(), one, number)) return false;
    if (!number) number = one();  // absent from an exact dict
    if (!number || !append_text_of(text, "**SCENE ", number.get())) return false;
    text.append("**\n");

    std::optional<RecordPart<6>> video;
    if (!get_section(record, names.video.get(), keys.video, video)) return false;
    text.append("**VIDEO:**\n");
    if (!append_fields(text, *video, video_fields)) return false;

    std::optional<RecordPart<5>> audio;
    if (!get_section(record, names.audio.get(), keys.audio, audio)) return false;
    text.append("**AUDIO:**\n");
    if (!append_fields(text, *audio, audio_fields) || !append_music_line(text, *audio)) {
        return false;
    }

    std::optional<RecordPart<3>> continuity;
    if (!get_section(record, names.continuity.get(), keys.continuity, continuity)) {
        return false;
    }
    text.append("**CONTINUITY:**\n");
    return append_fields(text, *continuity, continuity_fields);
}

}  // namespace

PyObject* convert_json_to_text_format(const Call& call) {
    Ref text_scenes = Ref::steal(PyList_New(0));
    if (!text_scenes) return nullptr;
    ForLoop records(call[1]);
    if (!records.ok()) return nullptr;
    // Sizeable, and the rendering calls back into host code: off the stack (method.hpp).
    struct KeysAndText {
        RecordLayoutKeys keys;
        TextBuilder text;
    };
    const auto scratch = std::make_unique<KeysAndText>();
    scratch->keys = layout_keys();
    TextBuilder& text = scratch->text;
    while (Ref record = records.next()) {
        text.clear();
        if (!render_record(text, record.get(), scratch->keys)) return nullptr;
        Ref scene_text = text.finish();
        if (!scene_text || PyList_Append(text_scenes.get(), scene_text.get()) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return text_scenes.release();
}

}  // namespace storyboard
