/*
 * Tests the camera table class, which is built either as the program table (the default
 * constructor is used where the tests expect program-table results) or as the library table. The
 * tests cover lookups by model text, by numeric type and by ini name. They also check row counts,
 * uniqueness rules and that each constructor flag lands in its own field. AddCamera is checked to
 * keep the first record when a type repeats. Divergence values are set at construction and may be
 * overridden by ReadDivergence from an ini-like reader; each camera then keeps a cached copy that
 * ResetCache refills from the live values and CommitCache writes back.
 */
#include "dng/shared/class_supportedcameras.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// One model text with the type each table kind is expected to return for it; 0 stands for no
// match.
struct ModelCase {
  const char* model;
  int32_t program;
  int32_t library;
};

TEST(SupportedCameras, LookupByModelText) {
  // Matching is exact: a change of case or an added leading or trailing space gives 0. An
  // alternative text resolves to the same type as the main one. Some rows exist only in the
  // program table, for example type 25. Empty text never matches.
  const ModelCase cases[] = {
      {"LEICA M10", 40, 40},
      {"leica m10", 0, 0},
      {"LEICA M10 ", 0, 0},
      {" LEICA M10", 0, 0},
      {"Leica S2", 200, 200},
      {"S2", 200, 200},
      {"PENTAX K-3 Mark III", 1921, 1921},
      {"PENTAX K-3 III", 1921, 1921},
      {"M Monochrom", 25, 0},
      {"LEICA M MONOCHROM (Typ 246)", 25, 0},
      {"LEICA Q2 MONO", 106, 106},
      {"Nikon D850", 1311, 1311},
      {"Canon EOS Kiss X4", 0, 0},
      {"", 0, 0},
  };
  SupportedCameras program(CameraTableKind::Program);
  SupportedCameras library(CameraTableKind::Library);
  for (const auto& c : cases) {
    EXPECT_EQ(program.GetCameraTypeOnCameraModel(c.model), c.program) << c.model;
    EXPECT_EQ(library.GetCameraTypeOnCameraModel(c.model), c.library) << c.model;
    // The supported check must agree with the lookup, so it is true exactly when the program table
    // returns a nonzero type.
    EXPECT_EQ(program.IsCameraSupportedModelString(c.model), c.program != 0) << c.model;
  }
}

// Table invariants: every type lies in 1..32767 and equals its map key, and both model texts are
// non-empty. Ini names are unique, and all model and alternative texts are unique across the whole
// table, so a text lookup cannot have two answers. An alternative equal to its own model is
// inserted once.
TEST(SupportedCameras, RowCountsAndInvariants) {
  SupportedCameras program;
  SupportedCameras library(CameraTableKind::Library);
  EXPECT_EQ(program.Count(), 122u);
  EXPECT_EQ(library.Count(), 121u);

  std::set<std::string> texts, iniNames;
  // Cameras() yields pairs of type and camera pointer, so `type` must match the record's own Type
  // field.
  for (const auto& [type, c] : program.Cameras()) {
    EXPECT_GT(type, 0);
    EXPECT_LT(type, 32768);
    EXPECT_EQ(c->Type, type);
    EXPECT_FALSE(c->Model.empty());
    EXPECT_FALSE(c->AlternativeModel.empty());
    EXPECT_TRUE(iniNames.insert(c->IniName).second) << c->IniName;
    EXPECT_TRUE(texts.insert(c->Model).second) << c->Model;
    if (c->AlternativeModel != c->Model) {
      EXPECT_TRUE(texts.insert(c->AlternativeModel).second) << c->AlternativeModel;
    }
  }
}

// Each flag is a bool added as 0 or 1, and operator[] starts every counter at zero. The counts pin
// down how many rows set each flag, so a column shifted in the table shows up here.
TEST(SupportedCameras, FlagCounts) {
  SupportedCameras program;
  std::map<std::string, int> n;
  std::string mono, lookup;
  for (const auto& [type, c] : program.Cameras()) {
    n["LW"] += c->LibraryMakerWarp;
    n["DW"] += c->ApplyDngWarp;
    n["MW"] += c->MakerDataWarp;
    n["S5"] += c->SpareFlag5;
    n["S1"] += c->SpareFlag1;
    n["LD"] += c->LookupDecompress;
    n["MS"] += c->MonochromeSensor;
    if (c->MonochromeSensor) mono = c->Model;
    if (c->LookupDecompress) lookup = c->Model;
  }
  // Exactly one row is monochrome and one uses lookup decompression; the loop remembers the last
  // such model, which is then the only one.
  EXPECT_EQ(n["MS"], 1);
  EXPECT_EQ(mono, "LEICA Q2 MONO");
  EXPECT_EQ(n["LD"], 1);
  EXPECT_EQ(lookup, "Nikon D850");
  EXPECT_EQ(n["LW"], 10);
  EXPECT_EQ(n["MW"], 14);
  EXPECT_EQ(n["DW"], 33);
  EXPECT_EQ(n["S1"], 26);
  EXPECT_EQ(n["S5"], 2);
}

// Type 1380 and type 1355 set disjoint sets of the five flags checked, so two neighbouring
// constructor arguments that were swapped would turn at least one expectation false.
TEST(SupportedCameras, FlagsLandInTheirFields) {
  SupportedCameras t;
  // Fujifilm GFX 100RF: S1, LW, MW set; Fujifilm X-T100: DW and S5.
  const Camera* gfx = t.GetCameraOnType(1380);
  ASSERT_NE(gfx, nullptr);
  EXPECT_TRUE(gfx->SpareFlag1);
  EXPECT_FALSE(gfx->ApplyDngWarp);
  EXPECT_TRUE(gfx->LibraryMakerWarp);
  EXPECT_TRUE(gfx->MakerDataWarp);
  EXPECT_FALSE(gfx->SpareFlag5);
  const Camera* xt = t.GetCameraOnType(1355);
  ASSERT_NE(xt, nullptr);
  EXPECT_TRUE(xt->ApplyDngWarp);
  EXPECT_TRUE(xt->SpareFlag5);
  EXPECT_FALSE(xt->LibraryMakerWarp);
  EXPECT_FALSE(xt->MakerDataWarp);
}

// Absent types return null, including 0, negatives and gaps such as 2. Ini-name lookup is
// case-sensitive, and the ini-name check does not accept model text.
TEST(SupportedCameras, LookupByTypeAndIniName) {
  SupportedCameras program;
  SupportedCameras library(CameraTableKind::Library);
  EXPECT_EQ(program.GetCameraOnType(0), nullptr);
  EXPECT_EQ(program.GetCameraOnType(2), nullptr);
  EXPECT_EQ(program.GetCameraOnType(-1), nullptr);
  ASSERT_NE(program.GetCameraOnType(25), nullptr);
  EXPECT_EQ(library.GetCameraOnType(25), nullptr);
  ASSERT_NE(program.GetCameraOnType(40), nullptr);
  EXPECT_EQ(program.GetCameraOnType(40)->Model, "LEICA M10");
  EXPECT_EQ(program.GetCameraOnType(40)->AlternativeModel, "LEICA M10");
  EXPECT_EQ(program.GetCamera("LeicaS2")->Type, 200);
  EXPECT_EQ(program.GetCamera("leicas2"), nullptr);
  EXPECT_TRUE(program.IsCameraSupportedIniString("PentaxK3III"));
  EXPECT_FALSE(program.IsCameraSupportedIniString("LEICA M10"));
}

TEST(SupportedCameras, AddCameraRules) {
  SupportedCameras t;
  // An empty alternative text takes the model text, so type 30000 is found by "Test Model" in both
  // fields; an empty query still returns 0 afterwards.
  t.AddCamera(30000, "Test", "Test Model", "", false, false, false, false, false, false, false);
  EXPECT_EQ(t.GetCameraOnType(30000)->AlternativeModel, "Test Model");
  EXPECT_EQ(t.GetCameraTypeOnCameraModel("Test Model"), 30000);
  EXPECT_EQ(t.GetCameraTypeOnCameraModel(""), 0);
  // A type already present keeps its first record.
  t.AddCamera(40, "Other", "Other Model", "", true, true, true, true, true, true, true);
  // The rejected record leaves nothing behind: its model text is not indexed and its flags are not
  // merged into type 40.
  EXPECT_EQ(t.GetCameraOnType(40)->Model, "LEICA M10");
  EXPECT_EQ(t.GetCameraTypeOnCameraModel("Other Model"), 0);
  EXPECT_FALSE(t.GetCameraOnType(40)->MonochromeSensor);
}

// Ini stand-in: a map of section/key to text; missing keys give the default.
struct FakeIni {
  // Keys are "section/key"; a lookup of a missing key returns the caller's default.
  std::map<std::string, std::string> values;
  double ReadFloat(const std::string& s, const std::string& k, double d) const {
    auto it = values.find(s + "/" + k);
    // std::stod throws std::invalid_argument on text that does not start with a number.
    return it == values.end() ? d : std::stod(it->second);
  }
  bool ReadBool(const std::string& s, const std::string& k, bool d) const {
    auto it = values.find(s + "/" + k);
    // Any stored text other than "0" reads as true.
    return it == values.end() ? d : it->second != "0";
  }
};

// Construction alone sets per-camera divergence defaults and overspill flags. The monochrome row
// keeps zeros, and the cached fields start equal to the live ones.
TEST(SupportedCameras, DivergenceDefaultsAtConstruction) {
  SupportedCameras t;
  const Camera* m10 = t.GetCameraOnType(40);
  EXPECT_FLOAT_EQ(m10->VNG, 1.231f);
  EXPECT_FLOAT_EQ(m10->BC, 1.231f);
  EXPECT_TRUE(m10->RedOverspill);
  EXPECT_FALSE(m10->BlueOverspill);
  const Camera* m8 = t.GetCamera("LeicaM8");
  EXPECT_FLOAT_EQ(m8->VNG, 1.091f);
  EXPECT_FLOAT_EQ(m8->ACP, 1.121f);
  EXPECT_FLOAT_EQ(m8->LMMSE, 1.141f);
  EXPECT_FALSE(m8->RedOverspill);
  EXPECT_FLOAT_EQ(t.GetCamera("LeicaM240")->ACP, 1.211f);
  // The monochrome camera gets no divergence pass.
  const Camera* mono = t.GetCameraOnType(106);
  EXPECT_FLOAT_EQ(mono->VNG, 0.0f);
  EXPECT_FALSE(mono->RedOverspill);
  EXPECT_FLOAT_EQ(m8->CachedVNG, m8->VNG);
}

// ReadDivergence looks each camera up by its ini name as the section, so "LeicaM10/VNG" reaches
// type 40. Keys the reader lacks keep the construction defaults; for example type 40's ACP stays
// 1.231. Type 106 stays at 0 after the read.
TEST(SupportedCameras, ReadDivergenceAndCache) {
  SupportedCameras t;
  FakeIni ini;
  ini.values["LeicaM10/VNG"] = "0.5";
  ini.values["LeicaM8/ACP"] = "2.5";
  ini.values["LeicaQ2M/VNG"] = "3.0";
  t.ReadDivergence(ini);
  Camera* m10 = t.GetCameraOnType(40);
  EXPECT_FLOAT_EQ(m10->VNG, 0.5f);
  EXPECT_FLOAT_EQ(m10->ACP, 1.231f);
  // A key the file holds gives the same value in both passes; missing keys the section defaults.
  EXPECT_FLOAT_EQ(t.GetCamera("LeicaM8")->ACP, 2.5f);
  EXPECT_FLOAT_EQ(t.GetCamera("LeicaM8")->VNG, 1.091f);
  EXPECT_FLOAT_EQ(t.GetCameraOnType(106)->VNG, 0.0f);

  m10->CachedVNG = 0.75f;
  // ResetCache overwrites the cached values with the live ones, so the 0.75 written above is lost
  // and the VNG value read from the ini, 0.5, returns.
  m10->ResetCache();
  EXPECT_FLOAT_EQ(m10->CachedVNG, 0.5f);
  m10->CachedBC = 0.25f;
  m10->CachedBlueOverspill = true;
  // CommitCache copies cached values, bools included, into the live fields. VNG keeps 0.5 because
  // its cached copy was refilled by the reset above.
  m10->CommitCache();
  EXPECT_FLOAT_EQ(m10->BC, 0.25f);
  EXPECT_TRUE(m10->BlueOverspill);
  EXPECT_FLOAT_EQ(m10->VNG, 0.5f);
}

}  // namespace
