#include "app/class_stripimagepanel.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <list>

void RGBtoHLS(int colour, int& hue, int& lightness, int& saturation) {
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  const double mx = std::max({r, g, b}) / 255.0;
  const double mn = std::min({r, g, b}) / 255.0;
  const double L = (mx + mn) / 2;
  double S = 0;
  if (mx != mn) S = (L <= 0.5) ? (mx - mn) / (mx + mn) : (mx - mn) / (2 - 2 * L);
  double delta = mx - mn;
  if (delta == 0) delta = 1;
  double H;
  if (r / 255.0 == mx) {
    H = (g - b) / delta / 255;
  } else if (g / 255.0 == mx) {
    H = (b - r) / delta / 255 + 2;
  } else {
    H = (r - g) / delta / 255 + 4;
  }
  H *= 40;
  if (H < 0) H += 240;
  // Default rounding mode: nearest, ties to even.
  hue = static_cast<int>(std::nearbyint(H));
  lightness = static_cast<int>(std::nearbyint(L * 240));
  saturation = static_cast<int>(std::nearbyint(S * 240));
}

int HueToRGB(uint16_t m1in, uint16_t m2in, uint16_t hin) {
  const int m1 = m1in, m2 = m2in, h = hin;
  if (h < 40) return m1 + ((m2 - m1) * h + 20) / 40;
  if (h < 120) return m2;
  if (h < 160) return m1 + ((m2 - m1) * (160 - h) + 20) / 40;
  return m1;
}

int HLStoRGB(uint16_t hue, uint16_t lightness, uint16_t saturation) {
  const int H = hue, L = lightness, S = saturation;
  if (S == 0) {
    const int v = L * 255 / 240;
    return v + 256 * v + 65536 * v;
  }
  const int m2 = (L <= 120) ? (L * (240 + S) + 120) / 240 : L + S - (L * S + 120) / 240;
  const int m1 = 2 * L - m2;
  auto K = [&](int h) {
    if (h < 0) h += 240;
    if (h > 240) h -= 240;
    return (HueToRGB(static_cast<uint16_t>(m1), static_cast<uint16_t>(m2), static_cast<uint16_t>(h)) * 255 + 120) / 240;
  };
  const int r = K(H + 80), g = K(H), b = K(H - 80);
  return r + 256 * g + 65536 * b;
}

int FrameLightColor(int stateColor) {
  int h, l, s;
  RGBtoHLS(stateColor, h, l, s);
  return HLStoRGB(static_cast<uint16_t>(h), static_cast<uint16_t>(l + 40), static_cast<uint16_t>(s));
}

QRect StripImagePanel::PictureRect(int W, int H, int pw, int ph) {
  constexpr int m = StripGeometry::kPictureMargin;
  int mx = m, my = m;
  if (pw > ph) {
    const float ratio = static_cast<float>(ph) / static_cast<float>(pw);
    const int d = static_cast<int>((H - ratio * (W - 2 * m)) * 0.5f);
    if (d >= 5) {
      my = d;
    } else if (d < 0) {
      mx = 2 * m - d;
    }
  } else if (ph >= 1) {
    const float ratio = static_cast<float>(pw) / static_cast<float>(ph);
    const int d = static_cast<int>((W - ratio * (H - 2 * m)) * 0.5f);
    if (d >= 5) {
      mx = d;
    } else if (d < 0) {
      my = 2 * m - d;
    }
  }
  // From (mx + 1, my) to (W - mx, H - my), right and bottom exclusive.
  return QRect(QPoint(mx + 1, my), QPoint(W - mx - 1, H - my - 1));
}

namespace {
QSize DeviceSize(const QRect& r, double pixelRatio) {
  const double dpr = pixelRatio > 0 ? pixelRatio : 1.0;
  return QSize(std::max(1, static_cast<int>(std::lround(r.width() * dpr))),
               std::max(1, static_cast<int>(std::lround(r.height() * dpr))));
}
}  // namespace

QSize StripImagePanel::DevicePictureSize(int frameHeight, QSize source, double pixelRatio) {
  const QRect r = PictureRect(StripGeometry::FrameWidth(frameHeight), frameHeight, source.width(), source.height());
  return DeviceSize(r.isEmpty() ? QRect(0, 0, 1, 1) : r, pixelRatio);
}

StripImagePanel::OverlayLayout StripImagePanel::LayOutOverlay(const QFont& font, const QString& text, int W, int H) {
  constexpr int m = StripGeometry::kPictureMargin;
  // The black box less a pixel of black on each side.
  const QRect room = QRect(QPoint(m, m), QPoint(W - m - 1, H - m - 1)).adjusted(1, 1, -1, -1);
  OverlayLayout out;
  out.Font = font;
  const QFontMetrics fm(font);
  const int cx = fm.horizontalAdvance(text), cy = fm.height();
  out.Rect = QRect(W / 2 - cx / 2, H / 2 - cy / 2, cx, cy);
  if (cx <= room.width() && cy <= room.height()) return out;
  // No room for any text: the black box alone (the hint names the file).
  constexpr int kSmallestHeight = 8;
  if (room.width() < kSmallestHeight || room.height() < kSmallestHeight) {
    out.Rect = QRect();
    return out;
  }
  // Too wide: on two lines, else smaller, down to a size still read at a glance.
  constexpr qreal kSmallestPoints = 6;
  QFont f = font;
  const bool points = font.pointSizeF() > 0;
  qreal size = points ? font.pointSizeF() : font.pixelSize();
  const qreal smallest = points ? kSmallestPoints : kSmallestHeight;
  for (;;) {
    const QFontMetrics sm(f);
    // Qt breaks a word wider than the line anywhere: the words must fit whole.
    int widestWord = 0;
    for (const QString& word : text.split(QChar(' '), Qt::SkipEmptyParts))
      widestWord = std::max(widestWord, sm.horizontalAdvance(word));
    for (const int flags : {int(Qt::AlignCenter | Qt::TextSingleLine), int(Qt::AlignCenter | Qt::TextWordWrap)}) {
      const QRect r = sm.boundingRect(room, flags, text);
      const bool twoLines = r.height() < 3 * sm.height();
      if (r.width() <= room.width() && r.height() <= room.height() && twoLines && widestWord <= room.width()) {
        out.Font = f;
        out.Rect = r;
        out.Flags = flags;
        return out;
      }
    }
    if (size <= smallest) break;
    size = std::max(smallest, size - (points ? 0.5 : 1));
    if (points) f.setPointSizeF(size);
    else f.setPixelSize(static_cast<int>(size));
  }
  // Nothing fits a frame this small: the smallest size, broken anywhere, centred on the box.
  out.Font = f;
  out.Flags = Qt::AlignCenter | Qt::TextWrapAnywhere;
  out.Rect = room;
  return out;
}

namespace {

// The scaled pictures of the frames painted last, newest first: those in and near the view. A
// scroll through a large folder thus keeps a copy of a few screens of frames, not of every frame
// it passed. Main thread only.
class ScaledPictures {
 public:
  const QImage& Get(const QImage& picture, const QSize& size) {
    const qint64 key = picture.cacheKey();
    for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
      if (it->key != key || it->image.size() != size) continue;
      fEntries.splice(fEntries.begin(), fEntries, it);
      return fEntries.front().image;
    }
    fEntries.push_front({key, picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)});
    fBytes += static_cast<size_t>(fEntries.front().image.sizeInBytes());
    // The newest always stays: it is being drawn.
    while (fEntries.size() > 1 && (fEntries.size() > kMaxCount || fBytes > kMaxBytes)) {
      fBytes -= static_cast<size_t>(fEntries.back().image.sizeInBytes());
      fEntries.pop_back();
    }
    return fEntries.front().image;
  }
  ScaledPictureUse Use() const { return {fEntries.size(), fBytes}; }

 private:
  // Several screens of frames at any strip height on a large display.
  static constexpr size_t kMaxCount = 400;
  static constexpr size_t kMaxBytes = size_t{48} << 20;
  struct Entry {
    qint64 key;
    QImage image;
  };
  std::list<Entry> fEntries;
  size_t fBytes = 0;
};

ScaledPictures& Kept() {
  static ScaledPictures kept;
  return kept;
}

}  // namespace

ScaledPictureUse ScaledPicturesKept() { return Kept().Use(); }

const QImage& StripImagePanel::Scaled(const QImage& picture, const QSize& deviceSize) {
  return Kept().Get(picture, deviceSize);
}

void StripImagePanel::Paint(QPainter& p, const QImage& picture, bool hover, const FrameNameDisplay& names,
                            QSize source) {
  const int W = Width, H = Height;
  if (W <= 0 || H <= 0) return;
  QLinearGradient gradient(0, 0, 0, H);
  gradient.setColorAt(0, ColorFromValue(FrameLightColor(StateColor)));
  gradient.setColorAt(1, ColorFromValue(StateColor));
  p.fillRect(QRect(0, 0, W, H), gradient);
  p.fillRect(QRect(0, 0, 1, H), ColorFromValue(0x808080));

  if (!picture.isNull() && picture.width() > 0 && picture.height() > 0) {
    if (source.width() <= 0 || source.height() <= 0) source = picture.size();
    const QRect r = PictureRect(W, H, source.width(), source.height());
    if (r.width() > 0 && r.height() > 0) {
      // Drawn at device resolution: a picture kept at that size as it is, any other from a copy
      // scaled once, so repaints only copy pixels.
      const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
      const QSize dev = DeviceSize(r, dpr);
      const QImage& shown = picture.size() == dev ? picture : Scaled(picture, dev);
      // On whole device pixels: at a fractional scale the place's edges fall between them, and
      // the picture would be resampled.
      const QTransform t = p.deviceTransform();
      if (t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0) {
        const QPointF at = t.map(QPointF(r.topLeft()));
        const QRectF device(std::round(at.x()), std::round(at.y()), dev.width(), dev.height());
        p.drawImage(t.inverted().mapRect(device), shown);
      } else {
        p.drawImage(r, shown);
      }
    }
  }

  const QFontMetrics fm = p.fontMetrics();
  if (!OverlayText.isEmpty()) {
    // Over the picture's place at its smallest margins.
    constexpr int m = StripGeometry::kPictureMargin;
    p.fillRect(QRect(QPoint(m, m), QPoint(W - m - 1, H - m - 1)), Qt::black);
    p.setPen(ColorFromValue(0x0000FF));
    const OverlayLayout layout = LayOutOverlay(p.font(), OverlayText, W, H);
    if (layout.Flags == 0 && !layout.Rect.isEmpty()) {
      p.drawText(QPoint(layout.Rect.left(), layout.Rect.top() + fm.ascent()), OverlayText);
    } else if (!layout.Rect.isEmpty()) {
      p.save();
      p.setFont(layout.Font);
      p.setClipRect(QRect(QPoint(m, m), QPoint(W - m - 1, H - m - 1)));
      p.drawText(layout.Rect, layout.Flags, OverlayText);
      p.restore();
    }
  }

  if (names.Show == 2 && (names.ShowUnderAlways || hover)) {
    const int cx = fm.horizontalAdvance(Hint), cy = fm.height();
    ShowHint = cx > W - 20;
    const QRect R(QPoint(7, H - cy - 10), QPoint(W - 7 - 1, H - 5 - 1));
    p.fillRect(R, QColor(0xFF, 0xFF, 0xE1));  // tool-tip background
    p.save();
    p.setClipRect(R);
    // Red once an overlay text was drawn on this frame, as the shared canvas font keeps it.
    p.setPen(OverlayText.isEmpty() ? Qt::black : ColorFromValue(0x0000FF));
    p.drawText(QPoint(11, H - cy - 8 + fm.ascent()), Hint);
    p.restore();
    p.setPen(Qt::black);
    p.drawRect(R.adjusted(0, 0, -1, -1));
  }
}
