/*
 * Fixes every directory and block offset in one pass (Layout), then streams the file (Write) at
 * exactly those offsets, so directory offset tags can be filled in between the two calls. Layout
 * must run after the last AddDirectory and AddBlock; Write throws if the counts no longer match,
 * or if an encoded directory does not end where Layout placed the next one.
 */
#include "sdk/writer/dng_tiff_file_layout.h"

#include "sdk/base/dng_errors.h"

size_t dng_tiff_file_layout::AddDirectory(const dng_tiff_directory* dir) {
  fDirs.push_back(dir);
  return fDirs.size() - 1;
}

size_t dng_tiff_file_layout::AddBlock(const uint8* data, size_t size) {
  fBlocks.push_back(Block{data, size});
  return fBlocks.size() - 1;
}

void dng_tiff_file_layout::Layout() {
  if (fDirs.empty()) ThrowProgramError("TIFF file without IFD 0");
  // The 8-byte header (byte-order mark, 42, IFD 0 offset) comes first; directories follow one
  // after another, and each Size is even.
  uint64 pos = 8;
  fDirOffsets.clear();
  for (const dng_tiff_directory* d : fDirs) {
    fDirOffsets.push_back(tiff_checked_offset(pos));
    pos += d->Size();
  }
  fBlockOffsets.clear();
  for (const Block& b : fBlocks) {
    // Each block starts on an even offset; at most one pad byte is ever needed, and Write emits
    // that same byte.
    pos += pos & 1;
    fBlockOffsets.push_back(tiff_checked_offset(pos));
    pos += b.size;
  }
  // Every offset and byte count of the file must fit 32 bits, the end included.
  tiff_checked_offset(pos);
  fFileSize = pos;
}

void dng_tiff_file_layout::Write(const std::function<void(const void*, size_t)>& put) const {
  if (fDirOffsets.size() != fDirs.size() || fBlockOffsets.size() != fBlocks.size())
    ThrowProgramError("TIFF layout not computed");
  std::vector<uint8> head;
  head.push_back(fBigEndian ? 'M' : 'I');
  head.push_back(fBigEndian ? 'M' : 'I');
  tiff_put_uint16(head, 42, fBigEndian);
  tiff_put_uint32(head, fDirOffsets[0], fBigEndian);
  for (size_t i = 0; i < fDirs.size(); i++) {
    // The next-IFD offset is 0 for every directory, so the header reaches only IFD 0.
    fDirs[i]->Encode(head, fDirOffsets[i], fBigEndian, 0);
    if (head.size() != (size_t)(i + 1 < fDirs.size() ? fDirOffsets[i + 1] : fDirOffsets[i] + fDirs[i]->Size()))
      ThrowProgramError("TIFF directory changed size after layout");
  }
  put(head.data(), head.size());
  uint64 pos = head.size();
  static const uint8 kZero = 0;
  for (size_t i = 0; i < fBlocks.size(); i++) {
    // The single zero byte matches the padding Layout added before this block.
    if (pos < fBlockOffsets[i]) {
      put(&kZero, 1);
      pos++;
    }
    if (fBlocks[i].size) put(fBlocks[i].data, fBlocks[i].size);
    pos += fBlocks[i].size;
  }
}
