#pragma once
// A growable byte stream in memory with the class library's stream calls: a position that may
// stand past the end (the next write fills the gap with zeros), reads that return what is there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TMemoryStream {
 public:
  TMemoryStream() = default;

  // Copies up to count bytes from the position; returns how many were copied.
  int64_t Read(void* buffer, int64_t count);
  // Writes count bytes at the position, growing the stream; returns count (0 for count <= 0).
  int64_t Write(const void* buffer, int64_t count);
  // Exact forms: throw EReadError / EWriteError when not all bytes move.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  // Returns the new position; a target before the start is clamped to 0.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  int64_t Position() const { return fPosition; }
  void SetPosition(int64_t p) { Seek(p, TSeekOrigin::soBeginning); }

  int64_t Size() const { return static_cast<int64_t>(fData.size()); }
  // New bytes are zero; the position is pulled back when it lay beyond the new end.
  void SetSize(int64_t size);

  uint8_t* Memory() { return fData.data(); }
  const uint8_t* Memory() const { return fData.data(); }

  void Clear();

  // Replace the content by the file's bytes (position 0) / write the whole content.
  // Throw EFOpenError / EFCreateError.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  // The other stream's whole content, position 0; / this stream's whole content into other.
  void LoadFromStream(TMemoryStream& other);
  void SaveToStream(TMemoryStream& other) const;
  // Copies count bytes from other's position (count 0: all of other, from its start).
  int64_t CopyFrom(TMemoryStream& other, int64_t count);

 private:
  std::vector<uint8_t> fData;
  int64_t fPosition = 0;
};
