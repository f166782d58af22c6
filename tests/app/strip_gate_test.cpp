// The strip's reads through the decode gate: a DNG's preview costed by the JPEG it really holds
// (not the size its directory claims), hostile files read for the strip holding next to nothing,
// and a full load above the cap refused with the reason the box shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/main_filelist.h"
#include "app/strip_readers.h"
#include "app/strip_readpool.h"
#include "dng/class_dngconvert.h"
#include "platform/gui/decode_gate.h"
#include "tests/app/strip_fake_host.h"
#include "tests/common/decode_fixture.h"
#include "tests/common/jpeg_fixture.h"

namespace {

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}
void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A DNG whose JPEG preview directory (320 pixels wide) points at jpeg instead, appended to the
// file: its strip offset and byte count rewritten in place.
bool WriteDngHolding(const std::string& path, const std::vector<uint8_t>& jpeg) {
  striptest::WriteDngWithPreview(path, 320);
  std::vector<uint8_t> b;
  {
    std::ifstream f(path, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(f), {});
  }
  if (b.size() < 8 || b[0] != 'I') return false;
  std::vector<uint32_t> todo{Le(b, 4, 4)};
  while (!todo.empty()) {
    const uint32_t at = todo.back();
    todo.pop_back();
    if (at == 0 || at + 2 > b.size()) continue;
    const uint32_t n = Le(b, at, 2);
    size_t offsetEntry = 0, countEntry = 0;
    bool preview = false, jpegKind = false;
    for (uint32_t i = 0; i < n && at + 2 + (i + 1) * 12 <= b.size(); ++i) {
      const size_t e = at + 2 + i * 12;
      const uint32_t tag = Le(b, e, 2), v = Le(b, e + 8, Le(b, e + 2, 2) == 3 ? 2 : 4);
      if (tag == 254) preview = v == 1;
      if (tag == 259) jpegKind = v == 7;
      if (tag == 273) offsetEntry = e;
      if (tag == 279) countEntry = e;
      if (tag == 330) todo.push_back(v);
    }
    todo.push_back(Le(b, at + 2 + n * 12, 4));
    if (preview && jpegKind && offsetEntry && countEntry) {
      SetLe32(b, offsetEntry + 8, static_cast<uint32_t>(b.size()));
      SetLe32(b, countEntry + 8, static_cast<uint32_t>(jpeg.size()));
      b.insert(b.end(), jpeg.begin(), jpeg.end());
      return tavtest::WriteBytes(path, b);
    }
  }
  return false;
}

}  // namespace

// A DNG's directory says 320 pixels while its strip holds a large progressive JPEG: the read is
// booked at what that JPEG's decode holds (every coefficient), which bounds the read's peak; one
// too large for the cap is not decoded, and the frame's preview is said to be damaged (its raw
// picture may still render).
TEST(StripGate, ADngPreviewIsCostedByTheJpegItHolds) {
  const std::string dir = tavtest::MakeTempDir("gate-dng") + "/";
  struct Case {
    const char* name;
    tavtest::JpegShape shape;
    bool refused;
  } cases[] = {
      {"8000x8000 progressive 4:2:0", {8000, 8000, true}, false},
      {"13000x13000 progressive 4:4:4", {13000, 13000, true, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripReadJob job;
    job.Path = dir + std::to_string(&c - cases) + ".dng";
    job.Kind = fkDNG;
    job.FrameHeight = 108;
    ASSERT_TRUE(WriteDngHolding(job.Path, tavtest::MakeJpeg(c.shape)));
    const size_t w = static_cast<size_t>(c.shape.width), h = static_cast<size_t>(c.shape.height);
    const size_t coefficients = c.shape.h == 2 ? w * h * 3 : w * h * 6;  // 128 bytes a block of 64
    const size_t cost = StripReadBytes(job);
    EXPECT_GE(cost, coefficients);
    EXPECT_LE(cost, coefficients + (size_t{64} << 20));
    const long long peak = tavtest::PeakBytesOf([&] {
      DNGConvert conv;
      const StripReadResult r = ReadStripFrame(job, conv, 30, dir);
      if (r.Dng.Problem != (c.refused ? kProblemPreview : kProblemNone)) ::_exit(1);
    });
    ASSERT_GT(peak, 0) << "the read failed or gave the wrong problem";
    std::printf("%-32s cost %8.1f MB  peak %8.1f MB\n", c.name, static_cast<double>(cost) / 1e6, static_cast<double>(peak) / 1e6);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (c.refused) EXPECT_LT(peak, 64ll << 20);
    else EXPECT_LT(static_cast<double>(peak), static_cast<double>(cost) * 1.15 + 16e6);
#endif
  }
}

// The hostile files of other kinds cost their claim in the strip (or nothing, when refused at
// the header), and fail their read there with the reason a selection's box shows.
TEST(StripGate, HostileFilesFailTheirStripReadWithTheReason) {
  const std::string dir = tavtest::MakeTempDir("gate-strip") + "/";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t kind;
    size_t cost;
    const char* reason;
  } cases[] = {
      {"GIF: 16000x16000 screen, 1x1 frame", tavtest::MakeGif(16000, 16000, 1, 1), fkGIF, size_t{16000} * 16000 * 4,
       "The picture is too large to show: 16000 x 16000"},
      {"ICO: PNG chunk claiming 0x7ffffff0 bytes", tavtest::MakeClaimingIco(), fkICO, 0, "The PNG data is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripReadJob job;
    job.Path = dir + std::to_string(&c - cases) + ".file";
    job.Kind = c.kind;
    job.FrameHeight = 108;
    ASSERT_TRUE(tavtest::WriteBytes(job.Path, c.bytes));
    EXPECT_EQ(StripReadBytes(job), c.cost);
    DNGConvert conv;
    const StripReadResult r = ReadStripFrame(job, conv, 30, dir);
    EXPECT_FALSE(r.Thumbnail.Ok);
    EXPECT_EQ(r.Thumbnail.Error.toStdString(), c.reason);
  }
}
