// Whitespace handling as str.strip(), str.split() and str.split(sep) do it, and sets of
// distinct words.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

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

// Calls `piece(range)` for each piece of str.split(separator), the separator non-empty.
template <class Piece>
void for_each_piece(const TextView& view, const TextView& separator, Piece&& piece) {
    std::ptrdiff_t start = 0;
    for (;;) {
        const std::ptrdiff_t found = find_substring(view, separator, start);
        if (found < 0) break;
        piece(Range{start, found});
        start = found + separator.length();
    }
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

// The distinct words of a 1-byte text in an open-addressing table of their keys, at most half
// full, made again for each text without clearing: a slot belongs to the current text only
// when it carries the current stamp. Each word is hashed once as it is found; the list of its
// slots gives the words in their order.
class ByteWordTable {
  public:
    struct Slot {
        std::uint64_t head;  // the key of WordEntry: the first and last eight bytes, packed
        std::uint64_t tail;
        std::uint32_t length;
        std::uint32_t stamp;
    };

    void assign(Chars<std::uint8_t> chars) {
        text_ = chars.data();
        start(chars.size());
        for_each_word(chars, [&](Range range) __attribute__((always_inline)) {
            const auto word = detail::make_entry(chars, range);
            add(word.head, word.tail, static_cast<std::uint32_t>(word.length),
                static_cast<std::uint32_t>(word.start));
        });
    }

    std::size_t size() const noexcept { return words_.size(); }

    // How many distinct words this table and `other` share, counted up to `enough` at most.
    std::size_t shared_with(const ByteWordTable& other, std::size_t enough) const noexcept {
        const ByteWordTable& probed = other.size() < size() ? *this : other;
        const ByteWordTable& probing = other.size() < size() ? other : *this;
        std::size_t shared = 0;
        for (const std::uint32_t at : probing.words_) {
            const Slot& word = probing.slots_[at];
            shared += probed.contains(word, probing.text_ + probing.starts_[at]);
            if (shared == enough) break;
        }
        return shared;
    }

  private:
    static std::uint64_t hash(std::uint64_t head, std::uint64_t tail,
                              std::uint64_t length) noexcept {
        return (head ^ std::rotl(tail, 29) ^ length) * 0x9E3779B97F4A7C15u;
    }

    // The slots for a text of `characters` characters (one word in six characters; they grow
    // when that is short), under a new stamp.
    void start(std::size_t characters) {
        std::size_t capacity = 64;
        while (capacity < characters / 3)
            capacity *= 2;
        use(capacity);
        words_.clear();
    }

    void use(std::size_t capacity) {
        if (slots_.size() < capacity) {
            slots_.resize(capacity, Slot{0, 0, 0, 0});
            starts_.resize(capacity);
        }
        if (++stamp_ == 0) {  // wrapped around: no slot may keep a stamp taken for a new one
            for (Slot& slot : slots_)
                slot.stamp = 0;
            stamp_ = 1;
        }
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
    }

    [[gnu::always_inline]] void add(std::uint64_t head, std::uint64_t tail, std::uint32_t length,
                                    std::uint32_t start) {
        for (std::size_t at = hash(head, tail, length) >> shift_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.stamp != stamp_) {
                slot = Slot{head, tail, length, stamp_};
                starts_[at] = start;
                words_.push_back(static_cast<std::uint32_t>(at));
                if (2 * words_.size() > mask_ + 1) [[unlikely]]
                    grow();
                return;
            }
            if (slot.head == head && slot.tail == tail && slot.length == length &&
                (length <= 16 || std::memcmp(text_ + starts_[at], text_ + start, length) == 0)) {
                return;
            }
        }
    }

    bool contains(const Slot& word, const std::uint8_t* chars) const noexcept {
        for (std::size_t at = hash(word.head, word.tail, word.length) >> shift_;;
             at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.stamp != stamp_) return false;
            if (slot.head == word.head && slot.tail == word.tail && slot.length == word.length &&
                (word.length <= 16 || std::memcmp(text_ + starts_[at], chars, word.length) == 0)) {
                return true;
            }
        }
    }

    // Twice the slots, the words so far added again under a new stamp.
    [[gnu::noinline]] void grow() {
        std::vector<std::pair<Slot, std::uint32_t>> moved;
        moved.reserve(words_.size());
        for (const std::uint32_t at : words_)
            moved.emplace_back(slots_[at], starts_[at]);
        use(2 * (mask_ + 1));
        words_.clear();
        for (const auto& [slot, start] : moved)
            add(slot.head, slot.tail, slot.length, start);
    }

    const std::uint8_t* text_ = nullptr;
    std::vector<Slot> slots_;                // the text uses the first mask_ + 1
    std::vector<std::uint32_t> starts_;      // where the word of each slot starts in the text
    SmallVector<std::uint32_t, 256> words_;  // the slots of the words, in their order
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::uint32_t stamp_ = 0;
};

// The distinct words of one text, as set(text.split()) holds them (the text must outlive the
// set's use). Words compare by their characters, so the sets of texts of different widths
// work together. A 1-byte text's words go in a ByteWordTable; those of wider texts, and of
// a 1-byte text compared with a wider one, in a WordTable.
class WordSet {
  public:
    void assign(const TextView& view) {
        view_ = view;
        narrow_ = view.width() == 1;
        if (narrow_) {
            bytes_.assign(view.bytes());
            return;
        }
        fill(table_, view);
    }

    std::size_t size() const noexcept { return narrow_ ? bytes_.size() : table_.size(); }

    // How many distinct words the two sets share; once `enough` are found, `enough` (or
    // more) may be all that is told.
    std::size_t shared_with(const WordSet& other, std::size_t enough = SIZE_MAX) const {
        if (narrow_ && other.narrow_) return bytes_.shared_with(other.bytes_, enough);
        // A 1-byte text beside a wider one: its words in a WordTable of their own (sizeable,
        // so off the stack).
        std::unique_ptr<WordTable> own;
        auto table_of = [&own](const WordSet& set) -> const WordTable& {
            if (!set.narrow_) return set.table_;
            own = std::make_unique<WordTable>();
            fill(*own, set.view_);
            return *own;
        };
        const WordTable& a = table_of(*this);
        const WordTable& b = table_of(other);  // only one of the two is narrow here
        return shared_between(view_, a, other.view_, b);
    }

  private:
    static void fill(WordTable& table, const TextView& view) {
        table.reset(static_cast<std::size_t>(view.length()));
        view.visit([&](auto chars) {
            for_each_word(chars, [&](Range range) {
                const auto word = detail::make_entry(chars, range);
                table.find_or_add(word, [&](const auto& entry) {
                    return detail::same_word(chars, entry, chars, word);
                });
            });
        });
    }

    static std::size_t shared_between(const TextView& view_a, const WordTable& a,
                                      const TextView& view_b, const WordTable& b) {
        // The larger table is probed with the words of the smaller one.
        const bool b_smaller = b.size() < a.size();
        const WordTable& probed = b_smaller ? a : b;
        const WordTable& probing = b_smaller ? b : a;
        return visit2(b_smaller ? view_a : view_b, b_smaller ? view_b : view_a,
                      [&](auto probed_chars, auto probing_chars) {
                          std::size_t shared = 0;
                          for (const auto& word : probing) {
                              shared += probed.contains(word, [&](const auto& entry) {
                                  return detail::same_word(probed_chars, entry, probing_chars,
                                                           word);
                              });
                          }
                          return shared;
                      });
    }

    TextView view_;
    bool narrow_ = false;
    ByteWordTable bytes_;
    WordTable table_;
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
