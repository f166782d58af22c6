// A TIFF's first page as the strip and the viewer read it: its cost from the header, then, when
// the cost is one the program would grant, the decode whole and at a divisor taken from the
// input's last byte. A decode that succeeds gives the page's size and the picture of the divisor.
#include <QCoreApplication>
#include <fcntl.h>
#include <unistd.h>

#include "fuzz/targets.h"
#include "platform/gui/image_decode_tiff.h"

namespace tavfuzz {

int Run_tiff_decode(const uint8_t* data, size_t size) {
  // Qt's reader, which takes the layouts libtiff's own roads do not, is found through the application.
  static int argc = 1;
  static char name[] = "fuzz_tiff_decode";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  // Larger decodes are refused before they start; the fuzzer's memory stays below its limit.
  constexpr size_t kGranted = size_t{256} << 20;
  const std::string path = InputFile(data, size, "tif");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  if (tav::IsTiffFile(fd)) {
    const int divisors[] = {1, 1 + (size ? data[size - 1] % 16 : 0)};
    for (int d : divisors) {
      if (tav::TiffDecodeBytes(fd, d) > kGranted) continue;
      QImage out;
      QSize full;
      QString error;
      if (tav::DecodeTiffReduced(fd, d, out, full, &error)) {
        Expect(!out.isNull() && full.isValid(), "TIFF: a decode that succeeded gave no picture");
        // Qt's reader gives its own picture whole; ours is always ceil(side / d).
        if (d > 1) Expect(out.size() == QSize((full.width() + d - 1) / d, (full.height() + d - 1) / d), "TIFF: the picture is not the divisor's");
      } else {
        Expect(!error.isEmpty(), "TIFF: a failed decode gave no reason");
      }
    }
  }
  ::close(fd);
  return 0;
}

}  // namespace tavfuzz
