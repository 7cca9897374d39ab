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

// Phrases of two characters or more are found through their first two characters: a bit per
// pair of characters tells whether some phrase starts with that pair, and only there are the
// phrases of that pair compared. Shorter phrases are searched directly. Phrases with a
// character beyond the 1-byte range cannot occur in a 1-byte text and are left out.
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

    bool any_in(Chars<std::uint8_t> text) {
        for (const auto& phrase : short_) {
            if (find_substring(text, Chars<std::uint8_t>(phrase), 0) >= 0) return true;
        }
        if (phrases_.empty() || text.size() < 2) return false;
        if (!compiled_) compile();
        const std::uint8_t* const start = text.data();
        const std::uint8_t* const last = start + text.size() - 1;  // the last place a pair starts
        for (const std::uint8_t* at = start; at < last; ++at) {
            const unsigned pair = at[0] | (unsigned{at[1]} << 8);
            if (!(bits_[pair >> 6] >> (pair & 63) & 1)) continue;
            if (check_phrases(pair, at, static_cast<std::size_t>(last + 1 - at))) return true;
        }
        return false;
    }

  private:
    // Whether a phrase starting with `pair` stands at `at`, with `room` characters left.
    bool check_phrases(unsigned pair, const std::uint8_t* at, std::size_t room) const noexcept {
        // The phrases are sorted by their first pair.
        const auto first = std::lower_bound(pairs_.begin(), pairs_.end(), pair);
        for (auto k = static_cast<std::size_t>(first - pairs_.begin());
             k < phrases_.size() && pairs_[k] == pair; ++k) {
            const std::vector<std::uint8_t>& phrase = phrases_[k];
            if (phrase.size() <= room &&
                std::memcmp(at + 2, phrase.data() + 2, phrase.size() - 2) == 0) {
                return true;
            }
        }
        return false;
    }

    static unsigned pair_of(const std::vector<std::uint8_t>& phrase) noexcept {
        return phrase[0] | (unsigned{phrase[1]} << 8);
    }

    void compile() {
        std::sort(phrases_.begin(), phrases_.end(),
                  [](const auto& a, const auto& b) { return pair_of(a) < pair_of(b); });
        bits_.fill(0);
        pairs_.clear();
        for (const auto& phrase : phrases_) {
            const unsigned pair = pair_of(phrase);
            bits_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
            pairs_.push_back(pair);
        }
        compiled_ = true;
    }

    std::vector<std::vector<std::uint8_t>> phrases_;
    std::vector<std::vector<std::uint8_t>> short_;
    std::array<std::uint64_t, 1024> bits_;  // one bit per pair of characters that starts a phrase
    std::vector<unsigned> pairs_;           // the first pair of each phrase, in order
    bool compiled_ = false;
};

}  // namespace text
