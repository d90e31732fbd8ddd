// SecureBytes: a byte buffer for secrets (passphrases, exported secret keys)
// that overwrites its memory with zeros before giving it back.
//
// Every buffer it ever owned is wiped, including the ones left behind when it
// grows, and it never stores bytes inside the object itself (no small-buffer
// optimisation), so no copy survives the buffer.
//
//   SecureBytes pass(typed);
//   rnp_key_unlock(key, pass.c_str());
#pragma once

#include <string.h>  // explicit_bzero

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// An allocator that zeroes every block before releasing it.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: allocator rebind
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    ::explicit_bzero(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

class SecureBytes {
 public:
  SecureBytes() = default;
  explicit SecureBytes(std::string_view s) { append(s); }

  // Appends bytes; the buffer stays NUL-terminated for c_str().
  void append(std::string_view s) {
    if (s.empty()) return;
    if (!buf_.empty()) buf_.pop_back();
    buf_.insert(buf_.end(), s.begin(), s.end());
    buf_.push_back('\0');
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }

  // Wipes and releases the contents.
  void clear() { std::vector<char, WipingAllocator<char>>().swap(buf_); }

  std::size_t size() const { return buf_.empty() ? 0 : buf_.size() - 1; }
  bool empty() const { return size() == 0; }
  const char* data() const { return buf_.empty() ? "" : buf_.data(); }
  const char* c_str() const { return data(); }
  std::string_view view() const { return {data(), size()}; }

  // A plain copy, for contents that are no longer secret once returned.
  std::string str() const { return std::string(view()); }

 private:
  std::vector<char, WipingAllocator<char>> buf_;
};

}  // namespace zelvo
