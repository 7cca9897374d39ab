// Storyboard._convert_json_to_text_format: renders JSON scene records as scene texts.
//
// Records and sections that are exact dicts are read natively (a dict's own `get` and item
// lookup, which no Python code can replace); any other mapping is asked through its own `get`
// and subscription, in the same order.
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

// One section of a record (`video`, `audio` or `continuity`). An exact-dict record without the
// key holds no section: its default, a new empty dict, could only ever answer None.
class Section {
  public:
    static Section absent() { return Section(Ref()); }
    static Section of(Ref mapping) { return Section(std::move(mapping)); }

    // section.get(key); false with the exception set on failure. `value` is null when the
    // answer is an absent key of an exact dict (the None that dict.get gives).
    bool get(PyObject* key, Ref& value) const {
        if (!mapping_) {
            value = Ref();
            return true;
        }
        if (PyDict_CheckExact(mapping_.get())) {
            value = Ref::borrow(PyDict_GetItemWithError(mapping_.get(), key));
            return value || !PyErr_Occurred();
        }
        value = call_method(mapping_.get(), state().names.get.get(), key);
        return static_cast<bool>(value);
    }

    // section[key]
    Ref item(PyObject* key) const { return Ref::steal(PyObject_GetItem(mapping_.get(), key)); }

  private:
    explicit Section(Ref mapping) : mapping_(std::move(mapping)) {}
    Ref mapping_;
};

// The truth of a value from Section::get: -1 on error.
int truth(const Ref& value) {
    return value ? PyObject_IsTrue(value.get()) : 0;
}

// The text of a value, as format(value, "") makes it.
Ref text_of(PyObject* value) {
    return Ref::steal(PyObject_Format(value, state().names.empty.get()));
}

// Appends the text of section[key] when section.get(key) is truthy. 1: appended, 0: not,
// -1: failed.
int append_value(TextBuilder& text, const Section& section, PyObject* key,
                 std::string_view opening) {
    Ref value;
    if (!section.get(key, value)) return -1;
    const int truthy = truth(value);
    if (truthy <= 0) return truthy;
    Ref again = section.item(key);  // the value rendered is read again, by subscription
    Ref rendered = again ? text_of(again.get()) : Ref();
    if (!rendered) return -1;
    text.append(opening);
    text.append(std::move(rendered));
    return 1;
}

// The field rule: a labelled line for each truthy field, in the order of `fields`.
template <std::size_t N>
bool append_fields(TextBuilder& text, const Section& section, const Field (&fields)[N]) {
    const Names& names = state().names;
    for (const Field& field : fields) {
        const int appended = append_value(text, section, (names.*field.key).get(), field.label);
        if (appended < 0) return false;
        if (appended) text.append("\n");
    }
    return true;
}

bool append_music_line(TextBuilder& text, const Section& audio) {
    const Names& names = state().names;
    const int state =
        append_value(text, audio, names.music_state.get(), "* **Music:** [**STATE:** ");
    if (state <= 0) return state == 0;
    text.append("]");
    const int transition =
        append_value(text, audio, names.music_transition.get(), " [**TRANSITION:** ");
    if (transition < 0) return false;
    if (transition) text.append("]");
    text.append("\n");
    return true;
}

// record.get(key, default): for an exact dict natively (`fallback` when the key is absent),
// for any other object through its own `get` with `make_default()` as the default.
template <class MakeDefault>
bool record_get(PyObject* record, PyObject* key, MakeDefault&& make_default, Ref& value,
                bool& absent) {
    absent = false;
    if (PyDict_CheckExact(record)) {
        value = Ref::borrow(PyDict_GetItemWithError(record, key));
        absent = !value;
        return value || !PyErr_Occurred();
    }
    Ref fallback = make_default();
    if (!fallback) return false;
    value = call_method(record, state().names.get.get(), key, fallback.get());
    return static_cast<bool>(value);
}

bool get_section(PyObject* record, PyObject* key, Section& section) {
    Ref value;
    bool absent;
    if (!record_get(record, key, [] { return Ref::steal(PyDict_New()); }, value, absent)) {
        return false;
    }
    section = absent ? Section::absent() : Section::of(std::move(value));
    return true;
}

bool render_record(TextBuilder& text, PyObject* record) {
    const Names& names = state().names;
    Ref number;
    bool absent;
    auto one = [] { return Ref::steal(PyLong_FromLong(1)); };
    if (!record_get(record, names.scene_number.get(), one, number, absent)) return false;
    if (absent) number = one();
    Ref number_text = number ? text_of(number.get()) : Ref();
    if (!number_text) return false;
    text.append("**SCENE ");
    text.append(std::move(number_text));
    text.append("**\n");

    Section video = Section::absent();
    if (!get_section(record, names.video.get(), video)) return false;
    text.append("**VIDEO:**\n");
    if (!append_fields(text, video, video_fields)) return false;

    Section audio = Section::absent();
    if (!get_section(record, names.audio.get(), audio)) return false;
    text.append("**AUDIO:**\n");
    if (!append_fields(text, audio, audio_fields) || !append_music_line(text, audio)) return false;

    Section continuity = Section::absent();
    if (!get_section(record, names.continuity.get(), continuity)) return false;
    text.append("**CONTINUITY:**\n");
    return append_fields(text, continuity, continuity_fields);
}

}  // namespace

PyObject* convert_json_to_text_format(const Call& call) {
    Ref text_scenes = Ref::steal(PyList_New(0));
    if (!text_scenes) return nullptr;
    ForLoop records(call[1]);
    if (!records.ok()) return nullptr;
    TextBuilder text;
    while (Ref record = records.next()) {
        text.clear();
        if (!render_record(text, record.get())) return nullptr;
        Ref scene_text = text.finish();
        if (!scene_text || PyList_Append(text_scenes.get(), scene_text.get()) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return text_scenes.release();
}

}  // namespace storyboard
