// Fixture DNGs written through dng_image_writer::WriteDNG, read back by our own parser, by
// LibRaw and by exiftool.
#include <gtest/gtest.h>

#include <memory>

#include "sdk/base/dng_file_stream.h"
#include "sdk/codecs/dng_lossless_jpeg_decoder.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"
#include "sdk/stage/dng_opcode_list.h"
#include "sdk/tiff/dng_ifd.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/sdk/dng_written_file.h"

namespace {

// A one-opcode list 3 (big-endian): WarpRectilinear, DNG 1.3, one plane, no optional flag.
std::vector<uint8> WarpOpcodeList() {
  // Bytes are appended most significant first, so the list reads as big-endian whatever the file's
  // own byte order.
  std::vector<uint8> b;
  auto u32 = [&](uint32 v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8)(v >> s));
  };
  auto f64 = [&](double d) {
    uint64 bits;
    // Copies the double's bit pattern into an integer so it can be emitted byte by byte.
    std::memcpy(&bits, &d, 8);
    for (int s = 56; s >= 0; s -= 8) b.push_back((uint8)(bits >> s));
  };
  u32(1);           // count
  u32(1);           // WarpRectilinear
  u32(0x01030000);  // version
  u32(0);           // flags
  // Parameter byte count: 4 for the plane count, six doubles of coefficients and two doubles of
  // centre, 68 in all.
  u32(4 + 6 * 8 + 2 * 8);
  u32(1);  // planes
  // Four radial terms followed by two tangential ones, then the centre as fractions of height and
  // width.
  for (double k : {1.0, -0.0387, 0.0211, -0.0046, 0.0, 0.0}) f64(k);
  f64(0.5);
  f64(0.5);
  return b;
}

const char kXMP[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" aux:Lens=\"Test Lens 50\"/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

struct FixtureCase {
  const char* name;
  const char* cfa;  // "" for LinearRaw
  uint32 bits;
  uint32 compression;
  uint32 tile;
  uint32 orientation;
  bool bigEndian;
  int previews;  // 0 none, 1 RGB, 2 RGB + JPEG
  bool extras;   // opcode list 3, XMP, two illuminants, identifiers
};

dng_fixture_spec SpecFor(const FixtureCase& c) {
  dng_fixture_spec s;
  // With 256-wide tiles, the third tile spans columns 512 to 767 and holds only 8 real columns.
  s.fWidth = 520;  // three tiles across, the last one padded
  s.fHeight = 300;
  s.fCFA = c.cfa[0] != 0;
  if (s.fCFA)
    for (int i = 0; i < 4; i++) s.fCFAPattern[i] = c.cfa[i] == 'R' ? 0 : c.cfa[i] == 'G' ? 1 : 2;
  s.fBitsPerSample = c.bits;
  // The black level is 2^(bits - 5): 512 for 14 bits, 32 for 10 bits, and 0 for 8 bits.
  const real64 black = c.bits > 8 ? (real64)(1u << (c.bits - 5)) : 0;
  // Per-cell black levels in row-major order. The last cell is black - 1, except that (black == 0)
  // adds 1 back so an 8-bit level is never negative. For 14 bits this gives {512, 513, 512, 511},
  // and for 8 bits {0, 1, 0, 0}.
  s.fBlackLevel = s.fCFA ? std::vector<real64>{black, black + 1, black, black - 1 + (black == 0)} : std::vector<real64>{black};
  s.fCropOriginH = 6, s.fCropOriginV = 4, s.fCropSizeH = 500, s.fCropSizeV = 290;
  s.fOrientation = c.orientation;
  s.fCompression = c.compression;
  s.fTileSize = c.tile;
  s.fBigEndian = c.bigEndian;
  s.fModel = "Tavrolin Fixture Camera";
  s.fMake = "Tavrolin";
  s.fExifModel = "Fixture";
  s.fSerial = "SN4711";
  s.fPreviews.clear();
  // A default-constructed preview is the RGB one; the JPEG preview is added second.
  if (c.previews >= 1) s.fPreviews.push_back(dng_fixture_preview());
  if (c.previews >= 2) {
    dng_fixture_preview j;
    j.fKind = dng_fixture_preview::jpeg;
    j.fWidth = 200;
    s.fPreviews.push_back(j);
  }
  // Extras add opcode list 3, XMP, a second colour matrix, a raw-data ID, the original file name
  // and a baseline exposure.
  if (c.extras) {
    s.fOpcodeList3 = WarpOpcodeList();
    s.fXMP = kXMP;
    s.fColorMatrix2 = {0.80, -0.20, -0.05, -0.40, 1.30, 0.10, -0.10, 0.30, 0.80};
    for (int i = 0; i < 16; i++) s.fRawDataUniqueID.data[i] = (uint8)(0xA0 + i);
    s.fOriginalRawFileName = "L1000001.DNG";
    s.fBaselineExposure = 0.5;
  }
  return s;
}

// Compression 7 is lossless JPEG and 1 uncompressed, tile 0 means strips, and the sixth field is
// the TIFF orientation.
const FixtureCase kFixtures[] = {
    {"rggb14_ljpeg_tiles", "RGGB", 14, 7, 256, 1, false, 1, true},
    {"bggr12_ljpeg_strip_be", "BGGR", 12, 7, 0, 6, true, 2, false},
    {"grbg16_ljpeg_tiles", "GRBG", 16, 7, 128, 8, false, 2, true},
    {"gbrg10_uncompressed_strips", "GBRG", 10, 1, 0, 3, false, 1, false},
    {"rggb8_uncompressed_strips_be", "RGGB", 8, 1, 0, 1, true, 0, false},
    {"mono12_ljpeg_tiles", "", 12, 7, 256, 1, false, 1, false},
    {"mono16_uncompressed_strips", "", 16, 1, 0, 5, false, 0, true},
};

std::string CFAText(const dng_mosaic_info* m) {
  if (!m || !m->IsColorFilterArray()) return "";
  std::string s;
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 2; c++) s += "RGB"[m->fCFAPlaneColor[m->fCFAPattern[r][c]]];
  return s;
}

// Writes the spec to a temporary file and parses it with our reader.
struct ParsedFixture {
  // Declaration order matters: host, stream and info are built before the constructor body uses
  // them. The stream is destroyed after info.
  std::string path;
  dng_host host;
  std::unique_ptr<dng_file_stream> stream;
  dng_info info;
  ParsedFixture(const dng_fixture_spec& spec, const std::string& name) {
    path = tavtest::MakeTempDir("fixture") + "/" + name + ".dng";
    WriteFixtureDNG(spec, path);
    stream = std::make_unique<dng_file_stream>(path.c_str());
    info.Parse(host, *stream);
    info.PostParse(host);
  }
};

}  // namespace

class DngFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(DngFixture, OurParserReadsBackWhatWasWritten) {
  const FixtureCase& c = GetParam();
  const dng_fixture_spec spec = SpecFor(c);
  ParsedFixture f(spec, c.name);
  dng_host& host = f.host;
  dng_stream& stream = *f.stream;
  dng_info& info = f.info;
  ASSERT_TRUE(info.IsValidDNG()) << (info.fInvalidReason ? info.fInvalidReason : "");
  EXPECT_EQ(info.fBigEndian, c.bigEndian);
  EXPECT_EQ(info.fPreviewIndices.size(), (size_t)c.previews);
  const dng_ifd& raw = *info.fIFD[info.fMainIndex];
  EXPECT_EQ(raw.fImageWidth, spec.fWidth);
  EXPECT_EQ(raw.fImageLength, spec.fHeight);
  EXPECT_EQ(raw.fCompression, c.compression);
  // 32803 is the TIFF CFA photometric value and 34892 is LinearRaw.
  EXPECT_EQ(raw.fPhotometricInterpretation, spec.fCFA ? 32803u : 34892u);
  EXPECT_EQ(info.fShared->fDNGVersion, 0x01040000u);
  // Only the extras cases carry the opcode list written with version 0x01030000. Each case is
  // expected to declare a backward version of 1.3 or 1.1 to match.
  EXPECT_EQ(info.fShared->fDNGBackwardVersion, c.extras ? 0x01030000u : 0x01010000u);

  AutoPtr<dng_negative> negative(host.Make_dng_negative());
  negative->Parse(host, stream, info);
  negative->PostParse(host, stream, info);
  EXPECT_EQ(negative->ModelName().Text(), spec.fModel);
  EXPECT_EQ(CFAText(negative->GetMosaicInfo()), c.cfa);
  const dng_linearization_info* lin = negative->GetLinearizationInfo();
  ASSERT_NE(lin, nullptr);
  // White is the largest value for the bit depth: 16383 for 14 bits.
  EXPECT_EQ(lin->fWhiteLevel[0], (real64)((1u << c.bits) - 1));
  if (spec.fCFA) {
    // Indexed as [row][column][plane]: cell (0,1) is the second spec value and cell (1,1) the
    // fourth.
    EXPECT_EQ(lin->fBlackLevel[0][1][0], spec.fBlackLevel[1]);
    EXPECT_EQ(lin->fBlackLevel[1][1][0], spec.fBlackLevel[3]);
  } else {
    EXPECT_EQ(lin->fBlackLevel[0][0][0], spec.fBlackLevel[0]);
  }
  EXPECT_EQ(negative->DefaultCropOriginH().As_real64(), 6.0);
  EXPECT_EQ(negative->DefaultCropSizeV().As_real64(), 290.0);
  EXPECT_EQ(negative->Metadata().BaseOrientation().GetTIFF(), c.orientation);
  EXPECT_EQ(negative->Metadata().GetExif()->fCameraSerialNumber.Text(), "SN4711");
  EXPECT_EQ(negative->OpcodeList3().Count(), c.extras ? 1u : 0u);
  if (c.extras) {
    EXPECT_EQ(negative->RawDataUniqueID(), spec.fRawDataUniqueID);
    EXPECT_EQ(negative->OriginalRawFileName().Text(), "L1000001.DNG");
    EXPECT_EQ(negative->BaselineExposure(), 0.5);
    ASSERT_NE(negative->Metadata().GetXMP(), nullptr);
    const std::vector<char>* xmp = negative->Metadata().GetXMP()->GetRawBuffer();
    ASSERT_NE(xmp, nullptr);
    EXPECT_EQ(std::string(xmp->begin(), xmp->end()), kXMP);
  }
  if (c.extras && spec.fCFA) {
    ASSERT_FALSE(negative->ProfileInfo().empty());
    // Only the extras cases set ColorMatrix2, and its second illuminant is expected to read back
    // as 17.
    EXPECT_EQ(negative->ProfileInfo()[0].fCalibrationIlluminant2, 17u);
  }
  if (spec.fCFA) {
    ASSERT_EQ(negative->CameraNeutral().Count(), 3u);
    // The camera neutral has one entry per colour channel, and green is expected at 1.
    EXPECT_EQ(negative->CameraNeutral()[1], 1.0);
  }
}

TEST_P(DngFixture, LibRawReadsTheSamplesAndExifToolFindsNothingToReport) {
  TAV_REQUIRE_EXIFTOOL();
  const FixtureCase& c = GetParam();
  const dng_fixture_spec spec = SpecFor(c);
  const std::string path = tavtest::MakeTempDir("fixture") + "/" + c.name + ".dng";
  WriteFixtureDNG(spec, path);

  for (const std::string& line : tavtest::ExifToolFindings(path))
    if (!line.empty() && line.rfind("Validate", 0) != 0) ADD_FAILURE() << "exiftool: " << line;
  auto tags = tavtest::ExifToolValues(path, true);
  EXPECT_EQ(tags["IFD0:Orientation"], std::to_string(c.orientation));
  EXPECT_EQ(tags["ExifIFD:SerialNumber"], "SN4711");
  if (c.extras) {
    EXPECT_EQ(tags["XMP-aux:Lens"], "Test Lens 50");
  }

  const std::vector<uint16> samples = FixtureSamples(spec);
  const tavtest::LibRawImage lr = tavtest::ReadWithLibRaw(path);
  ASSERT_TRUE(lr.ok) << lr.error;
  ASSERT_EQ(lr.width, (int)spec.fWidth);
  ASSERT_EQ(lr.height, (int)spec.fHeight);
  ASSERT_EQ(lr.values.size(), samples.size());
  // LibRaw's values are compared as one flat row-scan array, which matches the single-plane
  // layouts used here.
  for (size_t i = 0; i < samples.size(); i++) ASSERT_EQ(lr.values[i], samples[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DngFixture, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<FixtureCase>& i) { return std::string(i.param.name); });

// A written lossless-JPEG tile decodes to the same samples through our decoder as through LibRaw.
TEST(DngFixtureTile, OurDecoderAndLibRawAgreeOnAWrittenTile) {
  // The first fixture has 14-bit lossless-JPEG 256-square tiles on a 520 x 300 image.
  dng_fixture_spec spec = SpecFor(kFixtures[0]);
  ParsedFixture f(spec, "tile");
  dng_stream& stream = *f.stream;
  const std::string& path = f.path;
  const dng_ifd& raw = *f.info.fIFD[f.info.fMainIndex];
  ASSERT_EQ(raw.fTileWidth, 256u);
  ASSERT_GE(raw.fTileOffset.size(), 3u);
  const tavtest::LibRawImage lr = tavtest::ReadWithLibRaw(path);
  ASSERT_TRUE(lr.ok) << lr.error;
  // Tile indices 0 and 2 are in the first tile row, at columns 0 and 512.
  for (uint32 t : {0u, 2u}) {  // a whole tile and the padded right one
    std::vector<uint8> bytes(raw.fTileByteCount[t]);
    stream.SetReadPosition(raw.fTileOffset[t]);
    stream.Get(bytes.data(), bytes.size());
    std::vector<uint16> ours(256 * 256);
    // The decoder writes the full 256 x 256 tile, padding included, into a buffer with a row
    // stride of 256.
    DecodeLosslessJPEGTile(bytes.data(), bytes.size(), ours.data(), 256, 256, 256);
    const uint32 col0 = t * 256;
    // Only samples inside the image are compared: 256 rows of the 300, and just 8 columns of the
    // padded third tile.
    for (uint32 r = 0; r < 256 && r < spec.fHeight; r++)
      for (uint32 c = 0; c < 256 && col0 + c < spec.fWidth; c++)
        ASSERT_EQ(ours[r * 256 + c], lr.values[(size_t)r * spec.fWidth + col0 + c]) << "tile " << t << " at " << r << "," << c;
  }
}
