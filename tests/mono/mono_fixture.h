/*
 * Builds a library negative in memory for the mono tests and reads its planes back. Make sets a 2
 * x 2 CFA pattern in the mosaic info and the first white level in the linearization info, fills a
 * one-plane 16-bit image from a callback, and passes it to the negative as its stage-1 image.
 * Samples, Stage1 and At read any plane back through StagePlane, so Stage1 needs Make first.
 * kMethods pairs each interpolation's abbreviation with the DNGNegativeBase member that runs it,
 * indexed by the interpolation's code, so a test can loop over all five.
 */
#pragma once
// A library negative built in memory: a stage-1 mosaic of given samples and CFA pattern.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mono/class_dngnegativebase.h"
#include "mono/plane_access.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"

// Exists only to construct a DNGNegativeBase from a host.
class TestNegative : public DNGNegativeBase {
 public:
  explicit TestNegative(dng_host& host) : DNGNegativeBase(host) {}
};

struct MonoFixture {
  // Declared before negative because members are built in declaration order and the negative is
  // made from this host.
  dng_host host;
  std::unique_ptr<TestNegative> negative = std::make_unique<TestNegative>(host);

  // Pattern as the CFAPattern tag gives it (0 red, 1 green, 2 blue), row-major 2 x 2.
  void Make(int height, int width, const std::function<uint16_t(int, int)>& value, std::vector<uint8_t> pattern = {0, 1, 1, 2},
            double white = 16383.0) {
    // The Need calls come before the Get calls, which read what they set up.
    negative->NeedMosaicInfo();
    dng_mosaic_info* m = negative->GetMosaicInfo();
    // Only the top-left 2 x 2 of fCFAPattern is filled, so pattern needs at least four entries:
    // {0, 1, 1, 2} puts red at (0, 0), green at (0, 1) and (1, 0), blue at (1, 1).
    m->fCFAPatternSize = dng_point(2, 2);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) m->fCFAPattern[r][c] = pattern[r * 2 + c];
    negative->NeedLinearizationInfo();
    negative->GetLinearizationInfo()->fWhiteLevel[0] = white;
    // The rectangle takes rows first, then columns; one plane of ttShort samples.
    AutoPtr<dng_image> image(host.Make_dng_image(dng_rect(uint32(height), uint32(width)), 1, ttShort));
    {
      StagePlane p(*image);
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) p.Rows().Row(r)[c] = value(r, c);
    }
    negative->SetStage1Image(image);
  }

  // Row-major, Height x Width values, one plane.
  static std::vector<uint16_t> Samples(dng_image& image) {
    StagePlane p(image);
    std::vector<uint16_t> v;
    for (int r = 0; r < p.Rows().Height(); ++r)
      v.insert(v.end(), p.Rows().Row(r), p.Rows().Row(r) + p.Rows().Width());
    return v;
  }
  std::vector<uint16_t> Stage1() { return Samples(*negative->Stage1Image()); }
  // Builds a new StagePlane on each call, so Samples suits reading whole planes better.
  uint16_t At(dng_image& image, int r, int c) {
    StagePlane p(image);
    return p.Rows().Row(r)[c];
  }
};

namespace monotest {

// The five interpolations in the order of their codes (0 VNG .. 4 bicubic).
using Driver = bool (DNGNegativeBase::*)(bool, bool);
struct Method {
  const char* name;
  Driver driver;
};
inline const Method kMethods[] = {{"VNG", &DNGNegativeBase::InterpolateColorVNG},
                                  {"ACP", &DNGNegativeBase::InterpolateColorACP},
                                  {"ACP-D", &DNGNegativeBase::InterpolateColorACPD},
                                  {"LMMSE", &DNGNegativeBase::InterpolateColorLMMSE},
                                  {"BC", &DNGNegativeBase::InterpolateColorBicubic}};

}  // namespace monotest
