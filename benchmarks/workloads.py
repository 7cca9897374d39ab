"""The benchmark inputs: realistic scene records, scene texts and free-text results.

Every builder takes its size and draws from a `random.Random` seeded with a fixed number, so
the same call always makes the same input, in every process (the callgrind runs rebuild them).
"""

import random

# The separator of the test host (tests/host/config/constants.py), which the benchmark runs
# under; bench.py checks that storyboard was loaded with the same value.
SEPARATOR = "---SCENE BREAK---"

PLACES = [
    "harbor", "lighthouse", "market square", "train station", "forest clearing", "kitchen",
    "rooftop garden", "subway platform", "desert highway", "hospital corridor", "school gym",
    "old library", "fish market", "mountain pass", "riverbank", "night bus", "ferry deck",
    "greenhouse", "boxing ring", "radio studio", "orchard", "parking garage", "wheat field",
    "museum hall", "laundromat", "bridge", "observatory", "bakery", "airport lounge", "attic",
]  # fmt: skip
PEOPLE = [
    "Mara", "the old fisherman", "Detective Cole", "a young girl", "the courier", "Aunt Ines",
    "the night guard", "two street musicians", "the baker", "Tomas", "a tired nurse", "the twins",
    "Professor Hale", "a stray dog", "the ferry captain", "June", "the driver",
]  # fmt: skip
ACTIONS = [
    "walks slowly toward the water", "checks a cracked wristwatch", "opens a rusted door",
    "counts coins on the counter", "stares at the departure board", "ties a heavy rope",
    "drops a paper bag of oranges", "hums an old song", "waves at someone off screen",
    "lights a cigarette against the wind", "climbs the narrow stairs", "reads a folded letter",
    "pushes a squeaking cart", "wipes rain from her glasses", "kneels beside the bench",
    "laughs at a private joke", "pulls the curtain aside", "hands over a small package",
]  # fmt: skip
DETAILS = [
    "Rain drums on the metal roof", "A gull cries somewhere above", "Neon signs flicker",
    "Steam rises from a grate", "The light is low and golden", "Wind moves the tall grass",
    "A radio plays in the distance", "Puddles reflect the street lamps", "Dust hangs in the air",
    "Leaves scatter across the ground", "A clock ticks on the wall", "Fog rolls in slowly",
    "The floorboards creak underfoot", "Traffic hums beyond the wall", "Snow settles quietly",
    "A train horn sounds far away", "The crowd thins out", "Candles gutter in a draft",
]  # fmt: skip
# Phrases of the analyzer's own keyword lists, as a writer would use them.
LOCATION_OPENERS = [
    "Still in the {place},", "Same location:", "Continuing from the previous moment,",
    "We remain in the same room as", "The action continues in the {place} as",
    "Seamlessly continuing,", "Back at the same spot,", "Match frame:",
]  # fmt: skip
CAMERA_OPENERS = [
    "Close-up of", "Wide shot of", "Reverse shot:", "Low angle on", "Tracking shot with",
    "The camera pans across", "Over-shoulder view of", "Medium shot of", "High angle over",
]  # fmt: skip
CAMERA_MOVES = [
    "slow dolly in", "handheld push toward the door", "static frame", "crane up to the sky",
    "whip pan to the window", "steady glide along the wall",
]  # fmt: skip
STYLES = ["Cinematic realism", "Watercolor", "Film noir", "Anime", "Stop motion", "Pixar Style"]
PALETTES = ["Deep teal and amber", "Pale blue, white and gold", "Muted greens", "Neon pink"]

# Made-up words from syllables: a vocabulary as large as a long script's.
_SYLLABLES = [
    "ka", "lo", "mi", "ra", "ten", "su", "vor", "el", "an", "dri", "po", "ne", "ul", "ash", "bre",
    "fin", "gol", "hu", "ix", "jor",
]  # fmt: skip


def vocabulary(rng, size):
    words = set()
    while len(words) < size:
        words.add("".join(rng.choice(_SYLLABLES) for _ in range(rng.randint(2, 4))))
    return sorted(words)


def _sentence(rng, person, place):
    return f"{person.capitalize()} {rng.choice(ACTIONS)} at the {place}. {rng.choice(DETAILS)}."


# --- JSON scene records ---------------------------------------------------------------------


def records(count, seed=1):
    """`count` full scene records: every field of every section present and truthy."""
    rng = random.Random(seed)
    out = []
    for number in range(1, count + 1):
        place, person = rng.choice(PLACES), rng.choice(PEOPLE)
        out.append(
            {
                "scene_number": number,
                "video": {
                    "visual_style": rng.choice(STYLES),
                    "description": _sentence(rng, person, place) + " " + rng.choice(DETAILS),
                    "camera_motion": rng.choice(CAMERA_MOVES),
                    "lighting": rng.choice(DETAILS),
                    "color_palette": rng.choice(PALETTES),
                    "composition": f"{person.capitalize()} on the left third",
                },
                "audio": {
                    "dialogue": f"{person.capitalize()}: We should not be here.",
                    "sound_effects": rng.choice(DETAILS),
                    "ambiance": rng.choice(DETAILS),
                    "music_state": rng.choice(["Soft piano", "Tense strings", "Silence"]),
                    "music_transition": rng.choice(["Swells", "Fades out", "Holds"]),
                },
                "continuity": {
                    "group_id": 1 + number // 4,
                    "veo3_frame_reference": f"Last frame of scene {max(number - 1, 1)}",
                    "motion_continuity": f"{person.capitalize()} keeps moving left to right",
                },
            }
        )
    return out


def json_result(count=12, seed=9):
    """An API result as a host receives it: a dict with a title, a duration and `count` full
    scene records under "scenes"."""
    return {
        "title": "The harbor at night",
        "total_duration": 8 * count,
        "scenes": records(count, seed),
    }


# --- free text ------------------------------------------------------------------------------


def _scene_body(rng, sentences=(4, 7)):
    place, person = rng.choice(PLACES), rng.choice(PEOPLE)
    parts = [_sentence(rng, person, place) for _ in range(rng.randint(*sentences))]
    return (
        " ".join(parts)
        + f"\nVIDEO: {rng.choice(STYLES)}, {rng.choice(CAMERA_MOVES)}."
        + f"\nAUDIO: {rng.choice(DETAILS)}."
    )


def text_with_separators(count, seed=2):
    """A free-text result of `count` scenes with headings, joined by the separator."""
    rng = random.Random(seed)
    return f"\n{SEPARATOR}\n".join(f"Scene {n}: {_scene_body(rng)}" for n in range(1, count + 1))


def text_with_headings(count, seed=3, first=1):
    """A free-text result of `count` scenes with headings only (no separator)."""
    rng = random.Random(seed)
    return "\n\n".join(f"Scene {n}: {_scene_body(rng)}" for n in range(first, first + count))


def text_result(count=12, seed=10):
    """An API result as free text: `count` scenes, each under a `Scene N:` heading, in the
    sequences of grouping_scenes (each later scene of a sequence goes on by a location or
    camera phrase, or shares its words), and most of them naming a place or a camera as
    metadata_texts does; blank lines between them and no separator."""
    rng = random.Random(seed)
    scenes = []
    for number, body in enumerate(grouping_scenes(count, seed), start=1):
        place = next((p for p in PLACES if f" at the {p}." in body), rng.choice(PLACES))
        extra = []
        if rng.random() < 0.5:
            extra.append(f"Location: the {place} at dusk.")
        if rng.random() < 0.6:
            extra.append(f"Camera: {rng.choice(CAMERA_MOVES)}.")
        scenes.append(f"Scene {number}: {body} {' '.join(extra)}".rstrip())
    return "\n\n".join(scenes)


def _huge_bodies(megabytes, seed):
    rng = random.Random(seed)
    bodies = [_scene_body(rng) for _ in range(200)]
    count, size = 0, 0
    while size < megabytes * 1_000_000:
        count += 1
        size += len(f"Scene {count}: ") + len(bodies[count % 200]) + 2
    return bodies, count


def huge_text_scenes(megabytes, seed=4):
    """The number of scenes in huge_text(megabytes, seed)."""
    return _huge_bodies(megabytes, seed)[1]


def huge_text(megabytes, seed=4):
    """About `megabytes` MB of scenes with headings and no separator: 200 scene bodies,
    renumbered and repeated."""
    bodies, count = _huge_bodies(megabytes, seed)
    return "\n\n".join(f"Scene {n}: {bodies[n % 200]}" for n in range(1, count + 1))


# --- similarity pairs -----------------------------------------------------------------------


def similarity_pairs(count, words=100, seed=5):
    """`count` pairs of texts of about `words` words each; about half of them similar."""
    rng = random.Random(seed)
    vocab = vocabulary(rng, 3000)
    common = ["the", "a", "of", "and", "in", "to", "at", "with", "she", "he", "slowly", "night"]
    pairs = []
    for _ in range(count):
        first = [rng.choice(vocab if rng.random() < 0.8 else common) for _ in range(words)]
        keep = rng.choice([0.2, 0.5, 0.8])  # the share of words the second text takes over
        second = [w if rng.random() < keep else rng.choice(vocab) for w in first]
        rng.shuffle(second)
        pairs.append((" ".join(first), " ".join(second).capitalize()))
    return pairs


# --- scenes for grouping --------------------------------------------------------------------


def grouping_scenes(count, seed=6):
    """`count` scene texts in sequences at one place each. A sequence opens with unrelated
    words; each later scene of it changes one sentence of the description and goes on by a
    location phrase, by a camera phrase over the shared words, or by the words alone."""
    rng = random.Random(seed)
    scenes = []
    while len(scenes) < count:
        place, person = rng.choice(PLACES), rng.choice(PEOPLE)
        body = [_sentence(rng, person, place) for _ in range(rng.randint(3, 5))]
        scenes.append(" ".join(body))
        for _ in range(rng.randint(1, 6)):
            body[rng.randrange(len(body))] = _sentence(rng, person, place)
            rule = rng.random()
            if rule < 0.3:  # location phrase
                opener = rng.choice(LOCATION_OPENERS).format(place=place)
                scenes.append(f"{opener} {' '.join(body)}")
            elif rule < 0.6:  # camera phrase and the previous scene's words
                scenes.append(f"{rng.choice(CAMERA_OPENERS)} {' '.join(body).lower()}")
            else:  # no phrase: the words alone
                scenes.append(" ".join(body))
    return scenes[:count]


def long_group_scenes(count, seed=7):
    """`count` scenes that form one continuity group: the second joins the first by a
    location phrase, then the rules take turns (similarity, camera phrase, location phrase)."""
    rng = random.Random(seed)
    base = " ".join(_sentence(rng, "Mara", "harbor") for _ in range(4))
    scenes = [base, "Still in the harbor, " + base]
    while len(scenes) < count:
        k = len(scenes) % 3
        words = base.split()
        words[rng.randrange(len(words))] = rng.choice(PEOPLE).split()[-1]
        text = " ".join(words)
        if k == 1:
            text = "Close-up: " + text.lower()
        elif k == 2:
            text = "Same location. " + text
        scenes.append(text)
    return scenes


# --- metadata texts -------------------------------------------------------------------------


def metadata_texts(count, seed=8):
    """`count` scene texts of which some name a location or setting, some place the action
    "in the ... where/as", some name a camera, shot or angle, and some name nothing."""
    rng = random.Random(seed)
    texts = []
    for _ in range(count):
        place, person = rng.choice(PLACES), rng.choice(PEOPLE)
        parts = [_sentence(rng, person, place) for _ in range(rng.randint(2, 4))]
        where = rng.random()
        if where < 0.25:
            parts.insert(0, f"Location: the {place} at dusk.")
        elif where < 0.45:
            parts.insert(1, f"Setting: a crowded {place}.")
        elif where < 0.75:
            parts.append(f"They wait in the {place} where the light fades.")
        camera = rng.random()
        if camera < 0.3:
            parts.append(f"Camera: {rng.choice(CAMERA_MOVES)}.")
        elif camera < 0.55:
            parts.append(f"Wide shot of the {place}.")
        elif camera < 0.7:
            parts.append(f"Low angle: {person} against the sky.")
        texts.append(" ".join(parts))
    return texts


# --- what the inputs exercise ---------------------------------------------------------------


def grouping_rule_mix(scenes, location_keywords, camera_keywords):
    """How often each rule of the grouping decides, as the grouping steps
    apply them: a dict of counts for "location", "camera", "similarity" and "none"."""
    counts = {"location": 0, "camera": 0, "similarity": 0, "none": 0}
    grouped_before = False
    for i, scene in enumerate(scenes):
        lower = scene.lower()
        if i == 0:
            continue
        if any(k in lower for k in location_keywords):
            counts["location"] += 1
            grouped_before = True
            continue
        if any(k in lower for k in camera_keywords):
            shared = set(lower.split()) & set(scenes[i - 1].lower().split())
            if len(shared) > 5:
                counts["camera"] += 1
                grouped_before = True
                continue
        if grouped_before and _similar(scene, scenes[i - 1]):
            counts["similarity"] += 1
            continue
        counts["none"] += 1
        grouped_before = False
    return counts


def _similar(a, b):
    w1, w2 = set(a.lower().split()), set(b.lower().split())
    total = w1 | w2
    return bool(total) and len(w1 & w2) / len(total) > 0.3
