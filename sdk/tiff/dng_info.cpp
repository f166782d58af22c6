#include "sdk/tiff/dng_info.h"

#include <algorithm>
#include <cstring>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/tiff/dng_sdk_limits.h"
#include "sdk/tiff/dng_tag_codes.h"
#include "sdk/tiff/dng_tag_types.h"
#include "sdk/tiff/dng_tag_values.h"

namespace {

// Memory, and tag values past the end of the file, stop the whole parse; any other damage in a
// directory other than IFD 0 only leaves that directory (or the rest of the chain) out.
bool Fatal(const dng_exception& e) {
  return e.ErrorCode() == dng_error_memory || e.ErrorCode() == dng_error_end_of_file;
}

}  // namespace

dng_info::dng_info() = default;
dng_info::~dng_info() = default;

bool dng_info::Visit(uint64 offset) {
  if (std::find(fVisited.begin(), fVisited.end(), offset) != fVisited.end()) return false;
  fVisited.push_back(offset);
  return true;
}

void dng_info::Parse(dng_host& host, dng_stream& stream) {
  fExif.reset(host.Make_dng_exif());
  fShared.reset(host.Make_dng_shared());
  fIFD.clear();
  fIFDParentCode.clear();
  fVisited.clear();
  fChainedIFDCount = 0;
  fMainIndex = fMaskIndex = fThumbnailIndex = -1;
  fPreviewIndices.clear();
  fExifOffset = fGPSOffset = fInteropOffset = 0;
  fXMPBlockCount = fIPTCBlockCount = 0;
  fXMPBlockOffset = fIPTCBlockOffset = 0;
  fMakerNoteCount = 0;
  fMakerNoteOffset = fMakerNoteOriginalOffset = 0;
  fInvalidReason = nullptr;

  const dng_tiff_header header = ReadTIFFHeader(stream);
  fBigEndian = header.fBigEndian;
  fBigTIFF = header.fBigTIFF;
  fMagic = header.fBigTIFF ? 43 : 42;
  fTIFFBlockOffset = 0;

  // IFD 0 must be readable; a damaged chained IFD only ends the chain.
  uint64 next = header.fFirstIFDOffset;
  while (next != 0 && fIFD.size() < kMaxIFDs) {
    if (!Visit(next)) break;  // a loop in the chain
    const uint32 parentCode = fIFD.empty() ? 0 : tcFirstChainedIFD + uint32(fIFD.size()) - 1;
    std::unique_ptr<dng_ifd> ifd(host.Make_dng_ifd());
    const bool first = fIFD.empty();
    try {
      next = ParseIFD(stream, next, parentCode, ifd.get());
    } catch (const dng_exception& e) {
      if (first || Fatal(e)) throw;
      break;
    }
    fIFD.push_back(std::move(ifd));
    fIFDParentCode.push_back(parentCode);
  }
  if (fIFD.empty()) ThrowBadFormat("no image directory");
  fChainedIFDCount = uint32(fIFD.size());

  // SubIFDs of every listed directory, appended in order (this also reaches nested ones).
  std::vector<uint32> depth(fIFD.size(), 0);
  for (size_t index = 0; index < fIFD.size() && fIFD.size() < kMaxIFDs; index++) {
    if (fIFD[index]->fSubIFDsCount == 0 || depth[index] >= kMaxSubIFDDepth) continue;
    std::vector<uint64> offsets;
    try {
      ReadSubIFDOffsets(stream, *fIFD[index], offsets);
    } catch (const dng_exception& e) {
      if (Fatal(e)) throw;
      continue;
    }
    for (uint64 offset : offsets) {
      if (fIFD.size() >= kMaxIFDs) break;
      if (!Visit(offset)) continue;
      std::unique_ptr<dng_ifd> ifd(host.Make_dng_ifd());
      const uint32 parentCode = tcFirstSubIFD + uint32(fIFD.size());
      try {
        ParseIFD(stream, offset, parentCode, ifd.get());
      } catch (const dng_exception& e) {
        if (Fatal(e)) throw;
        continue;  // an unreadable SubIFD is left out
      }
      fIFD.push_back(std::move(ifd));
      fIFDParentCode.push_back(parentCode);
      depth.push_back(depth[index] + 1);
    }
  }

  // EXIF, GPS and interoperability directories.
  auto parseAux = [&](uint64 offset, uint32 parentCode) {
    if (offset == 0 || !Visit(offset)) return;
    try {
      ParseIFD(stream, offset, parentCode, nullptr);
    } catch (const dng_exception& e) {
      if (Fatal(e)) throw;
    }
  };
  parseAux(fExifOffset, tcExifIFD);
  parseAux(fGPSOffset, tcGPSInfo);
  parseAux(fInteropOffset, tcInteroperabilityIFD);

  if (fExif->fMakerNoteCount) {
    fMakerNoteCount = fExif->fMakerNoteCount;
    fMakerNoteOffset = fExif->fMakerNoteOffset;
    fMakerNoteBigEndian = fExif->fMakerNoteBigEndian;
    fMakerNoteOriginalOffset = fMakerNoteOffset;
  }
  ParseDNGPrivateData(stream);

  fShared->PostParse(stream);
  fExif->PostParse(fShared->fCameraSerialNumber);
}

void dng_info::ReadSubIFDOffsets(dng_stream& stream, const dng_ifd& ifd, std::vector<uint64>& out) {
  out.clear();
  const uint32 count = std::min(ifd.fSubIFDsCount, kMaxSubIFDs);
  const uint32 size = TagTypeSize(ifd.fSubIFDsType);
  stream.SetReadPosition(ifd.fSubIFDsOffset);
  for (uint32 i = 0; i < count; i++) out.push_back(size == 8 ? stream.Get_uint64() : stream.Get_uint32());
}

uint64 dng_info::ParseIFD(dng_stream& stream, uint64 offset, uint32 parentCode, dng_ifd* ifd) {
  dng_tiff_directory_entries dir = ReadTIFFDirectory(stream, offset, fBigTIFF);
  if (ifd) {
    ifd->fThisIFD = offset;
    ifd->fNextIFD = dir.fNextIFD;
  }
  for (const dng_tiff_entry& entry : dir.fEntries) {
    if (entry.fOutside) {
      // A tag read from past the end is the end-of-file error of the whole parse; a tag that is
      // only recorded (or not known) there is harmless. A huge count is cut to what still runs
      // past the end, so that no parser sizes a table by it before the read fails.
      dng_tiff_entry cut = entry;
      const uint64 size = TagTypeSize(entry.fType), length = stream.Length();
      const uint64 fit = entry.fOffset >= length ? 0 : (length - entry.fOffset) / size;
      cut.fCount = uint32(std::min<uint64>(entry.fCount, std::max<uint64>(fit + 1, 4096)));
      try {
        ParseTag(stream, parentCode, ifd, cut);
      } catch (const dng_exception& e) {
        if (e.ErrorCode() == dng_error_memory || e.ErrorCode() == dng_error_end_of_file) throw;
      }
      continue;
    }
    if (!entry.fValid) continue;  // unknown type
    try {
      ParseTag(stream, parentCode, ifd, entry);
    } catch (const dng_exception& e) {
      // A value that cannot be read leaves the tag out; memory errors still stop the parse.
      if (e.ErrorCode() == dng_error_memory) throw;
    }
  }
  if (ifd) ifd->fEntries = std::move(dir.fEntries);
  return dir.fNextIFD;
}

void dng_info::ParseTag(dng_stream& stream, uint32 parentCode, dng_ifd* ifd, const dng_tiff_entry& entry) {
  const uint32 code = entry.fCode, type = entry.fType, count = entry.fCount;
  const uint64 offset = entry.fOffset;
  auto at = [&]() { stream.SetReadPosition(offset); };
  const bool isIFD0 = parentCode == 0;

  // Links to the other directories.
  if (ifd && isIFD0) {
    if ((code == tcExifIFD || code == tcGPSInfo) && CheckTagType(type, ttLong, ttIFD, ttLong8, ttIFD8) && count >= 1) {
      at();
      const uint64 v = TagTypeSize(type) == 8 ? stream.Get_uint64() : stream.Get_uint32();
      (code == tcExifIFD ? fExifOffset : fGPSOffset) = v;
      return;
    }
    if (code == tcXMP && CheckTagType(type, ttByte, ttUndefined)) {
      fXMPBlockCount = count;
      fXMPBlockOffset = offset;
      return;
    }
    if (code == tcIPTC_NAA && CheckTagType(type, ttLong, ttAscii, ttUndefined, ttByte)) {
      fIPTCBlockCount = uint32(std::min<uint64>(entry.DataSize(), 0xFFFFFFFFull));
      fIPTCBlockOffset = offset;
      return;
    }
  }
  if (parentCode == tcExifIFD && code == tcInteroperabilityIFD && CheckTagType(type, ttLong, ttIFD) && count >= 1) {
    at();
    fInteropOffset = stream.Get_uint32();
    return;
  }

  if (ifd) {
    at();
    if (ifd->ParseTag(stream, parentCode, code, type, count, offset)) return;
    // NoiseProfile belongs to the directory; the DNG tags of the whole file sit in IFD 0.
    if (isIFD0) {
      at();
      if (fShared->ParseTag(stream, parentCode, code, type, count, offset)) return;
    }
  }
  at();
  fExif->ParseTag(stream, parentCode, isIFD0, code, type, count, offset);
}

void dng_info::ParseDNGPrivateData(dng_stream& stream) {
  // "Adobe\0" then blocks of a 4-byte name and a 32-bit size; "MakN" holds the original
  // maker note with its byte order and original offset.
  const uint32 count = fShared->fDNGPrivateDataCount;
  if (count < 16) return;
  const uint64 base = fShared->fDNGPrivateDataOffset;
  char magic[6];
  stream.SetReadPosition(base);
  stream.Get(magic, 6);
  if (std::memcmp(magic, "Adobe\0", 6) != 0) return;
  const bool savedBigEndian = stream.BigEndian();
  stream.SetBigEndian(true);
  uint64 pos = base + 6;
  const uint64 end = base + count;
  try {
    while (end - pos >= 8) {
      stream.SetReadPosition(pos);
      char name[4];
      stream.Get(name, 4);
      const uint32 size = stream.Get_uint32();
      pos += 8;
      if (size > end - pos) break;
      if (std::memcmp(name, "MakN", 4) == 0 && size >= 6) {
        const uint16 order = stream.Get_uint16();
        const uint32 originalOffset = stream.Get_uint32();
        if (order == 0x4949 || order == 0x4D4D) {
          fMakerNoteCount = size - 6;
          fMakerNoteOffset = pos + 6;
          fMakerNoteBigEndian = order == 0x4D4D;
          fMakerNoteOriginalOffset = originalOffset;
        }
      }
      pos += size;
    }
  } catch (const dng_exception& e) {
    stream.SetBigEndian(savedBigEndian);
    if (e.ErrorCode() == dng_error_memory) throw;
    return;
  }
  stream.SetBigEndian(savedBigEndian);
}

void dng_info::PostParse(dng_host& host) {
  (void)host;
  for (auto& ifd : fIFD) ifd->PostParse();

  fMainIndex = fMaskIndex = fThumbnailIndex = -1;
  fPreviewIndices.clear();
  uint64 bestArea = 0;
  for (uint32 i = 0; i < fIFD.size(); i++) {
    const dng_ifd& ifd = *fIFD[i];
    switch (ifd.fNewSubFileType) {
      case sfMainImage:
        // The largest main image is the raw one (a file may hold reduced copies).
        if (fMainIndex < 0 || ifd.ImageAreaPixels() > bestArea) {
          fMainIndex = int32(i);
          bestArea = ifd.ImageAreaPixels();
        }
        break;
      case sfTransparencyMask:
        if (fMaskIndex < 0) fMaskIndex = int32(i);
        break;
      case sfPreviewImage:
      case sfAltPreviewImage:
        fPreviewIndices.push_back(i);
        break;
      default:
        break;
    }
  }
  if (!fPreviewIndices.empty()) {
    if (fIFD[0]->fNewSubFileType == sfPreviewImage) {
      fThumbnailIndex = 0;
    } else {
      uint32 best = fPreviewIndices[0];
      for (uint32 i : fPreviewIndices)
        if (fIFD[i]->ImageAreaPixels() < fIFD[best]->ImageAreaPixels()) best = i;
      fThumbnailIndex = int32(best);
    }
  }
}

bool dng_info::IsValidDNG() {
  auto fail = [&](const char* why) {
    fInvalidReason = why;
    return false;
  };
  fInvalidReason = nullptr;
  if (!fShared || !fExif || fIFD.empty()) return fail("not parsed");
  if (!fShared->IsValidDNG()) return fail(fShared->fInvalidReason);
  if (fMainIndex < 0) return fail("no main image directory");
  if (!fIFD[fMainIndex]->IsValidDNG(*fShared, fIFDParentCode[fMainIndex]))
    return fail(fIFD[fMainIndex]->fInvalidReason);
  if (fMaskIndex >= 0 && !fIFD[fMaskIndex]->IsValidDNG(*fShared, fIFDParentCode[fMaskIndex])) fMaskIndex = -1;
  // Previews that break the rules are left out rather than failing the file.
  std::vector<uint32> previews;
  for (uint32 i : fPreviewIndices)
    if (fIFD[i]->IsValidDNG(*fShared, fIFDParentCode[i])) previews.push_back(i);
  fPreviewIndices = previews;
  if (fThumbnailIndex >= 0 && !fIFD[fThumbnailIndex]->fIsValid) fThumbnailIndex = -1;
  return true;
}
