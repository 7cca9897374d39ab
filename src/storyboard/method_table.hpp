// The analyzer's seven methods, in the order they enter the class namespace.
#pragma once

#include <array>

#include "storyboard/method_object.hpp"

namespace storyboard {

// Every body has the `Body` signature. A null return means failure with the exception set, which
// run_as_method turns into a traceback entry. The arguments in `call` are borrowed, so a body does
// not release them.
PyObject* init(const Call& call);
PyObject* parse_scenes(const Call& call);
PyObject* convert_json_to_text_format(const Call& call);
PyObject* parse_text_scenes(const Call& call);
PyObject* analyze_scene_connections(const Call& call);
PyObject* scenes_are_similar(const Call& call);
PyObject* extract_scene_metadata(const Call& call);

namespace parameters {
// MethodSpec holds a span over these names, not a copy, so the arrays need static storage. An
// array's length is the exact number of arguments a call must bind, `self` included, and may not
// exceed kMaxParameters.
constexpr std::array<const char*, 1> self_only = {"self"};
constexpr std::array<const char*, 2> result_data = {"self", "result_data"};
constexpr std::array<const char*, 2> json_scenes = {"self", "json_scenes"};
constexpr std::array<const char*, 2> result_text = {"self", "result_text"};
constexpr std::array<const char*, 2> scenes = {"self", "scenes"};
constexpr std::array<const char*, 3> two_scenes = {"self", "scene1", "scene2"};
constexpr std::array<const char*, 2> scene_content = {"self", "scene_content"};
}  // namespace parameters

// make_method keeps the address of its entry in the method object, so the table must outlive every
// method; static storage gives that.
inline constexpr std::array<MethodSpec, 7> method_table = {{
    {"__init__", parameters::self_only, nullptr, init},
    {"parse_scenes", parameters::result_data, "Parse the API result to extract individual scenes.",
     parse_scenes},
    {"_convert_json_to_text_format", parameters::json_scenes,
     "Convert JSON scene format to text format for compatibility.", convert_json_to_text_format},
    {"_parse_text_scenes", parameters::result_text, "Parse text format scenes (legacy support).",
     parse_text_scenes},
    {"analyze_scene_connections", parameters::scenes,
     "Analyze scenes to identify connected sequences and group them.", analyze_scene_connections},
    {"_scenes_are_similar", parameters::two_scenes,
     "Simple similarity check based on shared keywords.", scenes_are_similar},
    {"extract_scene_metadata", parameters::scene_content,
     "Extract metadata from a scene for better analysis.", extract_scene_metadata},
}};

}  // namespace storyboard
