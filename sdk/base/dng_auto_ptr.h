/*
 * Single-owner holders for one object (AutoPtr) and for a value-initialised array (AutoArray).
 * Each deletes what it holds when destroyed, neither can be copied, and only AutoPtr can be moved,
 * handing its pointer over through Release.
 */
#pragma once
// Owning pointers with the SDK's spelling (Get, Reset, Release).
#include <cstddef>
#include <utility>

template <typename T>
class AutoPtr {
 public:
  AutoPtr() = default;
  explicit AutoPtr(T* p) : fPtr(p) {}
  ~AutoPtr() { delete fPtr; }
  AutoPtr(const AutoPtr&) = delete;
  AutoPtr& operator=(const AutoPtr&) = delete;
  AutoPtr(AutoPtr&& o) noexcept : fPtr(o.Release()) {}
  AutoPtr& operator=(AutoPtr&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }

  T* Get() const { return fPtr; }
  T* Release() { return std::exchange(fPtr, nullptr); }
  void Reset(T* p = nullptr) {
    // Resetting to the pointer already held does nothing, so an object is never deleted while it
    // is still owned.
    if (p != fPtr) {
      T* old = std::exchange(fPtr, p);
      delete old;
    }
  }
  T* operator->() const { return fPtr; }
  T& operator*() const { return *fPtr; }
  explicit operator bool() const { return fPtr != nullptr; }

 private:
  T* fPtr = nullptr;
};

template <typename T>
class AutoArray {
 public:
  AutoArray() = default;
  explicit AutoArray(size_t count) : fPtr(new T[count]()) {}
  ~AutoArray() { delete[] fPtr; }
  AutoArray(const AutoArray&) = delete;
  AutoArray& operator=(const AutoArray&) = delete;
  T* Get() const { return fPtr; }
  void Reset(size_t count) {
    delete[] fPtr;
    // Cleared before allocating so that, if new throws, the destructor does not delete the freed
    // array a second time.
    fPtr = nullptr;
    fPtr = new T[count]();
  }
  T& operator[](size_t i) const { return fPtr[i]; }

 private:
  T* fPtr = nullptr;
};
