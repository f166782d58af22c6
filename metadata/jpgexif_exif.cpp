// The EXIF block of a JPEG's APP1 section: TIFF directories decoded into the image summary.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "metadata/class_jpgexif.h"

namespace {

// Bytes per value of the TIFF field types 0..12.
constexpr uint32_t kBytesPerFormat[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Formats one tag number into a 96-byte buffer, where snprintf truncates longer text, and passes
// the result to JpgExifMessage.
void TagMessage(const char* format, unsigned tag) {
  char text[96];
  std::snprintf(text, sizeof text, format, tag);
  JpgExifMessage(text);
}

// Copies at most max characters of a text value (it may end earlier at a zero byte).
void CopyText(char* to, size_t max, const uint8_t* from, uint64_t available) {
  // The copy stops at max characters, at the end of the value's bytes, or at a zero byte,
  // whichever comes first. The terminator goes at index n, so `to` needs room for max + 1 bytes.
  // For example, max 31 and a 40-byte value with no zero byte give 31 characters and a terminator
  // at to[31].
  size_t n = 0;
  while (n < max && n < available && from[n]) {
    to[n] = static_cast<char>(from[n]);
    ++n;
  }
  to[n] = '\0';
}

// Truncation toward zero that cannot overflow: damaged values land on the range's ends.
int32_t ToInt32(double v) {
  // NaN is the only value that is not equal to itself, so it returns 0 here instead of reaching
  // the cast.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// NaN, zero and negative values give 0, and values at or above 4294967295 saturate. Everything
// else truncates, so 12.9 gives 12.
uint32_t ToUInt32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

}  // namespace

// fBigEndian is set by Process_EXIF from the II/MM marker, so every reader here depends on that
// having run first. For example, bytes 01 02 read as 0x0102 in Motorola order and as 0x0201 in
// Intel order.
uint16_t JPGExif::Get16u(const uint8_t* p) const {
  return fBigEndian ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>((p[1] << 8) | p[0]);
}

uint32_t JPGExif::Get32u(const uint8_t* p) const {
  return fBigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                    : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// The same 32 bits are reinterpreted as two's complement, so FFFFFFFF reads as -1.
int32_t JPGExif::Get32s(const uint8_t* p) const { return static_cast<int32_t>(Get32u(p)); }

// Widens one value of the given TIFF type to double. Types 0, 2 and 7 have no case and reach the
// default, which reports the value and returns 0.
double JPGExif::ConvertAnyFormat(const uint8_t* value, int32_t format) {
  switch (format) {
    case 1: return value[0];
    case 3: return Get16u(value);
    case 4: return Get32u(value);
    case 5: case 10: {
      const double num = format == 5 ? double(Get32u(value)) : double(Get32s(value));
      const double den = format == 5 ? double(Get32u(value + 4)) : double(Get32s(value + 4));
      // A rational is two 32-bit fields, numerator then denominator, and a zero denominator gives
      // 0. For example, 1/250 gives 0.004.
      return den == 0 ? 0 : num / den;
    }
    case 6: return static_cast<int8_t>(value[0]);
    case 8: return static_cast<int16_t>(Get16u(value));
    case 9: return Get32s(value);
    case 11: {
      // These bytes are copied in host order; unlike the integer cases, fBigEndian does not change
      // them.
      float f;
      std::memcpy(&f, value, 4);
      return f;
    }
    case 12: {
      double d;
      std::memcpy(&d, value, 8);
      return d;
    }
    default:
      JpgExifMessage("Illegal format code in Exif header");
      return 0;
  }
}

double JPGExif::Convert(const uint8_t* value, int32_t format, uint64_t avail) {
  // A value with fewer bytes than its type needs (a count of 0) reads as 0.
  if (format >= 0 && format <= 12 && avail < kBytesPerFormat[format]) return 0;
  // Formats outside 0..12 skip the size check and go straight to the default case. As an example
  // of the size check above, a type 12 value with count 0 sits in the entry with avail 4, which is
  // below 8, so it reads as 0.
  return ConvertAnyFormat(value, format);
}

void JPGExif::Process_EXIF(const uint8_t* data, uint32_t size) {
  // These four fields build up across every directory of the walk and are read after it, so they
  // are cleared for each block.
  fOrientationCount = 0;
  fFocalPlaneXResolution = 0;
  fFocalPlaneUnit = 0;
  fExifWidth = 0;
  // Sixteen bytes cover the 8-byte prefix (the "Exif" text sits at offset 2) plus the 8-byte TIFF
  // header read below.
  if (size < 16 || std::memcmp(data + 2, "Exif\0\0", 6) != 0) {
    JpgExifMessage("Incorrect exif header");
    return;
  }
  // Every TIFF offset is relative to base, and length bounds it.
  const uint8_t* base = data + 8;
  const uint32_t length = size - 8;
  if (base[0] == 'I' && base[1] == 'I') fBigEndian = 0;
  else if (base[0] == 'M' && base[1] == 'M') fBigEndian = 1;
  else {
    JpgExifMessage("Invalid Exif alignment marker");
    return;
  }
  // 42 is read in the byte order just chosen, so a wrong order marker also fails here.
  if (Get16u(base + 2) != 42) {
    JpgExifMessage("Invalid Exif start (1)");
    return;
  }
  const uint32_t first = Get32u(base + 4);
  // size - 16 cannot wrap because size >= 16 was checked above. For example, size 100 accepts
  // first offsets 8 to 84.
  if (first < 8 || first > size - 16) {
    JpgExifMessage("Invalid offset for first Exif IFD value");
    return;
  }
  // This is only a warning, and parsing goes on.
  if (first > 16) JpgExifMessage("Suspicious offset of first Exif IFD value");
  if (ShowTags) std::printf("Exif block %u bytes, %s order\n", length, fBigEndian ? "Motorola" : "Intel");
  // -1 means no directory has supplied tag 513 yet. The visited set and the report flag are
  // cleared so that each block is walked afresh.
  fThumbnailDirectory = -1;
  fVisitedDirs.clear();
  fRevisitReported = false;
  ProcessExifDir(base + first, base, length, 0);
  // FurthestOffset is the largest value or link offset seen in the walk, so a thumbnail at or past
  // it follows all other data.
  fSummary.ThumbnailAfterData = fSummary.ThumbnailOffset >= fSummary.FurthestOffset;
  if (fFocalPlaneXResolution != 0 && fExifWidth != 0) {
    // Sensor width in millimetres is pixel width times millimetres per unit divided by pixels per
    // unit. For example, 3000 px at 3000 px per inch (25.4) gives 25.4 mm. If no unit tag was
    // seen, the unit stays 0, the width is 0 and the step below is skipped.
    fSummary.SensorWidth = static_cast<float>(fExifWidth * fFocalPlaneUnit / fFocalPlaneXResolution);
    // The focal length is scaled by 36 over the sensor width and rounded. For example, 6 mm on a
    // 7.2 mm sensor gives 30.5, which truncates to 30. This runs only when tag 41989 has not set
    // FocalLength35.
    if (fSummary.FocalLength != 0 && fSummary.FocalLength35 == 0 && fSummary.SensorWidth != 0)
      fSummary.FocalLength35 = ToInt32(fSummary.FocalLength / fSummary.SensorWidth * 36 + 0.5);
  }
}

// Decodes the directory at dirStart, where base and length describe the whole TIFF block. Exif and
// interop links and the next-directory link recurse with depth + 1.
void JPGExif::ProcessExifDir(const uint8_t* dirStart, const uint8_t* base, uint32_t length, int32_t depth) {
  // The depth limit bounds recursion even along a chain of distinct directories.
  if (depth >= 5) {
    JpgExifMessage("Maximum Exif directory nesting exceeded (corrupt Exif header)");
    return;
  }
  const uint64_t dir = static_cast<uint64_t>(dirStart - base);
  if (dir + 2 > length) return;  // no room for the entry count: no directory
  // Links back to a directory already decoded would multiply the work by each link up to the
  // depth limit; each directory of a block is decoded once.
  if (!fVisitedDirs.insert(static_cast<uint32_t>(dir)).second) {
    if (!fRevisitReported) JpgExifMessage("Maximum Exif directory nesting exceeded (corrupt Exif header)");
    fRevisitReported = true;
    return;
  }
  const uint32_t entries = Get16u(dirStart);
  const uint64_t end = dir + 2 + 12ull * entries;
  // A directory normally needs 4 bytes after its entries for the next link. One that ends exactly
  // at the block end, or 2 bytes before it, is still accepted, and its link is then not read. For
  // example, dir 14 with 7 entries ends at 100, and length 100 is accepted.
  if (end + 4 > length && !(end == length || end + 2 == length)) {
    JpgExifMessage("Illegally sized Exif subdirectory");
    return;
  }
  if (ShowTags) std::printf("Directory at %llu: %u entries\n", static_cast<unsigned long long>(dir), entries);
  if (MapSwitch)
    std::printf("Map: %05llu-%05llu: directory\n", static_cast<unsigned long long>(dir),
                static_cast<unsigned long long>(end + 4 - 1));

  // The thumbnail offset and length are gathered over all entries and applied after the loop, so
  // their order within the directory does not matter.
  bool haveThumbnail = false;
  uint32_t thumbnailOffset = 0, thumbnailLength = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    // Each entry holds a 2-byte tag, a 2-byte type, a 4-byte count, and 4 bytes that hold either
    // the value itself or its offset.
    const uint8_t* entry = dirStart + 2 + 12 * i;
    const uint32_t tag = Get16u(entry);
    const uint32_t format = Get16u(entry + 2);
    const uint32_t components = Get32u(entry + 4);
    // kBytesPerFormat has no size for types above 12.
    if (format > 12) {
      TagMessage("Illegal number format for tag %04x in Exif", tag);
      continue;
    }
    // The cap keeps byteCount at 65536 × 8 bytes or less.
    if (components > 65536) {
      JpgExifMessage("Too many components");
      continue;
    }
    const uint64_t byteCount = uint64_t(components) * kBytesPerFormat[format];
    const uint8_t* value;
    uint64_t avail;
    // Values longer than 4 bytes lie elsewhere in the block at the stored offset; shorter ones sit
    // in the entry's last 4 bytes.
    if (byteCount > 4) {
      const uint32_t offset = Get32u(entry + 8);
      // The sum is taken in 64 bits so that offset + byteCount cannot wrap.
      if (uint64_t(offset) + byteCount > length) {
        TagMessage("Illegal value pointer for tag %04x in Exif", tag);
        continue;
      }
      if (offset > fSummary.FurthestOffset) fSummary.FurthestOffset = offset;
      if (MapSwitch)
        std::printf("Map: %05u-%05llu:   data for tag %04x\n", offset,
                    static_cast<unsigned long long>(offset + byteCount - 1), tag);
      value = base + offset;
      avail = byteCount;
    } else {
      value = entry + 8;
      avail = 4;
    }
    // The offset is relative to base; for an inline value it points into the entry itself. These
    // offsets are what the summary stores for orientation, dates and thumbnail size.
    const auto valueOffset = static_cast<int32_t>(value - base);
    const int32_t fmt = static_cast<int32_t>(format);
    // Values are read only by the tags that call these. integer saturates through ToInt32.
    auto number = [&] { return Convert(value, fmt, avail); };
    auto integer = [&] { return ToInt32(number()); };
    auto addDate = [&] {
      // DateOffsets holds 10 entries; any further date tags are only reported.
      if (fSummary.DateCount >= 10) {
        JpgExifMessage("Too many date fields in Exif");
        return;
      }
      fSummary.DateOffsets[fSummary.DateCount++] = valueOffset;
    };

    switch (tag) {
      case 271: CopyText(fSummary.Make, 31, value, byteCount); break;
      case 272: CopyText(fSummary.Model, 39, value, byteCount); break;
      case 274:
        // Only two orientation tags are kept, each with its offset and format, and only the first
        // sets Orientation. A value above 8 is reported but still stored.
        if (fOrientationCount >= 2) {
          JpgExifMessage("More than two orientation in Exif");
          break;
        }
        fOrientationValue[fOrientationCount] = valueOffset;
        fOrientationFormat[fOrientationCount] = fmt;
        if (fOrientationCount == 0) {
          fSummary.Orientation = integer();
          if (fSummary.Orientation > 8) JpgExifMessage("Undefined rotation value");
        }
        ++fOrientationCount;
        break;
      case 282:
        // Resolutions come only from depth 0. A directory reached through the next link sits at
        // depth 1, so its values are ignored. When only one axis is given, the other copies it.
        if (depth == 0) {
          fSummary.XResolution = static_cast<float>(number());
          if (fSummary.YResolution == 0) fSummary.YResolution = fSummary.XResolution;
        }
        break;
      case 283:
        if (depth == 0) {
          fSummary.YResolution = static_cast<float>(number());
          if (fSummary.XResolution == 0) fSummary.XResolution = fSummary.YResolution;
        }
        break;
      case 296:
        if (depth == 0) fSummary.ResolutionUnit = integer();
        break;
      // Tag 36867 always overwrites Taken. Tags 306 and 36868 fill it only when it does not
      // already start with a digit, so 36867 wins whatever the order. Each of these tags records
      // its offset.
      case 36867:
        CopyText(fSummary.Taken, 19, value, byteCount);
        addDate();
        break;
      case 306:
      case 36868:
        if (!(fSummary.Taken[0] >= '0' && fSummary.Taken[0] <= '9')) CopyText(fSummary.Taken, 19, value, byteCount);
        addDate();
        break;
      case 513:
        // The offset is applied after the loop. fThumbnailDirectory remembers which directory held
        // tag 513.
        haveThumbnail = true;
        thumbnailOffset = ToUInt32(number());
        fThumbnailDirectory = static_cast<int64_t>(dir);
        break;
      case 514:
        thumbnailLength = ToUInt32(number());
        fSummary.ThumbnailSizeOffset = valueOffset;
        break;
      case 33434: fSummary.ExposureTime = static_cast<float>(number()); break;
      case 33437: fSummary.FNumber = static_cast<float>(number()); break;
      case 34665:
      case 40965: {
        // The link must point inside the block. The visited set stops a directory from being
        // decoded twice.
        const uint32_t sub = avail >= 4 ? Get32u(value) : length;
        if (sub >= length) {
          JpgExifMessage("Illegal Exif or interop ofset directory link");
        } else {
          if (ShowTags) std::printf("%s directory\n", tag == 34665 ? "Exif" : "Interoperability");
          ProcessExifDir(base + sub, base, length, depth + 1);
        }
        break;
      }
      case 34853: {
        // The GPS link is only checked, never followed.
        const uint32_t sub = avail >= 4 ? Get32u(value) : length;
        if (sub >= length) JpgExifMessage("Illegal GPS directory link in Exif");
        break;
      }
      case 34850: fSummary.ExposureProgram = integer(); break;
      case 34855: fSummary.IsoSpeed = integer(); break;
      case 37377:
        // The shutter value Tv gives a time of 2^-Tv, so Tv 8 gives 1/256 s. Tag 33434 wins,
        // because it always overwrites and this tag fills the field only when it is still empty.
        if (fSummary.ExposureTime == 0) fSummary.ExposureTime = static_cast<float>(1.0 / std::exp2(number()));
        break;
      case 37378:
      case 37381:
        // The aperture value Av gives f-number 2^(Av/2), so Av 4 gives f/4. Tag 33437 takes
        // precedence in the same way.
        if (fSummary.FNumber == 0) fSummary.FNumber = static_cast<float>(std::exp2(number() / 2));
        break;
      case 37380: fSummary.ExposureBias = static_cast<float>(number()); break;
      case 37382: fSummary.Distance = static_cast<float>(number()); break;
      case 37383: fSummary.MeteringMode = integer(); break;
      case 37384: fSummary.LightSource = integer(); break;
      case 37385: fSummary.Flash = integer(); break;
      case 37386: fSummary.FocalLength = static_cast<float>(number()); break;
      case 37500: ProcessMakerNote(); break;
      case 37510:
        // Only the first comment fills Comment. Trailing spaces are trimmed, and the length is
        // held to the block end and to 15999 bytes. After an "ASCII" prefix, the text starts at
        // the first byte in positions 5 to 9 that is neither zero nor a space. For example,
        // "ASCII\0\0\0Hello" copies "Hello"; if every such byte is zero or a space, Comment stays
        // empty.
        if (fSummary.Comment[0] == '\0') {
          uint64_t n = byteCount;
          while (n > 0 && value[n - 1] == ' ') --n;
          const uint64_t left = length - static_cast<uint64_t>(valueOffset);
          if (n > left) n = left;
          if (n > 15999) n = 15999;
          if (n >= 6 && std::memcmp(value, "ASCII", 5) == 0) {
            for (uint64_t a = 5; a < 10 && a < n; ++a) {
              if (value[a] != 0 && value[a] != ' ') {
                std::memcpy(fSummary.Comment, value + a, static_cast<size_t>(n - a));
                fSummary.Comment[n - a] = '\0';
                break;
              }
            }
          } else {
            std::memcpy(fSummary.Comment, value, static_cast<size_t>(n));
            fSummary.Comment[n] = '\0';
          }
        }
        break;
      case 40092:
        // The two-byte characters are copied raw, up to the size of Comment, with no terminator
        // added. CommentWideChars is half the bytes copied, so 20 bytes give 10.
        if (fSummary.Comment[0] == '\0' && byteCount >= 2) {
          const uint64_t n = byteCount < sizeof fSummary.Comment ? byteCount : sizeof fSummary.Comment;
          std::memcpy(fSummary.Comment, value, static_cast<size_t>(n));
          fSummary.CommentWideChars = static_cast<int32_t>(n / 2);
        }
        break;
      case 40962:
      case 40963: {
        // The larger of the two values is kept as the width used for the sensor size.
        const int32_t w = integer();
        if (w > fExifWidth) fExifWidth = w;
        break;
      }
      case 41486: fFocalPlaneXResolution = number(); break;
      case 41488:
        // The unit code becomes millimetres per unit. Any other code leaves the unit as it was.
        switch (integer()) {
          case 1: case 2: fFocalPlaneUnit = 25.4; break;
          case 3: fFocalPlaneUnit = 10; break;
          case 4: fFocalPlaneUnit = 1; break;
          case 5: fFocalPlaneUnit = 0.001; break;
          default: break;
        }
        break;
      case 41493:
        // Tag 34855 wins, because it always overwrites and this tag fills the field only when it
        // is still 0.
        if (fSummary.IsoSpeed == 0) fSummary.IsoSpeed = integer();
        break;
      case 41986: fSummary.ExposureMode = integer(); break;
      case 41987: fSummary.WhiteBalance = integer(); break;
      case 41988: fSummary.DigitalZoom = static_cast<float>(number()); break;
      case 41989: fSummary.FocalLength35 = integer(); break;
      case 41996: fSummary.DistanceRange = integer(); break;
      default: break;
    }
  }

  // A link past the block is reported only when it lies 20 or more bytes beyond the end, so with
  // length 1000 a link of 1010 is silent and 1020 is reported. Either way, the link raises
  // FurthestOffset.
  if (end + 4 <= length) {
    const uint32_t next = Get32u(base + end);
    if (next != 0) {
      if (next < length) ProcessExifDir(base + next, base, length, depth + 1);
      else if (uint64_t(next) >= uint64_t(length) + 20) JpgExifMessage("Illegal subdirectory link in Exif header");
      if (next > fSummary.FurthestOffset) fSummary.FurthestOffset = next;
    }
  }

  // This runs after the next link is followed, so this directory's thumbnail overrides one found
  // deeper. The size is held to the bytes left: length 5000, offset 4000 and a stated length of
  // 1500 give 1000.
  if (haveThumbnail) {
    fSummary.ThumbnailAfterData = 0;
    if (thumbnailOffset <= length) {
      fSummary.ThumbnailOffset = thumbnailOffset;
      fSummary.ThumbnailSize = thumbnailLength < length - thumbnailOffset ? thumbnailLength : length - thumbnailOffset;
      if (ShowTags) std::printf("Thumbnail %u bytes\n", fSummary.ThumbnailSize);
    }
  }
}
