#include "app/class_scrollboxscroll.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/class_stripimages.h"
#include "platform/gui/breakable_text.h"

namespace {
// For the screen tests: with TAVROLIN_PAINT_PROBE set, each strip paint that shows a new frame
// count, selection or number of read previews is reported on standard output:
// "strip N frames selected NAME loaded K".
void ProbeStrip(const StripImages& model) {
  static const bool probe = std::getenv("TAVROLIN_PAINT_PROBE") != nullptr;
  if (!probe) return;
  const StripImage* selected = model.GetSelectedStripImage();
  int loaded = 0;
  for (const auto& f : model.Items) loaded += f->PreviewLoaded;
  const std::string line = "strip " + std::to_string(model.Items.size()) + " frames selected " +
                           (selected ? selected->FileName : std::string("-")) + " loaded " + std::to_string(loaded) +
                           "\n";
  static std::string last;
  if (last == line) return;
  last = line;
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}
}  // namespace

TScrollBoxScroll::TScrollBoxScroll(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  horizontalScrollBar()->setTracking(true);
  horizontalScrollBar()->setSingleStep(20);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(true);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  viewport()->setPalette(pal);
  setFocusPolicy(Qt::NoFocus);
  // The user's scrolling (bar, arrows, wheel); the reads follow the view as after any move of it.
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
    if (fModel) fModel->ReloadRequested = true;
    if (OnUserScroll) OnUserScroll();
  });
}

TScrollBoxScroll::~TScrollBoxScroll() = default;

void TScrollBoxScroll::SetModel(StripImages* model) {
  fModel = model;
  fHover = nullptr;
  fLaidOutHeight = 0;
  viewport()->update();
}

void TScrollBoxScroll::Relayout(int position) {
  if (!fModel) return;
  const int height = FrameHeight();
  SetPosition(0);
  SetRange(fModel->RedoHeight(height));
  SetPosition(position);
  const bool changed = fLaidOutHeight != 0 && fLaidOutHeight != height;
  fLaidOutHeight = height;
  const bool due = changed && fModel->FitPicturesTo(height);
  // The reads start again from the view; frames moved near it read their pictures again.
  fModel->ViewMoved();
  if (due && fModel->OnReadsWanted) fModel->OnReadsWanted();
}

int TScrollBoxScroll::Position() const { return horizontalScrollBar()->value(); }

void TScrollBoxScroll::SetPosition(int position) {
  horizontalScrollBar()->setValue(std::clamp(position, 0, horizontalScrollBar()->maximum()));
}

void TScrollBoxScroll::SetRange(int totalWidth) {
  fRange = std::max(0, totalWidth);
  ApplyRange();
}

void TScrollBoxScroll::ApplyRange() {
  const int w = ClientWidth();
  QScrollBar* bar = horizontalScrollBar();
  bar->setPageStep(std::max(1, w));
  bar->setRange(0, std::max(0, fRange - w));
}

int TScrollBoxScroll::ClientWidth() const { return viewport()->width(); }

void TScrollBoxScroll::UpdateFrame(const StripImagePanel& panel) {
  const int x = panel.Left - Position();
  if (x + panel.Width < 0 || x > ClientWidth()) return;
  viewport()->update(QRect(x, panel.Top, panel.Width, panel.Height));
}

void TScrollBoxScroll::RefreshNow() { viewport()->repaint(); }

void TScrollBoxScroll::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  ApplyRange();
  if (fModel) fModel->ViewMoved();
}

void TScrollBoxScroll::scrollContentsBy(int, int) {
  viewport()->update();
  // Frames that come near the view are read again when they let their pictures go.
  if (fModel) fModel->ViewMoved();
}

StripImage* TScrollBoxScroll::FrameAt(const QPoint& p) const {
  if (!fModel || FramesHidden) return nullptr;
  const int x = p.x() + Position();
  auto& items = fModel->Items;
  // Frames are laid out left to right: the last frame starting at or before x.
  auto it = std::upper_bound(items.begin(), items.end(), x,
                             [](int v, const std::unique_ptr<StripImage>& f) { return v < f->StripLeft; });
  if (it == items.begin()) return nullptr;
  StripImage* f = std::prev(it)->get();
  const StripImagePanel& panel = f->Panel;
  if (!panel.Visible || x >= f->StripLeft + panel.Width || p.y() < panel.Top || p.y() >= panel.Top + panel.Height)
    return nullptr;
  return f;
}

void TScrollBoxScroll::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  const QRect clip = e->rect();
  p.fillRect(clip, QColor(0xC0, 0xC0, 0xC0));
  if (!fModel || FramesHidden) return;
  ProbeStrip(*fModel);
  const FrameNameDisplay names = Names();
  const int pos = Position();
  auto& items = fModel->Items;
  const int from = clip.left() + pos, to = clip.right() + pos;
  auto it = std::upper_bound(items.begin(), items.end(), from,
                             [](int v, const std::unique_ptr<StripImage>& f) { return v < f->StripLeft; });
  if (it != items.begin()) --it;
  for (; it != items.end() && (*it)->StripLeft <= to; ++it) {
    StripImage* f = it->get();
    StripImagePanel& panel = f->Panel;
    if (!panel.Visible || f->StripLeft + panel.Width < from) continue;
    p.save();
    p.translate(f->StripLeft - pos, panel.Top);
    p.setClipRect(QRect(0, 0, panel.Width, panel.Height));
    panel.Paint(p, f->Picture(), f->Hover, names, f->PictureSource);
    p.restore();
  }
}

void TScrollBoxScroll::SetHover(StripImage* frame) {
  if (frame == fHover) return;
  StripImage* old = fHover;
  fHover = frame;
  if (!fModel) return;
  if (old) fModel->pnHolderMouseLeave(old);
  if (frame) fModel->pnHolderMouseEnter(frame);
}

void TScrollBoxScroll::mouseMoveEvent(QMouseEvent* e) {
  SetHover(FrameAt(e->position().toPoint()));
  QAbstractScrollArea::mouseMoveEvent(e);
}

void TScrollBoxScroll::leaveEvent(QEvent* e) {
  SetHover(nullptr);
  QAbstractScrollArea::leaveEvent(e);
}

void TScrollBoxScroll::mouseReleaseEvent(QMouseEvent* e) {
  StripImage* f = FrameAt(e->position().toPoint());
  if (f && fModel) {
    try {
      fModel->pnHolderMouseUp(f);
    } catch (const std::exception& ex) {
      if (OnError) OnError(ex.what());
    } catch (...) {
      if (OnError) OnError("Unknown error");
    }
  }
  QAbstractScrollArea::mouseReleaseEvent(e);
  // A click moves less than the viewer's dead zone (3 pixels); anything further is a drag.
  const QPoint at = e->globalPosition().toPoint();
  if (e->button() == Qt::RightButton && OnContextMenu && std::abs(at.x() - fRightPressAt.x()) < 3 &&
      std::abs(at.y() - fRightPressAt.y()) < 3)
    OnContextMenu(at);
}

void TScrollBoxScroll::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) fRightPressAt = e->globalPosition().toPoint();
  QAbstractScrollArea::mousePressEvent(e);
}

void TScrollBoxScroll::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  if (e->reason() != QContextMenuEvent::Mouse && OnContextMenu) OnContextMenu(e->globalPos());
}

void TScrollBoxScroll::wheelEvent(QWheelEvent* e) {
  const QPoint angle = e->angleDelta(), pixels = e->pixelDelta();
  if (std::abs(angle.y()) <= std::abs(angle.x()) && std::abs(pixels.y()) <= std::abs(pixels.x())) {
    QAbstractScrollArea::wheelEvent(e);  // the tilt wheel scrolls by pixels
    return;
  }
  e->accept();
  if (!fModel || fModel->Items.empty()) return;
  // The vertical wheel steps by whole frames, down to the later ones: a notch a frame, and a
  // touchpad's pixels a frame each frame width.
  const int frameWidth = std::max(1, fModel->Items.front()->Panel.Width);
  int frames = 0;
  if (!pixels.isNull()) {
    fWheelPixels += pixels.y();
    frames = fWheelPixels / frameWidth;
    fWheelPixels -= frames * frameWidth;
  } else {
    fWheelAngle += angle.y();
    frames = fWheelAngle / QWheelEvent::DefaultDeltasPerStep;
    fWheelAngle -= frames * QWheelEvent::DefaultDeltasPerStep;
  }
  // Through the slider, as the scroll bar's own moves: the loading thread hears of it.
  if (frames) horizontalScrollBar()->setSliderPosition(Position() - frames * frameWidth);
}

QString NameTip(const QString& name) {
  // Rich text, which a tool tip wraps: a long name breaks inside the screen and shows whole.
  return "<p style='white-space:pre-wrap'>" + tav::BreakableText(name).toHtmlEscaped() + "</p>";
}

bool TScrollBoxScroll::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    StripImage* f = FrameAt(help->pos());
    if (f && (f->Panel.ShowHint || Names().Show == 1)) QToolTip::showText(help->globalPos(), NameTip(f->Panel.Hint), viewport());
    else QToolTip::hideText();
    return true;
  }
  if (e->type() == QEvent::Leave) SetHover(nullptr);
  return QAbstractScrollArea::viewportEvent(e);
}
