#include <QApplication>
#include <QMainWindow>

// Program entry: for now the bare main window.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tavrolin");
  QMainWindow window;
  window.setWindowTitle("Tavrolin");
  window.resize(1200, 800);
  window.show();
  return app.exec();
}
