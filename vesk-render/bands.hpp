#pragma once
// A long array kept in bands of equal length (the last may be shorter),
// each shared between the copies of the array until one of them writes to
// it: a copy costs a pointer per band, and a change copies only the bands it
// touches. A scene rebuilt after a change shares the rest with the last one.

#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace kelvo::render {

template <class T>
class Bands {
 public:
  Bands() = default;
  // `all` split into bands of `per_band` (at least one) elements.
  Bands(const std::vector<T>& all, std::size_t per_band) : per_band_(std::max<std::size_t>(per_band, 1)) {
    for (std::size_t at = 0; at < all.size(); at += per_band_) {
      const auto first = all.begin() + static_cast<std::ptrdiff_t>(at);
      append_band(
          std::vector<T>(first, first + static_cast<std::ptrdiff_t>(std::min(per_band_, all.size() - at))));
    }
  }
  explicit Bands(std::size_t per_band) : per_band_(std::max<std::size_t>(per_band, 1)) {}
  // One band of `items`.
  Bands(std::initializer_list<T> items) : per_band_(std::max<std::size_t>(items.size(), 1)) {
    if (items.size() != 0) append_band(std::vector<T>(items));
  }

  // Adds a band after the last, which must have been full.
  void append_band(std::vector<T> band) {
    core::check_invariant(band.size() <= per_band_ && size_ % per_band_ == 0,
                          "bands are full but for the last");
    auto owner = std::make_shared<std::vector<T>>(std::move(band));
    T* first = owner->data();
    size_ += owner->size();
    bands_.push_back({std::shared_ptr<T>(owner, first), owner->size(), owner->capacity()});
  }

  // Adds the `count` elements from `first` as bands after the last, which
  // must have been full; `owner` keeps them alive. One block for many
  // bands spares an allocation each; a write copies its band out.
  void append_block(const std::shared_ptr<void>& owner, T* first, std::size_t count) {
    core::check_invariant(size_ % per_band_ == 0, "bands are full but for the last");
    for (std::size_t at = 0; at < count; at += per_band_) {
      const std::size_t n = std::min(per_band_, count - at);
      bands_.push_back({std::shared_ptr<T>(owner, first + at), n, n});
      size_ += n;
    }
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t per_band() const { return per_band_; }
  std::size_t band_count() const { return bands_.size(); }
  const T& operator[](std::size_t i) const { return bands_[i / per_band_].data.get()[i % per_band_]; }

  // Calls f with the spans that make up [first, first + count), in order.
  template <class F>
  void for_spans(std::size_t first, std::size_t count, F&& f) const {
    core::check_invariant(first + count <= size_, "a span of a banded array lies inside it");
    while (count > 0) {
      const std::size_t k = first / per_band_, at = first % per_band_;
      const std::size_t n = std::min(count, per_band_ - at);
      f(std::span<const T>(bands_[k].data.get() + at, n));
      first += n;
      count -= n;
    }
  }

  // [first, first + count), within one band.
  std::span<const T> span(std::size_t first, std::size_t count) const {
    const std::size_t k = first / per_band_, at = first % per_band_;
    core::check_invariant(count <= per_band_ - at && first + count <= size_,
                          "a span of a banded array lies inside one band");
    return std::span<const T>(bands_[k].data.get() + at, count);
  }

  // [first, first + count) for writing, within one band; a band still
  // shared with a copy, or kept in a block with others, is copied first.
  std::span<T> write(std::size_t first, std::size_t count) {
    const std::size_t k = first / per_band_, at = first % per_band_;
    core::check_invariant(count <= per_band_ - at && first + count <= size_,
                          "a written span of a banded array lies inside one band");
    Band& band = bands_[k];
    if (band.data.use_count() > 1) {
      auto owner = std::make_shared<std::vector<T>>(band.data.get(), band.data.get() + band.size);
      band = {std::shared_ptr<T>(owner, owner->data()), owner->size(), owner->size()};
    }
    return std::span<T>(band.data.get() + at, count);
  }

  T& edit(std::size_t i) { return write(i, 1)[0]; }

  // Whether band k is the same storage in both.
  bool shares_band(const Bands& other, std::size_t k) const {
    return k < bands_.size() && k < other.bands_.size() && bands_[k].data == other.bands_[k].data;
  }

  std::vector<T> flat() const {
    std::vector<T> out;
    out.reserve(size_);
    for (const Band& b : bands_) out.insert(out.end(), b.data.get(), b.data.get() + b.size);
    return out;
  }

  // Bytes held by the bands, counting shared ones too.
  std::size_t bytes() const {
    std::size_t n = bands_.capacity() * sizeof(bands_[0]);
    for (const Band& b : bands_) n += b.capacity * sizeof(T);
    return n;
  }

  bool operator==(const Bands& other) const {
    if (size_ != other.size_) return false;
    for (std::size_t i = 0; i < size_; ++i)
      if (!((*this)[i] == other[i])) return false;
    return true;
  }

 private:
  struct Band {
    std::shared_ptr<T> data;  // shares the ownership of its vector or block
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  std::size_t size_ = 0;
  std::size_t per_band_ = 1;
  std::vector<Band> bands_;
};

// A sequence kept in runs of any length, each shared between the copies of
// the sequence and never written once made: a sequence redone after a
// change takes over the runs that stayed and makes only the others.
template <class T>
class Runs {
 public:
  using Run = std::shared_ptr<const std::vector<T>>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    const_iterator& operator++() {
      if (++at_ == stop_) settle(run_ + 1);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_ && run_ == other.run_; }

   private:
    friend class Runs;
    const_iterator(const Run* run, const Run* last, const T* at) : run_(run), last_(last), at_(at) {
      if (run_ != last_) stop_ = (*run_)->data() + (*run_)->size();
      if (at_ == stop_) settle(run_ + (run_ != last_ ? 1 : 0));
    }
    // Moves to the first element of the first run from `run` that has one,
    // or to the end.
    void settle(const Run* run) {
      while (run != last_ && (*run)->empty()) ++run;
      run_ = run;
      at_ = stop_ = run != last_ ? (*run)->data() : nullptr;
      if (run != last_) stop_ += (*run)->size();
    }
    const Run* run_ = nullptr;
    const Run* last_ = nullptr;
    const T* at_ = nullptr;
    const T* stop_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = T;
  using size_type = std::size_t;

  Runs() = default;
  // One run of `items`.
  Runs(std::initializer_list<T> items) { append_run(std::vector<T>(items)); }

  // Adds a run after the last; an empty run keeps its place among the runs.
  void append_run(std::vector<T> run) {
    append_shared(std::make_shared<const std::vector<T>>(std::move(run)));
  }
  void append_shared(Run run) {
    core::check_invariant(run != nullptr, "a run holds a sequence");
    size_ += run->size();
    ends_.push_back(size_);
    runs_.push_back(std::move(run));
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { *this = Runs(); }
  std::size_t run_count() const { return runs_.size(); }
  const Run& run(std::size_t k) const { return runs_.at(k); }
  // Where run k begins in the sequence.
  std::size_t run_start(std::size_t k) const { return k == 0 ? 0 : ends_.at(k - 1); }

  const T& operator[](std::size_t i) const { return *begin_at(i); }
  const_iterator begin() const { return begin_at(0); }
  const_iterator end() const { return {runs_.data() + runs_.size(), runs_.data() + runs_.size(), nullptr}; }
  // The element i, the end when i is the size.
  const_iterator begin_at(std::size_t i) const {
    core::check_invariant(i <= size_, "a place in a sequence of runs lies inside it");
    if (i == size_) return end();
    const auto k = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), i) - ends_.begin());
    return {runs_.data() + k, runs_.data() + runs_.size(), runs_[k]->data() + (i - run_start(k))};
  }

  // Bytes held by the runs, counting shared ones too.
  std::size_t bytes() const {
    std::size_t n = runs_.capacity() * sizeof(Run) + ends_.capacity() * sizeof(std::size_t);
    for (const Run& r : runs_) n += r->capacity() * sizeof(T);
    return n;
  }

  bool operator==(const Runs& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
  }

 private:
  std::vector<Run> runs_;
  std::vector<std::size_t> ends_;  // where each run ends in the sequence
  std::size_t size_ = 0;
};

}  // namespace kelvo::render
