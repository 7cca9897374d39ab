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
# The analyzer's keyword lists (as its constructor sets them), which the inputs that must
# hold none of their phrases are checked against.
LOCATION_KEYWORDS = [
    "same location", "same place", "same area", "same room", "same building", "continues in",
    "still in", "remains in", "same scene", "same setting", "previous frame", "continuing from",
    "same environment", "same spot", "action bridge", "seamlessly continuing", "match frame",
    "motion continuity",
]  # fmt: skip
CAMERA_KEYWORDS = [
    "wide shot", "close-up", "medium shot", "over-shoulder", "different angle", "reverse shot",
    "cut to", "camera moves", "camera pans", "zoom in", "zoom out", "tracking shot", "dolly",
    "crane shot", "aerial view", "bird's eye", "low angle", "high angle", "dutch angle",
    "point of view", "pov",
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

# --- an English vocabulary -----------------------------------------------------------------
# Base words by kind; vocabulary() derives their inflected forms (plurals, the forms of each
# verb, comparatives, adverbs, re- verbs, agent nouns, possessives), several thousand words in
# all, and ranks them so that draws follow Zipf's law as the words of real prose do.


def _listed(words):
    return words.split()


FUNCTION_WORDS = _listed(
    "the a of and to in is it that was for on with as his her at by from they this had not "
    "but or be are an which one you we all there she he their has been were when who will "
    "more no if out so what up its about into than them can only other new some could time "
    "these two may then do first any my now such like our over man me even most made after "
    "also did many before must through back years where much your way well down should "
    "because each just those how too little good very make world still own see men work long "
    "here both between life being under never day same another know while last might us great "
    "old off come since against go came right used take three"
)
NOUNS = _listed(
    "door window table chair floor wall roof street road river harbor boat ship rope net coat "
    "hat glove shoe bag box letter card phone radio clock watch lamp light shadow face hand eye "
    "voice step corner room kitchen hall stair bridge tower station train bus car truck bike "
    "market shop stall crowd child woman girl boy friend stranger guard nurse doctor driver "
    "captain sailor baker teacher soldier officer thief witness father mother sister brother "
    "uncle aunt dog cat bird horse gull fish tree leaf branch flower grass field hill mountain "
    "valley forest lake sea wave shore sand stone rock cliff cave path fence gate garden yard "
    "house cottage apartment hotel church school office factory warehouse garage basement attic "
    "ceiling curtain mirror bed pillow blanket cup glass bottle plate bowl knife fork spoon bread "
    "apple orange coffee tea wine water fire smoke ash dust rain snow wind storm cloud sky sun "
    "moon star night morning evening dawn dusk noon hour minute moment silence noise song music "
    "drum piano guitar violin paper book page map photo picture painting camera screen signal "
    "engine wheel motor cable wire pipe valve lever button switch key lock chain hook ladder "
    "bench desk drawer shelf cabinet suitcase ticket coin wallet purse jacket scarf boot helmet "
    "uniform badge gun sword shield flag banner sign poster newspaper magazine pencil pen brush "
    "bucket barrel crate sack cart wagon tent flame candle lantern torch mask costume dress "
    "skirt shirt collar sleeve pocket ring necklace bracelet feather shell bone skull blood tear "
    "smile laugh scream whisper breath heart shoulder arm leg knee foot finger head hair beard "
    "mouth lip tooth tongue nose ear cheek neck back chest stomach skin wound scar dream memory "
    "promise secret question answer story plan reason chance danger fear hope anger joy grief "
    "courage doubt mistake lie truth order rule law crime trial judge prison cell island border "
    "village city town country kingdom empire army battle war peace treaty spring summer autumn "
    "winter"
)
VERBS = _listed(
    "walk run open close turn look watch wait stand sit lean push pull lift drop carry hold "
    "grab catch throw kick climb jump fall crawl slide roll shake nod smile laugh cry shout call "
    "whisper listen hear answer ask tell say speak talk argue agree refuse accept offer give "
    "take bring send follow lead chase escape hide search find lose miss reach touch kiss hug "
    "fight strike hit cut break fix build paint write read draw sing play dance cook eat drink "
    "pour fill empty wash clean dry burn light smoke breathe sleep wake dream remember forget "
    "believe wonder worry hope fear love hate need want try start stop finish leave arrive enter "
    "return move travel drive ride sail fly swim float sink rise wander pause hesitate stare "
    "glance blink frown sigh tremble shiver sweat bleed heal kneel bow wave point count check "
    "measure mark sign seal pack unpack load collect gather scatter spill drag tie untie fold "
    "wrap tear crash knock ring buzz flicker glow shine fade darken brighten echo"
)
ADJECTIVES = _listed(
    "old young small large tall short long wide narrow deep shallow dark bright pale warm cold "
    "hot cool wet dry soft hard heavy light quiet loud slow quick fast sharp dull clean dirty "
    "empty full rich poor strong weak thin thick rough smooth broken whole new ancient modern "
    "strange familiar distant close high low sweet bitter sour fresh rotten red blue green "
    "yellow black white grey brown golden silver crimson tired calm angry happy sad proud brave "
    "shy gentle cruel kind wild tame lonely busy lazy eager nervous curious careful careless "
    "honest clever foolish silent sudden steady hollow narrow crowded faint fierce grim"
)
ADVERBS = _listed(
    "slowly quickly quietly suddenly softly gently carefully slightly barely almost nearly "
    "already again always never often once twice together apart away forward backward inside "
    "outside upstairs downstairs somewhere nowhere tonight today"
)
PREPOSITIONS = _listed("across along around behind beside beyond near past through toward under")


def _plural(word):
    if word.endswith(("s", "x", "z", "ch", "sh")):
        return word + "es"
    if word.endswith("y") and word[-2] not in "aeiou":
        return word[:-1] + "ies"
    return word + "s"


def _past(word):
    if word.endswith("e"):
        return word + "d"
    if word.endswith("y") and word[-2] not in "aeiou":
        return word[:-1] + "ied"
    return word + "ed"


def _gerund(word):
    if word.endswith("e") and not word.endswith("ee"):
        return word[:-1] + "ing"
    return word + "ing"


def _suffix(word, ending):  # -er, -est, -ly on adjectives; -er on verbs
    if word.endswith("y") and word[-2] not in "aeiou":
        word = word[:-1] + "i"
    if word.endswith("e") and ending[0] == "e":
        return word + ending[1:]
    if word.endswith("le") and word[-3] not in "aeiou" and ending == "ly":
        return word[:-1] + "y"
    return word + ending


def vocabulary():
    """The words by kind (dict of lists), and all of them in one list ranked for Zipf draws:
    function words first, then the base words, then their derived forms."""
    kinds = {
        "function": FUNCTION_WORDS,
        "noun": NOUNS + [_plural(n) for n in NOUNS],
        "verb": VERBS,
        "verb_s": [_plural(v) for v in VERBS],
        "verb_ed": [_past(v) for v in VERBS],
        "verb_ing": [_gerund(v) for v in VERBS],
        "adjective": ADJECTIVES,
        "adverb": ADVERBS + [_suffix(a, "ly") for a in ADJECTIVES],
        "preposition": PREPOSITIONS,
    }
    derived = (
        [_suffix(a, e) for a in ADJECTIVES for e in ("er", "est")]
        + ["re" + f(v) for v in VERBS for f in (str, _plural, _past, _gerund)]
        + [_suffix(v, "er") for v in VERBS]
        + [n + "'s" for n in NOUNS]
    )
    ranked = []
    seen = set()
    for word in [*FUNCTION_WORDS, *PREPOSITIONS, *NOUNS, *VERBS, *ADJECTIVES, *ADVERBS]:
        if word not in seen:
            seen.add(word)
            ranked.append(word)
    for kind in ("noun", "verb_s", "verb_ed", "verb_ing", "adverb"):
        for word in kinds[kind]:
            if word not in seen:
                seen.add(word)
                ranked.append(word)
    for word in derived:
        if word not in seen:
            seen.add(word)
            ranked.append(word)
    return kinds, ranked


class Words:
    """Draws of English words, each kind by Zipf's law over its own list."""

    def __init__(self, rng):
        self.rng = rng
        self.kinds, self.ranked = vocabulary()
        self._cum = {}
        for kind, words in [*self.kinds.items(), ("any", self.ranked)]:
            total, cum = 0.0, []
            for rank in range(1, len(words) + 1):
                total += 1.0 / rank
                cum.append(total)
            self._cum[kind] = (words, cum)

    def draw(self, kind, k=1):
        words, cum = self._cum[kind]
        return self.rng.choices(words, cum_weights=cum, k=k)

    def one(self, kind):
        return self.draw(kind)[0]

    def sentence(self, subject=None, place=None):
        """One sentence of prose, 7 to 16 words: a subject, a verb, an object, often a
        place or a manner."""
        one = self.one
        rng = self.rng
        subject = subject or f"the {one('adjective')} {one('noun')}"
        words = [subject]
        if rng.random() < 0.3:
            words.append(one("adverb"))
        words += [one("verb_s"), rng.choice(["the", "a", "her", "his", "their"])]
        if rng.random() < 0.6:
            words.append(one("adjective"))
        words.append(one("noun"))
        if place:
            words.append(f"at the {place}")
        elif rng.random() < 0.6:
            words += [one("preposition"), "the", one("noun")]
        if rng.random() < 0.4:
            words += ["and", one("verb_s"), one("adverb")]
        text = " ".join(words)
        return text[0].upper() + text[1:] + "."

    def prose(self, low, high, subject=None, place=None):
        """Sentences up to a length drawn between `low` and `high` words."""
        target = self.rng.randint(low, high)
        sentences, count = [], 0
        while count < target:
            first = not sentences
            sentence = self.sentence(subject if first else None, place if first else None)
            if not first and count + len(sentence.split()) > high:
                break
            sentences.append(sentence)
            count += len(sentence.split())
        return " ".join(sentences)


def _sentence(rng, person, place):
    return f"{person.capitalize()} {rng.choice(ACTIONS)} at the {place}. {rng.choice(DETAILS)}."


# --- JSON scene records ---------------------------------------------------------------------


def records(count, seed=1):
    """`count` full scene records as an API returns them, each rendering to about 1,000
    characters: every field of every section present, a description of 25 to 60 words,
    a line of dialogue, and the other fields at the lengths such results have."""
    rng = random.Random(seed)
    words = Words(rng)
    out = []
    for number in range(1, count + 1):
        place, person = rng.choice(PLACES), rng.choice(PEOPLE)
        name = person[0].upper() + person[1:]
        out.append(
            {
                "scene_number": number,
                "video": {
                    "visual_style": f"{rng.choice(STYLES)}, {words.one('adjective')} and "
                    f"{words.one('adjective')}",
                    "description": words.prose(25, 60, name, place),
                    "camera_motion": f"{rng.choice(CAMERA_MOVES)}, {words.one('adverb')}",
                    "lighting": f"{rng.choice(DETAILS)}, {words.one('adjective')} light",
                    "color_palette": f"{rng.choice(PALETTES)}, with {words.one('adjective')} "
                    f"{words.one('noun')} tones",
                    "composition": f"{name} on the left third, the {words.one('noun')} behind",
                },
                "audio": {
                    "dialogue": f'{name}: "{words.sentence("we")[:-1]}, and '
                    f'{words.sentence("you")[0].lower()}{words.sentence("you")[1:-1]}?"',
                    "sound_effects": rng.choice(DETAILS),
                    "ambiance": f"{rng.choice(DETAILS)}, the {words.one('noun')} far off",
                    "music_state": rng.choice(["Soft piano", "Tense strings", "Silence"]),
                    "music_transition": rng.choice(["Swells", "Fades out", "Holds"]),
                },
                "continuity": {
                    "group_id": 1 + number // 4,
                    "veo3_frame_reference": f"Last frame of scene {max(number - 1, 1)}",
                    "motion_continuity": f"{name} keeps moving left to right, "
                    f"{words.one('verb_ing')} the {words.one('noun')}",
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
    """`count` pairs of texts of about `words` words each, drawn by Zipf's law from the
    English vocabulary (about 3,000 words); about half of the pairs are similar."""
    rng = random.Random(seed)
    draws = Words(rng)
    pairs = []
    for k in range(count):
        first = draws.draw("any", words)
        # The share of words the second text takes over: similar pairs on even k.
        keep = rng.choice([0.55, 0.75]) if k % 2 == 0 else rng.choice([0.1, 0.25])
        second = [w if rng.random() < keep else draws.one("any") for w in first]
        rng.shuffle(second)
        pairs.append((" ".join(first), " ".join(second).capitalize()))
    return pairs


# --- scenes for grouping --------------------------------------------------------------------


def _phrase_free(words, keywords, **prose):
    """Prose that holds none of `keywords` (drawn again until it holds none)."""
    while True:
        text = words.prose(**prose)
        lower = text.lower()
        if not any(k in lower for k in keywords):
            return text


def grouping_scenes(count, seed=6):
    """`count` scene texts of about 40 to 100 words. About six in ten follow on from nothing: prose
    at a new place with no phrase of either keyword list, so both lists are scanned in full.
    The rest go on from the scene before by a location phrase, by a camera phrase over that
    scene's words, or by their words alone (the scene with one sentence changed)."""
    rng = random.Random(seed)
    words = Words(rng)
    keywords = [*LOCATION_KEYWORDS, *CAMERA_KEYWORDS]
    scenes, body = [], None
    while len(scenes) < count:
        rule = rng.random()
        if body is None or rule < 0.5:
            place, person = rng.choice(PLACES), rng.choice(PEOPLE)
            body = _phrase_free(
                words,
                keywords,
                low=40,
                high=90,
                subject=person[0].upper() + person[1:],
                place=place,
            ).split(". ")
            scenes.append(". ".join(body))
            continue
        body[rng.randrange(len(body))] = _phrase_free(words, keywords, low=6, high=12)[:-1]
        if rule < 0.65:  # location phrase
            opener = rng.choice(LOCATION_OPENERS).format(place=rng.choice(PLACES))
            scenes.append(f"{opener} {'. '.join(body)}")
        elif rule < 0.8:  # camera phrase and the previous scene's words
            scenes.append(f"{rng.choice(CAMERA_OPENERS)} {'. '.join(body).lower()}")
        else:  # no phrase: the words alone
            scenes.append(". ".join(body))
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
    """`count` scene texts of 20 to 60 words: about a quarter name a `Location:`, a sixth a
    `Setting:`, a third place the action "in the ... where/as", and half name a camera, a
    shot or an angle; each drawn on its own, so some texts have several and some none."""
    rng = random.Random(seed)
    words = Words(rng)
    texts = []
    for _ in range(count):
        place, person = rng.choice(PLACES), rng.choice(PEOPLE)
        parts = []
        if rng.random() < 1 / 4:
            parts.append(f"Location: the {place} at {rng.choice(['dusk', 'dawn', 'night'])}.")
        if rng.random() < 1 / 6:
            parts.append(f"Setting: a {words.one('adjective')} {place}.")
        parts.append(words.prose(8, 30, person[0].upper() + person[1:]))
        if rng.random() < 1 / 3:
            link = rng.choice(["where", "as"])
            parts.append(
                f"They wait in the {words.one('adjective')} {place} {link} the "
                f"{words.one('noun')} {words.one('verb_s')}."
            )
        camera = rng.random()
        if camera < 1 / 6:
            parts.append(f"Camera: {rng.choice(CAMERA_MOVES)}.")
        elif camera < 2 / 6:
            parts.append(f"Wide shot of the {place}.")
        elif camera < 3 / 6:
            parts.append(f"Low angle: {person} against the sky.")
        text = " ".join(parts)
        while len(text.split()) < 20:
            text += " " + words.sentence()
        texts.append(text)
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


# --- long texts of a given size -------------------------------------------------------------


def text_of_size(size, seed=11):
    """`size` characters of the scenes of text_with_headings, repeated and cut to size: the
    heading split's input of any length, its scenes alike at every size."""
    base = text_with_headings(200, seed=seed)
    return (base * (size // len(base) + 1))[:size]


# Words of plain prose that hold none of the metadata patterns' keywords ("location",
# "setting", "camera", "shot", "angle") and no "in " (the third location pattern's start).
_PLAIN_WORDS = [
    "the",
    "old",
    "boat",
    "rests",
    "by",
    "a",
    "quiet",
    "shore",
    "while",
    "gulls",
    "call",
    "over",
    "grey",
    "water",
    "and",
    "a",
    "cold",
    "wind",
    "moves",
    "slow",
    "clouds",
    "above",
    "the",
    "far",
    "hills",
    "so",
    "the",
    "day",
    "goes",
    "by",
]


def metadata_text_of_size(size, head="", seed=12):
    """A one-byte text of `size` characters: `head`, then prose in which no metadata pattern
    matches (so each of the six searches reads all of it), with full stops between
    sentences and a Latin-1 capital now and then (so the text is one byte a character, not
    ASCII). The prose is a block of about 64 KB, repeated."""
    rng = random.Random(seed)
    parts, length = [], 0
    while length < min(size, 1 << 16):
        words = [rng.choice(_PLAIN_WORDS) for _ in range(rng.randint(8, 16))]
        sentence = " ".join(words).capitalize() + (" À. " if rng.random() < 0.1 else ". ")
        parts.append(sentence)
        length += len(sentence)
    block = "".join(parts)
    return (head + block * (size // len(block) + 1))[:size]
