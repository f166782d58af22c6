#pragma once
// Places a TIFF file's parts: the header, then every directory (the first is IFD 0, the only
// one in the main chain; the others are reached through SubIFDs or EXIF offsets), then the data
// blocks (strips, tiles). Directory sizes do not depend on the offsets they hold, so the offsets
// are known before any byte is written.
#include <cstddef>
#include <functional>
#include <vector>

#include "sdk/writer/dng_tiff_directory.h"

class dng_tiff_file_layout {
 public:
  explicit dng_tiff_file_layout(bool bigEndian) : fBigEndian(bigEndian) {}

  bool BigEndian() const { return fBigEndian; }

  // The directory must stay alive until Write; its offset tags may change after Layout as long
  // as their types and counts stay the same.
  size_t AddDirectory(const dng_tiff_directory* dir);
  // A block of file data that must stay alive until Write.
  size_t AddBlock(const uint8* data, size_t size);

  // Assigns offsets; throws when the file would pass the 4 GB limit of classic TIFF.
  void Layout();
  uint32 DirectoryOffset(size_t index) const { return fDirOffsets.at(index); }
  uint32 BlockOffset(size_t index) const { return fBlockOffsets.at(index); }
  uint64 FileSize() const { return fFileSize; }

  // Writes the whole file in order through put (header, directories, blocks).
  void Write(const std::function<void(const void*, size_t)>& put) const;

 private:
  struct Block {
    const uint8* data;
    size_t size;
  };
  bool fBigEndian;
  std::vector<const dng_tiff_directory*> fDirs;
  std::vector<Block> fBlocks;
  std::vector<uint32> fDirOffsets;
  std::vector<uint32> fBlockOffsets;
  uint64 fFileSize = 0;
};
