// The distinct words of two ASCII texts and how many of them both have, as
// set(a.lower().split()), set(b.lower().split()) and their intersection hold them, read
// straight from the texts: each is read once, eight bytes at a time, and lower-cased as its
// words' keys are packed, with no lowered copy.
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
        WordOverlap overlap;
        add_words<false>(a, overlap);
        add_words<true>(b, overlap);
        // What a rare long text needed, and the words moved while the table grew, are not
        // kept.
        if (slots_.capacity() > kKeptSlots) slots_ = std::vector<Slot>();
        if (moved_.capacity() > 0) moved_ = std::vector<Slot>();
        return overlap;
    }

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
    // All it keeps between calls is these slots (128 KiB), within the bound of all the
    // scratch kept from call to call (256 KiB).
    static constexpr std::size_t kKeptSlots = 4096;
    static_assert(kKeptSlots * sizeof(Slot) <= std::size_t{128} << 10);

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
        ascii::for_each_lowered_word(
            chars, [&](const ascii::WordKey& word) __attribute__((always_inline)) {
                for (std::size_t at = word.hash() >> shift;; at = (at + 1) & mask) {
                    Slot& slot = slots[at];
                    const auto state = static_cast<Stamp>(slot.stamp - generation);
                    if (state >= kStates - 1) {  // empty: a new word
                        slot = Slot{
                            word.head, word.tail, text + word.start,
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
