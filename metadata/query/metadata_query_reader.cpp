/*
 * Answers slash-separated path queries against either a JPEG, through its EXIF and XMP blocks, or
 * a bare TIFF source. Init finds the blocks, and the JPEG's EXIF block is copied into memory and
 * walked there. Directories and XMP packets are parsed on first request and cached, failures
 * included. GetMetadataByName splits the query, and FromDirectory descends from the first
 * directory into the exif, gps and interop sub-directories to return a tag's raw bytes with its
 * type, count and byte order.
 */
#include "metadata/query/metadata_query_reader.h"

#include <cstdlib>

#include "metadata/query/jpeg_segments.h"

namespace tav::meta {

namespace {

// These are the link tags for sub-directories and the tag of the XMP packet in the first
// directory.
constexpr uint16_t kExifIfd = 34665;
constexpr uint16_t kGpsIfd = 34853;
constexpr uint16_t kInteropIfd = 40965;
constexpr uint16_t kXmpPacket = 700;
// No single value, packet or EXIF block of ours is read beyond this size.
constexpr uint64_t kMaxValueBytes = 16u << 20;

// Empty pieces are kept, so "/app1/ifd/" gives app1, ifd and an empty part. A query without a
// leading slash gives no parts.
std::vector<std::string> SplitPath(const std::string& query) {
  std::vector<std::string> parts;
  if (query.empty() || query[0] != '/') return parts;
  size_t at = 1;
  while (at <= query.size()) {
    const size_t slash = query.find('/', at);
    const size_t end = slash == std::string::npos ? query.size() : slash;
    parts.push_back(query.substr(at, end - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

// "{ushort=274}", "{uint=37500}", "{ushort=0x7982}" -> the tag number.
bool ParseTagItem(const std::string& item, uint16_t& tag) {
  std::string digits;
  // rfind with position 0 tests only for the prefix.
  if (item.rfind("{ushort=", 0) == 0) digits = item.substr(8);
  else if (item.rfind("{uint=", 0) == 0) digits = item.substr(6);
  else return false;
  if (digits.size() < 2 || digits.back() != '}') return false;
  digits.pop_back();
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  // The digit limit keeps strtoul within range before the 0xFFFF check.
  if (digits.empty() || digits.size() > 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(digits.c_str(), &end, base);
  // Signs and leading spaces, which strtoul would accept, are rejected, as are trailing
  // characters. For example, "{ushort=0x7982}" gives 31106.
  if (*end || v > 0xFFFF || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ') return false;
  tag = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

std::unique_ptr<MetadataQueryReader> MetadataQueryReader::CreateFromFilename(const std::string& path) {
  std::unique_ptr<ByteSource> file = FileSource::Open(path);
  if (!file) return nullptr;
  std::unique_ptr<MetadataQueryReader> r(new MetadataQueryReader);
  if (!r->Init(std::move(file))) return nullptr;
  return r;
}

std::unique_ptr<MetadataQueryReader> MetadataQueryReader::CreateFromMemory(const uint8_t* data, size_t size) {
  std::unique_ptr<ByteSource> mem = std::make_unique<MemorySource>(data, size);
  std::unique_ptr<MetadataQueryReader> r(new MetadataQueryReader);
  if (!r->Init(std::move(mem))) return nullptr;
  return r;
}

// For a JPEG, a bad TIFF header only drops fTiff and Init still succeeds, so XMP stays available.
// fExifSource views fExifBlock, so the vector must not be resized later. A source that is not a
// JPEG must have a valid TIFF header, or Init fails.
bool MetadataQueryReader::Init(std::unique_ptr<ByteSource> source) {
  fOwned = std::move(source);
  fSource = fOwned.get();
  JpegMetadataBlocks blocks;
  if (FindJpegMetadata(*fSource, blocks)) {
    fJpeg = true;
    if (blocks.exif && blocks.exifLength <= kMaxValueBytes &&
        fSource->ReadVector(blocks.exifOffset, static_cast<size_t>(blocks.exifLength), fExifBlock)) {
      fExifSource = std::make_unique<MemorySource>(fExifBlock.data(), fExifBlock.size());
      fTiff = std::make_unique<TiffWalker>(*fExifSource, 0, fExifBlock.size());
      if (!fTiff->ReadHeader()) fTiff.reset();
    }
    fHaveJpegXmp = blocks.xmp;
    fXmpOffset = blocks.xmpOffset;
    fXmpLength = blocks.xmpLength;
    return true;
  }
  fTiff = std::make_unique<TiffWalker>(*fSource, 0, fSource->Size());
  return fTiff->ReadHeader();
}

const std::vector<TiffEntry>* MetadataQueryReader::Directory(uint32_t offset) const {
  auto it = fDirectories.find(offset);
  if (it != fDirectories.end()) return it->second.get();
  auto entries = std::make_unique<std::vector<TiffEntry>>();
  // A failed read is cached as null, so a bad offset is not read again.
  if (!fTiff || !fTiff->ReadDirectory(offset, *entries)) entries.reset();
  return (fDirectories[offset] = std::move(entries)).get();
}

// Slot 0 caches the JPEG's APP1 packet and slot 1 the packet in tag 700 of the first directory.
// The tried flag is set first, so a packet that fails to parse is never parsed again.
const XmpProperties* MetadataQueryReader::Xmp(bool fromIfd) const {
  const int k = fromIfd ? 1 : 0;
  if (!fXmpTried[k]) {
    fXmpTried[k] = true;
    std::vector<uint8_t> packet;
    bool have = false;
    if (!fromIfd && fHaveJpegXmp && fXmpLength <= kMaxValueBytes) {
      have = fSource->ReadVector(fXmpOffset, static_cast<size_t>(fXmpLength), packet);
    } else if (fromIfd && fTiff) {
      const auto* ifd0 = Directory(fTiff->FirstDirectory());
      const TiffEntry* e = ifd0 ? FindEntry(*ifd0, kXmpPacket) : nullptr;
      have = e && fTiff->ReadValue(*e, packet, kMaxValueBytes);
    }
    if (have && !packet.empty()) {
      auto x = std::make_unique<XmpProperties>();
      if (x->Parse(reinterpret_cast<const char*>(packet.data()), packet.size())) fXmp[k] = std::move(x);
    }
  }
  return fXmp[k].get();
}

bool MetadataQueryReader::FromDirectory(const std::vector<std::string>& parts, size_t at, uint32_t dirOffset,
                                        int depth, QueryValue& value) const {
  // Each sub-directory adds 1 to depth, which bounds the descent.
  if (at >= parts.size() || depth > 3) return false;
  const auto* dir = Directory(dirOffset);
  if (!dir) return false;
  const std::string& part = parts[at];
  auto subDirectory = [&](uint16_t tag) -> bool {
    const TiffEntry* e = FindEntry(*dir, tag);
    if (!e) return false;
    const auto off = fTiff->FirstInteger(*e);
    // The first integer of the link entry is the directory offset, and 0 counts as no directory.
    return off && *off != 0 && FromDirectory(parts, at + 1, *off, depth + 1, value);
  };
  // exif and gps are allowed only at the first level; interop only one level down.
  if (part == "exif" && depth == 0) return subDirectory(kExifIfd);
  if (part == "gps" && depth == 0) return subDirectory(kGpsIfd);
  if (part == "interop" && depth == 1) return subDirectory(kInteropIfd);
  if (part == "xmp" && depth == 0) {
    const XmpProperties* x = Xmp(true);
    std::string text;
    if (!x || at + 2 != parts.size() || !x->Get(parts[at + 1], text)) return false;
    value.kind = QueryValue::Kind::Text;
    value.text = text;
    return true;
  }
  uint16_t tag = 0;
  // A tag item must be the last part of the path.
  if (at + 1 != parts.size() || !ParseTagItem(part, tag)) return false;
  const TiffEntry* e = FindEntry(*dir, tag);
  if (!e) return false;
  QueryValue v;
  if (!fTiff->ReadValue(*e, v.bytes, kMaxValueBytes)) return false;
  v.kind = QueryValue::Kind::Tiff;
  v.type = e->type;
  v.count = e->count;
  v.bigEndian = fTiff->BigEndian();
  // value is replaced only after the read has succeeded.
  value = std::move(v);
  return true;
}

bool MetadataQueryReader::GetMetadataByName(const std::string& query, QueryValue& value) const {
  value.Clear();
  const std::vector<std::string> parts = SplitPath(query);
  if (parts.empty()) return false;
  // JPEG queries start with "/xmp" or "/app1/ifd"; other sources start with "/ifd".
  if (fJpeg) {
    if (parts[0] == "xmp") {
      const XmpProperties* x = Xmp(false);
      std::string text;
      if (!x || parts.size() != 2 || !x->Get(parts[1], text)) return false;
      value.kind = QueryValue::Kind::Text;
      value.text = text;
      return true;
    }
    if (parts[0] != "app1" || parts.size() < 3 || parts[1] != "ifd" || !fTiff) return false;
    return FromDirectory(parts, 2, fTiff->FirstDirectory(), 0, value);
  }
  if (parts[0] != "ifd" || parts.size() < 2) return false;
  // fTiff is set here, because for a source that is not a JPEG, Init fails without a valid header.
  return FromDirectory(parts, 1, fTiff->FirstDirectory(), 0, value);
}

}  // namespace tav::meta
