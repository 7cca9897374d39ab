"""The catalogue modules: every value, its order and its type, and the modules' own shape."""

import importlib
import types

import pytest

import genres
import moodboard

MOVIE_GENRES = [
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
]

ANIMATION_GENRES = [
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
]

OUTPUT_TYPES = {
    "Realistic": "Photorealistic, live-action style with natural lighting and real-world physics",
    "Realistic 3D": "High-quality 3D rendering with realistic textures, lighting, and materials",
    "3D": "Standard 3D computer graphics with stylized but believable rendering",
    "3D Cartoon": "Stylized 3D animation with exaggerated features and bright, colorful aesthetics",
    "2D": "Traditional 2D animation style with hand-drawn or digital flat graphics",
    "2D Cartoon": "Classic cartoon style with bold outlines, bright colors, and exaggerated expressions",  # noqa: E501 - the catalogue's text, whole
    "Anime": "Japanese animation style with distinctive character designs and visual effects",
    "Pixar Style": "High-quality 3D animation in the style of Pixar films with warm, appealing characters",  # noqa: E501 - the catalogue's text, whole
    "Disney Style": "Classic Disney animation style with smooth movements and expressive characters",  # noqa: E501 - the catalogue's text, whole
    "Studio Ghibli": "Artistic 2D animation style reminiscent of Studio Ghibli films",
    "Clay Animation": "Stop-motion claymation style with distinctive plasticine textures",
    "Stop Motion": "Physical stop-motion animation with real objects and puppets",
    "Mixed Media": "Combination of different animation techniques and visual styles",
    "Noir": "Black and white or heavily shadowed style reminiscent of film noir",
    "Comic Book": "Visual style resembling comic book illustrations with bold colors and dramatic angles",  # noqa: E501 - the catalogue's text, whole
    "Watercolor": "Soft, artistic style resembling watercolor paintings",
    "Oil Painting": "Rich, textured style resembling oil paintings",
    "Sketch": "Hand-drawn sketch style with visible pencil or pen strokes",
    "Minimalist": "Clean, simple visual style with minimal details and geometric shapes",
    "Retro": "Vintage aesthetic reminiscent of older film and animation styles",
    "Cyberpunk": "Futuristic, neon-lit aesthetic with high contrast and digital effects",
    "Steampunk": "Victorian-era inspired style with brass, gears, and steam-powered machinery",
}

# Guards the expected tables above against a slip when they are edited.
assert (MOVIE_GENRES[0], MOVIE_GENRES[23], MOVIE_GENRES[62]) == ("Action", "Neo-Noir", "Weird West")
assert (ANIMATION_GENRES[0], ANIMATION_GENRES[19], ANIMATION_GENRES[24]) == (
    "2D Traditional",
    "Children's Animation",
    "Commercial Animation",
)


@pytest.mark.parametrize(
    "module, name, expected",
    [
        (genres, "MOVIE_GENRES", MOVIE_GENRES),
        (genres, "ANIMATION_GENRES", ANIMATION_GENRES),
        (moodboard, "OUTPUT_TYPES", OUTPUT_TYPES),
    ],
)
def test_catalogue_is_exact(module, name, expected):
    value = getattr(module, name)
    assert type(value) is type(expected)
    assert len(value) == len(expected)
    if isinstance(expected, dict):
        assert list(value.items()) == list(expected.items())  # insertion order included
    else:
        assert value == expected
    assert all(type(item) is str for item in value)
    if isinstance(value, dict):
        assert all(type(item) is str for item in value.values())


def test_genre_lists_are_disjoint_and_distinct():
    together = genres.MOVIE_GENRES + genres.ANIMATION_GENRES
    assert len(set(together)) == 88
    assert "Animation" in genres.MOVIE_GENRES
    assert "Animation" not in genres.ANIMATION_GENRES
    assert "Anime" in genres.ANIMATION_GENRES
    assert "Anime" not in genres.MOVIE_GENRES


def test_output_types_are_matched_exactly():
    assert moodboard.OUTPUT_TYPES["Studio Ghibli"].startswith("Artistic 2D")
    assert "Studio Ghibli Style" not in moodboard.OUTPUT_TYPES
    with pytest.raises(KeyError):
        moodboard.OUTPUT_TYPES["3d"]


@pytest.mark.parametrize(
    "module, names",
    [(genres, ["MOVIE_GENRES", "ANIMATION_GENRES"]), (moodboard, ["OUTPUT_TYPES"])],
)
def test_module_shape(module, names):
    assert module.__doc__ is None
    own = [name for name in vars(module) if not name.startswith("__")]
    assert own == names  # bound in this order, and nothing else
    assert not any(callable(getattr(module, name)) for name in own)
    assert module.__file__.endswith(".so")
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)
    assert type(module) is types.ModuleType


def test_every_importer_shares_the_same_objects():
    again = importlib.import_module("genres")
    assert again is genres
    assert again.MOVIE_GENRES is genres.MOVIE_GENRES
    assert importlib.import_module("moodboard").OUTPUT_TYPES is moodboard.OUTPUT_TYPES
