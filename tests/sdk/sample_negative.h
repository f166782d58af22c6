#pragma once
// Opens a real sample as a parsed negative, optionally through stage 3.
#include <memory>
#include <string>

#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"
#include "tests/common/testdata.h"

namespace tavtest {

// The same on a host of another class, made from hostArgs (the system's host and its factory).
template <typename Host>
struct SampleNegativeOn {
  Host host;
  std::unique_ptr<dng_file_stream> stream;
  dng_info info;
  AutoPtr<dng_negative> negative;

  // Throws what the layer throws for a file it refuses.
  template <typename... HostArgs>
  SampleNegativeOn(const std::string& relative, bool buildStage3, HostArgs... hostArgs) : host(hostArgs...) {
    stream = std::make_unique<dng_file_stream>(TestDataPath(relative).c_str());
    info.Parse(host, *stream);
    info.PostParse(host);
    negative.Reset(host.Make_dng_negative());
    negative->Parse(host, *stream, info);
    negative->PostParse(host, *stream, info);
    if (!buildStage3) return;
    negative->ReadStage1Image(host, *stream, info);
    negative->BuildStage2Image(host);
    negative->BuildStage3Image(host);
  }
};

struct SampleNegative : SampleNegativeOn<dng_host> {
  explicit SampleNegative(const std::string& relative, bool buildStage3 = false)
      : SampleNegativeOn<dng_host>(relative, buildStage3) {}
};

}  // namespace tavtest
