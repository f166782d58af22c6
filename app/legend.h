#pragma once
// Explains the colours of the viewer's load-state indicator and of the strip's frames.
#include <QDialog>

class QPushButton;
class ScreenFit;

class TFLegend : public QDialog {
 public:
  explicit TFLegend(QWidget* owner = nullptr);
  ~TFLegend() override;

  QPushButton* btClose = nullptr;
  ScreenFit* Placement = nullptr;  // places the dialog inside its screen at each showing

 protected:
  void showEvent(QShowEvent* e) override;
};

// Created by the program entry; lives until the application ends.
extern TFLegend* FLegend;
