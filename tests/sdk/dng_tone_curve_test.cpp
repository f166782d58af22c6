/*
 * Checks the default tone curve against a shared text table of 1025 values, along with its
 * clamping at both ends and its inverse. Also checks the 4097-node lookup table built from a
 * function, and the composition, inverse and exposure-ramp helpers of the 1D function layer. The
 * shared-table test skips when the data file cannot be found.
 */
#include "sdk/colour/dng_tone_curve_acr3_default.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/colour/dng_1d_table.h"
#include "sdk/colour/dng_function_exposure.h"
#include "tests/common/testdata.h"

namespace {

std::vector<double> ReadSharedCurve() {
  // The shared data folder sits beside the sample folder unless named on its own.
  const char* dir = std::getenv("TAVROLIN_SHARED_DATA");
  // An empty variable counts as unset.
  const std::string folder = dir && *dir ? std::string(dir) : tavtest::TestDataDir() + "/../data";
  std::ifstream in(folder + "/default-tone-curve.txt");
  std::vector<double> v;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') v.push_back(std::stod(line));
  return v;
}

}  // namespace

TEST(DngToneCurveDefault, CarriesTheSharedFiguresAndInterpolatesLinearly) {
  const std::vector<double> ref = ReadSharedCurve();
  // A missing file yields no values, so the test skips instead of failing.
  if (ref.empty()) GTEST_SKIP() << "default-tone-curve.txt not found";
  ASSERT_EQ(ref.size(), 1025u);
  const dng_1d_function& f = dng_tone_curve_acr3_default::Get();
  // Node i sits at i / 1024, so the 1025 nodes cover 0 to 1 exactly.
  for (size_t i = 0; i < ref.size(); i++) EXPECT_DOUBLE_EQ(f.Evaluate(i / 1024.0), ref[i]) << i;
  for (size_t i = 0; i + 1 < ref.size(); i += 97)
    EXPECT_NEAR(f.Evaluate((i + 0.25) / 1024.0), 0.75 * ref[i] + 0.25 * ref[i + 1], 1e-12) << i;
}

TEST(DngToneCurveDefault, InverseAndEnds) {
  const dng_1d_function& f = dng_tone_curve_acr3_default::Get();
  // Inputs outside 0..1 clamp to the curve's end values 0 and 1.
  EXPECT_EQ(f.Evaluate(-0.5), 0.0);
  EXPECT_EQ(f.Evaluate(1.5), 1.0);
  for (double x : {0.0, 0.001, 0.18, 0.5, 0.77, 0.999, 1.0}) EXPECT_NEAR(f.EvaluateInverse(f.Evaluate(x)), x, 1e-9);
}

TEST(Dng1dTable, MatchesItsFunctionAndHoldsTheEnds) {
  const dng_function_exposure_tone tone(-1.0);
  const dng_1d_concatenate curve(tone, dng_tone_curve_acr3_default::Get());
  dng_1d_table table;
  EXPECT_FALSE(table.IsValid());
  table.Initialize(curve);
  ASSERT_TRUE(table.IsValid());
  // Exact at the 4097 nodes, linear between two of them.
  for (uint32 i = 0; i <= dng_1d_table::kTableSize; i += 255)
    EXPECT_NEAR(table.Interpolate(i / 4096.0f), curve.Evaluate(i / 4096.0), 1e-6) << i;
  // Halfway between nodes 100 and 101, the table must give the mean of their values.
  const float a = curve.Evaluate(100 / 4096.0), b = curve.Evaluate(101 / 4096.0);
  EXPECT_NEAR(table.Interpolate(100.5f / 4096.0f), 0.5f * (a + b), 1e-6);
  EXPECT_NEAR(table.Interpolate(1.0f), curve.Evaluate(1.0), 1e-7);
  // Just below 1 still falls in the last interval, so the result is close to the value at 1.
  EXPECT_NEAR(table.Interpolate(std::nextafter(1.0f, 0.0f)), curve.Evaluate(1.0), 1e-5);
  EXPECT_EQ(table.Interpolate(-3.0f), table.Interpolate(0.0f));
  EXPECT_EQ(table.Interpolate(7.0f), table.Interpolate(1.0f));
  // NaN is treated like 0.
  EXPECT_EQ(table.Interpolate(NAN), table.Interpolate(0.0f));
}

TEST(Dng1dFunction, ConcatenateAndInverse) {
  const dng_function_exposure_tone tone(-1.0);
  const dng_1d_concatenate c(tone, dng_tone_curve_acr3_default::Get());
  // The composition applies tone first, and this tone maps 0.2 to 0.1, so the result equals the
  // curve at 0.1.
  EXPECT_DOUBLE_EQ(c.Evaluate(0.2), dng_tone_curve_acr3_default::Get().Evaluate(0.1));
  const dng_1d_inverse inv(c);
  for (double x : {0.05, 0.3, 0.9}) EXPECT_NEAR(inv.Evaluate(c.Evaluate(x)), x, 1e-9);
  // A composition of two identities must report itself as the identity.
  EXPECT_TRUE(dng_1d_concatenate(dng_1d_identity::Get(), dng_1d_identity::Get()).IsIdentity());
  // The generic inverse (bisection) of a function without its own.
  const dng_function_exposure_ramp ramp(0.8, 0.05, 0.05);
  // The ramp has no inverse of its own, so this exercises the generic bisection inverse.
  for (double x : {0.06, 0.2, 0.7}) EXPECT_NEAR(ramp.EvaluateInverse(ramp.Evaluate(x)), x, 1e-9);
}
