// dngtool synth: its options reach the written file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <map>
#include <string>

#include "tests/sdk/dng_written_file.h"

namespace {

// One run of the synth command: a label, the options passed after the output path, and the tags
// the written file must carry.
struct SynthCase {
  const char* name;
  const char* args;
  std::map<std::string, std::string> tags;  // exiftool -n -G1 names and values
};

// By default the raw image sits in a SubIFD with a 320x240 RGB preview in IFD0, but with
// "--preview none" the raw data moves into IFD0 with SubfileType 0. The 12-bit case is stored in
// 16-bit samples with a white level of 4095, which is 2^12 - 1.
const SynthCase kSynth[] = {
    {"defaults",
     "",
     {{"SubIFD:ImageWidth", "1024"},
      {"SubIFD:ImageHeight", "768"},
      {"IFD0:UniqueCameraModel", "LEICA M10"},
      {"SubIFD:CFAPattern2", "0 1 1 2"},
      {"SubIFD:BitsPerSample", "14"},
      {"SubIFD:Compression", "7"},
      {"SubIFD:TileWidth", "256"},
      {"IFD0:Orientation", "1"},
      {"IFD0:ImageWidth", "320"},
      {"IFD0:ImageHeight", "240"},
      {"IFD0:PhotometricInterpretation", "2"}}},
    {"linear_strips_jpeg",
     "--cfa none --bits 12 --compression 1 --tile 0 --preview jpeg --orientation 6 --model 'Test Mono' "
     "--width 400 --height 300",
     {{"SubIFD:PhotometricInterpretation", "34892"},
      {"SubIFD:SamplesPerPixel", "1"},
      {"SubIFD:BitsPerSample", "16"},
      {"SubIFD:Compression", "1"},
      {"SubIFD:WhiteLevel", "4095"},
      {"SubIFD:RowsPerStrip", "163"},
      {"IFD0:Compression", "7"},
      {"IFD0:Orientation", "6"},
      {"IFD0:UniqueCameraModel", "Test Mono"}}},
    {"bggr8_no_preview",
     "--cfa BGGR --bits 8 --preview none --width 256 --height 128 --tile 64",
     {{"IFD0:SubfileType", "0"},
      {"IFD0:CFAPattern2", "2 1 1 0"},
      {"IFD0:BitsPerSample", "8"},
      {"IFD0:TileWidth", "64"},
      {"IFD0:WhiteLevel", "255"}}},
};

// Runs dngtool from the build's binary folder through the shell with its output silenced, and
// returns the exit status, or -1 when the process did not exit normally. The arguments go into the
// shell as they are.
int RunSynth(const std::string& args) {
  const int status = std::system((tavtest::BinDir() + "/dngtool synth " + args + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(CmdSynth, OptionsReachTheFile) {
  TAV_REQUIRE_EXIFTOOL();
  const std::string dir = tavtest::MakeTempDir("synth");
  for (const SynthCase& c : kSynth) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".dng";
    // The path is quoted so that the shell passes it as a single argument.
    ASSERT_EQ(RunSynth("'" + path + "' " + c.args), 0);
    auto tags = tavtest::ExifToolValues(path, true);
    // exiftool findings that begin with "Validate" are tolerated, and any other non-empty finding
    // fails the case.
    for (const std::string& line : tavtest::ExifToolFindings(path))
      if (!line.empty() && line.rfind("Validate", 0) != 0) ADD_FAILURE() << "exiftool: " << line;
    // A tag that is missing reads as an empty string and so fails as a mismatch.
    for (const auto& [k, v] : c.tags) EXPECT_EQ(tags[k], v) << k;
  }
}

// Each bad option, including "--width" given no value, and a run with no output file must all end
// with exit status 1.
TEST(CmdSynth, RefusesBadOptions) {
  const std::string out = tavtest::MakeTempDir("synth") + "/x.dng";
  for (const char* bad : {"--cfa RGBG", "--bits 9", "--compression 8", "--orientation 9", "--preview png", "--width",
                          "--frobnicate 1", "--width 8"})
    EXPECT_EQ(RunSynth(out + " " + bad), 1) << bad;
  EXPECT_EQ(RunSynth(""), 1) << "no output file";
}
