#include "app/class_stripimagepanel.h"
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

QColor Px(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

// Paints one frame of W x H into an image.
QImage PaintFrame(StripImagePanel& panel, const QImage& picture, bool hover = false, FrameNameDisplay names = {}) {
  QImage out(panel.Width, panel.Height, QImage::Format_RGB32);
  out.fill(Qt::magenta);
  QPainter p(&out);
  panel.Paint(p, picture, hover, names);
  p.end();
  return out;
}

bool Near(const QColor& a, const QColor& b, int tol = 3) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

}  // namespace

TEST(StripFrameColours, HlsRoundTripAndLightColours) {
  // Hue, lightness, saturation on the 0..240 scale.
  struct Case {
    int colour, h, l, s;
  } cases[] = {
      {0xC0C0C0, 0, 181, 0},    // grey: no saturation
      {0x0000FF, 0, 120, 240},  // red
      {0xFF0000, 160, 120, 240},  // blue
      {0x568000, 107, 60, 240},   // 0x00BBGGRR: green 0x80, blue 0x56
  };
  for (const auto& c : cases) {
    int h, l, s;
    RGBtoHLS(c.colour, h, l, s);
    EXPECT_EQ(h, c.h) << std::hex << c.colour;
    EXPECT_EQ(l, c.l) << std::hex << c.colour;
    EXPECT_EQ(s, c.s) << std::hex << c.colour;
    EXPECT_EQ(HLStoRGB(static_cast<uint16_t>(h), static_cast<uint16_t>(l), static_cast<uint16_t>(s)), c.colour)
        << std::hex << c.colour;
  }
  // A lighter grey at the top of a new frame; light blue at the top of the selected one.
  const int grey = FrameLightColor(0xC0C0C0);
  EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
  EXPECT_GT(grey & 0xFF, 0xC0);
  const int blue = FrameLightColor(0xFF0000);
  EXPECT_EQ((blue >> 16) & 0xFF, 0xFF);
  EXPECT_GT(blue & 0xFF, 0x40);
  EXPECT_EQ(blue & 0xFF, (blue >> 8) & 0xFF);
  EXPECT_EQ(HueToRGB(0, 240, 20), 120);
  EXPECT_EQ(HueToRGB(0, 240, 100), 240);
  EXPECT_EQ(HueToRGB(0, 240, 200), 0);
}

TEST(StripFramePainting, PictureMargins) {
  struct Case {
    int W, H, pw, ph;
    QRect expect;
    const char* what;
  } cases[] = {
      // Square picture: portrait branch, d from the height: (64 - 34) / 2 = 15.
      {64, 48, 100, 100, QRect(QPoint(16, 7), QPoint(64 - 15 - 1, 48 - 7 - 1)), "square"},
      // Panorama in a tall frame: margins d top and bottom, 7 at the sides.
      {64, 100, 400, 100, QRect(QPoint(8, 43), QPoint(64 - 7 - 1, 100 - 43 - 1)), "panorama"},
      // Relatively taller than the frame, landscape branch, d < 0: side margins 14 - d.
      {64, 20, 110, 100, QRect(QPoint(27, 7), QPoint(64 - 26 - 1, 20 - 7 - 1)), "squeezed"},
      // Exactly filling the width (d between 0 and 4): minimum margins 7.
      {64, 48, 50, 40, QRect(QPoint(8, 7), QPoint(64 - 7 - 1, 48 - 7 - 1)), "filling"},
      // No picture.
      {64, 48, 0, 0, QRect(QPoint(8, 7), QPoint(64 - 7 - 1, 48 - 7 - 1)), "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripImagePanel::PictureRect(c.W, c.H, c.pw, c.ph), c.expect) << c.what;
}

TEST(StripFramePainting, GradientLineAndFittedThumbnail) {
  StripImagePanel panel(nullptr);
  panel.Width = 128;
  panel.Height = 96;
  panel.StateColor = 0xFF0000;  // selected: blue
  QImage picture(200, 100, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  const QImage out = PaintFrame(panel, picture);
  // Gradient: light colour at the top, the state colour at the bottom.
  EXPECT_TRUE(Near(Px(out, 60, 0), ColorFromValue(FrameLightColor(0xFF0000)), 4)) << Px(out, 60, 0).name().toStdString();
  EXPECT_TRUE(Near(Px(out, 60, 95), QColor(0, 0, 255), 6)) << Px(out, 60, 95).name().toStdString();
  // The left column is grey.
  EXPECT_EQ(Px(out, 0, 50), QColor(0x80, 0x80, 0x80));
  // The picture fills its fitted rectangle and nothing outside it.
  const QRect r = StripImagePanel::PictureRect(128, 96, 200, 100);
  EXPECT_EQ(r, QRect(QPoint(8, 19), QPoint(128 - 7 - 1, 96 - 19 - 1)));
  EXPECT_EQ(Px(out, r.center().x(), r.center().y()), QColor(10, 200, 30));
  EXPECT_EQ(Px(out, r.left() + 1, r.top() + 1), QColor(10, 200, 30));
  EXPECT_NE(Px(out, r.left() - 2, r.center().y()), QColor(10, 200, 30));
  EXPECT_NE(Px(out, r.center().x(), r.top() - 2), QColor(10, 200, 30));
  EXPECT_NE(Px(out, r.center().x(), r.bottom() + 2), QColor(10, 200, 30));
}

TEST(StripFramePainting, ProblemTextOnBlackBox) {
  StripImagePanel panel(nullptr);
  panel.Width = 160;
  panel.Height = 120;
  panel.StateColor = 0x808080;
  panel.OverlayText = "Damaged";
  const QImage out = PaintFrame(panel, QImage());
  // A black box inset by 7 pixels, the state gradient outside it.
  EXPECT_EQ(Px(out, 7, 7), QColor(Qt::black));
  EXPECT_EQ(Px(out, 152, 112), QColor(Qt::black));
  EXPECT_NE(Px(out, 6, 50), QColor(Qt::black));
  EXPECT_NE(Px(out, 153, 50), QColor(Qt::black));
  // Red text in the middle of the box, nowhere near its corners.
  int red = 0, redNearCorner = 0;
  for (int y = 8; y < 112; ++y)
    for (int x = 8; x < 152; ++x) {
      const QColor c = Px(out, x, y);
      if (c.red() > 128 && c.green() < 80 && c.blue() < 80) {
        ++red;
        if (x < 30 || y < 20 || y > 100) ++redNearCorner;
      }
    }
  EXPECT_GT(red, 20);
  EXPECT_EQ(redNearCorner, 0);
}

// A problem text is drawn whole inside the black box at every strip height and display scale:
// on one line as it is where it fits, else on two lines or smaller, never past the box. Read from
// the red pixels of the painted frame in device pixels.
TEST(StripFramePainting, ProblemTextsStayInsideTheirBox) {
  struct Case {
    int frameHeight;
    double scale;
  } cases[] = {{48, 1}, {48, 1.25}, {48, 1.5}, {48, 2}, {30, 1}, {30, 2}, {70, 1}, {70, 1.5},
               {100, 1.25}, {100, 2}, {270, 1}, {270, 2}, {5, 1}, {16, 1.5}};
  for (const char* text : {"Not supported", "Preview damaged", "Unknown error", "Damaged"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(text) + ", frames " + std::to_string(c.frameHeight) + " at " + std::to_string(c.scale));
      StripImagePanel panel(nullptr);
      panel.Height = c.frameHeight;
      panel.Width = StripGeometry::FrameWidth(c.frameHeight);
      panel.StateColor = 0xC0C0C0;
      panel.OverlayText = text;
      const int W = panel.Width, H = panel.Height;
      QImage out(static_cast<int>(std::ceil(W * c.scale)), static_cast<int>(std::ceil(H * c.scale)),
                 QImage::Format_RGB32);
      out.setDevicePixelRatio(c.scale);
      out.fill(Qt::magenta);
      {
        QPainter p(&out);
        panel.Paint(p, QImage(), false, {});
      }
      const StripImagePanel::OverlayLayout layout = StripImagePanel::LayOutOverlay(QFont(), text, W, H);
      const QFontMetrics fm{QFont()};
      const bool fitsAsIs = fm.horizontalAdvance(text) <= W - 16 && fm.height() <= H - 16;
      EXPECT_EQ(layout.Flags == 0 && !layout.Rect.isEmpty(), fitsAsIs);
      if (fitsAsIs) {
        EXPECT_EQ(layout.Rect.topLeft(), QPoint(W / 2 - fm.horizontalAdvance(text) / 2, H / 2 - fm.height() / 2));
      }
      const bool room = W - 16 >= 8 && H - 16 >= 8;
      // The box's inside in device pixels, less a pixel of black on each side.
      const int left = static_cast<int>(std::ceil(8 * c.scale)), top = left;
      const int right = static_cast<int>(std::floor((W - 8) * c.scale)) - 1;
      const int bottom = static_cast<int>(std::floor((H - 8) * c.scale)) - 1;
      QRect red;
      for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
          const QColor px(out.pixel(x, y));
          if (px.red() > 100 && px.green() < 60 && px.blue() < 60) red |= QRect(x, y, 1, 1);
        }
      if (!room) {
        EXPECT_TRUE(red.isNull()) << "no room for a text, none drawn";
        continue;
      }
      ASSERT_FALSE(red.isNull()) << "no text drawn";
      EXPECT_GE(red.left(), left);
      EXPECT_GE(red.top(), top);
      EXPECT_LE(red.right(), right);
      EXPECT_LE(red.bottom(), bottom);
      // Not drawn smaller than a text read at a glance.
      EXPECT_GE(QFontMetrics(layout.Font).height() * c.scale, 8) << layout.Font.pointSizeF();
    }
  }
}

TEST(StripFramePainting, NameUnderPictureOnHoverOnly) {
  StripImagePanel panel(nullptr);
  panel.Width = 96;
  panel.Height = 72;
  panel.StateColor = 0xC0C0C0;
  panel.Hint = "averyveryverylongname.dng";
  const FrameNameDisplay underOnHover{2, false};
  const QImage plain = PaintFrame(panel, QImage(), false, underOnHover);
  const QImage hover = PaintFrame(panel, QImage(), true, underOnHover);
  // The name box (tool-tip background, black border) appears only while hovering.
  const int y = 72 - 5 - 2;
  EXPECT_NE(Px(plain, 8, 72 - 6), QColor(Qt::black));
  EXPECT_EQ(Px(hover, 7, y), QColor(Qt::black));  // left border
  EXPECT_EQ(Px(hover, 88, y), QColor(Qt::black));  // right border
  // A name wider than W - 20 switches the hint on.
  EXPECT_TRUE(panel.ShowHint);
  panel.Hint = "a";
  PaintFrame(panel, QImage(), true, underOnHover);
  EXPECT_FALSE(panel.ShowHint);
}

TEST(StripFramePicture, ScaledCopiesOnlyForTheFramesPaintedLast) {
  // A scroll through a large folder: every frame painted once, each with its own picture.
  auto frame = [] {
    auto panel = std::make_unique<StripImagePanel>(nullptr);
    panel->Width = 104;
    panel->Height = 78;
    return panel;
  };
  auto picture = [](QColor c) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(c);
    return image;
  };
  auto firstPanel = frame();
  const QImage first = picture(Qt::red);
  const QImage firstPainted = PaintFrame(*firstPanel, first);
  std::vector<std::unique_ptr<StripImagePanel>> panels;
  for (int i = 0; i < 2000; ++i) {
    panels.push_back(frame());
    PaintFrame(*panels.back(), picture(QColor(0, i % 256, 255)));
  }
  EXPECT_LT(ScaledPicturesKept().Count, 1000u) << "a scaled copy kept for every frame painted";
  // A frame painted long ago is scaled again from its own picture.
  const QImage again = PaintFrame(*firstPanel, first);
  EXPECT_EQ(again, firstPainted);
  EXPECT_TRUE(Near(Px(again, 52, 39), Qt::red));
}
