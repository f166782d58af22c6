// libSBLM.so as the program loads it: nothing of Qt or of the program linked, one export.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/common/testdata.h"
#include "tests/sdk/dng_written_file.h"

namespace {

// Both tests name the library, and report it on failure, by this one path.
std::string Library() { return tavtest::BinDir() + "/libSBLM.so"; }

TEST(LibrarySymbols, LinksNoQtAndExportsOnlyDoMonochrome) {
  ASSERT_TRUE(std::filesystem::exists(Library())) << Library();
  // Stderr is merged so that an ldd error is also searched and printed.
  const std::string ldd = tavtest::RunCommand("ldd '" + Library() + "' 2>&1");
  EXPECT_EQ(ldd.find("Qt"), std::string::npos) << ldd;
  // Any dependency the loader cannot find shows as "not found" in ldd's listing.
  EXPECT_EQ(ldd.find("not found"), std::string::npos) << ldd;

  // --defined-only leaves out the imported symbols, so only what the library itself provides is
  // listed.
  const std::string nm = tavtest::RunCommand("nm -D --defined-only '" + Library() + "' 2>&1");
  std::istringstream lines(nm);
  std::vector<std::string> symbols;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string address, kind, name;
    // Lines without three words are skipped; the third word is the symbol's name.
    if (words >> address >> kind >> name) symbols.push_back(name);
  }
  // The one-element vector fails on any extra export as well as on a missing one.
  EXPECT_EQ(symbols, std::vector<std::string>{"DoMonochrome"}) << nm;
}

TEST(LibrarySymbols, DngtoolMonoPrintsResultOutputAndTime) {
  const std::string sample = "dng/leica-q2-mono-linearraw-ljpeg-tiled.dng";
  TAV_REQUIRE_SAMPLE(sample);
  const std::string folder = tavtest::MakeTempDir("mono-tool");
  const std::string source = folder + "/q.dng";
  std::filesystem::copy_file(tavtest::TestDataPath(sample), source);
  const std::string out =
      tavtest::RunCommand(tavtest::BinDir() + "/dngtool mono '" + source + "' --counter 4 --red 3 --blue 20 2>&1");
  // The name carries counter 4 and no interpolation abbreviation; the time line may hold any
  // number of digits.
  EXPECT_TRUE(std::regex_match(out, std::regex("result: 1\noutput: " + folder + "/q_M4\\.dng\nms: [0-9]+\n"))) << out;
  // A source that does not exist gives result 3 and no output line.
  const std::string unlisted = tavtest::RunCommand(tavtest::BinDir() + "/dngtool mono '" + folder + "/none.dng' 2>&1");
  EXPECT_TRUE(std::regex_match(unlisted, std::regex("result: 3\nms: [0-9]+\n"))) << unlisted;
  // A name that is not UTF-8: converted, and the output line names the bytes written.
  const std::string latin1 = folder + "/caf\xE9.dng";
  std::filesystem::copy_file(tavtest::TestDataPath(sample), latin1);
  const std::string named = tavtest::RunCommand(tavtest::BinDir() + "/dngtool mono '" + latin1 + "' 2>&1");
  // rfind at position 0 tests for a prefix, since the time after "ms: " varies; without --counter
  // the name takes counter 1.
  EXPECT_EQ(named.rfind("result: 1\noutput: " + folder + "/caf\xE9_M1.dng\nms: ", 0), 0u) << named;
  EXPECT_TRUE(std::filesystem::exists(folder + "/caf\xE9_M1.dng"));
}

}  // namespace
