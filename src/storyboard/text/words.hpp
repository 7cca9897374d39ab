// Whitespace handling as str.strip(), str.split() and str.split(sep) do it, and sets of
// distinct words.
#pragma once

#include <cstdint>
#include <vector>

#include "chars.hpp"
#include "search.hpp"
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
    Py_ssize_t start = 0;
    for (;;) {
        const Py_ssize_t found = find(view, separator, start);
        if (found < 0) break;
        piece(Range{start, found});
        start = found + separator.length();
    }
    piece(Range{start, view.length()});
}

// Calls `word(range)` for each word of str.split(): the maximal runs of non-whitespace.
template <class Char, class Word>
void for_each_word(Chars<Char> chars, Word&& word) {
    const auto n = static_cast<Py_ssize_t>(chars.size());
    Py_ssize_t i = 0;
    for (;;) {
        while (i < n && is_space(chars[i]))
            ++i;
        if (i == n) return;
        const Py_ssize_t start = i;
        while (i < n && !is_space(chars[i]))
            ++i;
        word(Range{start, i});
    }
}

// The distinct words of one text: an open-addressing hash set of ranges of that text.
// Words compare by their characters, so sets of texts of different widths work together.
class WordSet {
  public:
    // Makes the set hold the distinct words of `view` (which must outlive the set's use).
    void assign(const TextView& view) {
        view_ = view;
        words_.clear();
        std::size_t estimate = 0;
        view.visit([&](auto chars) { for_each_word(chars, [&](Range) { ++estimate; }); });
        reserve(estimate);
        view.visit(
            [&](auto chars) { for_each_word(chars, [&](Range word) { insert(chars, word); }); });
    }

    std::size_t size() const noexcept { return words_.size(); }

    // How many distinct words of `other` this set holds, and how many distinct words `other`
    // has; `other` is rebuilt from `view`.
    struct Overlap {
        std::size_t shared = 0;
        std::size_t distinct = 0;
    };
    Overlap overlap(const TextView& view, WordSet& other) const {
        other.assign(view);
        Overlap result{0, other.size()};
        for (const Entry& entry : other.words_) {
            if (find_entry(other.view_, entry)) ++result.shared;
        }
        return result;
    }

  private:
    struct Entry {
        Range range;
        std::uint64_t hash;
    };

    template <class Char>
    static std::uint64_t hash_of(Chars<Char> chars, Range range) noexcept {
        std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a over code points
        for (Py_ssize_t i = range.start; i < range.end; ++i) {
            hash = (hash ^ chars[i]) * 0x100000001b3u;
        }
        return hash ^ static_cast<std::uint64_t>(range.length());
    }

    static bool same_word(const TextView& a, Range ra, const TextView& b, Range rb) {
        if (ra.length() != rb.length()) return false;
        return visit2(a, b, [&](auto ca, auto cb) {
            for (Py_ssize_t k = 0; k < ra.length(); ++k) {
                if (ca[ra.start + k] != cb[rb.start + k]) return false;
            }
            return true;
        });
    }

    void reserve(std::size_t words) {
        std::size_t capacity = 16;
        while (capacity < 2 * words)
            capacity *= 2;
        slots_.assign(capacity, kEmpty);
        words_.reserve(words);
    }

    template <class Char>
    void insert(Chars<Char> chars, Range word) {
        const std::uint64_t hash = hash_of(chars, word);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t index = slots_[slot];
            if (index == kEmpty) {
                slots_[slot] = static_cast<std::uint32_t>(words_.size());
                words_.push_back({word, hash});
                return;
            }
            const Entry& entry = words_[index];
            if (entry.hash == hash && same_word(view_, entry.range, view_, word)) return;
        }
    }

    // Whether the word `entry` of `view` is in this set.
    bool find_entry(const TextView& view, const Entry& probe) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = probe.hash & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t index = slots_[slot];
            if (index == kEmpty) return false;
            const Entry& entry = words_[index];
            if (entry.hash == probe.hash && same_word(view_, entry.range, view, probe.range)) {
                return true;
            }
        }
    }

    static constexpr std::uint32_t kEmpty = 0xffffffffu;

    TextView view_;
    std::vector<Entry> words_;
    std::vector<std::uint32_t> slots_;
};

}  // namespace text
