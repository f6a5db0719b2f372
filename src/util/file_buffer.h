#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace vemlo {

// A file's bytes as read: one buffer that the read fills, not cleared before
// (a day file may be hundreds of megabytes), handed on and never copied.
class FileBuffer {
 public:
  FileBuffer() = default;
  explicit FileBuffer(std::string_view bytes) {
    Resize(bytes.size());
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
  }

  char* Data() { return data_.get(); }
  size_t Size() const { return size_; }
  std::string_view View() const { return {data_.get(), size_}; }

  // Keeps the first min(n, Size()) bytes; bytes beyond them are unset.
  void Resize(size_t n) {
    if (n > capacity_) {
      std::unique_ptr<char[]> grown(new char[n]);  // uninitialised: the read fills it
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = n;
    }
    size_ = n;
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace vemlo
