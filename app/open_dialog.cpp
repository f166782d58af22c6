/*
 * Builds the program's image open dialog: a QFileDialog that starts in the given folder, accepts
 * one existing file, and offers an "All" filter followed by one filter per extension. At each
 * showing, ScreenFit fits the dialog, using its sizeHint, before QFileDialog's own show handling
 * runs.
 */
#include "app/open_dialog.h"

#include <QFile>

#include "app/dialog_widgets.h"

// QFile::decodeName turns the folder's local 8-bit path bytes into a QString.
TFOpenImage::TFOpenImage(QWidget* parent, const std::string& folder)
    : QFileDialog(parent, QStringLiteral("Tavrolin open image"), QFile::decodeName(QByteArray::fromStdString(folder)),
                  QStringLiteral("All (*.gif *.png *.jpg *.jpeg *.jxr *.bmp *.tif *.tiff *.ico *.dng);;GIF Image (*.gif);;"
                                 "Portable Network Graphics (*.png);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;"
                                 "JPEG XR Image File (*.jxr);;TIFF Images (*.tif);;TIFF Images (*.tiff);;BMP Images (*.bmp);;"
                                 "ICON Images (*.ico);;Leica DNG Images (*.dng)")) {
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own size for it is taller than a small screen at a large display scale.
  Placement = new ScreenFit(this, [this] { return sizeHint(); });
}

void TFOpenImage::showEvent(QShowEvent* e) {
  // Fitting first places the dialog before QFileDialog shows it.
  Placement->Fit();
  QFileDialog::showEvent(e);
}
