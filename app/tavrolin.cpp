// Program entry: the application, its forms in their order, the message loop.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/main.h"
#include "platform/gui/qt_message_box.h"
#include "platform/gui/qt_synchronize.h"
#include "viewer/quickinfo.h"

namespace {
void ShowException(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavrolin"), text);
  box.exec();
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrolin"));
  try {
    tav::QtMessageBoxes messageBoxes;
    tav::InstallSynchronizeDispatcher();
    // The forms in their order: FMain, FSettings, FAbout, FLegend, FQuickInfo, FSablemere.
    // The main form ends the application when it closes.
    auto main = std::make_unique<TFMain>();
    FMain = main.get();
    FQuickInfo = new TFQuickInfo(nullptr);
    main->showMaximized();
    app.exec();
    delete FQuickInfo;
    FQuickInfo = nullptr;
    main.reset();
    FMain = nullptr;
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowException(QString());
  }
  return 0;
}
