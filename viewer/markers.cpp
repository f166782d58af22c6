/*
 * Geometry, hit tests and painting for markers in bitmap pixels. A ControlCircle is a centre, two
 * radii and an angle in degrees, and every call that changes a radius or the percentage keeps its
 * feather width at that percentage of the larger radius. A ControlSquare is four edges that move
 * and resize about their centre. Painting divides the pen width by the zoom.
 */
#include "viewer/markers.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

ControlCircle::ControlCircle(int y, int x) : CenterY(y), CenterX(x) {}

QRect ControlCircle::Box() const {
  return QRect(QPoint(static_cast<int>(CenterX - RadiusX), static_cast<int>(CenterY - RadiusY)),
               QPoint(static_cast<int>(CenterX + RadiusX), static_cast<int>(CenterY + RadiusY)));
}

// Radii 200 and 100 with size 50 become 50 and 25, and the feather at 40% becomes 20. When the
// larger radius is zero, both radii are set to size.
void ControlCircle::SetSize(double size) {
  // The larger radius becomes size; the other keeps the ratio.
  if (RadiusX >= RadiusY) {
    RadiusY = RadiusX > 0 ? RadiusY * size / RadiusX : size;
    RadiusX = size;
  } else {
    RadiusX = RadiusY > 0 ? RadiusX * size / RadiusY : size;
    RadiusY = size;
  }
  FeatherWidth = static_cast<int>(FeatherPercentage * std::max(RadiusX, RadiusY) / 100);
}

void ControlCircle::SetFeatherPercentage(int percentage) {
  FeatherPercentage = std::min(percentage, 80);
  FeatherWidth = static_cast<int>(FeatherPercentage * std::max(RadiusX, RadiusY) / 100);
}

void ControlCircle::SetCenter(int x, int y) {
  CenterX = x;
  CenterY = y;
}

int ControlCircle::GetRadiusMax() const { return static_cast<int>(std::max(RadiusX, RadiusY)); }

// A zero or negative radius contains no point. Turning the point back by the angle puts it in the
// ellipse's own axes.
bool ControlCircle::IsPointInEllipse(int y, int x) const {
  if (RadiusX <= 0 || RadiusY <= 0) return false;
  // Turn the point back by the angle, then the plain ellipse test.
  const double a = -Angle * kPi / 180.0;
  const double dx = x - CenterX, dy = y - CenterY;
  const double rx = dx * std::cos(a) - dy * std::sin(a);
  const double ry = dx * std::sin(a) + dy * std::cos(a);
  return (rx * rx) / (RadiusX * RadiusX) + (ry * ry) / (RadiusY * RadiusY) <= 1.0;
}

// True only in the band between the ellipse and a copy grown by reach on both radii: for radii of
// 200 and the default reach of 40, points beyond 200 and up to 240 from the centre along an axis.
bool ControlCircle::IsPointNextToEllipse(int y, int x, int reach) const {
  ControlCircle grown = *this;
  grown.RadiusX += reach;
  grown.RadiusY += reach;
  return !IsPointInEllipse(y, x) && grown.IsPointInEllipse(y, x);
}

void ControlCircle::Paint(QPainter& p, double zoom) const {
  p.save();
  p.translate(CenterX, CenterY);
  p.rotate(Angle);
  QPen pen(Selected ? Qt::white : Qt::gray);
  pen.setWidthF(1.5 / (zoom > 0 ? zoom : 1));
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(0, 0), RadiusX, RadiusY);
  p.restore();
}

ControlSquare::ControlSquare(int y, int x, int imageHeight, int imageWidth, const std::string& text)
    : Top(y - 128), Left(x - 128), Right(x + 128), Bottom(y + 128), Text(text), ImageHeight(imageHeight),
      ImageWidth(imageWidth) {}

void ControlSquare::SetCenter(int x, int y) {
  const int w = Right - Left, h = Bottom - Top;
  Left = x - w / 2;
  Top = y - h / 2;
  Right = Left + w;
  Bottom = Top + h;
}

void ControlSquare::SetSize(int size) {
  const int cx = (Left + Right) / 2, cy = (Top + Bottom) / 2;
  Left = cx - size / 2;
  Top = cy - size / 2;
  Right = Left + size;
  Bottom = Top + size;
}

void ControlSquare::AlignOnFour() {
  // Clearing the two low bits rounds each edge down to a multiple of four, negative edges too: -5
  // becomes -8.
  Left &= ~3;
  Top &= ~3;
  Right &= ~3;
  Bottom &= ~3;
}

bool ControlSquare::IsPointInSquare(int y, int x) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }

void ControlSquare::Paint(QPainter& p, double zoom, bool highlighted) const {
  QPen pen(highlighted ? Qt::white : Qt::gray);
  pen.setWidthF(1.5 / (zoom > 0 ? zoom : 1));
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(QPoint(Left, Top), QPoint(Right, Bottom)));
}

bool OperationSquare::IsPointInMove(int y, int x) const {
  // The handle is the top-right corner, and a point within 8 pixels on both axes (a 17 x 17 box)
  // hits it.
  const int cx = Left + Width, cy = Top;
  return std::abs(x - cx) <= 8 && std::abs(y - cy) <= 8;
}
