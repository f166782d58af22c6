#pragma once
// Version text, a link to the maker's product page and a button that starts a visible update
// check.
#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;
class ScreenFit;

// The maker's product page (the link's caption and target).
QUrl ProductPage();
// "Tavrolin - 64-bit - version 2.0.0", written into the box by the main form.
QString AboutText();

class TFAbout : public QDialog {
 public:
  explicit TFAbout(QWidget* owner = nullptr);
  ~TFAbout() override;

  // Set by the main form: whether an update check runs, and starting one.
  std::function<bool()> UpdateRunning;
  std::function<void()> OnUpdate;
  // Opens a web page; the browser when unset.
  std::function<void(const QUrl&)> OpenPage;

  QLabel* lbAbout = nullptr;
  QLabel* LinkLabel1 = nullptr;
  QPushButton* btUpdate = nullptr;
  QPushButton* btClose = nullptr;
  ScreenFit* Placement = nullptr;  // places the dialog inside its screen at each showing

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void btUpdateClick();
  void LinkLabel1LinkClick(const QString& link);
};

// Created by the program entry; lives until the application ends.
extern TFAbout* FAbout;
