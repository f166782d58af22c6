/*
 * Builds TIFF byte images in memory from directories filled through typed adders. Each adder
 * encodes its values in the chosen byte order into an Entry and appends it to a directory,
 * creating that directory and any before it on first use. Build then gives every directory its
 * offset, writes the directories back to back after the 8-byte header, keeps values of up to four
 * bytes inline and puts the rest after the last directory, patching directory references in LONG
 * and IFD values on the way. DirOffset answers only after a Build, because Build fills the offset
 * table it reads.
 */
#pragma once
// A small TIFF/DNG writer for parser tests: one IFD 0 with any entries, optional SubIFDs,
// little- or big-endian, values placed after the directories.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavtest {

class TinyTiff {
 public:
  // count is the TIFF value count and is kept apart from bytes; Build uses only the byte length to
  // choose between inline and out-of-line storage.
  struct Entry {
    uint16_t code, type;
    uint32_t count;
    std::vector<uint8_t> bytes;  // the values in file byte order
  };
  struct Dir {
    std::vector<Entry> entries;
    int64_t nextOverride = -1;  // explicit next-IFD offset (for loops); -1: 0 or the chain
  };

  // IFD 0 exists from the start, so Build writes at least one directory and BuildBigTIFF can read
  // index 0.
  explicit TinyTiff(bool bigEndian = false) : fBig(bigEndian) { fDirs.resize(1); }

  // Asking for directory 3 of a one-directory file adds empty directories 1 to 3; Build writes
  // each of them as a 6-byte directory with no entries.
  Dir& IFD(size_t i) {
    if (fDirs.size() <= i) fDirs.resize(i + 1);
    return fDirs[i];
  }

  // Add truncates each value to the field width, so Short with 70000 stores 4464.
  void Short(size_t dir, uint16_t code, std::vector<uint32_t> v) { Add(dir, code, 3, v, 2); }
  void Long(size_t dir, uint16_t code, std::vector<uint32_t> v) { Add(dir, code, 4, v, 4); }
  void Byte(size_t dir, uint16_t code, std::vector<uint32_t> v) { Add(dir, code, 1, v, 1); }
  void Ascii(size_t dir, uint16_t code, const std::string& s) {
    // The count includes the terminating NUL, so "abc" gives count 4 and fits inline, while "abcd"
    // needs 5 bytes and goes after the directories.
    Entry e{code, 2, uint32_t(s.size() + 1), {}};
    e.bytes.assign(s.begin(), s.end());
    e.bytes.push_back(0);
    IFD(dir).entries.push_back(e);
  }
  // Each pair is numerator then denominator, and negatives keep their 32-bit two's-complement
  // pattern; at 8 bytes per value, any non-empty list is stored out of line.
  void SRational(size_t dir, uint16_t code, std::vector<std::pair<int32_t, int32_t>> v) {
    Entry e{code, 10, uint32_t(v.size()), {}};
    for (auto& p : v) {
      Put32(e.bytes, uint32_t(p.first));
      Put32(e.bytes, uint32_t(p.second));
    }
    IFD(dir).entries.push_back(e);
  }
  void Rational(size_t dir, uint16_t code, std::vector<std::pair<uint32_t, uint32_t>> v) {
    Entry e{code, 5, uint32_t(v.size()), {}};
    for (auto& p : v) {
      Put32(e.bytes, p.first);
      Put32(e.bytes, p.second);
    }
    IFD(dir).entries.push_back(e);
  }
  // The bytes are stored exactly as given, so they must already be in the file's byte order; a
  // LONG or IFD type still gets its kDirRef words patched at Build.
  void Raw(size_t dir, uint16_t code, uint16_t type, uint32_t count, std::vector<uint8_t> bytes) {
    IFD(dir).entries.push_back(Entry{code, type, count, std::move(bytes)});
  }

  // Lays the file out: header, IFD 0 (and the chain of further dirs when chain is true),
  // then values. SubIFD entries are written by the caller with SubIFDOffset() values.
  std::vector<uint8_t> Build(bool chain = false) {
    std::vector<uint8_t> f;
    f.push_back(fBig ? 'M' : 'I');
    f.push_back(fBig ? 'M' : 'I');
    Put16(f, 42);
    Put32(f, 8);
    // Directory offsets are fixed first so that entries may point at them.
    fDirOffsets.clear();
    // For example, IFD 0 with 3 entries sits at 8 and takes 2 + 36 + 4 = 42 bytes, so a second
    // directory starts at 50.
    uint32_t at = 8;
    for (auto& d : fDirs) {
      fDirOffsets.push_back(at);
      at += 2 + 12 * uint32_t(d.entries.size()) + 4;
    }
    // Out-of-line values start right after the last directory. They are assigned in the same
    // directory-then-entry order in which the final loop writes them, which keeps each stored
    // offset equal to where its bytes land.
    uint32_t dataAt = at;
    for (size_t i = 0; i < fDirs.size(); i++) {
      auto& d = fDirs[i];
      Put16(f, uint16_t(d.entries.size()));
      for (auto& e : d.entries) {
        Put16(f, e.code);
        Put16(f, e.type);
        Put32(f, e.count);
        // Resolve never changes the length, so the inline or out-of-line choice made here matches
        // the one made when the values are appended below.
        std::vector<uint8_t> bytes = Resolve(e);
        if (bytes.size() <= 4) {
          // Inline values are left-justified and zero-padded, so a single SHORT fills the first
          // two bytes of the field.
          bytes.resize(4, 0);
          f.insert(f.end(), bytes.begin(), bytes.end());
        } else {
          Put32(f, dataAt);
          // dataAt always advances by an even amount: 5 bytes move it by 6, matching the pad byte
          // appended later.
          dataAt += uint32_t(bytes.size() + (bytes.size() & 1));
        }
      }
      uint32_t next = 0;
      // An override takes precedence over chain; with neither, the directory's next offset is 0.
      if (d.nextOverride >= 0)
        next = uint32_t(d.nextOverride);
      else if (chain && i + 1 < fDirs.size())
        next = fDirOffsets[i + 1];
      Put32(f, next);
    }
    for (auto& d : fDirs)
      for (auto& e : d.entries) {
        std::vector<uint8_t> bytes = Resolve(e);
        if (bytes.size() > 4) {
          f.insert(f.end(), bytes.begin(), bytes.end());
          if (bytes.size() & 1) f.push_back(0);
        }
      }
    return f;
  }

  // The same IFD 0 as a little-endian BigTIFF (8-byte counts and offsets); no directory references.
  std::vector<uint8_t> BuildBigTIFF() {
    // The header is 'II', version 43, offset size 8 and two reserved zero bytes, followed by the
    // first directory's 8-byte offset, 16.
    std::vector<uint8_t> f = {'I', 'I', 43, 0, 8, 0, 0, 0};
    Put64(f, 16);
    const Dir& d = fDirs.at(0);
    // A BigTIFF directory holds an 8-byte count, 20 bytes per entry and an 8-byte next offset, so
    // 2 entries take 56 bytes and their values start at 72.
    const uint64_t dirSize = 8 + 20 * d.entries.size() + 8;
    uint64_t dataAt = 16 + dirSize;
    Put64(f, d.entries.size());
    for (const Entry& e : d.entries) {
      Put16(f, e.code);
      Put16(f, e.type);
      Put64(f, e.count);
      // The bytes are used without Resolve and stay inline up to 8 bytes, so a single RATIONAL
      // fits inside its entry here even though Build stores it out of line.
      std::vector<uint8_t> bytes = e.bytes;
      if (bytes.size() <= 8) {
        bytes.resize(8, 0);
        f.insert(f.end(), bytes.begin(), bytes.end());
      } else {
        Put64(f, dataAt);
        dataAt += bytes.size() + (bytes.size() & 1);
      }
    }
    Put64(f, 0);
    for (const Entry& e : d.entries)
      if (e.bytes.size() > 8) {
        f.insert(f.end(), e.bytes.begin(), e.bytes.end());
        if (e.bytes.size() & 1) f.push_back(0);
      }
    return f;
  }

  // Marks an entry's LONG value as "the offset of directory n" (resolved at Build).
  static constexpr uint32_t kDirRef = 0xD1D00000;

  // Before any Build, or for an index past the last directory, at() throws std::out_of_range.
  uint32_t DirOffset(size_t i) const { return fDirOffsets.at(i); }

 private:
  // Each 4-byte word of a LONG (4) or IFD (13) value whose high half matches kDirRef is rewritten,
  // so kDirRef + 2 becomes the offset of directory 2. Indexes past the directory count are left as
  // written, and values of other types are returned unchanged.
  std::vector<uint8_t> Resolve(const Entry& e) {
    std::vector<uint8_t> b = e.bytes;
    if (e.type == 4 || e.type == 13) {
      for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        uint32_t v = Get32(&b[i]);
        if ((v & 0xFFFF0000u) == kDirRef && (v & 0xFFFF) < fDirOffsets.size()) {
          std::vector<uint8_t> t;
          Put32(t, fDirOffsets[v & 0xFFFF]);
          std::memcpy(&b[i], t.data(), 4);
        }
      }
    }
    return b;
  }
  void Add(size_t dir, uint16_t code, uint16_t type, const std::vector<uint32_t>& v, int size) {
    Entry e{code, type, uint32_t(v.size()), {}};
    for (uint32_t x : v) {
      if (size == 1) e.bytes.push_back(uint8_t(x));
      if (size == 2) Put16(e.bytes, uint16_t(x));
      if (size == 4) Put32(e.bytes, x);
    }
    IFD(dir).entries.push_back(e);
  }
  void Put16(std::vector<uint8_t>& b, uint16_t v) const {
    if (fBig) {
      b.push_back(uint8_t(v >> 8));
      b.push_back(uint8_t(v));
    } else {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(v >> 8));
    }
  }
  void Put32(std::vector<uint8_t>& b, uint32_t v) const {
    if (fBig) {
      Put16(b, uint16_t(v >> 16));
      Put16(b, uint16_t(v));
    } else {
      Put16(b, uint16_t(v));
      Put16(b, uint16_t(v >> 16));
    }
  }
  void Put64(std::vector<uint8_t>& b, uint64_t v) const {
    for (int i = 0; i < 8; i++) b.push_back(uint8_t(v >> (8 * i)));  // BigTIFF fixtures are little-endian
  }
  // Reads in the file's byte order, the inverse of Put32, so Resolve recognises markers written by
  // Long in either order.
  uint32_t Get32(const uint8_t* p) const {
    return fBig ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
  }

  bool fBig;
  std::vector<Dir> fDirs;
  // Cleared and refilled by each Build call; Resolve and DirOffset read it.
  std::vector<uint32_t> fDirOffsets;
};

}  // namespace tavtest
