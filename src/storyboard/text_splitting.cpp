// Storyboard._parse_text_scenes: cuts a free-text result into scene texts.
//
// Exact strs are cut natively and the pieces stay ranges of the text until they are kept; the
// fixed patterns are matched natively while the module global `re` and the functions used are as
// recorded at load (storyboard/re_surface.hpp), a verdict made once for the call and again
// after any host-code moment. Anything else goes through the str methods and `re` by name. The
// contract of the native paths is in common/host_code.hpp.
#include <vector>

#include "common/host_calls.hpp"
#include "storyboard/method_table.hpp"
#include "storyboard/module_globals.hpp"
#include "storyboard/state.hpp"
#include "storyboard/str_view.hpp"
#include "storyboard/text/patterns.hpp"
#include "storyboard/text/scene_pieces.hpp"
#include "storyboard/text/words.hpp"

namespace storyboard {

namespace {

using text::Range;
using text::TextView;

// A piece of the text: a range of a str, or an object the host's methods returned.
struct Piece {
    PyObject* source = nullptr;  // borrowed; set for a range
    Range range;
    Ref object;

    // The characters, when the piece is a str.
    bool viewable() const noexcept { return source || PyUnicode_Check(object.get()); }
    TextView view() const noexcept {
        return source ? str_view(source).slice(range.start, range.end) : str_view(object.get());
    }
    // The piece as an object: a range becomes a new (exact) str.
    Ref materialize() const {
        if (object) return object;
        return Ref::steal(PyUnicode_Substring(source, range.start, range.end));
    }
};

using Pieces = std::vector<Piece>;

// [s.strip() for s in pieces if s.strip() and keep(s)], through the pieces' own methods.
template <class Keep>
bool filter_objects(PyObject* pieces, Keep&& keep, Pieces& out) {
    const Names& names = state().names;
    ForLoop loop(pieces);
    if (!loop.ok()) return false;
    out.clear();
    while (Ref s = loop.next()) {
        Ref stripped = call_method(s.get(), names.strip.get());
        if (!stripped) return false;
        int truthy = truth(stripped.get());
        if (truthy > 0) truthy = keep(s.get());
        if (truthy < 0) return false;
        if (!truthy) continue;
        Ref kept = call_method(s.get(), names.strip.get());
        if (!kept) return false;
        out.push_back(Piece{nullptr, {}, std::move(kept)});
    }
    return !PyErr_Occurred();
}

// Step 1: result_text.split(SCENE_SEPARATOR), the attribute looked up before the global; the
// pieces stripped, the empty ones dropped.
bool split_at_separator(const Call& call, Pieces& scenes) {
    const Names& names = state().names;
    PyObject* result_text = call[1];
    if (PyUnicode_CheckExact(result_text)) {
        // The method of an exact str: its look-up can neither fail nor run any code.
        Ref separator = lookup_global(call.globals, names.SCENE_SEPARATOR.get());
        if (!separator) return false;
        if (PyUnicode_Check(separator.get()) && PyUnicode_GET_LENGTH(separator.get()) > 0) {
            const TextView text = str_view(result_text);
            text::for_each_piece(text, str_view(separator.get()), [&](Range piece) {
                const Range stripped = text::strip(text, piece);
                if (!stripped.empty()) scenes.push_back(Piece{result_text, stripped, Ref()});
            });
            return true;
        }
        Ref pieces = call_method(result_text, names.split.get(), separator.get());
        return pieces && filter_objects(pieces.get(), [](PyObject*) { return 1; }, scenes);
    }
    Ref split = get_attribute(result_text, names.split.get());
    Ref separator = split ? lookup_global(call.globals, names.SCENE_SEPARATOR.get()) : Ref();
    Ref pieces = separator ? storyboard::call(split.get(), separator.get()) : Ref();
    return pieces && filter_objects(pieces.get(), [](PyObject*) { return 1; }, scenes);
}

// `SCENE_SEPARATOR in result_text`: 1, 0, or -1 on error.
int text_contains(PyObject* result_text, PyObject* separator) {
    if (PyUnicode_CheckExact(result_text) && PyUnicode_Check(separator)) {
        return text::contains(str_view(result_text), str_view(separator));
    }
    return contains(result_text, separator);
}

// Steps 3 and 4: re.split(pattern, result_text), then the filter.
//   cuts:        the native cut positions of the pattern
//   keep_range:  the filter on a native piece (its raw range)
//   keep_object: the filter on a piece object (1, 0 or -1)
template <class Cuts, class KeepRange, class KeepObject>
bool split_by_pattern(const Call& call, ReVerdict& verdict, PyObject* pattern, Cuts&& cuts,
                      KeepRange&& keep_range, KeepObject&& keep_object, Pieces& scenes) {
    const State& state = storyboard::state();
    PyObject* result_text = call[1];
    Ref re;
    const int native = PyUnicode_Check(result_text) ? verdict.native(re) : 0;
    if (native < 0) return false;
    if (native) {
        const TextView text = str_view(result_text);
        scenes.clear();
        text.visit([&](auto chars) {
            auto keep_piece = [&](Range piece) {
                const Range stripped = text::strip(chars, piece);
                if (!stripped.empty() && keep_range(chars, piece)) {
                    scenes.push_back(Piece{result_text, stripped, Ref()});
                }
            };
            const auto found = cuts(chars);
            scenes.reserve(found.size() + 1);
            Py_ssize_t start = 0;
            for (Py_ssize_t cut : found) {
                keep_piece(Range{start, cut});
                start = cut;
            }
            keep_piece(Range{start, text.length()});
        });
        return true;
    }
    if (!re && !(re = lookup_global(call.globals, state.names.re.get()))) return false;
    Ref split = get_attribute(re.get(), state.names.split.get());
    Ref potential_scenes = split ? storyboard::call(split.get(), pattern, result_text) : Ref();
    return potential_scenes && filter_objects(potential_scenes.get(), keep_object, scenes);
}

bool split_at_headings(const Call& call, ReVerdict& verdict, Pieces& scenes) {
    return split_by_pattern(
        call, verdict, state().patterns.heading_split.get(),
        [](auto chars) { return text::heading_split_cuts(chars); },
        [](auto chars, Range piece) { return text::lower_contains_scene(chars, piece); },
        [](PyObject* s) {
            Ref lowered = call_method(s, state().names.lower.get());
            return lowered ? contains(lowered.get(), state().names.scene.get()) : -1;
        },
        scenes);
}

bool split_at_sections(const Call& call, ReVerdict& verdict, Pieces& scenes) {
    return split_by_pattern(
        call, verdict, state().patterns.section_split.get(),
        [](auto chars) { return text::section_split_cuts(chars); },
        [](auto, Range piece) { return text::long_enough_section(piece.length()); },
        [](PyObject* s) {
            const Py_ssize_t length = storyboard::length(s);
            return length < 0 ? -1 : static_cast<int>(text::long_enough_section(length));
        },
        scenes);
}

// Step 5 for one piece: re.sub(heading pattern, "", scene, flags=re.IGNORECASE).strip(), kept
// when longer than 30 characters.
bool clean_up(const Call& call, ReVerdict& verdict, const Piece& scene, PyObject* cleaned_scenes) {
    const State& state = storyboard::state();
    const Names& names = state.names;
    Ref re;
    const int native = scene.viewable() ? verdict.native(re) : 0;
    if (native < 0) return false;
    if (native) {
        const Range rest = text::without_heading(scene.view());
        if (!text::long_enough_scene(rest.length())) return true;
        Ref kept =
            scene.source
                ? Ref::steal(PyUnicode_Substring(scene.source, scene.range.start + rest.start,
                                                 scene.range.start + rest.end))
                : Ref::steal(PyUnicode_Substring(scene.object.get(), rest.start, rest.end));
        return kept && PyList_Append(cleaned_scenes, kept.get()) == 0;
    }

    if (!re && !(re = lookup_global(call.globals, names.re.get()))) return false;
    Ref sub = get_attribute(re.get(), names.sub.get());
    if (!sub) return false;
    Ref re_again = lookup_global(call.globals, names.re.get());
    Ref ignorecase = re_again ? get_attribute(re_again.get(), names.IGNORECASE.get()) : Ref();
    Ref text = ignorecase ? scene.materialize() : Ref();
    Ref kwnames = text ? Ref::steal(PyTuple_Pack(1, names.flags.get())) : Ref();
    if (!kwnames) return false;
    Ref removed =
        call_with_keywords(sub.get(), 3, kwnames.get(), state.patterns.heading_removal.get(),
                           names.empty.get(), text.get(), ignorecase.get());
    Ref stripped = removed ? call_method(removed.get(), names.strip.get()) : Ref();
    if (!stripped) return false;
    const Py_ssize_t length = storyboard::length(stripped.get());
    if (length < 0) return false;
    return !text::long_enough_scene(length) || PyList_Append(cleaned_scenes, stripped.get()) == 0;
}

}  // namespace

PyObject* parse_text_scenes(const Call& call) {
    const Names& names = state().names;
    PyObject* result_text = call[1];

    Pieces scenes;
    if (!split_at_separator(call, scenes)) return nullptr;
    ReVerdict verdict(call.globals, ReUse::split | ReUse::sub);

    // The fallbacks run only when the separator split gave at most one piece and the text
    // holds no separator at all.
    if (scenes.size() <= 1) {
        Ref separator_again = lookup_global(call.globals, names.SCENE_SEPARATOR.get());
        const int has_separator =
            separator_again ? text_contains(result_text, separator_again.get()) : -1;
        if (has_separator < 0) return nullptr;
        if (!has_separator) {
            if (!split_at_headings(call, verdict, scenes)) return nullptr;
            if (scenes.size() <= 1 && !split_at_sections(call, verdict, scenes)) return nullptr;
        }
    }

    Ref cleaned_scenes = Ref::steal(PyList_New(0));
    if (!cleaned_scenes) return nullptr;
    for (const Piece& scene : scenes) {
        if (!clean_up(call, verdict, scene, cleaned_scenes.get())) return nullptr;
    }
    return cleaned_scenes.release();
}

}  // namespace storyboard
