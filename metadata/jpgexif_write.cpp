// Writing a JPEG from one reader's picture sections and another reader's EXIF section.
#include <cstdio>

#include "metadata/class_jpgexif.h"

namespace {
// JFIF 1.01, units 1, 300 x 300, no thumbnail.
constexpr uint8_t kJfifHeader[18] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                     0x01, 0x01, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};
// Densities are 16-bit; resolutions from a damaged block are held to that range.
uint16_t Density(float v) { return v > 0 ? (v < 65535.0f ? static_cast<uint16_t>(v) : uint16_t(65535)) : 0; }
}  // namespace

int32_t JPGExif::WriteJpegFile(const std::string& fileName, const JPGExif& image) {
  FILE* f = std::fopen(fileName.c_str(), "wb");
  if (!f) {
    JpgExifMessage("Could not open file for write");
    return -1;
  }
  bool ok = true;
  auto put = [&](const void* p, size_t n) {
    if (n && std::fwrite(p, 1, n, f) != n) ok = false;
  };
  const uint8_t soi[2] = {0xFF, 0xD8};
  put(soi, 2);

  const bool startsWithApp = !fSections.empty() && (fSections[0].Type == 0xE0 || fSections[0].Type == 0xE1);
  if (!startsWithApp) {
    if (fSummary.ResolutionUnit == 2 || fSummary.ResolutionUnit == 3) {
      fSummary.JfifUnits = static_cast<int8_t>(fSummary.ResolutionUnit - 1);
      fSummary.JfifXDensity = Density(fSummary.XResolution);
      fSummary.JfifYDensity = Density(fSummary.YResolution);
    }
    uint8_t header[18];
    for (int i = 0; i < 18; ++i) header[i] = kJfifHeader[i];
    header[11] = static_cast<uint8_t>(fSummary.JfifUnits);
    header[12] = static_cast<uint8_t>(fSummary.JfifXDensity >> 8);
    header[13] = static_cast<uint8_t>(fSummary.JfifXDensity);
    header[14] = static_cast<uint8_t>(fSummary.JfifYDensity >> 8);
    header[15] = static_cast<uint8_t>(fSummary.JfifYDensity);
    put(header, sizeof header);
  }

  // This reader's first EXIF section (its last section is never it) takes the place of the
  // picture's first APP0 section.
  const JpegSection* exif = nullptr;
  for (size_t i = 0; i + 1 < fSections.size(); ++i)
    if (fSections[i].Type == 0xE1) {
      exif = &fSections[i];
      break;
    }
  const auto& sections = image.fSections;
  size_t app0 = sections.size();
  for (size_t i = 0; i + 1 < sections.size(); ++i)
    if (sections[i].Type == 0xE0) {
      app0 = i;
      break;
    }
  for (size_t i = 0; i + 1 < sections.size(); ++i) {
    const JpegSection& s = (i == app0 && exif) ? *exif : sections[i];
    const uint8_t marker[2] = {0xFF, static_cast<uint8_t>(s.Type & 0xFF)};
    put(marker, 2);
    put(s.Data.data(), s.Data.size());
  }
  if (image.fImageDataRead == 1 && !sections.empty()) put(sections.back().Data.data(), sections.back().Data.size());
  const int closed = std::fclose(f);
  // A failed write is reported even when the close itself succeeds.
  return closed != 0 ? closed : (ok ? 0 : -1);
}
