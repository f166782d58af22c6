#pragma once
// The options of one monochrome conversion: interpolation and red and blue filter strengths.
// Created once; keeps its values from one showing to the next (not stored in the settings).
#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class ScreenFit;

class TFSablemere : public QDialog {
 public:
  explicit TFSablemere(QWidget* owner = nullptr);
  ~TFSablemere() override;

  int Interpolation() const;  // 0 VNG, 1 ACP, 2 ACP-D, 3 LMMSE
  int Red() const;            // 0..20
  int Blue() const;           // 0..20

  QComboBox* cbSablemereInterpolation = nullptr;
  QSlider* tbFilterRed = nullptr;
  QSlider* tbFilterBlue = nullptr;
  QLabel* lbPercentageRed = nullptr;
  QLabel* lbPercentageBlue = nullptr;
  QPushButton* Button1 = nullptr;  // "Run"
  QPushButton* Button2 = nullptr;  // "Cancel"
  ScreenFit* Placement = nullptr;  // places the dialog inside its screen at each showing

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  void tbFilterRedChange();
  void tbFilterBlueChange();

  QFrame* shFilterWeakRed = nullptr;
  QFrame* shFilterStrongRed = nullptr;
  QFrame* shFilterWeakBlue = nullptr;
  QFrame* shFilterStrongBlue = nullptr;
};

// The slider's label: position x 5 followed by "%".
QString FilterPercentText(int position);

// Created by the program entry; lives until the application ends.
extern TFSablemere* FSablemere;
