#include "platform/core/tmemorystream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/class_errors.h"
#include "tests/common/testdata.h"

TEST(TMemoryStream, ReadWriteSeekAndGaps) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("abcdef", 6), 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(s.Seek(-4, TSeekOrigin::soEnd), 2);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 10), 4);  // short read: what is there
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_EQ(s.Seek(-100, TSeekOrigin::soCurrent), 0);  // clamped at the start

  // A write past the end fills the gap with zeros.
  s.Seek(8, TSeekOrigin::soBeginning);
  EXPECT_EQ(s.Size(), 6);  // seeking alone does not grow
  s.Write("Z", 1);
  ASSERT_EQ(s.Size(), 9);
  EXPECT_EQ(s.Memory()[6], 0);
  EXPECT_EQ(s.Memory()[7], 0);
  EXPECT_EQ(s.Memory()[8], 'Z');

  s.Seek(1, TSeekOrigin::soBeginning);
  s.Write("XY", 2);  // overwrite in place
  EXPECT_EQ(std::memcmp(s.Memory(), "aXYdef", 6), 0);
  EXPECT_EQ(s.Size(), 9);

  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);  // pulled back to the new end
  s.SetPosition(0);
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Write(buf, -1), 0);
}

TEST(TMemoryStream, FilesAndStreamCopies) {
  const std::string dir = tavtest::MakeTempDir("ms");
  TMemoryStream a;
  const unsigned char bytes[] = {0, 1, 2, 255, 254};
  a.WriteBuffer(bytes, sizeof bytes);
  a.SaveToFile(dir + "/a.bin");
  TMemoryStream b;
  b.LoadFromFile(dir + "/a.bin");
  EXPECT_EQ(b.Position(), 0);
  ASSERT_EQ(b.Size(), 5);
  EXPECT_EQ(std::memcmp(b.Memory(), bytes, 5), 0);
  EXPECT_THROW(b.LoadFromFile(dir + "/none.bin"), EFOpenError);
  EXPECT_EQ(b.Size(), 5);  // a failed load keeps the content
  EXPECT_THROW(a.SaveToFile(dir + "/a.bin/x"), EFCreateError);

  TMemoryStream c;
  b.SetPosition(3);
  EXPECT_EQ(c.CopyFrom(b, 2), 2);
  EXPECT_EQ(c.Memory()[1], 254);
  EXPECT_THROW(c.CopyFrom(b, 1), EReadError);  // b is at its end
  EXPECT_EQ(c.CopyFrom(b, 0), 5);              // 0 copies all of b
  EXPECT_EQ(c.Size(), 7);
  TMemoryStream d;
  d.LoadFromStream(c);
  EXPECT_EQ(d.Size(), 7);
  EXPECT_EQ(d.Position(), 0);
}
