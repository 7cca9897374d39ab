// The distinct words of two ASCII texts and how many of them both have, as
// set(a.lower().split()), set(b.lower().split()) and their intersection hold them, read
// straight from the texts: each is read once, eight bytes at a time, and lower-cased as its
// words' keys are packed, with no lowered copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "chars.hpp"
#include "text_view.hpp"
#include "words.hpp"

namespace text {

namespace ascii {

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

constexpr std::uint64_t each_byte(std::uint8_t value) noexcept {
    return 0x0101010101010101u * value;
}

// The high bit of each byte of eight ASCII bytes that is whitespace for str.split(): tab to
// carriage return (0x09..0x0D) and the four separators and space (0x1C..0x20). A byte has its
// high bit clear, so no difference below borrows from the next byte.
constexpr std::uint64_t space_bytes(std::uint64_t bytes) noexcept {
    // At most 0x20: the whitespace exactly, unless a control character is among them.
    const std::uint64_t up_to_space = (each_byte(0xA0) - bytes) & kHighBits;
    if (!((each_byte(0x9F) - bytes) & kHighBits)) [[likely]]
        return up_to_space;
    const std::uint64_t tab_to_return =
        (bytes + each_byte(0x80 - 0x09)) & (each_byte(0x80 + 0x0D) - bytes);
    const std::uint64_t separator_to_space =
        (bytes + each_byte(0x80 - 0x1C)) & (each_byte(0x80 + 0x20) - bytes);
    return (tab_to_return | separator_to_space) & kHighBits;
}

// Every bit of the bytes before the first whose high bit `marks` has (all of them if none).
constexpr std::uint64_t bytes_before_first(std::uint64_t marks) noexcept {
    return ((((marks - 1) & ~marks) & kHighBits) >> 7) * 0xFF;
}

constexpr std::uint64_t first_in_lowest_byte(std::uint64_t bytes) noexcept {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(bytes);
    return bytes;
}

// The eight bytes of `chars` from `at` on, the first in the lowest byte; those at or past the
// end read as spaces.
inline std::uint64_t load(Chars<std::uint8_t> chars, std::size_t at) noexcept {
    std::uint64_t bytes;
    if (at + 8 <= chars.size()) [[likely]] {
        std::memcpy(&bytes, chars.data() + at, 8);
        return first_in_lowest_byte(bytes);
    }
    bytes = each_byte(' ');
    if (at < chars.size()) std::memcpy(&bytes, chars.data() + at, chars.size() - at);
    return first_in_lowest_byte(bytes);
}

// A word's key: its length and its first 16 characters lower-cased, packed as bytes (the
// first in the lowest byte of `head`, the ninth in the lowest of `tail`; zero bytes past the
// word's end). Two words of at most 16 characters are equal exactly when their keys are;
// longer ones also need the rest compared.
struct WordKey {
    std::uint64_t head;
    std::uint64_t tail;
    std::size_t length;
    std::size_t start;  // where the word stands in its text

    // Its high bits choose the slot.
    std::uint64_t hash() const noexcept {
        return (head ^ std::rotl(tail, 29) ^ length) * 0x9E3779B97F4A7C15u;
    }
};

// Calls `word(key)` for each word of text.lower().split(), `chars` all ASCII. Each word is
// read as the 16 bytes from its start, whose whitespace masks give its length and its key
// without a branch on where it ends; a branch is left only for runs of whitespace longer than
// one character and for words of 16 characters or more.
template <class Word>
[[gnu::always_inline]] inline void for_each_word(Chars<std::uint8_t> chars, Word&& word) {
    const std::size_t n = chars.size();
    std::size_t at = 0;
    while (at < n) {
        const std::uint64_t first = load(chars, at);
        const std::uint64_t first_spaces = space_bytes(first);
        if (first_spaces & 0x80) [[unlikely]] {  // at whitespace: on to the next other byte
            const std::uint64_t others = ~first_spaces & kHighBits;
            at += others ? static_cast<std::size_t>(std::countr_zero(others)) / 8 : 8;
            continue;
        }
        const std::uint64_t second = load(chars, at + 8);
        const std::uint64_t second_spaces = first_spaces ? 0 : space_bytes(second);
        const std::uint64_t tail =
            first_spaces ? 0 : lower_ascii(second) & bytes_before_first(second_spaces);
        WordKey key{lower_ascii(first) & bytes_before_first(first_spaces), tail,
                    static_cast<std::size_t>(std::countr_zero(first_spaces) +
                                             (first_spaces ? 0 : std::countr_zero(second_spaces))) /
                        8,
                    at};
        if (!(first_spaces | second_spaces)) [[unlikely]] {
            // 16 characters or more: the end is found eight bytes at a time (at the text's
            // end at the latest, as bytes past it read as spaces).
            std::size_t end = at + 16;
            std::uint64_t after;
            while (!(after = space_bytes(load(chars, end))))
                end += 8;
            key.length = end + static_cast<std::size_t>(std::countr_zero(after)) / 8 - at;
        }
        word(key);
        at += key.length + 1;  // past the whitespace character that ends the word
    }
}

// Whether two words of more than 16 characters with equal keys have the same characters
// past the 16th, lower-cased.
inline bool same_rest(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) noexcept {
    for (std::size_t at = 16; at < length; at += 8) {
        const std::size_t from = at + 8 <= length ? at : length - 8;
        std::uint64_t x, y;
        std::memcpy(&x, a + from, 8);
        std::memcpy(&y, b + from, 8);
        if (lower_ascii(x) != lower_ascii(y)) return false;
    }
    return true;
}

}  // namespace ascii

// A table of the distinct words of two ASCII texts, kept from call to call: each slot carries
// the generation of the call that filled it (a stamp), so that a new call finds the table
// empty without clearing it. The stamp also tells which of the two texts the word is in.
// `Stamp` is an unsigned type; its generations wrap around (then the table is cleared once).
//
// One table serves one call at a time and nothing it calls may use it (the caller's own
// re-entrancy rule for a table it keeps).
template <class Stamp = std::uint32_t>
class StampedWordTable {
    static_assert(std::is_unsigned_v<Stamp>);

  public:
    // The most characters of both texts a table reads: texts of a few ten thousand words, the
    // table kept for them small (a slot also keeps a word's length in 32 bits).
    static constexpr std::size_t kMostCharacters = std::size_t{1} << 20;

    // The overlap of the words of a.lower().split() and b.lower().split(), both all ASCII and
    // at most kMostCharacters long together.
    WordOverlap overlap(Chars<std::uint8_t> a, Chars<std::uint8_t> b) {
        start_call(a.size() + b.size());
        WordOverlap overlap;
        add_words<false>(a, overlap);
        add_words<true>(b, overlap);
        if (slots_.size() > kKeptSlots) {  // what a rare long text needed is not kept
            slots_ = std::vector<Slot>();
            moved_ = std::vector<Slot>();
        }
        return overlap;
    }

    // The slots the last call used.
    std::size_t slot_count() const noexcept { return mask_ + 1; }

  private:
    // A slot's stamp is its call's generation plus one of these; anything else is empty.
    enum State : Stamp { kInFirst = 0, kInBoth = 1, kInSecondOnly = 2, kStates = 4 };
    static constexpr Stamp kLastGeneration = std::numeric_limits<Stamp>::max() - (kStates - 1);

    struct Slot {
        std::uint64_t head;
        std::uint64_t tail;
        const std::uint8_t* chars;  // the word in its text, for words of more than 16
        std::uint32_t length;
        Stamp stamp;
    };

    // The most slots the table keeps after a call: enough for texts of a few thousand words.
    static constexpr std::size_t kKeptSlots = 8192;

    // A new generation, the slots for a call of `characters` characters of text (one word in
    // six characters; it grows when that is short).
    void start_call(std::size_t characters) {
        std::size_t capacity = 64;
        while (capacity < characters / 3)
            capacity *= 2;
        if (slots_.size() < capacity) slots_.resize(capacity, Slot{});
        use(capacity);
        next_generation();
        count_ = 0;
    }

    void use(std::size_t capacity) noexcept {
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
    }

    void next_generation() noexcept {
        if (generation_ == kLastGeneration) {
            // Wrapped around: no slot may keep a stamp that a later generation would take
            // for its own.
            for (Slot& slot : slots_)
                slot.stamp = 0;
            generation_ = 0;
        }
        generation_ += kStates;
    }

    // Adds the words of the first text (kSecond false) or of the second, counting them into
    // `overlap`. The table's fields are read into locals once, so that the loop keeps them in
    // registers (a store into a slot could otherwise change any of them, for all the
    // compiler knows); only growing changes them.
    template <bool kSecond>
    void add_words(Chars<std::uint8_t> chars, WordOverlap& overlap) {
        const std::uint8_t* const text = chars.data();
        Slot* slots = slots_.data();
        std::size_t mask = mask_;
        int shift = shift_;
        Stamp generation = generation_;
        std::size_t count = count_;
        std::size_t first = 0, second = 0, shared = 0;
        ascii::for_each_word(chars, [&](const ascii::WordKey& word) __attribute__((always_inline)) {
            for (std::size_t at = word.hash() >> shift;; at = (at + 1) & mask) {
                Slot& slot = slots[at];
                const auto state = static_cast<Stamp>(slot.stamp - generation);
                if (state >= kStates - 1) {  // empty: a new word
                    slot =
                        Slot{word.head, word.tail, text + word.start,
                             static_cast<std::uint32_t>(word.length),
                             static_cast<Stamp>(generation + (kSecond ? kInSecondOnly : kInFirst))};
                    ++(kSecond ? second : first);
                    if (2 * ++count > mask + 1) [[unlikely]] {
                        count_ = count;
                        grow();
                        slots = slots_.data();
                        mask = mask_;
                        shift = shift_;
                        generation = generation_;
                    }
                    return;
                }
                if (slot.head != word.head || slot.tail != word.tail ||
                    slot.length != word.length) {
                    continue;
                }
                if (word.length > 16 &&
                    !ascii::same_rest(slot.chars, text + word.start, word.length)) {
                    continue;
                }
                if (kSecond && state == kInFirst) {
                    slot.stamp = static_cast<Stamp>(generation + kInBoth);
                    ++shared;
                    ++second;
                }
                return;
            }
        });
        count_ = count;
        overlap.first += first;
        overlap.second += second;
        overlap.shared += shared;
    }

    // Twice the slots, the words of the call so far moved there under a new generation.
    [[gnu::noinline]] void grow() {
        moved_.clear();
        for (std::size_t at = 0; at <= mask_; ++at) {
            const auto state = static_cast<Stamp>(slots_[at].stamp - generation_);
            if (state < kStates - 1) {
                moved_.push_back(slots_[at]);
                moved_.back().stamp = state;
            }
        }
        const std::size_t capacity = 2 * (mask_ + 1);
        if (slots_.size() < capacity) slots_.resize(capacity, Slot{});
        next_generation();
        use(capacity);
        for (Slot moved : moved_) {
            moved.stamp = static_cast<Stamp>(generation_ + moved.stamp);
            const ascii::WordKey key{moved.head, moved.tail, moved.length, 0};
            std::size_t at = key.hash() >> shift_;
            while (static_cast<Stamp>(slots_[at].stamp - generation_) < kStates - 1)
                at = (at + 1) & mask_;
            slots_[at] = moved;
        }
    }

    std::vector<Slot> slots_;  // the call uses the first mask_ + 1
    std::vector<Slot> moved_;  // the words of a call while its table grows
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t count_ = 0;
    Stamp generation_ = 0;
};

}  // namespace text
