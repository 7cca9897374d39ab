// The module `moodboard`: the table of visual output types for the host.
#include <array>
#include <utility>

#include "common/extension_module.hpp"
#include "common/host_calls.hpp"

namespace {

using common::Ref;

// Output type name and a one-sentence description of its look, in insertion order.
constexpr std::array<std::pair<const char*, const char*>, 22> output_types = {{
    {"Realistic", "Photorealistic, live-action style with natural lighting and real-world physics"},
    {"Realistic 3D", "High-quality 3D rendering with realistic textures, lighting, and materials"},
    {"3D", "Standard 3D computer graphics with stylized but believable rendering"},
    {"3D Cartoon",
     "Stylized 3D animation with exaggerated features and bright, colorful aesthetics"},
    {"2D", "Traditional 2D animation style with hand-drawn or digital flat graphics"},
    {"2D Cartoon",
     "Classic cartoon style with bold outlines, bright colors, and exaggerated expressions"},
    {"Anime", "Japanese animation style with distinctive character designs and visual effects"},
    {"Pixar Style",
     "High-quality 3D animation in the style of Pixar films with warm, appealing characters"},
    {"Disney Style",
     "Classic Disney animation style with smooth movements and expressive characters"},
    {"Studio Ghibli", "Artistic 2D animation style reminiscent of Studio Ghibli films"},
    {"Clay Animation", "Stop-motion claymation style with distinctive plasticine textures"},
    {"Stop Motion", "Physical stop-motion animation with real objects and puppets"},
    {"Mixed Media", "Combination of different animation techniques and visual styles"},
    {"Noir", "Black and white or heavily shadowed style reminiscent of film noir"},
    {"Comic Book",
     "Visual style resembling comic book illustrations with bold colors and dramatic angles"},
    {"Watercolor", "Soft, artistic style resembling watercolor paintings"},
    {"Oil Painting", "Rich, textured style resembling oil paintings"},
    {"Sketch", "Hand-drawn sketch style with visible pencil or pen strokes"},
    {"Minimalist", "Clean, simple visual style with minimal details and geometric shapes"},
    {"Retro", "Vintage aesthetic reminiscent of older film and animation styles"},
    {"Cyberpunk", "Futuristic, neon-lit aesthetic with high contrast and digital effects"},
    {"Steampunk", "Victorian-era inspired style with brass, gears, and steam-powered machinery"},
}};

// Builds the whole dict before binding it. If the third entry fails, for instance, the function
// returns -1 with two entries in a dict that no module global refers to, so OUTPUT_TYPES is never
// bound half filled.
int load(PyObject* module) {
    // The entries go in one by one, in table order, into a dict of exact-str keys made here.
    Ref table = Ref::steal(PyDict_New());
    // PyDict_New gives null when memory runs out, with the exception already set, so returning -1
    // is enough.
    if (!table) return -1;
    // Dicts keep insertion order, so iterating over the result starts at "Realistic" and ends at
    // "Steampunk". In this loop `description` is the text of an entry, not the module description
    // declared further down.
    for (const auto& [name, description] : output_types) {
        // Decodes the text as UTF-8 into a new str, whose reference `value` owns for this one pass
        // of the loop.
        Ref value = Ref::steal(PyUnicode_FromString(description));
        // The null test comes first, so a str that could not be made never reaches the dict call.
        // Either failure leaves through the same return, and the partly filled `table` is released
        // on the way out.
        if (!value || !common::host::set_new_dict_item(table.get(), name, value.get())) return -1;
    }
    // Reached only once all 22 entries are in.
    return common::bind_global(module, "OUTPUT_TYPES", table);
}

// Declared after `load`, whose address it takes, and constexpr so that it can serve as a template
// argument.
constexpr common::ModuleDescription description{
    .name = "moodboard", .load = load, .forget = nullptr, .abandon = nullptr};

}  // namespace

// The suffix after PyInit_ has to equal the name the module is imported by, or the import fails.
PyMODINIT_FUNC PyInit_moodboard() {
    return common::ExtensionModule<description>::init();
}
