#pragma once
// One frame of the thumbnail strip as the strip widget paints it: a model entry with its
// rectangle, state colour and texts, not a widget of its own (a folder of 100,000 files keeps
// 100,000 of these). Paint() draws it into any painter: the strip's viewport or a test image.
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>

#include "app/strip_geometry.h"
#include "platform/gui/colour_value.h"

class QPainter;
class StripImage;

// File-name display settings (section Filename).
struct FrameNameDisplay {
  int Show = 0;                 // 0 never, 1 as hint, 2 drawn under the picture
  bool ShowUnderAlways = false;
};

class StripImagePanel {
 public:
  explicit StripImagePanel(StripImage* frame) : fFrame(frame) {}

  StripImage* Frame() const { return fFrame; }

  // Geometry in the strip's logical coordinates (Left is StripLeft; the widget subtracts its
  // scroll position).
  int Left = 0;
  int Top = StripGeometry::kFrameTop;
  int Width = 0;
  int Height = 0;
  bool Visible = true;

  int StateColor = 0xC0C0C0;  // 0x00BBGGRR
  QString OverlayText;        // problem text, empty when none
  QString Hint;               // the file name
  bool ShowHint = false;

  // Paints the frame with its top-left corner at the painter's origin. picture is the frame's
  // graphic (preview or thumbnail; null draws nothing); hover is the frame's Hover flag. source
  // is the size of the picture that graphic was fitted from (the frame's PictureSource): its
  // proportions place the picture, so that a graphic kept at DevicePictureSize is drawn as it
  // is. An empty source places the graphic by its own proportions.
  void Paint(QPainter& painter, const QImage& picture, bool hover, const FrameNameDisplay& names,
             QSize source = QSize());

  // The rectangle the picture is stretched into, for a picture of pw x ph in a W x H frame.
  static QRect PictureRect(int W, int H, int pw, int ph);
  // PictureRect's size in device pixels at pixelRatio, for a picture of source's proportions in a
  // frame of frameHeight: the size the strip keeps a frame's picture at, so that it is painted
  // without any scaling.
  static QSize DevicePictureSize(int frameHeight, QSize source, double pixelRatio);

  // Where a problem text goes in a W x H frame painted in font: centred on one line in font
  // where it fits inside the black box (Flags 0, Rect the line's extent), else on two lines or
  // smaller (Font, Rect, drawText's Flags); an empty Rect where the box has no room for a text.
  struct OverlayLayout {
    QFont Font;
    QRect Rect;
    int Flags = 0;
  };
  static OverlayLayout LayOutOverlay(const QFont& font, const QString& text, int W, int H);

 private:
  // The picture scaled to the size it is drawn at, kept between paints while its frame is among
  // those painted last (a bounded set shared by all frames).
  static const QImage& Scaled(const QImage& picture, const QSize& deviceSize);

  StripImage* fFrame;
};

// How many scaled pictures the strip keeps between paints, and how many bytes they hold at most.
struct ScaledPictureUse {
  size_t Count = 0;
  size_t Bytes = 0;
};
ScaledPictureUse ScaledPicturesKept();

// Colour-model conversions of the frame gradient: hue, lightness and saturation on 0..240,
// components on 0..255 (the scale of the Windows colour chooser).
void RGBtoHLS(int colour, int& hue, int& lightness, int& saturation);
int HLStoRGB(uint16_t hue, uint16_t lightness, uint16_t saturation);
int HueToRGB(uint16_t m1, uint16_t m2, uint16_t hue);

// The light colour at the top of a frame's gradient: lightness + 40.
int FrameLightColor(int stateColor);
