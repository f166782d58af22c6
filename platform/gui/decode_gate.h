#pragma once
// The one place a decode asks for its memory before it allocates. A decode's cost is what it
// holds at its largest (the picture plus the decoder's working memory), read from the same header
// facts its decoder acts on; above the cap a picture is refused with a reason, never decoded.
#include <QSize>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/core/decode_cap.h"

namespace tav {

struct JpegFacts;

// The divisor a decode that scales while it decodes is asked for, with the file's own size.
using DecodeReduction = std::function<int(QSize)>;

struct DecodeCost {
  size_t Bytes = 0;  // held at the decode's largest; SIZE_MAX when no header tells a size
  QSize Size;        // the picture's size as its header gives it (the refusal names it)
  bool Damaged = false;  // a PNG's chunk claims more than the file holds: nothing is decoded
  size_t Cap = kDecodeCapBytes;  // the most it may be granted (a raw's render: kRawCapBytes)
};

// The content the decoders go by (a file's name does not choose its decoder).
enum class DecodeKind { Unknown, Jpeg, Png, Gif, Bmp, Ico, Tiff, Jxr };
DecodeKind DecodeKindOf(int fd);

// The cost of decoding the first picture of the file in fd: a JPEG at the divisor reduction asks
// for (its coefficients whole for a progressive or multi-scan file), the others whole; where
// Qt's reader gives a larger size than the header, the larger. qtSize gives Qt's reader's size
// (invalid when it has none); it is asked only of a header that passed its own checks. jxr marks
// a JPEG XR file (decoded by its helper).
DecodeCost FileDecodeCost(int fd, bool jxr, const DecodeReduction& reduction, const std::function<QSize()>& qtSize);

// What an animation's player holds besides: the reader's screen and the frame it hands out.
DecodeCost AnimationCost(int fd, QSize qtSize);

// The cost of a JPEG decode from its header's facts at 1/reduction into bytesPerPixel a pixel.
DecodeCost JpegFactsCost(const JpegFacts& facts, int reduction, int bytesPerPixel);

// The cost of a DNG's preview read: the bytes read from the file, the picture of the largest
// preview the reader may pick (a JPEG one at the divisor reduction asks for, with its
// coefficients), from the file's directories; SIZE_MAX when they cannot be read.
DecodeCost DngPreviewCost(int fd, const DecodeReduction& reduction);

// Whether a decode of this cost may run: false with the reason when it is above the cap or its
// header is damaged. A cost of unknown size passes (its decoder bounds itself).
bool GrantDecode(const DecodeCost& cost, QString* error);

// The reason a picture of size is refused.
QString TooLargeText(QSize size);

}  // namespace tav
