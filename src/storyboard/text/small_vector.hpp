// A vector of trivially copyable values that keeps its first `Inline` values in the object
// itself, so that the short texts of the common case cost no heap allocation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace text {

template <class T, std::size_t Inline>
class SmallVector {
    // The inline room is left uninitialised, so a value type must not need constructing.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

  public:
    SmallVector() noexcept = default;
    SmallVector(const SmallVector&) = delete;
    SmallVector& operator=(const SmallVector&) = delete;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](std::size_t k) noexcept { return data_[k]; }
    const T& operator[](std::size_t k) const noexcept { return data_[k]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

    void clear() noexcept { size_ = 0; }

    // Makes room for `count` values without initialising them (throws std::bad_alloc).
    // Inlined where it is used, as the short appends of a text call it per piece; the growth
    // it rarely needs stays out of line.
    [[gnu::always_inline]] void resize_uninitialized(std::size_t count) {
        if (count > capacity_) reserve(std::max(count, 2 * capacity_));
        size_ = count;
    }
    void assign(std::size_t count, const T& value) {
        resize_uninitialized(count);
        std::fill(data_, data_ + count, value);
    }
    void push_back(const T& value) {
        if (size_ == capacity_) reserve(2 * capacity_);
        data_[size_++] = value;
    }

    [[gnu::noinline]] void reserve(std::size_t count) {
        if (count <= capacity_) return;
        auto grown = std::make_unique_for_overwrite<T[]>(count);
        std::memcpy(grown.get(), data_, size_ * sizeof(T));
        heap_ = std::move(grown);
        data_ = heap_.get();
        capacity_ = count;
    }

  private:
    T inline_[Inline];
    T* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = Inline;
    std::unique_ptr<T[]> heap_;
};

}  // namespace text
