// Program entry: the application, its forms in their order, the message loop.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/about.h"
#include "app/command_line.h"
#include "app/legend.h"
#include "app/main.h"
#include "app/sablemere.h"
#include "app/settings.h"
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
  // --help and --version answer before any display is opened.
  const CommandLineResult options = ReadCommandLine(std::vector<std::string>(argv, argv + argc));
  switch (options.Action) {
    case CommandLineAction::Help:
    case CommandLineAction::Version: std::fputs(options.Text.c_str(), stdout); return 0;
    case CommandLineAction::Error: std::fputs(options.Text.c_str(), stderr); return 2;
    case CommandLineAction::Run: break;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrolin"));
  // Window managers and docks match the window to tavrolin.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("tavrolin"));
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/%1x%1/tavrolin.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tavrolin"), icon));
  try {
    tav::QtMessageBoxes messageBoxes;
    tav::InstallSynchronizeDispatcher();
    // The forms in their order: FMain, FSettings, FAbout, FLegend, FQuickInfo, FSablemere.
    // The main form ends the application when it closes.
    auto main = std::make_unique<TFMain>();
    // The arguments as bytes (Qt's own options removed): a name need not be UTF-8.
    main->CommandLine.assign(argv, argv + argc);
    // "--" only ends the options: the file after it is the first argument.
    auto& args = main->CommandLine;
    if (auto end = std::find(args.begin() + std::min<size_t>(1, args.size()), args.end(), "--"); end != args.end())
      args.erase(end);
    FMain = main.get();
    FSettings = new TFSettings(main.get());
    FAbout = new TFAbout(main.get());
    FLegend = new TFLegend(main.get());
    FQuickInfo = new TFQuickInfo(nullptr);
    FSablemere = new TFSablemere(main.get());
    main->showMaximized();
    app.exec();
    delete FQuickInfo;
    FQuickInfo = nullptr;
    main.reset();  // frees the dialogs it owns
    FMain = nullptr;
    FSettings = nullptr;
    FAbout = nullptr;
    FLegend = nullptr;
    FSablemere = nullptr;
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowException(QString());
  }
  return 0;
}
