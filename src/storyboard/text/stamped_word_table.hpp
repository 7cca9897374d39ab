// The distinct words of two ASCII texts and how many of them both have, as
// set(a.lower().split()), set(b.lower().split()) and their intersection hold them, read
// straight from the texts: each word is read as the 16 bytes from its start and lower-cased
// as its key is made, with no lowered copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "ascii_word_scan.hpp"
#include "text_view.hpp"
#include "words.hpp"

namespace text {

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
        // The first text's words are all those in the table after it; the second's are those
        // it adds and those it finds of the first.
        add_words<false>(a);
        WordOverlap overlap;
        overlap.first = count_;
        overlap.shared = add_words<true>(b);
        overlap.second = count_ - overlap.first + overlap.shared;
        // What a rare long text needed, and the words moved while the table grew, are not
        // kept.
        if (slots_.capacity() > kKeptSlots) slots_ = std::vector<Slot>();
        if (moved_.capacity() > 0) moved_ = std::vector<Slot>();
        return overlap;
    }

  private:
    // A slot's stamp is its call's generation plus one of these; anything else is empty.
    enum State : Stamp { kInBoth = 0, kInFirst = 1, kInSecondOnly = 2, kStates = 4 };
    static constexpr Stamp kLastGeneration = std::numeric_limits<Stamp>::max() - (kStates - 1);

    struct alignas(32) Slot {
        std::uint8_t key[16];       // ascii::Key16
        const std::uint8_t* chars;  // the word in its text, for words of 16 characters or more
        std::uint32_t length;       // the same
        Stamp stamp;
    };

    // The most slots the table keeps after a call: enough for texts of a few thousand words.
    // All it keeps between calls is these slots (128 KiB), within the bound of all the
    // scratch kept from call to call (256 KiB).
    static constexpr std::size_t kKeptSlots = 4096;
    static_assert(kKeptSlots * sizeof(Slot) <= std::size_t{128} << 10);

    // A new generation, the slots for a call of `characters` characters of text: two for each
    // character, as far as the slots kept allow, so that a word seldom finds its slot taken by
    // another; and at least one for each three characters (for a word in six: it grows when
    // that is short).
    void start_call(std::size_t characters) {
        std::size_t capacity = 64;
        while (capacity < characters / 3 || (capacity < 2 * characters && capacity < kKeptSlots))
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

    // Adds the words of the first text (kSecond false) or of the second; returns how many of
    // the second's it found of the first. A word of less than 16 characters goes into the
    // slot its key's hash chooses when that slot is empty or holds the same word, which is
    // told without a branch on which of the two it is (the slot is written either way); any
    // other word takes the longer way. The table's fields are read into locals, so that the
    // loop keeps them in registers (a store into a slot could otherwise change any of them,
    // for all the compiler knows); only the longer way changes them.
    template <bool kSecond>
    std::size_t add_words(Chars<std::uint8_t> chars) {
        Slot* slots = slots_.data();
        int shift = shift_;
        Stamp generation = generation_;
        // How many more words the table holds before it grows.
        auto room = static_cast<std::ptrdiff_t>((mask_ + 1) / 2 - count_);
        std::size_t shared = 0;
        const auto slowly = [&](const ascii::Key16& word, std::size_t start, std::size_t length) {
            count_ = (mask_ + 1) / 2 - static_cast<std::size_t>(room);
            shared += add_slowly<kSecond>(word, length, chars.data() + start);
            slots = slots_.data();
            shift = shift_;
            generation = generation_;
            room = static_cast<std::ptrdiff_t>((mask_ + 1) / 2 - count_);
        };
        ascii::for_each_word(
            chars,
            [&](std::size_t start, std::size_t length, const std::uint8_t* bytes)
                __attribute__((always_inline)) {
                    const auto word = ascii::Key16::of_word(bytes, length);
                    Slot& slot = slots[word.hash() >> shift];
                    const auto state = static_cast<Stamp>(slot.stamp - generation);
                    // All ones for an empty slot, else zero: a number, so that the tests below
                    // make no branch on it.
                    const auto empty = static_cast<std::uint64_t>(
                        (std::int64_t{kStates - 2} - std::int64_t{state}) >> 63);
                    if ((word.differs(slot.key) & ~empty) != 0) [[unlikely]] {  // another word
                        slowly(word, start, length);
                        return;
                    }
                    // The second text's words found only in the first are now in both.
                    Stamp now = kInFirst;
                    if constexpr (kSecond) {
                        now = state > kInFirst ? kInSecondOnly : kInBoth;
                        shared += state == kInFirst;
                    }
                    word.store(slot.key);
                    slot.stamp = static_cast<Stamp>(generation + now);
                    room += static_cast<std::ptrdiff_t>(empty);
                    if (room < 0) [[unlikely]] {
                        count_ = (mask_ + 1) / 2 + 1;
                        grow();
                        slots = slots_.data();
                        shift = shift_;
                        generation = generation_;
                        room = static_cast<std::ptrdiff_t>((mask_ + 1) / 2 - count_);
                    }
                },
            [&](std::size_t start, std::size_t length) {
                slowly(ascii::Key16::of_word(chars.data() + start, length), start, length);
            });
        count_ = (mask_ + 1) / 2 - static_cast<std::size_t>(room);
        return shared;
    }

    // The slot a word's search starts at: by its key, or for a word of 16 characters or more
    // (a full key), by all of its characters.
    std::size_t home(const ascii::Key16& word, std::size_t length,
                     const std::uint8_t* chars) const noexcept {
        const std::uint64_t hash = word.hash();
        return (word.full() ? ascii::long_word_hash(hash, chars, length) : hash) >> shift_;
    }

    // Adds the word of `length` characters at `chars` in its text, its key `word`, the longer
    // way: looked for in the slots from its own on. Returns whether it is a word of the second
    // text found of the first.
    template <bool kSecond>
    [[gnu::noinline]] bool add_slowly(const ascii::Key16& word, std::size_t length,
                                      const std::uint8_t* chars) {
        for (std::size_t at = home(word, length, chars);; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            const auto state = static_cast<Stamp>(slot.stamp - generation_);
            if (state >= kStates - 1) {  // empty: a new word
                word.store(slot.key);
                slot.chars = chars;
                slot.length = static_cast<std::uint32_t>(length);
                slot.stamp = static_cast<Stamp>(generation_ + (kSecond ? kInSecondOnly : kInFirst));
                if (++count_ > (mask_ + 1) / 2) grow();
                return false;
            }
            if (word.differs(slot.key)) continue;
            if (length >= 16 &&
                (slot.length != length || !ascii::same_rest(slot.chars, chars, length))) {
                continue;
            }
            if (kSecond && state == kInFirst) {
                slot.stamp = static_cast<Stamp>(generation_ + kInBoth);
                return true;
            }
            return false;
        }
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
            std::size_t at = home(ascii::Key16::stored(moved.key), moved.length, moved.chars);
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
