// dngtool render / preview / metadata: the viewer's DNG converter from the command line.
#include <chrono>
#include <cstdio>
#include <string>

#include "dng/class_dngconvert.h"
#include "platform/core/message_box.h"
#include "platform/gui/bitmap_qimage.h"
#include "tools/dngtool/dngtool.h"

namespace {

// Light compression: the file is for looking at and comparing, and a 60 MP picture at the
// default level takes many seconds to write.
constexpr int kPngQuality = 80;

// Turns each CR or LF into a space so every message stays on one output line: "a\r\nb" becomes "a
// b".
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

void PrintMessages(const tav::RecordingMessageBoxes& rec) {
  for (const auto& e : rec.Entries()) std::printf("message: %s | %s\n", OneLine(e.title).c_str(), OneLine(e.text).c_str());
}

// Prints result, divisor, size and time as key: value lines, then the recorded messages. The exit
// code is 0 whether or not a picture came out, 1 for bad usage and 2 only for a failed write.
int Render(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: dngtool render FILE OUT.png [--size CODE] [--space CODE] [--lens-off]\n");
    return 1;
  }
  int size = 30, space = 0;
  bool lensOff = false;
  // Options start after FILE and OUT.png. Unknown words are skipped, and --size or --space as the
  // last word is ignored.
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size()) size = std::stoi(args[++i]);
    else if (args[i] == "--space" && i + 1 < args.size()) space = std::stoi(args[++i]);
    else if (args[i] == "--lens-off") lensOff = true;
  }
  // rec is made before the conversion and read after it, so the messages raised while Open runs
  // can be printed.
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  int32_t divisor = 0;
  const auto start = std::chrono::steady_clock::now();
  const int32_t result = convert.Open(args[0], size, space, lensOff, divisor);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Results 1 and -3 are the two treated as having a bitmap. Any other result prints zeros for
  // divisor, width and height and writes no file.
  const bool rendered = result == 1 || result == -3;
  std::printf("result: %d\n", result);
  std::printf("divisor: %d\n", rendered ? divisor : 0);
  std::printf("width: %d\n", rendered ? convert.OutputBitmap.Width() : 0);
  std::printf("height: %d\n", rendered ? convert.OutputBitmap.Height() : 0);
  std::printf("ms: %lld\n", static_cast<long long>(ms));
  PrintMessages(rec);
  if (!rendered) return 0;
  // The bitmap is let go once copied, so that writing the file does not hold two more copies
  // of the picture beside it (the encoder reads 32-bit rows).
  QImage image = BitmapToQImage(convert.OutputBitmap, QImage::Format_RGB32);
  // Assigning an empty bitmap frees the converter's copy before the PNG is encoded.
  convert.OutputBitmap = TBitmap();
  if (!image.save(QString::fromStdString(args[1]), "PNG", kPngQuality)) {
    std::fprintf(stderr, "dngtool: cannot write %s\n", args[1].c_str());
    return 2;
  }
  return 0;
}

// Without a preview, the width and height print as 0 and no file is written, still with exit code
// 0; the exit code is 2 only for a failed write.
int Preview(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: dngtool preview FILE OUT.png\n");
    return 1;
  }
  DNGConvert convert;
  TJPEGImage preview;
  const int32_t result = convert.OpenDNGForPreview(args[0], preview);
  std::printf("result: %d\n", result);
  std::printf("cachekey: %s\n", convert.CacheKey.c_str());
  std::printf("cropH: %d\n", convert.CropSizeH);
  std::printf("cropV: %d\n", convert.CropSizeV);
  std::printf("orientation: %d\n", convert.PreviewOrientation);
  std::printf("serial: %s\n", convert.CameraSerial.c_str());
  std::printf("model: %s\n", convert.UniqueModel.c_str());
  std::printf("width: %d\n", preview.Empty() ? 0 : preview.Width());
  std::printf("height: %d\n", preview.Empty() ? 0 : preview.Height());
  if (!preview.Empty() && !preview.Image().save(QString::fromStdString(args[1]), "PNG")) {
    std::fprintf(stderr, "dngtool: cannot write %s\n", args[1].c_str());
    return 2;
  }
  return 0;
}

// Words after FILE are ignored. Each metadata line is printed as it is, and the exit code is 0
// only when the open returned 1.
int Metadata(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: dngtool metadata FILE\n");
    return 1;
  }
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  const int32_t result = convert.OpenDNGForExif(args[0], false);
  for (int i = 0; i < convert.MetadataText.Count(); ++i) std::printf("%s\n", convert.MetadataText[i].c_str());
  PrintMessages(rec);
  return result == 1 ? 0 : 2;
}

}  // namespace

DNGTOOL_COMMAND("render", "FILE OUT.png [--size CODE] [--space CODE] [--lens-off]", Render);
DNGTOOL_COMMAND("preview", "FILE OUT.png", Preview);
DNGTOOL_COMMAND("metadata", "FILE", Metadata);
