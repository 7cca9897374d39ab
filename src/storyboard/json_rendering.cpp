// Storyboard._convert_json_to_text_format: renders JSON scene records as scene texts.
//
// Every record and section is read as written: `get` for the key, the truth test, then item
// lookup and format() for the value, in the order of the layout. Records and sections that
// are exact dicts are read natively: a dict's own `get` and item lookup, which no Python code
// can replace. While such a dict's keys are all exact strs and no host code has run, the
// values of all the keys the layout asks for come from one pass over its items
// (storyboard/dict_reading.hpp), taken again after every host-code moment.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/host_calls.hpp"
#include "storyboard/dict_reading.hpp"
#include "storyboard/method_table.hpp"
#include "storyboard/record_layout.hpp"
#include "storyboard/state.hpp"
#include "storyboard/text_builder.hpp"

namespace storyboard {

namespace {

// The record layout (record_layout.hpp) as tables.
enum class Section : std::size_t {
#define STORYBOARD_SECTION_ENUMERATOR(key, header) key,
    STORYBOARD_RECORD_SECTIONS(STORYBOARD_SECTION_ENUMERATOR)
#undef STORYBOARD_SECTION_ENUMERATOR
};

struct SectionSpec {
    Ref Names::* key;
    std::string_view header;
};

constexpr SectionSpec sections[] = {
#define STORYBOARD_SECTION_SPEC(key, header) {&Names::key, header},
    STORYBOARD_RECORD_SECTIONS(STORYBOARD_SECTION_SPEC)
#undef STORYBOARD_SECTION_SPEC
};
constexpr std::size_t kSections = std::size(sections);

enum class Kind { line, bracketed, bracketed_part };

struct Field {
    Section section{};
    Ref Names::* key = nullptr;
    Kind kind{};
    std::string_view label;
};

constexpr Field record_fields[] = {
#define STORYBOARD_FIELD_SPEC(section, key, kind, label) \
    {Section::section, &Names::key, Kind::kind, label},
    STORYBOARD_RECORD_FIELDS(STORYBOARD_FIELD_SPEC)
#undef STORYBOARD_FIELD_SPEC
};

// The fields of the section at index S, in the order of the layout.
template <std::size_t S>
constexpr auto fields_of_section() {
    constexpr auto in_section = [](const Field& field) { return field.section == Section{S}; };
    std::array<Field, std::ranges::count_if(record_fields, in_section)> found{};
    std::ranges::copy_if(record_fields, found.begin(), in_section);
    return found;
}

// The keys the layout asks of a record: the scene number's, then the sections'.
constexpr std::size_t kRecordKeys = 1 + kSections;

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

    // What the reading answers for the layout's key at `Index`; only right after readable().
    template <std::size_t Index>
    PyObject* read_at() const noexcept {
        return reading_.template value_at<Index>();
    }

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
    DictReading<N> reading_;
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

// Appends `opening`, the text of section[key] and `closing` when section.get(key) is truthy,
// through the section's `get` and item lookup. 1: appended, 0: not, -1: failed.
template <std::size_t N>
[[gnu::noinline]] int append_value_generally(TextBuilder& text, RecordPart<N>& section,
                                             PyObject* key, std::string_view opening,
                                             std::string_view closing) {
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
    if (!again || !append_text_of(text, opening, again.get())) return -1;
    text.append(closing);
    return 1;
}

// The same for the layout's key at `index` in the section, `key` the analyzer's name of it.
template <std::size_t index, std::size_t N>
[[gnu::always_inline]] inline int append_value(TextBuilder& text, RecordPart<N>& section,
                                               Ref Names::* key, std::string_view opening,
                                               std::string_view closing) {
    // An exact str read from the dict: get, item lookup and format() all give that str itself.
    if (section.readable()) {
        PyObject* found = section.template read_at<index>();
        if (!found) return 0;
        if (PyUnicode_CheckExact(found)) {
            if (PyUnicode_GET_LENGTH(found) == 0) return 0;
            text.append_between(opening, found, closing);
            return 1;
        }
    }
    return append_value_generally(text, section, (state().names.*key).get(), opening, closing);
}

// The fields of the section at index S, as constants the steps can name.
template <std::size_t S>
constexpr auto section_fields = fields_of_section<S>();

// One field of the field rule (record_layout.hpp): the field at `index` of the section at
// index S, whose key is the section's layout key at `index` (section_layout_keys). Each field
// is its own step, so that its kind and label are constants of it.
template <std::size_t S, std::size_t index, std::size_t N>
bool append_field(TextBuilder& text, RecordPart<N>& section, bool& bracketed_open) {
    constexpr const Field& field = section_fields<S>[index];
    if constexpr (field.kind != Kind::bracketed_part) {
        if (bracketed_open) {
            text.append("\n");
            bracketed_open = false;
        }
    } else {
        if (!bracketed_open) return true;
    }
    constexpr std::string_view closing = field.kind == Kind::line ? "\n" : "]";
    const int appended = append_value<index>(text, section, field.key, field.label, closing);
    if (appended < 0) return false;
    if (appended && field.kind != Kind::line) bracketed_open = true;
    return true;
}

// The field rule over the fields of the section at index S, in their order: a line for each
// truthy field, the parts of a bracketed line after its opening.
template <std::size_t S, std::size_t N, std::size_t... I>
bool append_fields(TextBuilder& text, RecordPart<N>& section, std::index_sequence<I...>) {
    bool bracketed_open = false;  // a bracketed line that is still to be closed
    if (!(append_field<S, I>(text, section, bracketed_open) && ...)) {
        return false;
    }
    if (bracketed_open) text.append("\n");
    return true;
}

// The keys the layout asks of a record and of each section.
template <class Sections>
struct LayoutKeysOf;

template <std::size_t... S>
struct LayoutKeysOf<std::index_sequence<S...>> {
    LayoutKeys<kRecordKeys> record;
    std::tuple<LayoutKeys<fields_of_section<S>().size()>...> sections;
};

using RecordLayoutKeys = LayoutKeysOf<std::make_index_sequence<kSections>>;

template <std::size_t S>
auto section_layout_keys(const Names& names) {
    constexpr auto section_fields = fields_of_section<S>();
    std::array<PyObject*, section_fields.size()> keys{};
    for (std::size_t k = 0; k < keys.size(); ++k)
        keys[k] = (names.*section_fields[k].key).get();
    return LayoutKeys<keys.size()>(keys);
}

template <std::size_t... S>
RecordLayoutKeys layout_keys(std::index_sequence<S...>) {
    const Names& names = state().names;
    const std::array<PyObject*, kRecordKeys> record = {names.scene_number.get(),
                                                       (names.*sections[S].key).get()...};
    return {LayoutKeys<kRecordKeys>(record), {section_layout_keys<S>(names)...}};
}

// record.get(key, {}) as a section: no section for an absent key of an exact dict.
template <std::size_t N>
bool get_section(RecordPart<kRecordKeys>& record, PyObject* key, LayoutKeys<N>& layout,
                 std::optional<RecordPart<N>>& section) {
    Ref value;
    if (!record.get(key, [] { return Ref::steal(PyDict_New()); }, value)) return false;
    section.emplace(std::move(value), layout);
    return true;
}

// The section at index S: its header, then its fields.
template <std::size_t S, std::size_t N>
bool render_section(TextBuilder& text, RecordPart<kRecordKeys>& record, LayoutKeys<N>& layout) {
    std::optional<RecordPart<N>> section;
    if (!get_section(record, (state().names.*sections[S].key).get(), layout, section)) {
        return false;
    }
    text.append(sections[S].header);
    return append_fields<S>(text, *section, std::make_index_sequence<section_fields<S>.size()>());
}

template <std::size_t... S>
bool render_sections(TextBuilder& text, RecordPart<kRecordKeys>& record, RecordLayoutKeys& keys,
                     std::index_sequence<S...>) {
    return (render_section<S>(text, record, std::get<S>(keys.sections)) && ...);
}

bool render_record(TextBuilder& text, PyObject* object, RecordLayoutKeys& keys) {
    RecordPart<kRecordKeys> record(Ref::borrow(object), keys.record);

    Ref number;
    auto one = [] { return Ref::steal(PyLong_FromLong(1)); };
    if (!record.get(state().names.scene_number.get(), one, number)) return false;
    if (!number) number = one();  // absent from an exact dict
    if (!number || !append_text_of(text, "**SCENE ", number.get())) return false;
    text.append("**\n");
    return render_sections(text, record, keys, std::make_index_sequence<kSections>());
}

}  // namespace

PyObject* convert_json_to_text_format(const Call& call) {
    Ref text_scenes = Ref::steal(PyList_New(0));
    if (!text_scenes) return nullptr;
    ForLoop records(call[1]);
    if (!records.ok()) return nullptr;
    // Sizeable, and the rendering calls back into host code: off the stack (method_object.hpp).
    struct KeysAndText {
        RecordLayoutKeys keys;
        TextBuilder text;
    };
    const auto scratch = std::make_unique<KeysAndText>();
    scratch->keys = layout_keys(std::make_index_sequence<kSections>());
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
