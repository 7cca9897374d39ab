// Whether any of a set of phrases occurs in a 1-byte text, in one pass over the text.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "search.hpp"
#include "text_view.hpp"

namespace text {

// Phrases of two characters or more are found by a window that slides over the text as long
// as the shortest of them: the last two characters under the window tell, through a table of
// shifts, how far the window may move on before its end could be that of a phrase's start.
// Where no shift is allowed, the phrases whose start ends in that pair are compared there.
// The table has an entry for every pair, indexed by the pair's two bytes as they lie in the
// text: each step is two loads and an addition, the chain of work that bounds the scan, as
// each step's loads wait for the step before. (The 64 KiB are made once per list of phrases;
// the entries that English text reaches fit in a few KiB.) Shorter phrases are searched
// directly.
// Phrases with a character beyond the 1-byte range cannot occur in a 1-byte text and are
// left out.
class PhraseFilter {
  public:
    void clear() {
        phrases_.clear();
        short_.clear();
        compiled_ = false;
    }

    // Adds a phrase (its characters are copied).
    void add(const TextView& phrase) {
        phrase.visit([this](auto chars) {
            std::vector<std::uint8_t> narrow;
            narrow.reserve(chars.size());
            for (auto c : chars) {
                if (c > 0xFF) return;  // never in a 1-byte text
                narrow.push_back(static_cast<std::uint8_t>(c));
            }
            if (narrow.size() < 2) {
                short_.push_back(std::move(narrow));
            } else {
                phrases_.push_back(std::move(narrow));
            }
        });
        compiled_ = false;
    }

    // Makes the tables of the phrases added; searches compile on their own when needed.
    void compile() {
        window_ = choose_window();
        const auto longest_shift = static_cast<std::uint8_t>(window_ - 1);
        shifts_.fill(longest_shift);
        entries_.clear();
        alone_.clear();
        for (std::size_t k = 0; k < phrases_.size(); ++k) {
            const std::vector<std::uint8_t>& phrase = phrases_[k];
            if (phrase.size() < window_) {
                alone_.push_back(k);
                continue;
            }
            // The pair that ends at `end` within the window's length of the phrase's start
            // lets the window move on by no more than the distance to the window's end.
            for (std::size_t end = 1; end < window_; ++end) {
                auto& shift = shifts_[slot_of(phrase[end - 1], phrase[end])];
                shift = std::min(shift, static_cast<std::uint8_t>(window_ - 1 - end));
            }
            Entry entry{slot_of(phrase[window_ - 2], phrase[window_ - 1]), k, 0, 0};
            const std::size_t head = std::min<std::size_t>(phrase.size(), 8);
            std::memcpy(&entry.head, phrase.data(), head);
            std::uint8_t mask[8] = {};  // in memory order, as the head: on any machine
            std::memset(mask, 0xFF, head);
            std::memcpy(&entry.head_mask, mask, 8);
            entries_.push_back(entry);
        }
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.slot < b.slot; });
        compiled_ = true;
    }

    bool any_in(Chars<std::uint8_t> text) {
        if (!compiled_) compile();
        return found_in(text);
    }

    // any_in() of a compiled filter, which it leaves as it is.
    bool found_in(Chars<std::uint8_t> text) const {
        for (const auto& phrase : short_) {
            if (find_substring(text, Chars<std::uint8_t>(phrase), 0) >= 0) return true;
        }
        for (const std::size_t k : alone_) {
            if (find_substring(text, Chars<std::uint8_t>(phrases_[k]), 0) >= 0) return true;
        }
        if (entries_.empty() || text.size() < window_) return false;
        const std::uint8_t* const start = text.data();
        const std::size_t size = text.size();
        for (std::size_t end = window_ - 1; end < size;) {
            std::uint16_t pair;  // the two bytes at once, in the order slot_of() reads them
            std::memcpy(&pair, start + end - 1, 2);
            const unsigned slot = slot_of_pair(pair);
            if (const unsigned shift = shifts_[slot]) {
                end += shift;
                continue;
            }
            if (check_phrases(slot, text, end + 1 - window_)) return true;
            ++end;
        }
        return false;
    }

  private:
    // The longest window: shifts of one byte, and pairs enough of each phrase to tell.
    static constexpr std::size_t kMaxWindow = 32;
    static constexpr unsigned kSlotBits = 16;
    static constexpr std::size_t kMaxAlone = 3;  // the most phrases searched alone

    // The window: the length of the shortest phrase, or of a longer one when the few phrases
    // shorter than it, searched alone (each by the substring search), cost less than the
    // smaller shifts that a shorter window allows.
    std::size_t choose_window() const {
        std::vector<std::size_t> lengths;
        for (const auto& phrase : phrases_)
            lengths.push_back(std::min(phrase.size(), kMaxWindow));
        std::sort(lengths.begin(), lengths.end());
        std::size_t best = lengths.empty() ? kMaxWindow : lengths[0];
        // The cost per byte of text, in steps of the scan: one per byte the window moves on,
        // and half of one per phrase searched alone.
        double best_cost = 1.0 / static_cast<double>(best - 1);
        for (std::size_t alone = 1; alone <= kMaxAlone && alone < lengths.size(); ++alone) {
            const std::size_t window = lengths[alone];
            const double cost = 1.0 / static_cast<double>(window - 1) + 0.0625 * alone;
            if (cost < best_cost) {
                best = window;
                best_cost = cost;
            }
        }
        return best;
    }

    struct Entry {
        unsigned slot;       // of the phrase's pair at the end of the window
        std::size_t phrase;  // its index in phrases_
        std::uint64_t head;  // its first eight characters (fewer: zeros after them)
        std::uint64_t head_mask;
    };

    // The slot of the pair of characters `a`, `b`: their two bytes as one number, in the
    // machine's order, as the scan reads them from the text.
    static unsigned slot_of(std::uint8_t a, std::uint8_t b) noexcept {
        const std::uint8_t bytes[2] = {a, b};
        std::uint16_t pair;
        std::memcpy(&pair, bytes, 2);
        return slot_of_pair(pair);
    }
    static unsigned slot_of_pair(std::uint16_t pair) noexcept { return pair; }

    // Whether a phrase whose window ends in a pair of `slot` starts at `at`.
    bool check_phrases(unsigned slot, Chars<std::uint8_t> text, std::size_t at) const noexcept {
        const std::size_t room = text.size() - at;
        const std::uint8_t* const here = text.data() + at;
        std::uint64_t head = 0;
        if (room >= 8) {
            std::memcpy(&head, here, 8);
        } else {
            std::memcpy(&head, here, room);
        }
        const auto first =
            std::lower_bound(entries_.begin(), entries_.end(), slot,
                             [](const Entry& entry, unsigned value) { return entry.slot < value; });
        for (auto entry = first; entry != entries_.end() && entry->slot == slot; ++entry) {
            if ((head ^ entry->head) & entry->head_mask) continue;
            const std::vector<std::uint8_t>& phrase = phrases_[entry->phrase];
            if (phrase.size() <= 8) {
                if (phrase.size() <= room) return true;
                continue;
            }
            if (phrase.size() <= room &&
                std::memcmp(here + 8, phrase.data() + 8, phrase.size() - 8) == 0) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::vector<std::uint8_t>> phrases_;
    std::vector<std::vector<std::uint8_t>> short_;
    std::size_t window_ = kMaxWindow;  // at most kMaxWindow (choose_window())
    std::array<std::uint8_t, std::size_t{1} << kSlotBits> shifts_;  // per slot of a pair
    std::vector<Entry> entries_;      // one per phrase of the window's length or longer, by slot
    std::vector<std::size_t> alone_;  // the phrases shorter than the window
    bool compiled_ = false;
};

}  // namespace text
