#pragma once
// Explains the colours of the viewer's load-state indicator and of the strip's frames.
#include <QDialog>

class QPushButton;

class TFLegend : public QDialog {
 public:
  explicit TFLegend(QWidget* owner = nullptr);
  ~TFLegend() override;

  QPushButton* btClose = nullptr;
};

// Created by the program entry; lives until the application ends.
extern TFLegend* FLegend;
