#pragma once
// Random-access bytes for the metadata readers: a memory block or an open file. Every read
// names its offset and length and fails, instead of reading short, past the end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tav::meta {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies n bytes from offset; false (nothing copied) when they are not all there.
  virtual bool Read(uint64_t offset, void* out, size_t n) const = 0;

  // Fills out with n bytes from offset; false when they are not all there.
  bool ReadVector(uint64_t offset, size_t n, std::vector<uint8_t>& out) const;
  bool Contains(uint64_t offset, uint64_t n) const { return offset <= Size() && n <= Size() - offset; }
};

// A view of bytes owned elsewhere.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  uint64_t Size() const override { return fSize; }
  bool Read(uint64_t offset, void* out, size_t n) const override;

 private:
  const uint8_t* fData;
  size_t fSize;
};

// A file opened read-only; reads go to the file as they are asked for.
class FileSource : public ByteSource {
 public:
  // Null when the file cannot be opened or is no regular file.
  static std::unique_ptr<FileSource> Open(const std::string& path);
  ~FileSource() override;
  uint64_t Size() const override { return fSize; }
  bool Read(uint64_t offset, void* out, size_t n) const override;

 private:
  FileSource(int fd, uint64_t size) : fFd(fd), fSize(size) {}
  int fFd;
  uint64_t fSize;
};

}  // namespace tav::meta
