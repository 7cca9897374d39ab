# Type information for the extension module `moodboard`: output type names mapped to a
# one-sentence description of their look, the same dict for every importer.

OUTPUT_TYPES: dict[str, str]
