/*
 * Tests TIniFile, which reads typed values from an ini file and writes each change straight back
 * to it. Reads give the caller's default for a missing file, key or unparsable value; section and
 * key names match without regard to case. Writes keep comments, blank lines and line order, append
 * new keys and sections, and throw EIniFileException when the file cannot be written while keeping
 * the value in memory. A write re-reads the file first, so two objects on one path keep each
 * other's keys, and TIniFile::Hold holds an exclusive flock across several writes. Each test works
 * on files in its own folder from tavtest::MakeTempDir.
 */
#include "platform/core/tinifile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/class_errors.h"
#include "tests/common/testdata.h"

namespace fs = std::filesystem;

namespace {
// Writes in binary mode so that BOM and "\r\n" bytes reach the file unchanged; the stream is a
// temporary, so it is flushed and closed before the path is returned.
std::string WriteText(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}
// Reads the raw bytes, so expected file text is compared line ending for line ending.
std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
}  // namespace

TEST(TIniFile, MissingFileGivesDefaults) {
  const std::string dir = tavtest::MakeTempDir("ini");
  TIniFile ini(dir + "/absent.ini");
  EXPECT_EQ(ini.ReadInteger("DNG", "Size", 5), 5);
  EXPECT_TRUE(ini.ReadBool("System", "UseCache", true));
  EXPECT_EQ(ini.ReadString("System", "SecondaryApp", "[none selected]"), "[none selected]");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("A", "B", 1.25), 1.25);
  EXPECT_FALSE(ini.SectionExists("DNG"));
  EXPECT_FALSE(fs::exists(dir + "/absent.ini"));  // reading never creates the file
}

TEST(TIniFile, TypedReadsOfStoredValues) {
  const std::string dir = tavtest::MakeTempDir("ini");
  // The file opens with a UTF-8 byte order mark and mixes CRLF and LF endings; "dec = 42 " still
  // reads 42, so the mark, the "\r" and the spaces around the value are all skipped.
  const std::string path = WriteText(dir, "t.ini",
                                     "\xEF\xBB\xBF; comment line\r\n"
                                     "[Values]\r\n"
                                     "dec = 42 \r\n"
                                     "neg=-16777199\n"
                                     "hex=0x1F\n"
                                     "dollar=$ff\n"
                                     "plus=+7\n"
                                     "max=2147483647\n"
                                     "over=2147483648\n"
                                     "under=-2147483649\n"
                                     "word=abc\n"
                                     "trail=12abc\n"
                                     "empty=\n"
                                     "float=2.5e-1\n"
                                     "comma=2,5\n"
                                     "inf=inf\n"
                                     "quoted=\"  spaced  \"\n"
                                     "shadow=2\n"
                                     "zero=0\n"
                                     "dup=first\n"
                                     "DUP=second\n");
  TIniFile ini(path);
  struct IntCase {
    const char* key;
    int expected;
  } ints[] = {{"dec", 42},         {"neg", -16777199}, {"hex", 31},     {"dollar", 255},  {"plus", 7},
              {"max", 2147483647}, {"over", -9},       {"under", -9},   {"word", -9},     {"trail", -9},
              {"empty", -9},       {"float", -9},      {"missing", -9}, {"DEC", 42}};
  // The section is asked for as "values" and one key as "DEC", so names match without regard to
  // case. Anything that is not a whole 32-bit integer gives the default -9, including 2147483648,
  // "12abc", an empty value and "2.5e-1", rather than a partial number.
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("values", c.key, -9), c.expected) << c.key;

  EXPECT_TRUE(ini.ReadBool("Values", "shadow", false));  // any non-zero integer is true
  EXPECT_FALSE(ini.ReadBool("Values", "zero", true));
  EXPECT_TRUE(ini.ReadBool("Values", "word", true));  // not a number: the default
  EXPECT_FALSE(ini.ReadBool("Values", "word", false));

  // An exponent is accepted, but "2,5" with a comma and the word "inf" give the default.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Values", "float", 9), 0.25);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Values", "comma", 9), 9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Values", "inf", 9), 9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Values", "dec", 9), 42);

  // The enclosing quotes are removed and the spaces inside them are kept.
  EXPECT_EQ(ini.ReadString("Values", "quoted", ""), "  spaced  ");
  EXPECT_EQ(ini.ReadString("Values", "empty", "d"), "");  // present but empty is not missing
  // "dup" and "DUP" are one key, and the first line holds the value.
  EXPECT_EQ(ini.ReadString("Values", "dup", ""), "first");
  EXPECT_TRUE(ini.ValueExists("VALUES", "Dup"));
  EXPECT_FALSE(ini.ValueExists("Values", "nope"));
}

TEST(TIniFile, WritesReachTheFileInOrderAndKeepForeignLines) {
  const std::string dir = tavtest::MakeTempDir("ini");
  const std::string path = WriteText(dir, "w.ini", "; keep me\n[Zoom]\nPosition=3\n\n[Other]\nx=1\n");
  {
    TIniFile ini(path);
    ini.WriteInteger("Zoom", "Style", -2);
    // The existing line is found case-insensitively and is rewritten with the new spelling of the
    // key, which the expected text shows as "POSITION=4".
    ini.WriteInteger("zoom", "POSITION", 4);  // replaces the existing line
    ini.WriteBool("DNG", "SkipToneCurve", true);
    // The newline in the value becomes a space, so "Injected=1" is never read as a key of its own,
    // as the check further down confirms.
    ini.WriteString("System", "SecondaryApp", "/usr/bin/app\nInjected=1");
    ini.WriteFloat("DNG", "Gamma", 0.1);
  }
  // A new key goes after the last key of its section and before the blank line; new sections are
  // appended in the order of their first write.
  EXPECT_EQ(FileText(path),
            "; keep me\n[Zoom]\nPOSITION=4\nStyle=-2\n\n[Other]\nx=1\n"
            "[DNG]\nSkipToneCurve=1\nGamma=0.1\n[System]\nSecondaryApp=/usr/bin/app Injected=1\n");
  TIniFile again(path);
  EXPECT_EQ(again.ReadInteger("Zoom", "Position", 0), 4);
  EXPECT_EQ(again.ReadInteger("Zoom", "Style", 0), -2);
  EXPECT_DOUBLE_EQ(again.ReadFloat("DNG", "Gamma", 0), 0.1);
  EXPECT_FALSE(again.ValueExists("System", "Injected"));
}

TEST(TIniFile, SectionsKeysEraseAndDelete) {
  const std::string dir = tavtest::MakeTempDir("ini");
  const std::string path = WriteText(dir, "s.ini", "[A]\nk1=1\nk2=2\n[Empty]\n; nothing\n[B]\nz=9\n");
  TIniFile ini(path);
  EXPECT_TRUE(ini.SectionExists("a"));
  // ReadSections still lists three names, Empty among them.
  EXPECT_FALSE(ini.SectionExists("Empty"));  // no key: does not count as existing
  TStringList names;
  ini.ReadSections(names);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names[2], "B");
  ini.ReadSection("A", names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[1], "k2");
  ini.ReadSectionValues("A", names);
  EXPECT_EQ(names.Values("k2"), "2");

  // Both changes reach the file without UpdateFile, as the fresh object below shows.
  ini.DeleteKey("A", "K1");
  ini.EraseSection("b");
  TIniFile reread(path);
  EXPECT_FALSE(reread.ValueExists("A", "k1"));
  EXPECT_EQ(reread.ReadInteger("A", "k2", 0), 2);
  EXPECT_FALSE(reread.SectionExists("B"));
  EXPECT_EQ(reread.ReadInteger("B", "z", -1), -1);
}

TEST(TIniFile, FailedWriteIsReportedAndLeavesTheOldFile) {
  const std::string dir = tavtest::MakeTempDir("ini");
  // The ini path lies below a plain file, so no file can be made there (also for root).
  const std::string blocker = WriteText(dir, "notafolder", "x");
  TIniFile below(blocker + "/Tavrolin.ini");
  try {
    below.WriteInteger("DNG", "Size", 5);
    FAIL() << "write below a file must fail";
  } catch (const EIniFileException& e) {
    // The message names the full path that could not be written.
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + blocker + "/Tavrolin.ini");
  }
  EXPECT_EQ(below.ReadInteger("DNG", "Size", 0), 5);  // kept in memory only
  // UpdateFile tries again and fails the same way.
  EXPECT_THROW(below.UpdateFile(), EIniFileException);

  // The ini path is a folder: the write fails and the folder is untouched.
  fs::create_directory(dir + "/folder.ini");
  TIniFile onFolder(dir + "/folder.ini");
  EXPECT_THROW(onFolder.WriteBool("A", "b", true), EIniFileException);
  EXPECT_TRUE(fs::is_directory(dir + "/folder.ini"));
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  // Only "notafolder" and "folder.ini" remain.
  EXPECT_EQ(entries, 2);
}

// Two objects on one file, as two copies of the program hold it: a write changes its key of the
// file as it is now, so neither loses the other's keys.
TEST(TIniFile, WritesOfTwoObjectsKeepEachOthersKeys) {
  const std::string dir = tavtest::MakeTempDir("ini");
  const std::string path = WriteText(dir, "two.ini", "[SBLM]\nFileCounter=5\n");
  TIniFile a(path);
  TIniFile b(path);
  // Each write re-reads the file, so b's write keeps a's FileCounter=6, and b deleting an absent
  // key changes no other key.
  a.WriteInteger("SBLM", "FileCounter", 6);
  b.WriteInteger("Zoom", "Style", 2);
  b.DeleteKey("Zoom", "Absent");
  TIniFile both(path);
  EXPECT_EQ(both.ReadInteger("SBLM", "FileCounter", 0), 6);
  EXPECT_EQ(both.ReadInteger("Zoom", "Style", 0), 2);
  // b's own write refreshed its memory with a's value.
  EXPECT_EQ(b.ReadInteger("SBLM", "FileCounter", 0), 6);  // read again for its own write
  a.EraseSection("Zoom");
  EXPECT_EQ(TIniFile(path).ReadInteger("SBLM", "FileCounter", 0), 6);
  EXPECT_FALSE(TIniFile(path).SectionExists("Zoom"));
}

// A lock excludes every other locker until it is released, also after the holder's own writes
// have replaced the file, and reads what others stored before it was taken.
TEST(TIniFile, LockHoldsAcrossTheHoldersWritesAndReadsTheFileAgain) {
  const std::string dir = tavtest::MakeTempDir("ini");
  const std::string path = WriteText(dir, "lock.ini", "[SBLM]\nFileCounter=1\n");
  // Tries a non-blocking exclusive flock on a fresh descriptor; closing the descriptor releases
  // any lock it got.
  auto othersMayLock = [&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return got;
  };
  TIniFile ini(path);
  // The file changes after the object was made, so taking a Hold has to read it again.
  WriteText(dir, "lock.ini", "[SBLM]\nFileCounter=4\n");  // another copy wrote meanwhile
  EXPECT_TRUE(othersMayLock());
  {
    TIniFile::Hold hold(&ini);
    EXPECT_EQ(ini.ReadInteger("SBLM", "FileCounter", 0), 4);
    EXPECT_FALSE(othersMayLock());
    ini.WriteInteger("SBLM", "FileCounter", 5);
    EXPECT_FALSE(othersMayLock());
    {
      // A Hold nested on the same object leaves the outer lock held when it ends.
      TIniFile::Hold nested(&ini);
      ini.WriteInteger("Zoom", "Style", 1);
    }
    EXPECT_FALSE(othersMayLock());
    ini.UpdateFile();
    EXPECT_FALSE(othersMayLock());
  }
  EXPECT_TRUE(othersMayLock());
  EXPECT_EQ(TIniFile(path).ReadInteger("SBLM", "FileCounter", 0), 5);
  // A file that cannot be made holds nothing and reads nothing new.
  TIniFile nowhere(dir + "/lock.ini/below.ini");
  { TIniFile::Hold hold(&nowhere); }
  // A Hold on a null object does nothing, and a Hold on a path that cannot be created does not
  // throw.
  TIniFile::Hold none(nullptr);
}
