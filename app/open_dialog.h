#pragma once
// The open dialog "Tavrolin open image": the image filters, kept inside the screen's available
// area as the program's other dialogs are.
#include <QFileDialog>
#include <string>

class ScreenFit;

class TFOpenImage : public QFileDialog {
 public:
  TFOpenImage(QWidget* parent, const std::string& folder);
  ScreenFit* Placement = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};
