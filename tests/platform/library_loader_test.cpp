/*
 * Checks that TLibrary loads a shared library only from an absolute path to a real library, binds
 * its exports and allows one load per object. It also checks that ExecutableFolder yields an
 * absolute folder ending in a slash.
 */
#include "platform/core/library_loader.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/common/testdata.h"

TEST(TLibrary, LoadsByAbsolutePathAndBindsSymbols) {
  tav::TLibrary lib;
  ASSERT_TRUE(lib.Load(tavtest::BinDir() + "/libSBLM.so")) << lib.Error();
  using DoMonochromeFn = int (*)(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
  EXPECT_NE(lib.Function<DoMonochromeFn>("DoMonochrome"), nullptr);
  EXPECT_EQ(lib.Symbol("NoSuchExport"), nullptr);
  EXPECT_FALSE(lib.Load(tavtest::BinDir() + "/libSBLM.so"));  // one library per object
}

TEST(TLibrary, RefusesBareNamesAndMissingFiles) {
  tav::TLibrary bare;
  // A bare name is refused, and the object stays unloaded with no symbols.
  EXPECT_FALSE(bare.Load("libm.so.6"));  // would be found on the search path
  EXPECT_FALSE(bare.Loaded());
  EXPECT_EQ(bare.Symbol("cos"), nullptr);
  tav::TLibrary missing;
  EXPECT_FALSE(missing.Load("/nonexistent/libSBLM.so"));
  EXPECT_FALSE(missing.Error().empty());
  tav::TLibrary notLib;
  // An existing file that is not a shared object also fails to load.
  EXPECT_FALSE(notLib.Load("/etc/hostname"));
}

TEST(TLibrary, ExecutableFolderEndsInSlash) {
  const std::string f = tav::ExecutableFolder();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.front(), '/');
  EXPECT_EQ(f.back(), '/');
}
