#pragma once
// Zero-filled, 64-byte aligned memory for pixel planes. Large blocks come straight from the
// kernel, which hands out zeroed pages (asked for as huge pages), so a new image costs neither a
// memset pass nor one page fault per 4 KB; the first writer touches the pages, in parallel when
// the workers do.
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace tav {

// nullptr when the memory cannot be had.
void* AllocateZeroed(size_t size);
// Frees what AllocateZeroed gave for the same size (nullptr is fine).
void FreeZeroed(void* p, size_t size);

// A fixed-size array of trivially copyable T, zero-filled at construction and on Reset.
template <typename T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  explicit ZeroedArray(size_t count) { Reset(count); }
  ~ZeroedArray() { Free(); }
  ZeroedArray(const ZeroedArray& o) {
    Reset(o.fCount);
    if (fCount) std::memcpy(fData, o.fData, fCount * sizeof(T));
  }
  ZeroedArray& operator=(const ZeroedArray& o) {
    if (this != &o) {
      ZeroedArray copy(o);
      Swap(copy);
    }
    return *this;
  }
  ZeroedArray(ZeroedArray&& o) noexcept { Swap(o); }
  ZeroedArray& operator=(ZeroedArray&& o) noexcept {
    if (this != &o) {
      Free();
      Swap(o);
    }
    return *this;
  }

  // Replaces the contents by count zeros; throws std::bad_alloc when the memory cannot be had.
  void Reset(size_t count) {
    Free();
    if (count == 0) return;
    if (count > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = AllocateZeroed(count * sizeof(T));
    if (!p) throw std::bad_alloc();
    fData = static_cast<T*>(p);
    fCount = count;
  }

  T* data() { return fData; }
  const T* data() const { return fData; }
  size_t size() const { return fCount; }
  T& operator[](size_t i) { return fData[i]; }
  const T& operator[](size_t i) const { return fData[i]; }
  bool operator==(const ZeroedArray& o) const {
    return fCount == o.fCount && (fCount == 0 || std::memcmp(fData, o.fData, fCount * sizeof(T)) == 0);
  }

 private:
  void Free() {
    FreeZeroed(fData, fCount * sizeof(T));
    fData = nullptr;
    fCount = 0;
  }
  void Swap(ZeroedArray& o) noexcept {
    std::swap(fData, o.fData);
    std::swap(fCount, o.fCount);
  }

  T* fData = nullptr;
  size_t fCount = 0;
};

}  // namespace tav
