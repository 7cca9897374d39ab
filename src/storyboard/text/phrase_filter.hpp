// Whether any of a set of phrases occurs in a 1-byte text, in one pass over the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "phrase_scan.hpp"
#include "search.hpp"
#include "small_vector.hpp"
#include "text_view.hpp"

namespace text {

// Made for one list of phrases, within the call that searches with it, so it is cheap to
// make: a copy of the phrases and masks of a few hundred bytes.
//
// Each phrase's fingerprint is its first bytes, as many as the shortest phrase has, up to
// four (see compile()). The phrases, sorted by fingerprint, fall into eight buckets of
// neighbouring fingerprints; a block scan (phrase_scan.hpp) finds the positions whose bytes
// some bucket allows, and only there are the phrases of that fingerprint compared, found by
// a binary search. One or two phrases shorter than four bytes among longer ones are searched on
// their own, so that the scan keeps a longer fingerprint. Phrases with a character beyond the
// 1-byte range cannot occur in a 1-byte text and are left out.
class PhraseFilter {
  public:
    // Forgets the phrases added, for another list (the room taken stays).
    void clear() noexcept {
        bytes_.clear();
        entries_.clear();
        alone_count_ = 0;
        always_ = false;
    }

    // Adds a phrase (its characters are copied).
    void add(const TextView& phrase) {
        phrase.visit([this](auto chars) {
            for (auto c : chars) {
                if (c > 0xFF) return;  // never in a 1-byte text
            }
            const std::size_t offset = bytes_.size();
            bytes_.resize_uninitialized(offset + chars.size());
            std::uint8_t* to = bytes_.data() + offset;
            for (auto c : chars)
                *to++ = static_cast<std::uint8_t>(c);
            entries_.push_back({0, static_cast<std::uint32_t>(chars.size()), offset});
        });
    }

    // Makes the masks of the phrases added so far: before found_in(), again after an add().
    void compile() {
        for (std::size_t k = 0; k < alone_count_; ++k)
            entries_.push_back(alone_[k]);  // those set apart by an earlier compile()
        always_ = false;
        alone_count_ = 0;
        // One or two phrases shorter than kShort are searched on their own; the scan's
        // fingerprint is as long as the shortest of the rest allows, up to kMaxFingerprint.
        std::size_t short_count = 0;
        for (const Entry& entry : entries_) {
            if (entry.length == 0) always_ = true;
            short_count += entry.length < kShort;
        }
        if (always_) return;  // the empty phrase is in every text
        const std::size_t floor = short_count <= kMaxAlone ? kShort : 1;
        fingerprint_ = kMaxFingerprint;
        for (const Entry& entry : entries_) {
            if (entry.length >= floor)
                fingerprint_ = std::min<std::size_t>(fingerprint_, entry.length);
        }
        // The phrases shorter than the fingerprint go to alone_, the rest stay, by fingerprint.
        std::size_t kept = 0;
        for (const Entry& entry : entries_) {
            if (entry.length < fingerprint_) {
                alone_[alone_count_++] = entry;
            } else {
                Entry& moved = entries_[kept++] = entry;
                moved.key = key_at(bytes_.data() + entry.offset, fingerprint_);
            }
        }
        entries_.resize_uninitialized(kept);  // fewer: the first `kept` stay
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.key != b.key ? a.key < b.key : a.length < b.length;
        });
        scan_ = phrase_scan();
        by_pairs_ = false;
        if (scan_ == PhraseScan::avx2) {
            make_nibble_masks();
        } else if (scan_ == PhraseScan::sse2 && make_prefixes()) {
        } else if (make_pair_shifts()) {
            by_pairs_ = true;
        } else {
            make_byte_masks();
        }
    }

    // Whether any phrase occurs in `text`; only after compile().
    bool found_in(Chars<std::uint8_t> text) const {
        if (always_) return true;
        for (std::size_t k = 0; k < alone_count_; ++k) {
            const Entry& entry = alone_[k];
            const Chars<std::uint8_t> phrase(bytes_.data() + entry.offset, entry.length);
            if (find_substring(text, phrase, 0) >= 0) return true;
        }
        if (entries_.empty()) return false;
        switch (fingerprint_) {
            case 1:
                return scan<1>(text);
            case 2:
                return scan<2>(text);
            case 3:
                return scan<3>(text);
            default:
                return scan<4>(text);
        }
    }

    // The scan that found_in() runs (for the tests of each).
    PhraseScan scan_used() const noexcept { return scan_; }

  private:
    static constexpr std::size_t kMaxAlone = 2;  // the most phrases searched on their own
    static constexpr std::size_t kShort = 4;     // the length below which they may be
    // The room of a keyword list kept in the filter itself: its phrases' bytes, and entries.
    static constexpr std::size_t kRoom = 512;

    struct Entry {
        std::uint32_t key;     // the fingerprint, its first byte the highest
        std::uint32_t length;  // of the phrase
        std::size_t offset;    // of its bytes in bytes_
    };

    // The fingerprint of `size` bytes at `at` as one number, ordered as the bytes are.
    static std::uint32_t key_at(const std::uint8_t* at, std::size_t size) noexcept {
        std::uint32_t key = 0;
        for (std::size_t k = 0; k < size; ++k)
            key = key << 8 | at[k];
        return key;
    }

    // The bucket bit of each entry: neighbours in the sorted order share a bucket, so that a
    // bucket's masks admit few fingerprints besides its own.
    template <class Each>
    void for_each_bucket(Each&& each) const {
        std::size_t distinct = 0;
        for (std::size_t k = 0; k < entries_.size(); ++k)
            distinct += k == 0 || entries_[k].key != entries_[k - 1].key;
        std::size_t rank = 0;
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            if (k > 0 && entries_[k].key != entries_[k - 1].key) ++rank;
            const auto bit = static_cast<std::uint8_t>(1u << (rank * kBuckets / distinct));
            each(bytes_.data() + entries_[k].offset, bit);
        }
    }

    void make_nibble_masks() {
        std::memset(&nibbles_, 0, sizeof nibbles_);
        for_each_bucket([this](const std::uint8_t* phrase, std::uint8_t bit) {
            for (std::size_t k = 0; k < std::min(fingerprint_, kMaxFingerprint); ++k) {
                nibbles_.low[k][phrase[k] & 0x0F] |= bit;
                nibbles_.high[k][phrase[k] >> 4] |= bit;
            }
        });
    }

    void make_byte_masks() {
        for (std::size_t k = 0; k < std::min(fingerprint_, kMaxFingerprint); ++k)
            std::memset(bytes_masks_.bytes[k], 0, sizeof bytes_masks_.bytes[k]);
        for_each_bucket([this](const std::uint8_t* phrase, std::uint8_t bit) {
            for (std::size_t k = 0; k < std::min(fingerprint_, kMaxFingerprint); ++k)
                bytes_masks_.bytes[k][phrase[k]] |= bit;
        });
    }

    // The distinct first bytes or pairs of the fingerprints; false when there are too many.
    bool make_prefixes() {
        prefixes_.count = 0;
        const std::size_t shift = 8 * (fingerprint_ - std::min<std::size_t>(fingerprint_, 2));
        std::uint32_t last = 0;
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            const std::uint32_t prefix = entries_[k].key >> shift;
            if (k > 0 && prefix == last) continue;  // sorted: equal prefixes are neighbours
            if (prefixes_.count == LanePrefixes::kMax) return false;
            last = prefix;
            const std::uint8_t* phrase = bytes_.data() + entries_[k].offset;
            prefixes_.first[prefixes_.count] = phrase[0];
            prefixes_.second[prefixes_.count] = fingerprint_ > 1 ? phrase[1] : 0;
            ++prefixes_.count;
        }
        return true;
    }

    // The shifts of the pair scan, for a window of two bytes or more; false when the
    // shortest phrase is shorter.
    bool make_pair_shifts() {
        std::size_t window = PairShifts::kMaxWindow;
        for (const Entry& entry : entries_)
            window = std::min<std::size_t>(window, entry.length);
        if (window < 2) return false;
        pairs_.window = window;
        std::memset(pairs_.shifts, static_cast<int>(window - 1), sizeof pairs_.shifts);
        for (const Entry& entry : entries_) {
            const std::uint8_t* phrase = bytes_.data() + entry.offset;
            // The pair that ends at `end` within the window's length of the phrase's start
            // lets the window move on by no more than the distance to the window's end.
            for (std::size_t end = 1; end < window; ++end) {
                std::uint8_t& shift =
                    pairs_.shifts[PairShifts::slot_of(phrase[end - 1], phrase[end])];
                shift = std::min(shift, static_cast<std::uint8_t>(window - 1 - end));
            }
        }
        return true;
    }

    // Whether a phrase starts at `at` of `text`, where its whole fingerprint (F bytes) fits.
    template <std::size_t F>
    bool starts_at(const std::uint8_t* text, std::size_t n, std::size_t at) const noexcept {
        const std::uint8_t* const here = text + at;
        const std::uint32_t key = key_at(here, F);
        const std::size_t room = n - at;
        auto entry =
            std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::uint32_t value) { return e.key < value; });
        for (; entry != entries_.end() && entry->key == key; ++entry) {
            if (entry->length > room) return false;  // sorted by length: the rest is longer
            if (std::memcmp(here + F, bytes_.data() + entry->offset + F, entry->length - F) == 0) {
                return true;
            }
        }
        return false;
    }

    template <std::size_t F>
    bool scan(Chars<std::uint8_t> text) const {
        const std::uint8_t* const data = text.data();
        const std::size_t n = text.size();
        if (n < F) return false;
        auto at = [&](std::size_t position) { return starts_at<F>(data, n, position); };
        if (by_pairs_) return scan_by_shifts(data, n, pairs_, at);
        switch (scan_) {
#if STORYBOARD_PHRASE_SCAN_VECTOR
            case PhraseScan::avx2:
                return scan_avx2<F>(data, n, nibbles_, at);
            case PhraseScan::sse2:
                return scan_sse2<F>(data, n, prefixes_, at);
#endif
            default:
                return scan_portable<F>(data, n, bytes_masks_, at);
        }
    }

    SmallVector<std::uint8_t, kRoom> bytes_;  // the phrases' bytes, one after the other
    SmallVector<Entry, kRoom / 8> entries_;   // after compile(): those of the scan, by fingerprint
    Entry alone_[kMaxAlone] = {};             // the phrases shorter than the fingerprint
    std::size_t alone_count_ = 0;
    std::size_t fingerprint_ = kMaxFingerprint;
    bool always_ = false;
    PhraseScan scan_ = PhraseScan::portable;
    bool by_pairs_ = false;  // the pair scan, whatever scan_ says
    // The masks of the scan chosen; only that one is made.
    NibbleMasks nibbles_;
    LanePrefixes prefixes_;
    PairShifts pairs_;
    ByteMasks bytes_masks_;
};

}  // namespace text
