# Type information for the extension module `genres`: two lists of display names, the same
# list objects for every importer.

MOVIE_GENRES: list[str]
ANIMATION_GENRES: list[str]
