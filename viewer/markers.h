#pragma once
// On-image markers: rotatable ellipses, rectangles, the 512 x 512 operation square and the record
// of the visible part of the image. Markers live in bitmap pixels. Nothing in the program
// switches the marker modes on; the visible square is kept up to date and read by nothing.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <string>

class QPainter;

class ControlCircle {
 public:
  ControlCircle(int y, int x);
  void SetSize(double size);
  void SetFeatherPercentage(int percentage);
  void SetCenter(int x, int y);
  int GetRadiusMax() const;
  void SetSelected(bool on) { Selected = on; }
  // Hit tests in bitmap pixels, (y, x) as the callers pass them.
  bool IsPointInEllipse(int y, int x) const;
  bool IsPointNextToEllipse(int y, int x, int reach = 40) const;
  void Paint(QPainter& p, double zoom) const;

  int CenterY, CenterX;
  double RadiusX = 200, RadiusY = 200;
  int FeatherPercentage = 40;
  int FeatherWidth = 40;
  bool Selected = true;
  double Angle = 0;  // degrees
  QRect Box() const;
};

class ControlSquare {
 public:
  ControlSquare(int y, int x, int imageHeight, int imageWidth, const std::string& text);
  void SetCenter(int x, int y);
  void SetSize(int size);
  void AlignOnFour();
  bool IsPointInSquare(int y, int x) const;
  void SetSelected(bool on) { Selected = on; }
  void Paint(QPainter& p, double zoom, bool highlighted) const;

  int Top, Left, Right, Bottom;
  int FeatherPercentage = 40, FeatherWidth = 40;
  bool Selected = true;
  std::string Text;
  int ImageHeight, ImageWidth;
};

// The operation square and the visible square share one layout.
class MarkerSquare {
 public:
  MarkerSquare(QPoint, QSize size) : Width(size.width()), Height(size.height()) {}
  void SetLeftTop(int left, int top) {
    Left = left;
    Top = top;
    Centred = false;
  }
  // Both sides lowered to multiples of four.
  void SetWidthHeight(int width, int height) {
    Width = width & ~3;
    Height = height & ~3;
  }
  void SetText(const std::string& text) { Text = text; }
  int Left = 0, Top = 0, Width, Height;
  bool Centred = true;
  std::string Text;
};

class OperationSquare : public MarkerSquare {
 public:
  // The position is ignored: the square starts at (0, 0).
  explicit OperationSquare(QPoint position) : MarkerSquare(position, QSize(512, 512)) {}
  void AlignOnFour() {}
  // The move dot at the top-right corner, in bitmap pixels.
  bool IsPointInMove(int y, int x) const;
};

class VisibleSquare : public MarkerSquare {
 public:
  VisibleSquare(QPoint position, QSize size) : MarkerSquare(position, size) {}
};
