/*
 * Splits a JPEG held in a memory stream into its marker sections and fills fSummary from the
 * frame, JFIF, comment and EXIF sections as they pass. ReadJpegSections resets all per-read state,
 * checks the start-of-image bytes, then loops: grow the section list, find the marker, read the
 * length and body, store the section, dispatch on the marker. Sections that are not wanted are
 * stored first and then dropped again, so fSectionCount always matches fSections.size(). Reading
 * stops at the start of scan; with READ_IMAGE the rest of the stream becomes one last section,
 * which GetImageData and GetImageDataSize expose.
 */
#include "metadata/class_jpgexif.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/tmemorystream.h"

uint8_t ShowTags = 0;

namespace {
// Both type codes are above 0xFF, so no marker byte can take them.
constexpr int32_t kXmpSection = 0x10E1;
constexpr int32_t kImageData = 0x123;
}  // namespace

JPGExif::JPGExif() { ResetSummary(); }

void JPGExif::ResetSummary() {
  // Zeroes every field, the 16000-byte Comment included; the three fields below start at -1
  // instead of zero.
  std::memset(&fSummary, 0, sizeof fSummary);
  fSummary.Flash = -1;
  fSummary.WhiteBalance = -1;
  fSummary.MeteringMode = -1;
}

void JPGExif::CheckSectionsAllocated() {
  if (fSectionCount > fSectionCapacity) JpgExifMessage("Allocation error in JPGExif");
  // Capacity is counted here apart from the vector's own and grows only when the count has reached
  // it.
  if (fSectionCount >= fSectionCapacity) {
    // Grows by half: 5, 7, 10, 15, 22, ...
    const int32_t grown = fSectionCapacity + fSectionCapacity / 2;
    try {
      fSections.reserve(static_cast<size_t>(grown));
    } catch (const std::bad_alloc&) {
      JpgExifMessage("Could not allocate memory for entire stream in JPGExif");
      // Rethrown so that the catch around the whole section loop in ReadJpegSections returns 0.
      throw;
    }
    fSectionCapacity = grown;
  }
}

void JPGExif::DropLastSection() {
  fSections.pop_back();
  --fSectionCount;
}

// Returns 0 when there is no FF D8 start, the stream ends before the scan, a length is below 2, an
// allocation fails, or an end-of-image marker comes first.
int32_t JPGExif::ReadJpegSections(TMemoryStream& stream, ReadMode_t mode) {
  // A new read frees the buffers of the previous one.
  fSections.clear();
  // Reserved only on the first read; later reads keep the capacity already grown.
  if (fSectionCapacity == 0) {
    fSections.reserve(5);
    fSectionCapacity = 5;
  }
  fSectionCount = 0;
  fImageDataRead = 0;
  fCommentSeen = false;
  ResetSummary();
  stream.Seek(0, TSeekOrigin::soBeginning);

  uint8_t soi[2];
  if (stream.Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return 0;
  // Defaults that a JFIF section with at least 16 bytes replaces.
  fSummary.JfifUnits = 1;
  fSummary.JfifXDensity = 300;
  fSummary.JfifYDensity = 300;

  try {
    for (;;) {
      CheckSectionsAllocated();
      // The marker is the first byte other than FF that follows an FF.
      uint8_t b = 0, previous = 0;
      for (;;) {
        if (stream.Read(&b, 1) != 1) {
          JpgExifMessage("Unexpected end of stream in JPGExif");
          return 0;
        }
        // Fill bytes are skipped: FF FF E1 gives marker E1, and any bytes before an FF are passed
        // over.
        if (previous == 0xFF && b != 0xFF) break;
        previous = b;
      }
      const int32_t marker = b;
      uint8_t lh[2];
      if (stream.Read(lh, 2) != 2) {
        JpgExifMessage("Unexpected end of stream in JPGExif");
        return 0;
      }
      // Big-endian, and it counts its own two bytes: a length of 16 leaves 14 bytes of body.
      const uint32_t length = (uint32_t(lh[0]) << 8) | lh[1];
      if (length < 2) {
        JpgExifMessage("Invalid marker in JPGExif");
        return 0;
      }
      JpegSection section;
      try {
        section.Data.resize(length);
      } catch (const std::bad_alloc&) {
        JpgExifMessage("Could not allocate memory in JPGExif");
        return 0;
      }
      // The length bytes stay at the front, so the handlers index the body from offset 2.
      section.Data[0] = lh[0];
      section.Data[1] = lh[1];
      const int64_t got = stream.Read(section.Data.data() + 2, length - 2);
      if (got != static_cast<int64_t>(length - 2)) {
        JpgExifMessage("Premature end of stream in JPGExif");
        // The section keeps the bytes that were there.
        section.Data.resize(2 + static_cast<size_t>(got < 0 ? 0 : got));
      }
      section.Type = marker;
      section.Size = length;
      fSections.push_back(std::move(section));
      ++fSectionCount;
      // Taken after the move into the vector; the handlers get the stored size, which a short read
      // may have made smaller than length.
      JpegSection& s = fSections.back();
      const uint8_t* d = s.Data.data();
      const auto n = static_cast<uint32_t>(s.Data.size());
      if (ShowTags) std::printf("Jpeg section marker 0x%02x size %u\n", marker, length);

      switch (marker) {
        // C4 (Huffman tables), C8 and CC are not frame headers and are left out of this list.
        case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
        case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
          Process_SOFn(d, marker, n);
          break;
        case 0xC4:
          break;
        case 0xDB:
          Process_DQT(d, n);
          break;
        case 0xD9:
          std::fputs("No image in jpeg!\n", stderr);
          return 0;
        case 0xDA:
          // The scan header was already read as this section, so the rest of the stream starts at
          // the compressed data; without READ_IMAGE the read ends here with 1.
          if (mode & READ_IMAGE) {
            const int64_t pos = stream.Position();
            const int64_t rest = stream.Size() > pos ? stream.Size() - pos : 0;
            CheckSectionsAllocated();
            JpegSection data;
            try {
              data.Data.resize(static_cast<size_t>(rest));
            } catch (const std::bad_alloc&) {
              JpgExifMessage("Could not allocate memory for entire stream in JPGExif");
              return 0;
            }
            // An empty rest is not read, but an empty section is still added and counted as image
            // data.
            const int64_t read = rest ? stream.Read(data.Data.data(), rest) : 0;
            if (read != rest) {
              JpgExifMessage("Could not read remainder of stream in JPGExif");
              data.Data.resize(static_cast<size_t>(read < 0 ? 0 : read));
            }
            data.Type = kImageData;
            data.Size = static_cast<uint32_t>(data.Data.size());
            fSections.push_back(std::move(data));
            ++fSectionCount;
            fImageDataRead = 1;
          }
          return 1;
        case 0xE0:
          if (n < 7 || std::memcmp(d + 2, "JFIF\0", 5) != 0) std::fputs("Header missing JFIF marker\n", stderr);
          // Body layout: "JFIF\0" at 2, version at 7, units at 9, X density at 10, Y density at
          // 12; 16 bytes are needed to reach the end of the densities.
          if (length < 16 || n < 16) {
            std::fputs("Jfif header too short\n", stderr);
          } else {
            fSummary.JfifPresent = 1;
            fSummary.JfifUnits = static_cast<int8_t>(d[9]);
            fSummary.JfifXDensity = Get16m(d + 10);
            fSummary.JfifYDensity = Get16m(d + 12);
            if (ShowTags)
              std::printf("JFIF units %d, density %u x %u\n", fSummary.JfifUnits, fSummary.JfifXDensity,
                          fSummary.JfifYDensity);
          }
          break;
        case 0xE1:
          // Only EXIF and XMP APP1 sections stay; any other, or every one when metadata is not
          // asked for, is removed again.
          if ((mode & READ_METADATA) && n >= 6 && std::memcmp(d + 2, "Exif", 4) == 0) {
            Process_EXIF(d, n);
          } else if ((mode & READ_METADATA) && n >= 7 && std::memcmp(d + 2, "http:", 5) == 0) {
            s.Type = kXmpSection;
            if (ShowTags) std::printf("XMP section, %u bytes\n", length);
          } else {
            DropLastSection();
          }
          break;
        case 0xED:
          if (mode & READ_METADATA) {
            if (ShowTags) std::printf("IPTC section, %u bytes\n", length);
          } else {
            DropLastSection();
          }
          break;
        case 0xFE:
          // fCommentSeen is reset by each read, so only the first comment of a file is decoded and
          // kept.
          if ((mode & READ_METADATA) && !fCommentSeen) {
            fCommentSeen = true;
            Process_COM(d, n);
          } else {
            if (ShowTags) std::printf("Duplicate comment dropped\n");
            DropLastSection();
          }
          break;
        // Other markers, Huffman tables and APP0 among them, stay in the list unchanged.
        default:
          break;
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void JPGExif::Process_SOFn(const uint8_t* data, int32_t marker, uint32_t size) {
  // Body: precision at 2, height at 3, width at 5, component count at 7; three components count as
  // colour.
  if (size < 8) return;
  fSummary.Height = Get16m(data + 3);
  fSummary.Width = Get16m(data + 5);
  fSummary.IsColour = data[7] == 3 ? 1 : 0;
  fSummary.Process = marker;
  if (ShowTags) std::printf("Frame %d x %d, %d components\n", fSummary.Width, fSummary.Height, data[7]);
}

void JPGExif::Process_DHT(const uint8_t* data, uint32_t size) {
  // Walks the tables (class and number byte, 16 code counts, then the values); keeps nothing.
  uint32_t at = 2;
  // Each table takes 17 bytes plus the sum of its 16 counts: counts summing to 12 move the next
  // table 29 bytes on.
  while (at + 17 <= size) {
    uint32_t values = 0;
    for (int i = 0; i < 16; ++i) values += data[at + 1 + i];
    at += 17 + values;
  }
}

void JPGExif::Process_COM(const uint8_t* data, uint32_t size) {
  const uint32_t payload = size > 2 ? size - 2 : 0;
  // At most 15998 characters, which leaves room for the terminator in the 16000-byte Comment.
  const uint32_t n = payload < 15998 ? payload : 15998;
  uint32_t out = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t c = data[2 + i];
    // A CR before LF is dropped; a lone CR and other control bytes except tab and newline become
    // '?', so "a\r\nb" is stored as "a\nb".
    if (c == '\r' && i + 1 < n && data[3 + i] == '\n') continue;
    fSummary.Comment[out++] = (c >= 32 || c == '\t' || c == '\n') ? static_cast<char>(c) : '?';
  }
  fSummary.Comment[out] = '\0';
  fSummary.CommentWideChars = 0;
  if (ShowTags) std::printf("Comment: %s\n", fSummary.Comment);
}

const uint8_t* JPGExif::GetImageData() const {
  // Reading stops right after the image section is appended, so when fImageDataRead is 1 it is the
  // last section.
  if (fImageDataRead != 1 || fSections.empty()) return nullptr;
  return fSections.back().Data.data();
}

int32_t JPGExif::GetImageDataSize() const {
  if (fImageDataRead != 1 || fSections.empty()) return 0;
  return static_cast<int32_t>(fSections.back().Size);
}
