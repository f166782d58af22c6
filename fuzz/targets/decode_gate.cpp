// The decode gate's header reading over any bytes: the cost of the file as every kind's decode
// (a JPEG at a thumbnail's reduction, as JPEG XR, as a played animation, as a DNG's preview).
// Each ends in a cost, and the gate's grant follows the cost.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "fuzz/targets.h"
#include "platform/gui/decode_gate.h"

namespace tavfuzz {
namespace {

void Check(const tav::DecodeCost& cost) {
  Expect(cost.Size == QSize() || cost.Size.isValid(), "decode gate: a negative size");
  const bool granted = tav::GrantDecode(cost, nullptr);
  Expect(granted == (!cost.Damaged && (cost.Bytes == SIZE_MAX || cost.Bytes <= tav::kDecodeCapBytes)),
         "decode gate: the grant does not follow the cost");
}

}  // namespace

int Run_decode_gate(const uint8_t* data, size_t size) {
  const std::string path = InputFile(data, size, "bin");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const tav::DecodeReduction thumbnail = [](QSize s) { return s.width() / 200 >= 8 ? 8 : s.width() / 200 >= 4 ? 4 : 2; };
  // Qt's reader's size stands in as a size the header may be smaller than.
  const QSize qt(size > 0 ? data[0] * 64 : 0, size > 1 ? data[1] * 64 : 0);
  Check(tav::FileDecodeCost(fd, false, nullptr, nullptr));
  Check(tav::FileDecodeCost(fd, false, thumbnail, [&] { return qt; }));
  Check(tav::FileDecodeCost(fd, true, nullptr, nullptr));
  Check(tav::AnimationCost(fd, qt));
  Check(tav::DngPreviewCost(fd, thumbnail));
  ::close(fd);
  return 0;
}

}  // namespace tavfuzz
