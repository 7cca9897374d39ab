// The module `genres`: two fixed genre vocabularies for the host.
#include <array>

#include "common/extension_module.hpp"
#include "common/string_list.hpp"

namespace {

// The order here is the order of the resulting Python list, so index 0 is "Action" and index 62 is
// "Weird West". The declared size has to change together with the entries: one entry too many does
// not compile, but one too few compiles and leaves a null pointer in the last slot.
constexpr std::array<const char*, 63> movie_genres = {
    "Action",
    "Adventure",
    "Animation",
    "Biography",
    "Comedy",
    "Crime",
    "Documentary",
    "Drama",
    "Family",
    "Fantasy",
    "Film Noir",
    "History",
    "Horror",
    "Musical",
    "Mystery",
    "Romance",
    "Sci-Fi",
    "Sport",
    "Superhero",
    "Thriller",
    "War",
    "Western",
    "Psychological",
    "Neo-Noir",
    "Surreal",
    "Experimental",
    "Art House",
    "Mockumentary",
    "Found Footage",
    "Disaster",
    "Heist",
    "Buddy",
    "Road Movie",
    "Coming of Age",
    "Slasher",
    "Zombie",
    "Vampire",
    "Werewolf",
    "Ghost",
    "Possession",
    "Cult",
    "Spy",
    "Espionage",
    "Political",
    "Legal",
    "Medical",
    "Prison",
    "School",
    "Workplace",
    "Holiday",
    "Christmas",
    "Halloween",
    "Post-Apocalyptic",
    "Dystopian",
    "Utopian",
    "Time Travel",
    "Alternate Reality",
    "Space Opera",
    "Cyberpunk",
    "Steampunk",
    "Biopunk",
    "Dieselpunk",
    "Weird West",
};

// The same size rule holds for these 25 entries.
constexpr std::array<const char*, 25> animation_genres = {
    "2D Traditional",
    "3D Computer",
    "Stop Motion",
    "Clay Animation",
    "Puppet Animation",
    "Cutout Animation",
    "Flash Animation",
    "Motion Graphics",
    "Mixed Media",
    "Rotoscoping",
    "Anime",
    "Cartoon",
    "CGI",
    "Hand Drawn",
    "Digital 2D",
    "Pixar Style",
    "Disney Style",
    "Studio Ghibli Style",
    "Adult Animation",
    "Children's Animation",
    "Educational Animation",
    "Abstract Animation",
    "Experimental Animation",
    "Music Video Animation",
    "Commercial Animation",
};

// Returns a negative number on failure. The two names are bound in sequence, so if the first
// binding fails, the animation list is never built.
int load(PyObject* module) {
    // Each list is made at its final length in one step, then bound.
    if (common::bind_global(module, "MOVIE_GENRES", common::new_string_list(movie_genres)) < 0)
        return -1;
    // The result of the second binding becomes the result of the whole load.
    return common::bind_global(module, "ANIMATION_GENRES",
                               common::new_string_list(animation_genres));
}

// Has to be a constant expression, because it is passed as a template argument below.
constexpr common::ModuleDescription description{
    .name = "genres", .load = load, .forget = nullptr, .abandon = nullptr};

}  // namespace

// Python's import looks this symbol up as PyInit_ plus the module name, so renaming the module
// means changing both the suffix and `.name`.
PyMODINIT_FUNC PyInit_genres() {
    return common::ExtensionModule<description>::init();
}
