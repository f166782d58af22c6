#pragma once
// Small builders shared by the program's dialogs: controls placed at the form resource's
// coordinates (96 dots per inch).
#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

// A filled rectangle with a silver outline, as the class library's shapes draw.
QFrame* ColourShape(QWidget* parent, int x, int y, int w, int h, const QColor& fill);
void SetShapeColour(QFrame* shape, const QColor& fill);
// A label at x,y sized to its text.
QLabel* PlacedLabel(QWidget* parent, const QString& text, int x, int y);
// A heading label with a line under it, as a caption over a top-line bevel.
void HeadingWithLine(QWidget* parent, const QString& text, int x, int y, int lineX, int lineY, int lineWidth);
QFont DialogFont(const char* family, int points);
// Fixes the form's size at width x height, wider when a label's text needs more room (the
// resource's font may be missing, and its stand-in be wider).
void FitFormToLabels(QWidget* form, int width, int height);
