#pragma once
// The geometry of the strip's frames in one place: their height from the strip's, their 4:3
// width and their top, and the box a frame's picture is kept at, from the margins the frame
// paints its picture within.
#include <QSize>
#include <algorithm>
#include <cmath>

struct StripGeometry {
  // The strip's height less its frames': the scroll bar and the gaps above and below the frames.
  static constexpr int kStripMargin = 30;
  // The frames' top edge in the strip.
  static constexpr int kFrameTop = 5;
  // The frames' height where no strip gives one (a model without a strip).
  static constexpr int kFallbackFrameHeight = 78;
  // The painting's smallest margin between a frame's edge and its picture, on every side.
  static constexpr int kPictureMargin = 7;
  // The picture holder is this much narrower than its frame.
  static constexpr int kHolderInset = 6;

  static int FrameHeight(int stripHeight) { return stripHeight - kStripMargin; }
  // 4:3, truncated.
  static int FrameWidth(int frameHeight) { return static_cast<int>(frameHeight * 4.0 / 3.0); }
  // The box a frame of frameHeight keeps its picture at: the picture holder's width, and the
  // frame's height less the picture's margins above and below; at least 1 x 1.
  static QSize PictureBox(int frameHeight) {
    return QSize(std::max(1, FrameWidth(frameHeight) - kHolderInset), std::max(1, frameHeight - 2 * kPictureMargin));
  }
  // PictureBox in device pixels at pixelRatio device pixels per logical one: the frames paint
  // their pictures at the display's resolution. Rounded up; at least 1 x 1.
  static QSize DevicePictureBox(int frameHeight, double pixelRatio) {
    const QSize box = PictureBox(frameHeight);
    if (!(pixelRatio > 0) || pixelRatio == 1) return box;
    const auto side = [pixelRatio](int v) { return std::max(1, static_cast<int>(std::ceil(v * pixelRatio - 1e-6))); };
    return QSize(side(box.width()), side(box.height()));
  }
};
