// Read-only views of a text's own code units (1, 2 or 4 bytes per character), without copies.
// Whoever holds the text (for the extension, a str object) makes the view and keeps the text
// alive while the view is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace text {

// A character's code point, whatever the width of the text that holds it.
using CodePoint = std::uint32_t;

// The code units of a text of one width: std::uint8_t, std::uint16_t or std::uint32_t.
template <class Unit>
using Chars = std::span<const Unit>;

class TextView {
  public:
    constexpr TextView() noexcept = default;
    // `width` is the bytes per code unit: 1, 2 or 4.
    TextView(int width, const void* data, std::ptrdiff_t length) noexcept
        : width_(width), data_(data), length_(length) {}
    template <class Unit>
    explicit TextView(Chars<Unit> chars) noexcept
        : TextView(sizeof(Unit), chars.data(), static_cast<std::ptrdiff_t>(chars.size())) {
        static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2 || sizeof(Unit) == 4);
    }

    int width() const noexcept { return width_; }
    const void* data() const noexcept { return data_; }
    std::ptrdiff_t length() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }

    // The code units of a 1-byte text (only when width() is 1).
    Chars<std::uint8_t> bytes() const noexcept {
        return Chars<std::uint8_t>(static_cast<const std::uint8_t*>(data_), size());
    }

    TextView slice(std::ptrdiff_t start, std::ptrdiff_t end) const noexcept {
        return TextView(width_, static_cast<const char*>(data_) + start * width_, end - start);
    }

    // Calls `body` with the characters as a span of their own width.
    template <class Body>
    decltype(auto) visit(Body&& body) const {
        switch (width_) {
            case 1:
                return body(bytes());
            case 2:
                return body(Chars<std::uint16_t>(static_cast<const std::uint16_t*>(data_), size()));
            default:
                return body(Chars<std::uint32_t>(static_cast<const std::uint32_t*>(data_), size()));
        }
    }

  private:
    std::size_t size() const noexcept { return static_cast<std::size_t>(length_); }

    int width_ = 1;
    const void* data_ = "";
    std::ptrdiff_t length_ = 0;
};

// Calls `body` with both views as spans of their own widths.
template <class Body>
decltype(auto) visit2(const TextView& a, const TextView& b, Body&& body) {
    return a.visit([&](auto chars_a) {
        return b.visit([&](auto chars_b) { return body(chars_a, chars_b); });
    });
}

// A half-open range of character positions.
struct Range {
    std::ptrdiff_t start = 0;
    std::ptrdiff_t end = 0;
    std::ptrdiff_t length() const noexcept { return end - start; }
    bool empty() const noexcept { return end == start; }
    bool operator==(const Range&) const = default;
};

}  // namespace text
