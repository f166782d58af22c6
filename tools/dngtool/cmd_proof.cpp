// dngtool proof IN.png PROFILE INTENT OUT.png: an sRGB picture converted to a profile.
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "metadata/class_iccprofile.h"
#include "metadata/class_proofing.h"
#include "platform/core/tbitmap.h"
#include "platform/gui/bitmap_qimage.h"
#include "tools/dngtool/dngtool.h"

namespace {

// Exit code 2 means bad usage or intent; 1 means an unreadable picture, a missing transform or a
// failed write.
int Proof(const std::vector<std::string>& args) {
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: dngtool proof IN.png PROFILE INTENT OUT.png\n");
    return 2;
  }
  char* end = nullptr;
  const long intent = std::strtol(args[2].c_str(), &end, 10);
  // end marks where parsing stopped. If it equals the start there were no digits; a non-zero *end
  // means trailing text. So "2x" and "" are refused, as is any value outside 0 to 3.
  if (end == args[2].c_str() || *end || intent < 0 || intent > 3) {
    std::fprintf(stderr, "dngtool proof: INTENT is 0 (perceptual) to 3 (absolute colorimetric)\n");
    return 2;
  }
  QImage image(QString::fromStdString(args[0]));
  if (image.isNull()) {
    std::fprintf(stderr, "dngtool proof: cannot read %s\n", args[0].c_str());
    return 1;
  }
  ICCProfile profile;
  profile.LoadFromFile(args[1]);
  Proofing proofing;
  proofing.CreateSingleColorTransform(&profile);
  // The transform for the chosen intent is checked before any pixels are converted.
  if (!proofing.GetColorTransformHandle(static_cast<uint32_t>(intent), true)) {
    std::fprintf(stderr, "dngtool proof: no transform to %s\n", args[1].c_str());
    return 1;
  }
  TBitmap source;
  QImageToBitmap(image, source);
  // converted starts as a copy of source, with its size and format; Go gets both, and converted is
  // the one saved.
  TBitmap converted(source);
  proofing.Go(static_cast<uint32_t>(intent), true, &converted, &source);
  if (!BitmapToQImage(converted).save(QString::fromStdString(args[3]))) {
    std::fprintf(stderr, "dngtool proof: cannot write %s\n", args[3].c_str());
    return 1;
  }
  return 0;
}

}  // namespace

DNGTOOL_COMMAND("proof", "IN.png PROFILE INTENT OUT.png  (intent 0-3)", Proof);
