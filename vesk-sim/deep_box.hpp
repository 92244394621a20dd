#pragma once
// A box that owns one value on the heap and copies it whole: a class that
// holds its large state in one copies deeply by its default copy.

#include <memory>
#include <utility>

namespace kelvo::sim {

template <typename T>
class DeepBox {
 public:
  DeepBox() = default;
  explicit DeepBox(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  DeepBox(const DeepBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  DeepBox(DeepBox&&) noexcept = default;
  DeepBox& operator=(const DeepBox& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  DeepBox& operator=(DeepBox&&) noexcept = default;

  explicit operator bool() const { return ptr_ != nullptr; }
  bool operator==(std::nullptr_t) const { return ptr_ == nullptr; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_.get(); }
  T* get() const { return ptr_.get(); }
  void reset() { ptr_.reset(); }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace kelvo::sim
