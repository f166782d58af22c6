/*
 * Holds the command logic that is kept apart from the form. UpdateCommands turns a CommandInputs
 * snapshot into enabled states and takes the drive lookup as a function pointer. The delete,
 * register and show-in-folder helpers each wrap a platform call with message boxes.
 * SetFullScreenOnOff switches on the window's frameless flag. The two splitter functions share a
 * caption label, created on first use: the first covers the strip while a drag lasts, and the
 * second lays it out once the drag ends.
 */
#include "app/main_commands.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

#include "app/class_scrollboxscroll.h"
#include "app/class_stripimages.h"
#include "app/main_monochrome.h"
#include "platform/core/message_box.h"
#include "platform/core/trash.h"
#include "platform/gui/shell.h"

bool CreateMonochromeUpdate(const CommandInputs& in) {
  // All four conditions must hold; the DNG test goes by the file name alone.
  return in.LibraryLoaded && in.EntryBound && in.FrameSelected && IsDngFileName(in.FileName);
}

CommandStates UpdateCommands(const CommandInputs& in, DriveTypeOf driveType) {
  CommandStates s;
  s.Center = s.FullSize = s.Fit = s.CopyImage = in.ViewerHasBitmap;
  // Without a bitmap, the code of a selected frame decides: -2 disables the item, while 0 or any
  // other value enables it.
  s.ShowInExplorer = in.ViewerHasBitmap || (in.FrameSelected && in.ProblemCode != -2);
  // Unlike CreateMonochromeUpdate alone, the menu items also need a shown bitmap.
  s.CreateMonochrome = s.CreateMonochromeSettings = in.ViewerHasBitmap && CreateMonochromeUpdate(in);
  // Without a selection Delete stays false with the default caption, and the drive is never asked.
  if (in.FrameSelected) {
    s.Delete = driveType(in.FullPath) == tav::DriveType::Fixed;
    s.DeleteCaption = s.Delete ? kDeleteCaption : kDeleteProhibitedCaption;
  }
  return s;
}

DeleteOutcome DeleteToTrash(const std::string& fullPath) {
  const size_t slash = fullPath.rfind('/');
  const std::string name = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
  // Any answer but Yes counts as Cancelled.
  if (tav::ShowMessageBox("Delete File", "Are you sure you want to move this file to the trash?\n\n" + name,
                          tav::MsgIcon::Question, tav::mbYesNo) != tav::mrYes)
    return DeleteOutcome::Cancelled;
  std::string why;
  if (!tav::MoveToTrash(fullPath, &why)) {
    tav::ShowMessageBox("Delete File", "The file could not be moved to the trash.\n\n" + name + ": " + why,
                        tav::MsgIcon::Warning);
    return DeleteOutcome::Failed;
  }
  return DeleteOutcome::Trashed;
}

bool RegisterAsDefaultViewer(const std::string& programPath) {
  // The reason is preset, so an empty path is reported with it and the registration is never
  // attempted.
  std::string why = "the program's own path is unknown";
  if (!programPath.empty() && tav::RegisterDefaultViewer(programPath, &why)) {
    tav::ShowMessageBox(kRegisterTitle, kRegisteredText, tav::MsgIcon::Information);
    return true;
  }
  tav::ShowMessageBox(kRegisterTitle, "Tavrolin could not be set as the default viewer.\n\n" + programPath + ": " + why,
                      tav::MsgIcon::Warning);
  return false;
}

void ShowInExplorer(const std::string& fullPath, const QDBusConnection* bus,
                    const std::function<bool(const QUrl&)>& openFolder) {
  const auto report = [fullPath](tav::ShowResult r) {
    if (r != tav::ShowResult::Failed) return;
    const size_t slash = fullPath.rfind('/');
    // For example, "/x/y.dng" gives "/x", "/y.dng" gives "/", and "y.dng" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fullPath.substr(0, slash);
    tav::ShowMessageBox("Show in explorer",
                        "The folder could not be opened.\n\n" + folder + ": no file manager or folder viewer answered.",
                        tav::MsgIcon::Warning);
  };
  // Every result but Asked and Missing reaches done, the one at once included: reported once.
  tav::ShowInFileManager(fullPath, bus, openFolder, report);
}

void SetFullScreenOnOff(QWidget* form, bool& fullScreen) {
  // The choice rests on the window's flag, not on fullScreen: going frameless, the window is
  // maximised and then given the primary screen's full geometry.
  if (!(form->windowFlags() & Qt::FramelessWindowHint)) {
    form->setWindowFlag(Qt::FramelessWindowHint, true);
    form->showMaximized();
    if (QScreen* primary = QGuiApplication::primaryScreen()) form->setGeometry(primary->geometry());
    form->raise();
    form->show();
    fullScreen = true;
  } else {
    form->setWindowFlag(Qt::FramelessWindowHint, false);
    // showNormal comes before showMaximized, so the framed window is maximised afresh.
    form->showNormal();
    form->showMaximized();
    fullScreen = false;
  }
}

namespace {
// The loading panel's own caption (the loading label keeps its text).
QLabel* LoadCaption(QWidget* pnLoad) {
  // The label is found again by its object name, so only one is ever created per panel.
  auto* caption = pnLoad->findChild<QLabel*>("pnLoadCaption", Qt::FindDirectChildrenOnly);
  if (!caption) {
    caption = new QLabel(pnLoad);
    caption->setObjectName("pnLoadCaption");
    caption->setAlignment(Qt::AlignCenter);
  }
  // The label is fitted to the panel on every call, so it follows the panel's size.
  caption->setGeometry(pnLoad->rect());
  return caption;
}
}  // namespace

void Splitter1CanResize(const StripPanels& p) {
  p.lbLoad->hide();
  p.pbImages->hide();
  QLabel* caption = LoadCaption(p.pnLoad);
  // With no model or no frames the caption is empty.
  caption->setText(p.Model && !p.Model->Items.empty() ? kResizingCaption : "");
  caption->show();
  p.pnLoad->show();
  p.pnLoad->raise();
  if (p.Model) p.Model->HideImages();
}

void Splitter1Moved(const StripPanels& p) {
  // Without both a strip and a model only the panels are restored.
  if (p.Model && p.Strip) {
    p.Strip->Relayout();
    p.Model->PaintSelected();
    p.Model->ScrollSelectedInView();
    p.Model->ShowImages();
  }
  p.pnLoad->hide();
  p.pbImages->show();
  // The caption is cleared, so the next drag starts from an empty one.
  LoadCaption(p.pnLoad)->setText("");
}
