#include "metadata/class_iccprofile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/regular_file.h"

namespace {

constexpr size_t kHeaderBytes = 128;
// No profile is read past this: real ones stay within a few megabytes (large printer and
// device-link tables reach some tens), and a file with a profile's name that is far bigger is
// something else, which must not hold up every start.
constexpr uint64_t kMaxProfileBytes = uint64_t{64} << 20;

// Reads up to `want` bytes from the file's current position onto the end of `out` (less at the
// end of the file). False on a read error.
bool ReadUpTo(int fd, std::vector<uint8_t>& out, size_t want) {
  const size_t start = out.size();
  out.resize(start + want);
  size_t got = 0;
  while (got < want) {
    const ssize_t r = ::read(fd, out.data() + start + got, want - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(start + got);
  return true;
}

// The profile's bytes: the header, then up to the size it declares (the rest of the file when
// that size cannot be a profile's). False when the file cannot be read or the profile would be
// larger than kMaxProfileBytes.
bool ReadProfileBytes(const std::string& path, std::vector<uint8_t>& out) {
  const int fd = tav::OpenRegularFile(path);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  std::vector<uint8_t> bytes;
  if (!ReadUpTo(fd, bytes, kHeaderBytes)) return false;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (bytes.size() == kHeaderBytes) {
    const uint64_t declared = (uint64_t{bytes[0]} << 24) | (uint64_t{bytes[1]} << 16) | (uint64_t{bytes[2]} << 8) | bytes[3];
    if (declared >= kHeaderBytes) size = declared;
  }
  if (size > kMaxProfileBytes) return false;
  if (size > bytes.size() && !ReadUpTo(fd, bytes, static_cast<size_t>(size - bytes.size()))) return false;
  out.swap(bytes);
  return true;
}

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
  if (!ReadProfileBytes(path, bytes)) return;
  fData.swap(bytes);
  if (HasProfileExtension(path)) ParseHeaderAndTags();
  fPath = path;
  fHandle = tav::colour::OpenProfileFromMemory(fData.data(), fData.size());
  fSystemHeader = tav::colour::ProfileHeader{};
  if (fHandle) tav::colour::GetProfileHeader(fHandle, fSystemHeader);
}
