/*
 * Every parser error text is shown in an error message box titled JPGExif error.
 */
#include "metadata/class_jpgexif.h"
#include "platform/core/message_box.h"

void JpgExifMessage(const std::string& text) { tav::ShowMessageBox("JPGExif error", text, tav::MsgIcon::Error); }
