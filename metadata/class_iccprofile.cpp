#include "metadata/class_iccprofile.h"

#include <cstring>
#include <limits>

#include "platform/core/file_bytes.h"

namespace {

bool HasProfileExtension(const std::string& path) {
  if (path.size() < 3) return false;
  const std::string ext = path.substr(path.size() - 3);
  return ext == "icc" || ext == "icm" || ext == "ICC" || ext == "ICM";
}

// Stream-like reader over the loaded bytes: a read that would pass the end moves to the end
// and leaves its field untouched, as a short stream read does.
class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& d) : fData(d) {}
  void Skip(size_t n) { fPos = n > Left() ? fData.size() : fPos + n; }
  size_t Left() const { return fData.size() - fPos; }
  void Be32(uint32_t& v) {
    if (Left() < 4) return Skip(4);
    const uint8_t* p = fData.data() + fPos;
    v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    fPos += 4;
  }
  void Byte(uint8_t& v) {
    if (Left() < 1) return;
    v = fData[fPos++];
  }
  void Raw32(uint32_t& v) {
    if (Left() < 4) return Skip(4);
    std::memcpy(&v, fData.data() + fPos, 4);
    fPos += 4;
  }

 private:
  const std::vector<uint8_t>& fData;
  size_t fPos = 0;
};

}  // namespace

std::string ICCProfile::MakeStringFromSignature(int32_t signature) {
  const auto s = static_cast<uint32_t>(signature);
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((s >> shift) & 0xFF);
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

void ICCProfile::ParseHeaderAndTags() {
  Cursor c(fData);
  c.Be32(fSize);
  c.Be32(fCMM);
  c.Byte(fVersionMajor);
  c.Byte(fVersionMinor);
  c.Skip(2);
  c.Be32(fDeviceClass);
  c.Be32(fColourSpace);
  c.Be32(fConnectionSpace);
  c.Skip(16);  // creation date and the 'acsp' signature (not tested)
  c.Be32(fPlatform);
  c.Be32(fFlags);
  c.Be32(fManufacturer);
  c.Be32(fModel);
  c.Skip(4);
  c.Be32(fAttributes);
  c.Be32(fRenderingIntent);
  c.Skip(12);  // illuminant
  c.Be32(fCreator);
  c.Skip(12);
  c.Raw32(fProfileID);
  c.Skip(28);
  uint32_t count = static_cast<uint32_t>(fTagCount);
  c.Be32(count);
  fTagCount = static_cast<int32_t>(count);
  // A reload replaces the table instead of appending a second copy of it.
  fTags.clear();
  fTagNames.Clear();
  if (fTagCount <= 0) return;
  // No more entries than the bytes still hold.
  const size_t n = std::min<size_t>(static_cast<size_t>(fTagCount), c.Left() / 12);
  fTags.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    cTag t;
    c.Be32(t.Signature);
    c.Be32(t.Offset);
    c.Be32(t.Size);
    fTagNames.Add(MakeStringFromSignature(static_cast<int32_t>(t.Signature)));
    fTags.push_back(t);
  }
}

void ICCProfile::Open(const std::string& path) {
  std::vector<uint8_t> bytes;
  // The colour system takes 32-bit sizes, as the profile's own size field does.
  if (!tav::ReadFileBytes(path, bytes, std::numeric_limits<uint32_t>::max())) return;
  fData.swap(bytes);
  if (HasProfileExtension(path)) ParseHeaderAndTags();
  fPath = path;
  fHandle = tav::colour::OpenProfileFromMemory(fData.data(), fData.size());
  fSystemHeader = tav::colour::ProfileHeader{};
  if (fHandle) tav::colour::GetProfileHeader(fHandle, fSystemHeader);
}
