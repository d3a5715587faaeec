// An array of trivial elements left as they come rather than zeroed, for large
// arrays that the run's threads fill side by side: each page reaches memory on
// the thread that first writes it, not all of them on the thread that makes it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

namespace kelvane {

template <typename T>
class unfilled_array {
    static_assert(std::is_trivially_default_constructible_v<T>);

public:
    unfilled_array() = default;
    explicit unfilled_array(std::size_t size) : data_(std::make_unique_for_overwrite<T[]>(size)), size_(size) {}

    std::size_t size() const { return size_; }
    T *data() { return data_.get(); }
    const T *data() const { return data_.get(); }
    std::span<T> all() { return {data_.get(), size_}; }
    std::span<const T> all() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

} // namespace kelvane
