/*
 * Tests the stream layer in three kinds. dng_stream wraps a fixed byte array and is used for
 * byte-order reads, end-of-file errors, tag-type conversion and C strings. dng_memory_stream
 * covers writing, duplicating and export to a memory block, and dng_file_stream covers buffered
 * reads and writes, far seeks and refusal of paths that are not regular files. ErrorOf turns a
 * thrown dng_exception into its code, so each error case becomes one comparison. TempFile places
 * each file test's output inside a directory from MakeTempDir.
 */
#include "sdk/base/dng_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/base/dng_memory_stream.h"
#include "tests/common/testdata.h"

namespace {

int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const dng_exception& e) {
    return e.ErrorCode();
  }
  // 0 means nothing was thrown; an exception of any other type propagates out.
  return 0;
}

std::string TempFile(const char* name) { return tavtest::MakeTempDir("dng_stream") + "/" + name; }

TEST(DngStream, ReadsBothByteOrders) {
  const uint8 bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  struct Case {
    bool big;
    uint16 u16;
    uint32 u32;
    uint64 u64;
  } cases[] = {
      {true, 0x0102, 0x01020304, 0x0102030405060708ull},
      {false, 0x0201, 0x04030201, 0x0807060504030201ull},
  };
  for (const Case& c : cases) {
    // A fresh stream for each case, so each starts at position 0 with no state left from the other
    // byte order.
    dng_stream s(bytes, sizeof(bytes));
    s.SetBigEndian(c.big);
    EXPECT_EQ(s.BigEndian(), c.big);
    EXPECT_EQ(s.Get_uint16(), c.u16);
    s.SetReadPosition(0);
    EXPECT_EQ(s.Get_uint32(), c.u32);
    s.SetReadPosition(0);
    EXPECT_EQ(s.Get_uint64(), c.u64);
    // After three reads rewound to 0, the eight-byte read leaves the position at the end of the
    // array.
    EXPECT_EQ(s.Position(), 8u);
  }
}

TEST(DngStream, WritesBothByteOrdersAndReadsThemBack) {
  for (bool big : {true, false}) {
    dng_memory_stream s(gDefaultDNGMemoryAllocator);
    s.SetBigEndian(big);
    s.Put_uint16(0xBEEF);
    s.Put_int32(-5);
    s.Put_real32(1.5f);
    s.Put_real64(-2.25);
    s.Put_uint64(0x1122334455667788ull);
    s.Flush();
    // 2 + 4 + 4 + 8 + 8 = 26 bytes for the uint16, int32, real32, real64 and uint64 written above.
    EXPECT_EQ(s.Length(), 2u + 4 + 4 + 8 + 8);
    s.SetReadPosition(0);
    // The first byte shows the order: 0xBE when big-endian, 0xEF when little-endian.
    EXPECT_EQ(s.Get_uint8(), big ? 0xBE : 0xEF);
    s.SetReadPosition(0);
    EXPECT_EQ(s.Get_uint16(), 0xBEEF);
    EXPECT_EQ(s.Get_int32(), -5);
    EXPECT_EQ(s.Get_real32(), 1.5f);
    EXPECT_EQ(s.Get_real64(), -2.25);
    EXPECT_EQ(s.Get_uint64(), 0x1122334455667788ull);
  }
}

TEST(DngStream, PastEndReadThrowsEndOfFileAndKeepsPosition) {
  const uint8 bytes[] = {1, 2, 3};
  dng_stream s(bytes, sizeof(bytes));
  s.SetReadPosition(2);
  // Two bytes from position 2 run one past the three-byte end, and the failed read must leave the
  // position at 2, so the next byte is still 3.
  EXPECT_EQ(ErrorOf([&] { s.Get_uint16(); }), dng_error_end_of_file);
  EXPECT_EQ(s.Position(), 2u);
  EXPECT_EQ(s.Get_uint8(), 3);
  EXPECT_EQ(ErrorOf([&] { s.Get_uint8(); }), dng_error_end_of_file);
  // A position near the uint64 maximum, where position plus count would wrap, must still give
  // end-of-file.
  s.SetReadPosition(~uint64(0) - 1);
  uint8 buf[4];
  EXPECT_EQ(ErrorOf([&] { s.Get(buf, 4); }), dng_error_end_of_file);
}

// A file larger than the buffer, read at positions on and across buffer edges and beyond it.
TEST(DngFileStream, BufferedReadsMatchTheFileEverywhere) {
  const std::string path = TempFile("pattern.bin");
  std::vector<uint8> data(20000);
  // Mixing in i >> 8 keeps the pattern from repeating every 256 bytes, so an offset error shows up
  // as a wrong byte.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8(i * 7 + (i >> 8));
  {
    dng_file_stream out(path.c_str(), true);
    out.Put(data.data(), 100);  // small write through the buffer
    out.Put(data.data() + 100, data.size() - 100);  // large write past it
  }
  // With a 4096-byte buffer, position 4095 reads a uint16 across the first buffer edge and 4096
  // starts the next one.
  dng_file_stream in(path.c_str(), false, 4096);
  ASSERT_EQ(in.Length(), data.size());
  for (uint64 pos : {0ull, 4095ull, 4096ull, 8190ull, 12000ull, 19998ull}) {
    in.SetReadPosition(pos);
    EXPECT_EQ(in.Get_uint8(), data[pos]) << pos;
    if (pos + 2 <= data.size()) {
      in.SetReadPosition(pos);
      in.SetLittleEndian();
      EXPECT_EQ(in.Get_uint16(), uint16(data[pos] | data[pos + 1] << 8)) << pos;
    }
  }
  std::vector<uint8> big(10000);
  in.SetReadPosition(5000);
  in.Get(big.data(), big.size());
  EXPECT_TRUE(std::equal(big.begin(), big.end(), data.begin() + 5000));
  // The last byte exists, but a uint16 needs one more.
  in.SetReadPosition(data.size() - 1);
  EXPECT_EQ(ErrorOf([&] { in.Get_uint16(); }), dng_error_end_of_file);
}

TEST(DngFileStream, RewritesInsideTheBufferAndSeeksBeyondFourGigabytes) {
  const std::string path = TempFile("sparse.bin");
  // 5 GiB plus 3, beyond any 32-bit offset.
  const uint64 far = (uint64(5) << 30) + 3;
  {
    dng_file_stream out(path.c_str(), true);
    out.SetBigEndian();
    out.Put_uint32(0x11111111);
    out.SetWritePosition(1);
    // Replacing byte 1 of 0x11111111 with 0x22 reads back big-endian as 0x11221111.
    out.Put_uint8(0x22);  // overwrite inside the dirty buffer
    out.SetWritePosition(far);
    out.Put_uint32(0xCAFEBABE);
  }
  dng_file_stream in(path.c_str());
  in.SetBigEndian();
  // The length runs to the end of the far write; nothing is written in the gap between.
  EXPECT_EQ(in.Length(), far + 4);
  EXPECT_EQ(in.Get_uint32(), 0x11221111u);
  in.SetReadPosition(far);
  EXPECT_EQ(in.Get_uint32(), 0xCAFEBABEu);
}

TEST(DngFileStream, MissingFileIsAnOpenError) {
  EXPECT_EQ(ErrorOf([] { dng_file_stream s("/nonexistent/dir/x.dng"); }), dng_error_open_file);
  // A directory is refused as well.
  EXPECT_EQ(ErrorOf([] { dng_file_stream s("/tmp"); }), dng_error_open_file);
  // A pipe or device named like a DNG is refused at once, never opened and waited on.
  const std::string pipe = tavtest::MakeTempDir("stream-pipe") + "/x.dng";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_EQ(ErrorOf([&] { dng_file_stream s(pipe.c_str()); }), dng_error_open_file);
  EXPECT_EQ(ErrorOf([] { dng_file_stream s("/dev/zero"); }), dng_error_open_file);
}

TEST(DngStream, TagValuesConvertBetweenTypes) {
  dng_memory_stream s(gDefaultDNGMemoryAllocator);
  s.SetBigEndian();
  s.Put_uint16(300);             // ttShort
  s.Put_uint32(7);               // ttRational 7/2
  s.Put_uint32(2);
  s.Put_int32(-9);               // ttSRational -9/4
  s.Put_int32(4);
  s.Put_real64(-1.25);           // ttDouble
  s.Put_uint32(5);               // ttRational 5/0
  s.Put_uint32(0);
  s.Put_int16(-3);               // ttSShort
  s.SetReadPosition(0);
  EXPECT_EQ(s.TagValue_uint32(ttShort), 300u);
  // Saved so the same rational can be read twice, once converted to uint32 and once as a
  // urational.
  const uint64 rat = s.Position();
  EXPECT_EQ(s.TagValue_uint32(ttRational), 4u);  // 3.5 rounds up
  s.SetReadPosition(rat);
  dng_urational u = s.TagValue_urational(ttRational);
  EXPECT_EQ(u.n, 7u);
  EXPECT_EQ(u.d, 2u);
  // -9/4 = -2.25.
  EXPECT_DOUBLE_EQ(s.TagValue_real64(ttSRational), -2.25);
  EXPECT_EQ(s.TagValue_int32(ttDouble), -1);
  EXPECT_EQ(s.TagValue_real64(ttRational), 0.0);  // zero denominator
  EXPECT_EQ(s.TagValue_int32(ttSShort), -3);
}

TEST(DngStream, CStringStopsAtZeroOrLimit) {
  const char text[] = "Camera\0Next";
  dng_stream s(text, sizeof(text));
  char buf[16];
  s.Get_CString(buf, sizeof(buf));
  EXPECT_STREQ(buf, "Camera");
  // Position 7 is just past the NUL, so the terminator is consumed.
  EXPECT_EQ(s.Position(), 7u);
  s.SetReadPosition(0);
  s.Get_CString(buf, 4);
  // A limit of 4 keeps three characters plus the terminator.
  EXPECT_STREQ(buf, "Cam");
}

TEST(DngMemoryStream, CopyAndDuplicateKeepEveryByte) {
  dng_memory_stream a(gDefaultDNGMemoryAllocator);
  // i * 13 wraps modulo 256, so each byte still depends on its index.
  for (uint32 i = 0; i < 100000; ++i) a.Put_uint8(uint8(i * 13));
  dng_memory_stream b(gDefaultDNGMemoryAllocator);
  a.DuplicateStream(b);
  ASSERT_EQ(b.Length(), 100000u);
  b.SetReadPosition(99999);
  EXPECT_EQ(b.Get_uint8(), uint8(99999 * 13));
  // AsMemoryBlock hands back a new block that the caller deletes.
  dng_memory_block* block = b.AsMemoryBlock(gDefaultDNGMemoryAllocator);
  EXPECT_EQ(block->Buffer_uint8()[12345], uint8(12345 * 13));
  delete block;
}

}  // namespace
