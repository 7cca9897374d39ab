// Whitespace handling as str.strip(), str.split() and str.split(sep) do it, and sets of
// distinct words.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "ascii_word_scan.hpp"
#include "byte_lanes.hpp"
#include "chars.hpp"
#include "search.hpp"
#include "small_vector.hpp"
#include "text_view.hpp"

namespace text {

// The range left of `range` once whitespace is stripped from both ends.
template <class Char>
Range strip(Chars<Char> chars, Range range) noexcept {
    while (range.start < range.end && is_space(chars[range.start]))
        ++range.start;
    while (range.end > range.start && is_space(chars[range.end - 1]))
        --range.end;
    return range;
}

inline Range strip(const TextView& view, Range range) noexcept {
    return view.visit([range](auto chars) { return strip(chars, range); });
}
inline Range strip(const TextView& view) noexcept {
    return strip(view, {0, view.length()});
}

// Calls `piece(range)` for each piece of str.split(separator), the separator non-empty: the
// separator's occurrences found in one scan of the text.
template <class Piece>
void for_each_piece(const TextView& view, const TextView& separator, Piece&& piece) {
    std::ptrdiff_t start = 0;
    for_each_occurrence(view, separator, [&](std::size_t found) {
        piece(Range{start, static_cast<std::ptrdiff_t>(found)});
        start = static_cast<std::ptrdiff_t>(found) + separator.length();
        return true;
    });
    piece(Range{start, view.length()});
}

namespace detail {

// The first whitespace character at or after `at`, or the end.
template <class Char>
std::ptrdiff_t end_of_word(Chars<Char> chars, std::ptrdiff_t at) noexcept {
    const auto n = static_cast<std::ptrdiff_t>(chars.size());
    if constexpr (sizeof(Char) == 1) {
        // Eight characters at a time: a byte can only be whitespace if it is at most 0x20 or
        // at least 0x80; the first such byte is then looked at on its own.
        while (at + 8 <= n) {
            using lanes::kHighBits;
            const std::uint64_t bytes = lanes::load(chars.data() + at);
            const std::uint64_t low = ~((bytes | kHighBits) - lanes::each_byte(0x21)) & kHighBits;
            std::uint64_t candidates = low | (bytes & kHighBits);
            while (candidates) {
                const std::ptrdiff_t k = lanes::lowest_lane(candidates);
                if (is_space(chars[at + k])) return at + k;
                candidates &= candidates - 1;
            }
            at += 8;
        }
    }
    while (at < n && !is_space(chars[at]))
        ++at;
    return at;
}

}  // namespace detail

#if STORYBOARD_VECTOR_SEARCH
namespace detail {

// The whitespace among the 16 bytes at `at`, as bits (the lowest for `at`): the spaces, and
// those of the other bytes that may be whitespace (at most 0x20, or 0x80 and up) that are.
inline std::uint32_t space_bits(const std::uint8_t* at) noexcept {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i up_to_space = _mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes);
    const auto spaces = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
    std::uint32_t others =
        static_cast<std::uint32_t>(_mm_movemask_epi8(up_to_space) | _mm_movemask_epi8(bytes)) &
        ~spaces;
    std::uint32_t found = spaces;
    for (; others != 0; others &= others - 1) {
        const int k = std::countr_zero(others);
        if (is_space(at[k])) found |= std::uint32_t{1} << k;
    }
    return found;
}

// for_each_word() of a 1-byte text, sixteen bytes at a time: the places where whitespace
// begins or ends are the bits that differ between the whitespace bits and those of the byte
// before; they alternate between a word's start and its end.
template <class Word>
void for_each_word_of_bytes(Chars<std::uint8_t> chars, Word& word) {
    const std::uint8_t* const data = chars.data();
    const std::size_t n = chars.size();
    std::uint32_t before = 1;  // whether the byte before is whitespace (the text's start is)
    std::size_t start = 0, at = 0;
    for (; at + 16 <= n; at += 16) {
        const std::uint32_t spaces = space_bits(data + at);
        std::uint32_t changes = (spaces ^ (spaces << 1 | before)) & 0xFFFF;
        before = spaces >> 15;
        for (; changes != 0; changes &= changes - 1) {
            const int bit = std::countr_zero(changes);
            const std::size_t k = at + static_cast<std::size_t>(bit);
            if (spaces >> bit & 1) {
                word(Range{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(k)});
            } else {
                start = k;
            }
        }
    }
    for (; at < n; ++at) {
        const std::uint32_t space = is_space(data[at]) ? 1 : 0;
        if (space == before) continue;
        if (space) {
            word(Range{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(at)});
        } else {
            start = at;
        }
        before = space;
    }
    if (!before) word(Range{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(n)});
}

}  // namespace detail
#endif

// Calls `word(range)` for each word of str.split(): the maximal runs of non-whitespace.
template <class Char, class Word>
void for_each_word(Chars<Char> chars, Word&& word) {
#if STORYBOARD_VECTOR_SEARCH
    if constexpr (sizeof(Char) == 1) {
        detail::for_each_word_of_bytes(chars, word);
        return;
    }
#endif
    const auto n = static_cast<std::ptrdiff_t>(chars.size());
    std::ptrdiff_t i = 0;
    for (;;) {
        while (i < n && is_space(chars[i]))
            ++i;
        if (i == n) return;
        const std::ptrdiff_t start = i;
        i = detail::end_of_word(chars, i);
        word(Range{start, i});
    }
}

namespace detail {

// A word of a set: where it stands in its text, and a key that depends only on its characters,
// whatever the width of its text. The key holds the length and the first and last eight
// characters, packed as bytes when every character of the word fits in one (the only words a
// 1-byte text can hold), so that two such words of up to 16 characters are equal exactly when
// their keys are; a word with a wider character gets a hash of its code points instead.
struct WordEntry {
    std::uint64_t head;
    std::uint64_t tail;
    std::ptrdiff_t start;
    std::ptrdiff_t length;
    bool narrow;
    // For a table of two texts: whether the characters are in the second text, and whether the
    // word occurs in the second text.
    bool from_second;
    bool in_second;

    bool same_key(const WordEntry& other) const noexcept {
        return head == other.head && tail == other.tail && length == other.length &&
               narrow == other.narrow;
    }
    // Whether the key alone decides equality.
    bool key_is_whole() const noexcept { return narrow && length <= 16; }
    // A hash of the key; its high bits choose the slot.
    std::uint64_t hash() const noexcept {
        return (head ^ std::rotl(tail, 29) ^ static_cast<std::uint64_t>(length)) *
               0x9E3779B97F4A7C15u;
    }
};

// Up to eight characters at `at` packed as bytes, the first in the lowest byte.
template <class Char>
std::uint64_t pack(Chars<Char> chars, std::size_t at, std::size_t count) noexcept {
    std::uint64_t packed = 0;
    if constexpr (sizeof(Char) == 1) {
        if (at + 8 <= chars.size()) {
            std::memcpy(&packed, chars.data() + at, 8);  // within the text: one load, masked
            return count == 8 ? packed : packed & ((std::uint64_t{1} << (8 * count)) - 1);
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        packed |= static_cast<std::uint64_t>(chars[at + k]) << (8 * k);
    }
    return packed;
}

template <class Char>
[[gnu::always_inline]] inline WordEntry make_entry(Chars<Char> chars, Range word) noexcept {
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15u;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Fu;
    static_assert(k1 != k2);
    const auto start = static_cast<std::size_t>(word.start);
    const auto length = static_cast<std::size_t>(word.length());
    WordEntry entry{0, 0, word.start, word.length(), true, false, false};
    if constexpr (sizeof(Char) > 1) {
        for (std::size_t k = 0; k < length && entry.narrow; ++k) {
            entry.narrow = chars[start + k] < 256;
        }
    }
    if (entry.narrow) {
        entry.head = pack(chars, start, length < 8 ? length : 8);
        if (length > 8) entry.tail = pack(chars, start + length - 8, 8);
    } else {
        std::uint64_t h = k1;
        for (std::size_t k = 0; k < length; ++k)
            h = (h ^ chars[start + k]) * k2;
        entry.head = h;
    }
    return entry;
}

template <class A, class B>
bool same_chars(const A* a, const B* b, std::size_t length) noexcept {
    if constexpr (std::is_same_v<A, B>) {
        return std::memcmp(a, b, length * sizeof(A)) == 0;
    } else {
        for (std::size_t k = 0; k < length; ++k) {
            if (a[k] != b[k]) return false;
        }
        return true;
    }
}

// Whether two words with the same key are the same word.
template <class A, class B>
bool same_word(Chars<A> a, const WordEntry& x, Chars<B> b, const WordEntry& y) noexcept {
    return x.key_is_whole() ||
           same_chars(a.data() + x.start, b.data() + y.start, static_cast<std::size_t>(x.length));
}

}  // namespace detail

// An open-addressing hash table of distinct words, at most half full; the slots hold indexes
// into the list of words, chosen by the high bits of each word's hash.
class WordTable {
  public:
    using Entry = detail::WordEntry;

    // Empties the table, with room for the words of about `characters` characters of text
    // (one word in six characters; it grows when that is short).
    void reset(std::size_t characters) {
        words_.clear();
        std::size_t capacity = 64;
        while (capacity < characters / 3)
            capacity *= 2;
        slots_.assign(capacity, kEmpty);
        shift_ = 64 - std::countr_zero(capacity);
    }

    std::size_t size() const noexcept { return words_.size(); }
    Entry& operator[](std::size_t index) noexcept { return words_[index]; }
    const Entry* begin() const noexcept { return words_.begin(); }
    const Entry* end() const noexcept { return words_.end(); }

    // The index of the word equal to `word` (`same(entry)` decides among words with equal
    // keys), and whether it was added now because there was none.
    template <class Same>
    std::pair<std::size_t, bool> find_or_add(const Entry& word, Same&& same) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = word.hash() >> shift_;; slot = (slot + 1) & mask) {
            const std::uint32_t index = slots_[slot];
            if (index == kEmpty) {
                if (words_.size() >= kEmpty) throw std::length_error("too many distinct words");
                slots_[slot] = static_cast<std::uint32_t>(words_.size());
                words_.push_back(word);
                if (2 * words_.size() > slots_.size()) grow();
                return {words_.size() - 1, true};
            }
            const Entry& entry = words_[index];
            if (entry.same_key(word) && same(entry)) return {index, false};
        }
    }

    template <class Same>
    bool contains(const Entry& word, Same&& same) const noexcept {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = word.hash() >> shift_;; slot = (slot + 1) & mask) {
            const std::uint32_t index = slots_[slot];
            if (index == kEmpty) return false;
            const Entry& entry = words_[index];
            if (entry.same_key(word) && same(entry)) return true;
        }
    }

  private:
    // Not all bytes alike, so that clearing the slots is a plain vector loop rather than a
    // memset (whose string-store form, for the sizes here, costs more than it saves).
    static constexpr std::uint32_t kEmpty = 0x7fffffffu;

    void grow() {
        slots_.assign(slots_.size() * 2, kEmpty);
        --shift_;
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t index = 0; index < words_.size(); ++index) {
            std::size_t slot = words_[index].hash() >> shift_;
            while (slots_[slot] != kEmpty)
                slot = (slot + 1) & mask;
            slots_[slot] = index;
        }
    }

    int shift_ = 58;  // 64 minus the bits of the slot count
    // Room for two texts of a few hundred words each before any heap allocation.
    SmallVector<Entry, 256> words_;
    SmallVector<std::uint32_t, 512> slots_;
};

// The distinct words of 1-byte texts read one after another, in one open-addressing table for
// all of them, that tells as each text is read how many distinct words it has and how many of
// them the text read just before it has: each reading gets a new stamp, and each word's slot
// the stamp of the last reading that met it. A word is hashed and looked up once per
// occurrence, and a text's words are never stored apart from the table. A key is the word's
// length and its first 16 bytes, packed as ascii::WordKey packs them, so that an ASCII text's
// words come straight from the sixteen-byte word scan; the bytes of longer words past the 16th
// are copied, as the texts need not outlive their reading.
class WordReadings {
  public:
    // What one reading found.
    struct Reading {
        std::uint64_t stamp = 0;   // 0 for none
        std::uint64_t before = 0;  // the stamp of the reading it was compared with
        std::size_t distinct = 0;
        std::size_t shared = 0;  // of them, those the reading `before` met too
    };

    // The stamp of the last reading, which the next one can be compared with.
    std::uint64_t last() const noexcept { return stamp_; }

    // Reads the words of `chars`, compared with the reading of stamp `before` (which must be
    // the last one, or 0 for none); when `ascii` is true, every byte of `chars` is ASCII and
    // it is its own lower case (as a scene's lower case is).
    Reading read(Chars<std::uint8_t> chars, bool ascii, std::uint64_t before) {
        if (!slots_) use(kFirstSlots);
        Reading reading{++stamp_, before, 0, 0};
        // None is a stamp no slot carries (an empty slot carries 0).
        text_ = chars.data();
        before_ = before != 0 ? before : kNone;
        if (ascii) {
            // Already lower case: each key is the word's bytes as they stand, masked.
            fill(reading, [&](auto&& add) __attribute__((always_inline)) {
                ascii::for_each_word(
                    chars,
                    [&](std::size_t start, std::size_t length, const std::uint8_t* bytes)
                        __attribute__((always_inline)) {
                            const std::uint8_t* mask = ascii::kFirstOf32 + 16 - length;
                            add(ascii::WordKey{lanes::load(bytes) & lanes::load(mask),
                                               lanes::load(bytes + 8) & lanes::load(mask + 8),
                                               length, start});
                        },
                    [&](std::size_t start, std::size_t length) __attribute__((always_inline)) {
                        add(ascii::WordKey{lanes::load(chars.data() + start),
                                           lanes::load(chars.data() + start + 8), length, start});
                    });
            });
        } else {
            fill(reading, [&](auto&& add) __attribute__((always_inline)) {
                for_each_word(chars, [&](Range range) __attribute__((always_inline)) {
                    const auto start = static_cast<std::size_t>(range.start);
                    const auto length = static_cast<std::size_t>(range.length());
                    const std::size_t in_tail =
                        length > 8 ? std::min<std::size_t>(length - 8, 8) : 0;
                    add(ascii::WordKey{detail::pack(chars, start, std::min<std::size_t>(length, 8)),
                                       in_tail ? detail::pack(chars, start + 8, in_tail) : 0,
                                       length, start});
                });
            });
        }
        text_ = nullptr;
        return reading;
    }

  private:
    // Only the stamp of an empty slot is set (to 0); the rest is read only once it is taken,
    // so that a new table costs one store per slot.
    struct Slot {
        std::uint64_t head;  // the key: the first sixteen bytes, packed
        std::uint64_t tail;
        std::uint64_t stamp;  // of the last reading that met the word; 0 for an empty slot
        // The length of a word of at most 16 characters; for a longer one kLong and the
        // index of its entry in long_words_.
        std::uint64_t length;
    };
    // A word of more than 16 characters: its length and where its bytes past the 16th are in
    // rest_.
    struct LongWord {
        std::size_t length;
        std::size_t rest;
    };

    static constexpr std::uint64_t kLong = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    // The slots a call's table starts with (32 KiB: the words of a result of a dozen scenes seldom
    // find their slot taken), twice as many each time it is half full.
    static constexpr std::size_t kFirstSlots = 1024;

    static std::uint64_t hash(std::uint64_t head, std::uint64_t tail, std::size_t length) noexcept {
        return (head ^ std::rotl(tail, 29) ^ length) * 0x9E3779B97F4A7C15u;
    }
    std::size_t length_of(const Slot& slot) const noexcept {
        return slot.length & kLong ? long_words_[slot.length & ~kLong].length
                                   : static_cast<std::size_t>(slot.length);
    }

    void use(std::size_t capacity) {
        slots_.reset(new Slot[capacity]);  // left uninitialised but for the stamps
        for (std::size_t at = 0; at < capacity; ++at)
            slots_[at].stamp = 0;
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
    }

    // Reads the words that `scan(add)` gives `add`, the table's fields in locals so that they
    // stay in registers (a store into a slot could change any of them, for all the compiler
    // knows); only growing changes them. A word's first slot is read once: a new word and one
    // met before are stored there alike (the slot gets its own key again and the new stamp),
    // the counts chosen without a branch; only a slot taken by another word, or a word of
    // more than 16 characters, goes the long way.
    template <class Scan>
    [[gnu::always_inline]] void fill(Reading& reading, Scan&& scan) {
        Slot* slots = slots_.get();
        int shift = shift_;
        const std::uint64_t stamp = stamp_, before = before_;
        // The slots that may still be taken before the table grows (half of them).
        std::size_t room = (mask_ + 1) / 2 - used_;
        std::size_t distinct = 0, shared = 0;
        // After a call that may grow the table.
        auto reload = [&] {
            slots = slots_.get();
            shift = shift_;
            room = (mask_ + 1) / 2 - used_;
        };
        scan([&](const ascii::WordKey& key) __attribute__((always_inline)) {
            const std::size_t at = hash(key.head, key.tail, key.length) >> shift;
            Slot& slot = slots[at];
            const std::uint64_t met = slot.stamp;
            const bool empty = met == 0;
            // An empty slot's key is not read (it holds nothing yet).
            if (key.length > 16 || (!empty && ((slot.head ^ key.head) | (slot.tail ^ key.tail) |
                                               (slot.length ^ key.length)) != 0)) [[unlikely]] {
                used_ = (mask_ + 1) / 2 - room;
                const std::uint64_t found =
                    add_further(key.head, key.tail, key.length, key.start, at);
                distinct += found != stamp;
                shared += found == before;
                reload();
                return;
            }
            distinct += met != stamp;
            shared += met == before;
            slot = Slot{key.head, key.tail, stamp, key.length};
            room -= empty;
            if (room == 0) [[unlikely]] {
                used_ = (mask_ + 1) / 2;
                grow();
                reload();
            }
        });
        used_ = (mask_ + 1) / 2 - room;
        reading.distinct = distinct;
        reading.shared = shared;
    }

    // The rest of a word's lookup that did not end at its first slot `at`: the stamp its slot
    // carried (0 for a new word), the slot given the current one.
    [[gnu::noinline]] std::uint64_t add_further(std::uint64_t head, std::uint64_t tail,
                                                std::size_t length, std::size_t start,
                                                std::size_t at) {
        const ascii::WordKey key{head, tail, length, start};
        for (;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.stamp == 0) {
                std::uint64_t stored = key.length;
                if (key.length > 16) {
                    stored = kLong | long_words_.size();
                    long_words_.push_back({key.length, rest_.size()});
                    rest_.insert(rest_.end(), text_ + key.start + 16,
                                 text_ + key.start + key.length);
                }
                slot = Slot{key.head, key.tail, stamp_, stored};
                if (2 * ++used_ >= mask_ + 1) grow();  // half full
                return 0;
            }
            if (slot.head != key.head || slot.tail != key.tail) continue;
            if (key.length > 16) {
                if (!(slot.length & kLong)) continue;
                const LongWord& word = long_words_[slot.length & ~kLong];
                if (word.length != key.length ||
                    std::memcmp(rest_.data() + word.rest, text_ + key.start + 16,
                                key.length - 16) != 0) {
                    continue;
                }
            } else if (slot.length != key.length) {
                continue;
            }
            const std::uint64_t met = slot.stamp;
            slot.stamp = stamp_;
            return met;
        }
    }

    // Twice the slots, the words so far moved there.
    [[gnu::noinline]] void grow() {
        const std::unique_ptr<Slot[]> old = std::move(slots_);
        const std::size_t count = mask_ + 1;
        use(2 * count);
        for (const Slot& slot : std::span(old.get(), count)) {
            if (slot.stamp == 0) continue;
            std::size_t at = hash(slot.head, slot.tail, length_of(slot)) >> shift_;
            while (slots_[at].stamp != 0)
                at = (at + 1) & mask_;
            slots_[at] = slot;
        }
    }

    std::unique_ptr<Slot[]> slots_;  // mask_ + 1 of them, once a reading has begun
    std::vector<LongWord> long_words_;
    std::vector<std::uint8_t> rest_;  // the bytes of the long words past their 16th
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t used_ = 0;  // slots
    std::uint64_t stamp_ = 0;
    std::uint64_t before_ = kNone;
    const std::uint8_t* text_ = nullptr;  // of the reading under way
};

// The distinct words of two texts and how many of them both have, as set(a.split()),
// set(b.split()) and their intersection hold them: one table for both texts.
struct WordOverlap {
    std::size_t first = 0;
    std::size_t second = 0;
    std::size_t shared = 0;
};

inline WordOverlap word_overlap(const TextView& a, const TextView& b, WordTable& table) {
    return visit2(a, b, [&](auto chars_a, auto chars_b) {
        table.reset(chars_a.size() + chars_b.size());
        for_each_word(chars_a, [&](Range range) {
            const auto word = detail::make_entry(chars_a, range);
            table.find_or_add(word, [&](const auto& entry) {
                return detail::same_word(chars_a, entry, chars_a, word);
            });
        });
        WordOverlap overlap;
        overlap.first = table.size();
        for_each_word(chars_b, [&](Range range) {
            auto word = detail::make_entry(chars_b, range);
            word.from_second = true;
            const auto [index, added] = table.find_or_add(word, [&](const auto& entry) {
                return entry.from_second ? detail::same_word(chars_b, entry, chars_b, word)
                                         : detail::same_word(chars_a, entry, chars_b, word);
            });
            auto& entry = table[index];
            if (entry.in_second) return;  // met in the second text before
            entry.in_second = true;
            ++overlap.second;
            if (!added) ++overlap.shared;  // a word of the first text
        });
        return overlap;
    });
}

}  // namespace text
