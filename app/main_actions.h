#pragma once
// The main form's action list and its two pop-up menus: every command with its caption,
// shortcut and enable rule.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/held_key.h"
#include "app/main_commands.h"

class QAction;
class QKeyEvent;
class QMenu;
class TFMain;

class MainActions : public QObject {
 public:
  explicit MainActions(TFMain* form);
  // Fills pmStrip and pmViewer; sortMenu is the strip's "Sort" submenu.
  void BuildMenus(QMenu* pmStrip, QMenu* pmViewer, QMenu* sortMenu);
  // Hides both "Monochrome DNG" submenus (no library).
  void HideMonochromeMenus();
  // The update handlers: every action's enabled state (and the delete caption), run before a
  // menu opens.
  void UpdateActions();
  // The same when what the rules read has changed since the last update (the selection, its
  // problem code, the shown picture): run as these change.
  void InputsChanged();
  // A splitter drag is under way.
  void SplitterDragged() { fSplitterDragged = true; }

  QAction* actionOpen;
  QAction* actionCenter;
  QAction* actionFullSize;
  QAction* actionFit;
  QAction* actionCopyImage;
  QAction* actionShowInExplorer;
  QAction* actionCreateMonochrome;
  QAction* actionCreateMonochromeSettings;
  QAction* actionDelete;
  QAction* miSettings;
  QAction* Togglefullscreen1;
  QAction* pmiLegend;
  QAction* Update1;
  QAction* miAbout;
  QAction* Exit1;
  QMenu* miCreatemonochromeDNG1 = nullptr;  // in pmViewer
  QMenu* miCreatemonochromeDNG2 = nullptr;  // in pmStrip

 protected:
  // The splitter handle's release ends a drag.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QAction* NewAction(const char* caption, const std::function<void()>& execute);
  void RunCommand(QAction* action, const std::function<void()>& execute);
  // Full screen, once per press of its key.
  void ToggleFullScreen();
  void FullScreenKey(const QKeyEvent& e);

  TFMain* fForm;
  bool fSplitterDragged = false;
  HeldKey fFullScreenKey;
  bool fFullScreenRepeat = false;  // the press being dispatched repeats a held key
  std::optional<CommandInputs> fLastInputs;
};
