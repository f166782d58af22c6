/*
 * Tests for dng_xmp. One test parses a fixed packet from a bounded buffer and reads properties
 * back. Others check that the exact bytes are kept even when parsing throws, that copies drop the
 * raw bytes, and that parsing runs at once on several threads. A last test opens sample DNGs
 * through dng_info and dng_metadata and compares each stored packet with the file's bytes.
 */
#include "sdk/tiff/dng_xmp.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/tiff/dng_metadata.h"
#include "tests/common/testdata.h"

namespace {

// A packet with the Sony property and the Fujifilm attributes, written without a trailing zero.
const std::string kPacket =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\""
    " xmlns:lensdist=\"http://ns.example.org/test/lens-distortion/1.0/\""
    " aux:LensDistortInfo=\"16/16 -4/16 2/16 -1/16\" aux:Lens=\"FE 24-70mm\""
    " lensdist:ScaleFactor=\"1.002\" lensdist:RadialDistortParam1=\"0.0123\""
    " lensdist:RadialDistortParam2=\"-0.0045\" lensdist:RadialDistortParam3=\"0.0011\"/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

}  // namespace

TEST(DngXmp, ReadsPropertiesAndKeepsTheExactPacket) {
  dng_host host;
  dng_xmp xmp;
  EXPECT_EQ(xmp.GetRawBuffer(), nullptr);
  // Parse from a buffer whose next byte is not a terminator, so nothing may read past it.
  std::vector<char> buffer(kPacket.begin(), kPacket.end());
  buffer.push_back('X');
  // The size excludes the extra 'X', so the packet has no terminator within the given length.
  xmp.Parse(host, buffer.data(), uint32(kPacket.size()));

  dng_string s;
  ASSERT_TRUE(xmp.GetString(XMP_NS_AUX, "LensDistortInfo", s));
  EXPECT_EQ(s.Text(), "16/16 -4/16 2/16 -1/16");
  ASSERT_TRUE(xmp.GetString("http://ns.example.org/test/lens-distortion/1.0/", "RadialDistortParam2", s));
  EXPECT_EQ(s.Text(), "-0.0045");
  EXPECT_FALSE(xmp.GetString(XMP_NS_AUX, "SerialNumber", s));

  const std::vector<char>* raw = xmp.GetRawBuffer();
  ASSERT_NE(raw, nullptr);
  // The raw buffer holds exactly the given bytes: no added terminator and no trailing 'X'.
  EXPECT_EQ(std::string(raw->begin(), raw->end()), kPacket);

  // A copy keeps the properties, not the raw packet.
  dng_xmp copy(xmp);
  EXPECT_EQ(copy.GetRawBuffer(), nullptr);
  EXPECT_TRUE(copy.GetString(XMP_NS_AUX, "Lens", s));
  EXPECT_EQ(s.Text(), "FE 24-70mm");
}

TEST(DngXmp, DamagedPacketIsBadFormatButKeepsItsBytes) {
  dng_host host;
  dng_xmp xmp;
  // Half the packet leaves the XML unclosed, so parsing must throw.
  const std::string bad = kPacket.substr(0, kPacket.size() / 2);
  try {
    xmp.Parse(host, bad.data(), uint32(bad.size()));
    FAIL() << "a cut packet parsed";
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_bad_format);
  }
  // The bytes are kept even though parsing threw, with the cut length and no properties.
  ASSERT_NE(xmp.GetRawBuffer(), nullptr);
  EXPECT_EQ(xmp.GetRawBuffer()->size(), bad.size());
  dng_string s;
  EXPECT_FALSE(xmp.GetString(XMP_NS_AUX, "LensDistortInfo", s));
}

TEST(DngXmp, ParsesOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so no locking is needed; the join below comes before the
  // counts are read.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      // Each thread has its own host and its own dng_xmp objects, so only the parser's shared code
      // runs concurrently.
      dng_host host;
      for (int i = 0; i < 20; i++) {
        dng_xmp xmp;
        xmp.Parse(host, kPacket.data(), uint32(kPacket.size()));
        dng_string s;
        if (xmp.GetString(XMP_NS_AUX, "LensDistortInfo", s) && s.Text() == "16/16 -4/16 2/16 -1/16") ok[t]++;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; t++) EXPECT_EQ(ok[t], 20);
}

// The samples' packets, read through the metadata: the property and the stored bytes.
TEST(DngXmp, SamplePackets) {
  struct Case {
    const char* file;
    const char* ns;
    const char* path;
    const char* value;
  };
  const Case cases[] = {
      {"dng/sony-ilce-7rm3-cfa-xmp-lensdistortinfo.dng", XMP_NS_AUX, "LensDistortInfo", "16/16 -4/16 2/16 -1/16"},
      {"dng/fujifilm-x-t100-cfa-xmp-radialdistort.dng", "http://ns.example.org/test/lens-distortion/1.0/",
       "ScaleFactor", "1.002"},
      {"dng/fujifilm-gfx100rf-cfa-xmp-radialdistort-jpegpreview.dng", "http://ns.example.org/test/lens-distortion/1.0/",
       "RadialDistortParam3", "0.0017"},
  };
  for (const Case& c : cases) {
    TAV_REQUIRE_SAMPLE(c.file);
    SCOPED_TRACE(c.file);
    dng_host host;
    dng_file_stream stream(tavtest::TestDataPath(c.file).c_str());
    dng_info info;
    info.Parse(host, stream);
    info.PostParse(host);
    // A packet must be present in the file, or there is nothing to compare.
    ASSERT_GT(info.fXMPBlockCount, 0u);
    dng_metadata metadata;
    metadata.Parse(host, stream, info);
    ASSERT_NE(metadata.GetXMP(), nullptr);
    dng_string s;
    ASSERT_TRUE(metadata.GetXMP()->GetString(c.ns, c.path, s));
    EXPECT_EQ(s.Text(), c.value);
    const std::vector<char>* raw = metadata.GetXMP()->GetRawBuffer();
    ASSERT_NE(raw, nullptr);
    // The packet is read straight from the file at the offset and length dng_info found. The
    // parsed metadata must have kept those same bytes.
    std::vector<char> stored(info.fXMPBlockCount);
    stream.SetReadPosition(info.fXMPBlockOffset);
    stream.Get(stored.data(), stored.size());
    EXPECT_EQ(*raw, stored);
  }
}
