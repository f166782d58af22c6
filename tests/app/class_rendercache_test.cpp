#include "app/class_rendercache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/gui/bitmap_qimage.h"
#include "tests/common/testdata.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& p, size_t n) {
  std::ofstream f(p, std::ios::binary);
  std::string s(n, 'x');
  f << s;
}

TBitmap Pattern(int w, int h) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x * 7);
      p[1] = static_cast<uint8_t>(y * 3);
      p[2] = static_cast<uint8_t>(x + y);
    }
  return b;
}

// A file of the program's: a cache PNG's start, made size bytes long (sparse beyond it).
void WriteOwn(const fs::path& p, int64_t size) {
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodeCachePng(Pattern(8, 8), png));
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  fs::resize_file(p, static_cast<uintmax_t>(size));
}

// A cache key's name.
std::string Key(int i) { return "1234567890123456789" + std::to_string(i); }

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(RenderCacheNaming, Cases) {
  const std::string c = "/home/u/.config/Tavrolin/Cache";
  const std::string key48 = "120255000000000000000000000000000000000000000001";
  struct Case {
    std::string key, serial, model, path, expect, what;
  } cases[] = {
      {key48, "S1", "M", "/p/IMG_1.dng", c + "/" + key48, "a full key alone"},
      {"0000000000000000", "S1", "M", "/p/IMG_1.dng", c + "/0000000000000000IMG_1", "degenerate key + name"},
      {"0000000000000000", "S1", "M", "/p/IMG_2.dng", c + "/0000000000000000IMG_2", "other name, no collision"},
      {"000000000000000010", "", "", "/p/a.dng", c + "/000000000000000010a", "18 characters still get the name"},
      {"0000000000000000100", "", "", "/p/a.dng", c + "/0000000000000000100", "19 characters do not"},
      {"invalid", "4840012", "LEICA Q (Typ 116)", "/p/L100.DNG", c + "/4840012LEICA Q (Typ 116)L100", "invalid key"},
      {"invalid", "", "../../x", "/p/f.dng", c + "/.._.._xf", "model ../../x stays inside"},
      {"invalid", "", "..", "/p/.dng", c + "/_..", "dot-dot name"},
      {"invalid", "a/b", "", "/p/ab.dng", c + "/a_bab", "slash in the serial"},
      {"invalid", "ser\n", "mod\x01", "/p/x.dng", c + "/ser_mod_x", "control characters"},
      {"invalid", "", "", "/p/.dng", c + "/_", "nothing left"},
      {"0000000000000000", "", "", "a.dng", c + "/0000000000000000", "no folder in the path"},
      {"0000000000000000", "", "", "/p/Müller.dng", c + "/0000000000000000Müller", "non-ASCII name kept"},
      {"0000000000000000", "", "", "/p/caf\xE9.dng", c + "/0000000000000000caf\xE9", "bytes that are not UTF-8 kept"},
      {"0000000000000000", "", "", "/p/caf\xE8.dng", c + "/0000000000000000caf\xE8", "another such byte, another name"},
      {"0000000000000000", "", "", "/p/\xFF.DNG", c + "/0000000000000000\xFF", "a stray byte alone"},
  };
  for (const auto& k : cases) {
    const std::string name = CacheFileName(c, k.key, k.serial, k.model, k.path);
    EXPECT_EQ(name, k.expect) << k.what;
    // Always one component directly in the cache folder.
    EXPECT_EQ(fs::path(name).parent_path().string(), c) << k.what;
  }
  EXPECT_EQ(CacheFileName("", key48, "", "", "/p/a.dng"), "") << "no cache folder, no name";
  const std::string longName = CacheFileName(c, "invalid", std::string(400, 's'), "", "/p/a.dng");
  EXPECT_EQ(fs::path(longName).filename().string().size(), 255u);
  // Long names that share their first 240 bytes get names of their own, the same at every call.
  const std::string stem = "/p/" + std::string(240, 'n');
  const std::string first = CacheFileName(c, "0000000000000000", "", "", stem + "-first.dng");
  const std::string second = CacheFileName(c, "0000000000000000", "", "", stem + "-second.dng");
  EXPECT_NE(first, second);
  EXPECT_EQ(first, CacheFileName(c, "0000000000000000", "", "", stem + "-first.dng"));
  for (const std::string& n : {first, second}) {
    EXPECT_LE(fs::path(n).filename().string().size(), 255u);
    EXPECT_EQ(fs::path(n).parent_path().string(), c);
  }
}

TEST(RenderCacheNaming, ExpectedSizeAndMatch) {
  int w, h;
  ExpectedRenderSize(5984, 3984, 15, 1, w, h);
  EXPECT_EQ(w, 5984);
  EXPECT_EQ(h, 3984);
  ExpectedRenderSize(3514, 2340, 2, 1, w, h);  // 1:8
  EXPECT_EQ(w, 436);
  EXPECT_EQ(h, 292);
  ExpectedRenderSize(3514, 2340, 2, 6, w, h);  // turned
  EXPECT_EQ(w, 292);
  EXPECT_EQ(h, 436);
  EXPECT_TRUE(CacheSizeMatches(436, 292, 436, 292));
  EXPECT_TRUE(CacheSizeMatches(432, 292, 436, 292));
  EXPECT_FALSE(CacheSizeMatches(292, 436, 436, 292));
  EXPECT_FALSE(CacheSizeMatches(400, 292, 436, 292));
  EXPECT_FALSE(CacheSizeMatches(437, 292, 436, 292));
  EXPECT_FALSE(CacheSizeMatches(0, 292, 0, 0));
  EXPECT_TRUE(CacheSizeMatches(64, 48, 0, 0)) << "unknown crop: any render-shaped size";
}

TEST(RenderCacheFiles, WriteReadAndBrokenFiles) {
  const fs::path dir = tavtest::MakeTempDir("cachefiles");
  const TBitmap b = Pattern(64, 48);
  const std::string file = (dir / "k1").string();
  ASSERT_TRUE(WriteCacheFile(file, b));
  EXPECT_EQ(Names(dir), std::vector<std::string>{"k1"}) << "no temporary file left";
  TBitmap back;
  ASSERT_TRUE(ReadCacheFile(file, back));
  EXPECT_TRUE(back == b) << "the same pixels come back";

  // Read through a row transform, this form and any other PNG give the transformed picture.
  const std::string other = (dir / "other").string();
  ASSERT_TRUE(BitmapToQImage(b).save(QString::fromStdString(other), "PNG"));
  TBitmap inverted = b;
  for (int y = 0; y < inverted.Height(); ++y)
    for (int x = 0; x < 3 * inverted.Width(); ++x) inverted.ScanLine(y)[x] ^= 0xFF;
  const CacheRowTransform invert = [](const uint8_t* in, uint8_t* out, int width) {
    for (int x = 0; x < 3 * width; ++x) out[x] = in[x] ^ 0xFF;
  };
  for (const std::string& path : {file, other}) {
    TBitmap through;
    ASSERT_TRUE(ReadCacheFile(path, through, invert)) << path;
    EXPECT_TRUE(through == inverted) << path;
  }
  fs::remove(other);

  // Truncated, garbage and empty files are refused.
  const std::string cut = (dir / "cut").string();
  fs::copy_file(file, cut);
  fs::resize_file(cut, fs::file_size(cut) / 2);
  EXPECT_FALSE(ReadCacheFile(cut, back));
  WriteBytes(dir / "junk", 1000);
  EXPECT_FALSE(ReadCacheFile((dir / "junk").string(), back));
  WriteBytes(dir / "empty", 0);
  EXPECT_FALSE(ReadCacheFile((dir / "empty").string(), back));
  EXPECT_FALSE(ReadCacheFile((dir / "missing").string(), back));
  // A pipe in a cache file's place is refused at once, never waited on.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  EXPECT_FALSE(ReadCacheFile((dir / "pipe").string(), back));
  fs::remove(dir / "pipe");

  // Deleting a cache file never follows a link.
  const fs::path outside = fs::path(tavtest::MakeTempDir("cacheoutside")) / "keep";
  WriteBytes(outside, 10);
  fs::create_symlink(outside, dir / "link");
  EXPECT_FALSE(DeleteCacheFile((dir / "link").string()));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(DeleteCacheFile((dir / "junk").string())) << "not a file of the program's";
  EXPECT_TRUE(DeleteCacheFile(cut));
  EXPECT_FALSE(fs::exists(cut));
}

// The housekeeping sees only the program's own files: in a Cache linked to a folder elsewhere, a
// user's files are neither counted, emptied nor trimmed, whatever their names, sizes and ages.
TEST(RenderCacheHousekeeping, OnlyTheProgramsOwnFilesDirectlyInTheFolder) {
  const fs::path dir = tavtest::MakeTempDir("cachehk");
  const fs::path outside = tavtest::MakeTempDir("cachehk-out");
  WriteOwn(outside / "12345678901234567890", 10);
  const auto stale = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  // The start of a cache PNG, as a write cut short leaves it.
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodeCachePng(Pattern(8, 8), png));
  const struct Row {
    const char* name;
    const char* content;  // own: a cache PNG's start; user: the user's bytes; empty; cut: a cut write
    size_t size;
    bool old;
    bool counted;  // by TransverseDirectory
    bool afterInspect;
    bool afterDeleteAll;
  } rows[] = {
      {"12345678901234567891", "own", 100, true, true, true, false},
      {"4840012LEICA Q (Typ 116)L100", "own", 100, true, true, true, false},  // serial, model, name
      {"0000000000000000IMG_1", "empty", 0, true, true, false, false},        // a render cut to nothing
      {"zero", "empty", 0, true, false, true, true},                          // the user's empty file
      {"photo.jpg", "user", 100, true, false, true, true},
      {"12345678901234567892", "user", 100, true, false, true, true},  // a key's name, not its content
      {"snapshot", "png", 100, true, false, true, true},                // any other PNG
      {".writing-Ab12Cd", "empty", 0, false, true, true, false},        // another copy's write, begun
      {".writing-Ef34Gh", "cut", 20, false, true, true, false},         // and under way
      {".writing-Zz9yY8", "empty", 0, true, true, false, false},        // writes killed midway
      {".writing-Old123", "cut", 12 << 20, true, true, false, false},
      {".writing-Jnk789", "user", 100, true, false, true, true},  // the pattern, not the content
      {".writing-other", "empty", 0, true, false, true, true},    // not the writer's pattern
  };
  int64_t counted = 0;
  for (const Row& r : rows) {
    const fs::path p = dir / r.name;
    const std::string c = r.content;
    if (c == "own") WriteOwn(p, r.size);
    else if (c == "cut")
      std::ofstream(p, std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(std::min(r.size, png.size())));
    else if (c == "png") ASSERT_TRUE(BitmapToQImage(Pattern(8, 8)).save(QString::fromStdString(p.string()), "PNG"));
    else WriteBytes(p, c == "user" ? r.size : 0);
    if (c != "png") fs::resize_file(p, r.size);
    if (r.old) fs::last_write_time(p, stale);
    if (r.counted) counted += static_cast<int64_t>(fs::file_size(p));
  }
  fs::create_directory(dir / "sub");
  WriteOwn(dir / "sub" / "12345678901234567893", 50);
  WriteBytes(dir / "sub" / "00000000000000000000", 0);
  fs::create_symlink(outside / "12345678901234567890", dir / "12345678901234567894");
  fs::create_symlink(outside, dir / "link-to-folder");

  // Sizes: the program's files directly in the folder; links are not followed.
  EXPECT_EQ(TransverseDirectory(dir.string()), counted);
  EXPECT_EQ(TransverseDirectory((dir / "missing").string()), 0);

  InspectCache(dir.string());
  for (const Row& r : rows) EXPECT_EQ(fs::exists(dir / r.name), r.afterInspect) << r.name << " after the start's inspection";
  EXPECT_TRUE(fs::exists(dir / "sub" / "00000000000000000000"));

  DeleteCache(dir.string(), false);
  for (const Row& r : rows) EXPECT_EQ(fs::exists(dir / r.name), r.afterDeleteAll) << r.name << " after Delete cache";
  EXPECT_TRUE(fs::exists(dir / "sub" / "12345678901234567893")) << "sub-folders are neither listed nor entered";
  EXPECT_TRUE(fs::is_symlink(dir / "12345678901234567894"));
  EXPECT_TRUE(fs::is_symlink(dir / "link-to-folder"));
  EXPECT_TRUE(fs::exists(outside / "12345678901234567890"));

  // One cache file at a time: the program's, never a user's file at a cache name.
  EXPECT_FALSE(DeleteCacheFile((dir / "12345678901234567892").string()));
  EXPECT_TRUE(fs::exists(dir / "12345678901234567892"));

  // A cache folder that is itself a link is not entered.
  fs::create_symlink(outside, dir / "cache-link");
  DeleteCache((dir / "cache-link").string(), false);
  InspectCache((dir / "cache-link").string());
  EXPECT_TRUE(fs::exists(outside / "12345678901234567890"));
  // No cache folder: nothing anywhere.
  DeleteCache("", false);
}

TEST(RenderCacheHousekeeping, OlderHalfGoesWhenAboveTheLimit) {
  const fs::path dir = tavtest::MakeTempDir("cachetrim");
  // The user's 3 GiB file, older than every render, counts for nothing and stays.
  WriteBytes(dir / "video.mov", 1);
  fs::resize_file(dir / "video.mov", int64_t{3} << 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  // Five renders written in turn (creation times increase); sparse, so 2.5 GiB costs nothing.
  const int64_t part = (int64_t{5} << 30) / 10;
  for (int i = 0; i < 5; ++i) {
    WriteOwn(dir / Key(i), part);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  EXPECT_EQ(TransverseDirectory(dir.string()), 5 * part);
  StartupCacheHousekeeping(dir.string(), 3);  // 3 GiB: under the limit, nothing goes
  EXPECT_EQ(Names(dir).size(), 6u);
  StartupCacheHousekeeping(dir.string(), 2);  // 2 GiB: the two oldest of five go
  EXPECT_EQ(Names(dir), (std::vector<std::string>{Key(2), Key(3), Key(4), "video.mov"}));
  // A single file is never deleted by halving.
  fs::remove(dir / Key(2));
  fs::remove(dir / Key(3));
  DeleteCache(dir.string(), true);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{Key(4), "video.mov"}));
}

// Within a session: the halving of the start, but never the file just written nor a write of
// another copy under way, and a stop between deletions ends it.
TEST(RenderCacheHousekeeping, TrimWithinASessionKeepsTheNewestWrite) {
  const fs::path dir = tavtest::MakeTempDir("cachesession");
  const int64_t part = int64_t{1} << 30;  // sparse
  const auto make = [&](const std::string& name) {
    WriteOwn(dir / name, part);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  };
  WriteBytes(dir / "photo.jpg", 1);
  fs::resize_file(dir / "photo.jpg", 4 * part);
  for (const std::string& n : {Key(0), Key(1), Key(2), Key(3), Key(4)}) make(n);
  WriteBytes(dir / ".writing-Ab12Cd", 0);
  EXPECT_FALSE(TrimCacheAbove(dir.string(), 6 * part, Key(4), {}));  // under the limit
  EXPECT_EQ(Names(dir).size(), 7u);
  // Stopped before the first deletion: nothing goes.
  EXPECT_FALSE(TrimCacheAbove(dir.string(), 2 * part, Key(0), [] { return true; }));
  EXPECT_EQ(Names(dir).size(), 7u);
  // Six files of the program's, the older three (by creation) go; the one named to keep and the
  // young temporary stay whatever their age, and so does the user's file.
  EXPECT_TRUE(TrimCacheAbove(dir.string(), 2 * part, Key(0), {}));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{".writing-Ab12Cd", Key(0), Key(3), Key(4), "photo.jpg"}));
  EXPECT_FALSE(TrimCacheAbove("", 1, "x", {}));
  EXPECT_FALSE(TrimCacheAbove(dir.string(), 0, "x", {}));  // no limit
}

// The writer trims after a write that takes the cache past its limit, and only then.
TEST(RenderCacheWriterTest, WriteAboveTheLimitTrimsTheCache) {
  const fs::path dir = tavtest::MakeTempDir("cachewritertrim");
  for (const char* n : {"old1", "old2", "old3"}) {
    WriteOwn(dir / n, int64_t{1} << 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  int64_t limit = int64_t{4} << 30;
  RenderCacheWriter writer;
  writer.LimitBytes = [&] { return limit; };
  auto picture = std::make_shared<const TBitmap>(Pattern(64, 48));
  writer.Enqueue((dir / "new1").string(), picture);
  writer.WaitIdle();
  EXPECT_EQ(Names(dir).size(), 4u) << "trimmed below the limit";
  limit = int64_t{2} << 30;
  writer.Enqueue((dir / "new2").string(), picture);
  writer.WaitIdle();
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"new1", "new2", "old3"}));
  TBitmap back;
  EXPECT_TRUE(ReadCacheFile((dir / "new2").string(), back));
}

TEST(RenderCacheWriterTest, WritesOffTheCallerAndWaitsPerPath) {
  const fs::path dir = tavtest::MakeTempDir("cachewriter");
  RenderCacheWriter writer;
  auto big = std::make_shared<const TBitmap>(Pattern(1200, 800));
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  writer.Enqueue(a, big);
  writer.Enqueue(b, std::make_shared<const TBitmap>(Pattern(40, 20)));
  writer.WaitFor(a);
  TBitmap back;
  ASSERT_TRUE(ReadCacheFile(a, back));
  EXPECT_TRUE(back == *big);
  writer.WaitIdle();
  EXPECT_TRUE(ReadCacheFile(b, back));
  EXPECT_EQ(writer.Written(), 2);
  // A folder that cannot be written: the write fails quietly, nothing is left behind.
  writer.Enqueue((dir / "nofolder" / "c").string(), big);
  writer.WaitIdle();
  EXPECT_EQ(writer.Failed(), 1);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a", "b"}));
}
