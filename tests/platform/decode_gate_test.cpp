#include "platform/gui/decode_gate.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMovie>
#include <fcntl.h>
#include <unistd.h>

#include "platform/gui/image_decode.h"
#include "tests/common/decode_fixture.h"
#include "tests/common/jpeg_fixture.h"
#include "tests/common/testdata.h"

namespace {

// The strip's thumbnail reduction: the largest of 2, 4, 8 that still covers 200 pixels.
int ThumbReduction(QSize size) {
  const int d = size.width() / 200;
  return d >= 8 ? 8 : d >= 4 ? 4 : d >= 2 ? 2 : 1;
}

std::string Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + name;
  EXPECT_TRUE(tavtest::WriteBytes(path, bytes)) << path;
  return path;
}

tav::DecodeCost CostOfFile(const std::string& path, bool reduced) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const tav::DecodeReduction reduction = reduced ? tav::DecodeReduction(ThumbReduction) : nullptr;
  tav::DecodeCost cost = tav::FileDecodeCost(fd, false, reduction, nullptr);
  ::close(fd);
  return cost;
}

}  // namespace

// Files whose headers claim far more than their bytes: each is refused before anything is
// allocated, with a reason, and its read holds next to nothing.
TEST(DecodeGate, HostileHeadersAreRefusedBeforeTheDecodeAllocates) {
  const std::string dir = tavtest::MakeTempDir("gate-hostile") + "/";
  std::vector<uint8_t> hugePng = tavtest::PngHead(40000, 40000);
  {
    std::vector<uint8_t> whole = tavtest::MakePng(4, 4);
    hugePng.insert(hugePng.end(), whole.begin() + 33, whole.end());  // the small picture's chunks
  }
  std::vector<uint8_t> hugeBmp = tavtest::MakeBmp(2, 2);
  hugeBmp[18] = hugeBmp[22] = 0x30, hugeBmp[19] = hugeBmp[23] = 0x75;  // 30000 x 30000
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int kind;
    const char* reason;  // part of the refusal
  } cases[] = {
      {"GIF: 1x1 frame on a 16000x16000 screen", tavtest::MakeGif(16000, 16000, 1, 1), 3, "too large to show: 16000 x 16000"},
      {"ICO: 64x64 entry whose PNG chunk claims 0x7ffffff0 bytes", tavtest::MakeClaimingIco(), 6, "damaged"},
      {"PNG: IHDR of 40000x40000", hugePng, 4, "too large to show: 40000 x 40000"},
      {"BMP: header of 30000x30000", hugeBmp, 5, "too large to show: 30000 x 30000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(dir, std::to_string(&c - cases) + ".hostile", c.bytes);
    const long long held = tavtest::PeakBytesOf([&] {
      QImage out;
      QSize full;
      if (tav::DecodeImageFile(path, c.kind, out) ||
          tav::DecodeImageFileReduced(path, c.kind, ThumbReduction, out, full))
        ::_exit(1);
    });
    EXPECT_GE(held, 0) << "the child decoded it or failed";
    EXPECT_LT(held, 64ll << 20);
    QImage out;
    QString error;
    EXPECT_FALSE(tav::DecodeImageFile(path, c.kind, out, &error));
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
  }
}

// An animation's player keeps two screens: one whose single decode fits under the cap may still
// be too large to play, and is then shown still.
TEST(DecodeGate, AnAnimationIsPlayedOnlyWhenItsPlayerFitsUnderTheCap) {
  const std::string dir = tavtest::MakeTempDir("gate-play") + "/";
  const std::string large = Write(dir, "large.gif", tavtest::MakeGif(12000, 12000, 1, 1, 2));
  const std::string small = Write(dir, "small.gif", tavtest::MakeGif(300, 200, 300, 200, 2));
  EXPECT_EQ(tav::ImageDecodeBytes(large, 3, nullptr), size_t{12000} * 12000 * 4);
  EXPECT_EQ(tav::OpenAnimation(large), nullptr);
  const std::unique_ptr<QMovie> movie = tav::OpenAnimation(small);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->frameCount(), 2);
}

// What a decode really holds at its largest, against the gate's cost for it: the cost bounds the
// peak, and is not far above it (a read booked far too high would keep others waiting).
TEST(DecodeGate, CostBoundsTheMeasuredPeakOfEveryKind) {
  if (tavtest::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory hides the decode's own peak";
  const std::string dir = tavtest::MakeTempDir("gate-peak") + "/";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int kind;
    bool reduced;  // read as the strip reads thumbnails
  } cases[] = {
      {"JPEG baseline 6000x4000 whole", tavtest::MakeJpeg({6000, 4000}), 0, false},
      {"JPEG baseline 6000x4000 at 1/8", tavtest::MakeJpeg({6000, 4000}), 0, true},
      {"JPEG progressive 6000x4000 at 1/8", tavtest::MakeJpeg({6000, 4000, true}), 0, true},
      {"JPEG progressive 4:4:4 4000x3000 whole", tavtest::MakeJpeg({4000, 3000, true, 1, 1}), 0, false},
      {"PNG RGB 5000x4000", tavtest::MakePng(5000, 4000), 4, false},
      {"PNG palette 6000x6000", tavtest::MakePng(6000, 6000, true), 4, true},
      {"GIF 4000x4000 screen, 1x1 frame", tavtest::MakeGif(4000, 4000, 1, 1), 3, true},
      {"GIF 3000x2000 screen and frame", tavtest::MakeGif(3000, 2000, 3000, 2000), 3, false},
      {"BMP 5000x4000", tavtest::MakeBmp(5000, 4000), 5, false},
      {"ICO of a 4000x4000 PNG", tavtest::MakeIco(0, 0, tavtest::MakePng(4000, 4000)), 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(dir, std::to_string(&c - cases) + ".peak", c.bytes);
    const tav::DecodeCost cost = CostOfFile(path, c.reduced);
    const long long peak = tavtest::PeakBytesOf([&] {
      QImage out;
      QSize full;
      if (!tav::DecodeImageFileReduced(path, c.kind, c.reduced ? tav::DecodeReduction(ThumbReduction) : nullptr, out, full))
        ::_exit(1);
    });
    std::printf("%-40s cost %8.1f MB  peak %8.1f MB\n", c.name, cost.Bytes / 1e6, peak / 1e6);
    ASSERT_GT(peak, 0);
    const double c_ = static_cast<double>(cost.Bytes), p = static_cast<double>(peak);
    EXPECT_LE(p, c_ * 1.15 + 8e6) << "the cost is below what the decode holds";
    EXPECT_LE(c_, p * 3 + 8e6) << "the cost is far above what the decode holds";
  }
}

// The size each decoder will act on, whatever else the file claims: an icon's entry by its own
// data, a GIF's screen (its frames clipped to it), Qt's reader's size where it is the
// larger, a JPEG XR container's own width and height.
TEST(DecodeGate, TheCostTakesTheSizeTheDecoderActsOn) {
  const std::string dir = tavtest::MakeTempDir("gate-size") + "/";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    QSize qt;  // what Qt's reader is to say
    QSize size;
    size_t bytesHeld;
  } cases[] = {
      {"ICO whose 16x16 entry holds a 300x200 PNG", tavtest::MakeIco(16, 16, tavtest::MakePng(300, 200)), QSize(), {300, 200},
       300 * 200 * 4},
      {"GIF frame reaching past its 10x10 screen, clipped", tavtest::MakeGif(10, 10, 40, 30), QSize(), {10, 10}, 10 * 10 * 4},
      {"GIF without a screen: its frame's", tavtest::MakeGif(0, 0, 40, 30), QSize(), {40, 30}, 40 * 30 * 4},
      {"PNG whose reader says larger", tavtest::MakePng(20, 10), QSize(50, 40), {50, 40}, 50 * 40 * 4},
      {"PNG whose reader says smaller", tavtest::MakePng(20, 10), QSize(5, 4), {20, 10}, 20 * 10 * 4},
      {"palette PNG: a byte a pixel", tavtest::MakePng(20, 10, true), QSize(), {20, 10}, 20 * 10},
      {"BMP", tavtest::MakeBmp(30, 20), QSize(), {30, 20}, 30 * 20 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(dir, std::to_string(&c - cases) + ".size", c.bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const tav::DecodeCost cost = tav::FileDecodeCost(fd, false, nullptr, [&] { return c.qt; });
    ::close(fd);
    EXPECT_EQ(cost.Size, c.size);
    EXPECT_EQ(cost.Bytes, c.bytesHeld);
  }
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  const int fd = ::open(tavtest::TestDataPath("images/sample.jxr").c_str(), O_RDONLY | O_CLOEXEC);
  const tav::DecodeCost jxr = tav::FileDecodeCost(fd, true, nullptr, nullptr);
  ::close(fd);
  QImage decoded;
  ASSERT_TRUE(tav::DecodeImageFile(tavtest::TestDataPath("images/sample.jxr"), 7, decoded));
  EXPECT_EQ(jxr.Size, decoded.size());
  EXPECT_EQ(jxr.Bytes, size_t{2} * 4 * decoded.width() * decoded.height());  // the helper's and ours
}
