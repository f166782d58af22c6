// Zoom and pan geometry of the viewer's panel, and the wheel, drag and double-click sequences.
#include "viewer/viewpanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "platform/core/tbitmap.h"
#include "tests/common/xvfb.h"
#include "viewer/trackbarmouse.h"
#include "viewer/viewer.h"

namespace {
// A viewer whose client area is width x height (the view is 34 pixels less high).
struct Viewer {
  std::unique_ptr<TFViewer> v;
  Viewer(int width, int height) {
    QLocale::setDefault(QLocale::c());
    v = std::make_unique<TFViewer>(nullptr);
    v->ShowCursorPositionGroup = true;
    v->Initialize();
    v->resize(width, height);
    v->show();
    QApplication::processEvents();
  }
  ViewPanel* P() const { return v->MainPanel(); }
  void Show(int w, int h, float scale = 1.0f) {
    TBitmap b(w, h);
    v->SetBitmap(&b, true, false, false, scale, scale);
  }
  void Bar(int p) { v->ZoomBar()->SetPosition(p); }
  int BarPos() const { return v->ZoomBar()->Position(); }
  void Wheel(bool up, QPoint at = {5, 5}) {
    QWheelEvent e(at, v->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.get(), &e);
  }
  void Mouse(QEvent::Type type, QPoint panelPos, Qt::MouseButtons buttons, Qt::MouseButton button = Qt::NoButton) {
    QMouseEvent e(type, QPointF(panelPos), QPointF(P()->mapToGlobal(panelPos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(P(), &e);
  }
  void Press(QPoint at) { Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
  void MoveHeld(QPoint at) { Mouse(QEvent::MouseMove, at, Qt::LeftButton); }
  void MoveFree(QPoint at) { Mouse(QEvent::MouseMove, at, Qt::NoButton); }
  void Release(QPoint at) { Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton); }
  void DoubleClick(QPoint at) {
    Press(at);
    Release(at);
    Mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    Release(at);
  }
  // A press at a point of the form, moves with the button held in steps of at most 10 pixels,
  // and the release: what a hand does. The press goes to whatever lies under the point.
  void Drag(QPoint formAt, QPoint by, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* target = v->childAt(formAt);
    if (!target) target = v.get();
    auto send = [&](QEvent::Type type, QPoint formPos, Qt::MouseButtons buttons, Qt::MouseButton b) {
      const QPoint local = target->mapFrom(v.get(), formPos);
      QMouseEvent e(type, QPointF(local), QPointF(v->mapToGlobal(formPos)), b, buttons, Qt::NoModifier);
      QApplication::sendEvent(target, &e);
    };
    send(QEvent::MouseButtonPress, formAt, button, button);
    if (button == Qt::RightButton) {
      // X11 asks for the context menu at the press.
      QContextMenuEvent e(QContextMenuEvent::Mouse, target->mapFrom(v.get(), formAt), v->mapToGlobal(formAt));
      QApplication::sendEvent(target, &e);
    }
    const int steps = std::max(1, std::max(std::abs(by.x()), std::abs(by.y())) / 10);
    for (int i = 1; i <= steps; ++i) send(QEvent::MouseMove, formAt + by * i / steps, button, Qt::NoButton);
    send(QEvent::MouseButtonRelease, formAt + by, Qt::NoButton, button);
  }
  QPointF Centre() const {
    const VirtualRect r = P()->Virtual();
    return {r.Left + r.Width / 2, r.Top + r.Height / 2};
  }
  void ExpectWholeAndCentred() const {
    const VirtualRect r = P()->Virtual();
    const int viewW = v->width(), viewH = v->ViewHeight();
    EXPECT_TRUE(std::abs(r.Width - viewW) <= 1 || std::abs(r.Height - viewH) <= 1) << r.Width << "x" << r.Height;
    EXPECT_NEAR(r.Left + r.Width / 2, viewW / 2, 1);
    EXPECT_NEAR(r.Top + r.Height / 2, viewH / 2, 1);
    EXPECT_GE(r.Left, 0);
    EXPECT_GE(r.Top, 0);
    EXPECT_LE(r.Left + r.Width, viewW);
    EXPECT_LE(r.Top + r.Height, viewH);
  }
};
}  // namespace

TEST(ZoomGeometry, FitLandscapeAndPortrait) {
  struct Case {
    int formW, formH, bmpW, bmpH;
    double zoom;
    int panelW, panelH;
  } cases[] = {
      {1200, 934, 3000, 1000, 0.4, 1200, 400},  // width decides; vertical slack larger: left 0
      {400, 1034, 1000, 2000, 0.5, 500, 1000},  // portrait: fitted to the height, wider than the view
      {1200, 934, 600, 300, 2.0, 1200, 600},    // small images are enlarged
      {1000, 534, 1000, 1000, 0.5, 500, 500},   // square: height decides
  };
  for (const Case& c : cases) {
    Viewer t(c.formW, c.formH);
    t.Show(c.bmpW, c.bmpH);
    SCOPED_TRACE(testing::Message() << c.bmpW << "x" << c.bmpH << " in " << c.formW << "x" << c.formH);
    EXPECT_NEAR(t.P()->Zoom(), c.zoom, 1e-6);
    EXPECT_EQ(t.P()->width(), c.panelW);
    EXPECT_EQ(t.P()->height(), c.panelH);
  }
  Viewer t(1200, 934);
  t.Show(3000, 1000);
  EXPECT_EQ(t.P()->x(), 0);
  EXPECT_EQ(t.P()->y(), 450 - 200);
  t.v->SetShadow(true);
  t.Bar(5);
  t.Bar(0);
  EXPECT_EQ(t.P()->width(), 1207);
  EXPECT_EQ(t.P()->height(), 407);
}

TEST(ZoomGeometry, ResizeAtFitCentresThePictureInEachStyle) {
  struct Case {
    int fromW, fromH, toW, toH;
  } sizes[] = {{1280, 720, 1920, 1080}, {1920, 1080, 1280, 720}, {1280, 720, 1280, 1080}};
  const QPoint cursorBefore = QCursor::pos();
  for (int style : {0, 1, 2})
    for (const Case& c : sizes) {
      Viewer t(c.fromW, c.fromH);
      t.v->SetSettingsZoom(style);
      t.Show(6000, 4000);
      // The pointer rests on the picture, which the mouse-pointer style would zoom about.
      QCursor::setPos(t.v->mapToGlobal(QPoint(c.fromW / 4, c.fromH / 3)));
      t.v->resize(c.toW, c.toH);
      QApplication::processEvents();
      auto centredAndWhole = [&](const char* what) {
        SCOPED_TRACE(testing::Message() << what << " style " << style << " " << c.fromW << "x" << c.fromH << " to "
                                        << c.toW << "x" << c.toH);
        t.ExpectWholeAndCentred();
        EXPECT_EQ(t.P()->ImageAnchor(), t.v->ViewCentre());
      };
      centredAndWhole("resized");
      // The next picture, of another size, is placed the same way.
      t.Show(3000, 3000);
      centredAndWhole("next picture");
    }
  QCursor::setPos(cursorBefore);
}

TEST(ZoomGeometry, EachStepScalesByPowersOfTwo) {
  Viewer t(1500, 1034);
  t.Show(1600, 1200);
  for (int p = 1; p <= 8; ++p) {
    t.Bar(p);
    const double zoom = std::pow(2.0, p - 1) / 16.0;
    EXPECT_DOUBLE_EQ(t.P()->Zoom(), zoom) << p;
    const VirtualRect r = t.P()->Virtual();
    EXPECT_EQ(r.Width, std::trunc(1600 * zoom)) << p;
    EXPECT_EQ(r.Height, std::trunc(1200 * zoom)) << p;
    // View-centre style with no pan: the image stays centred on the view.
    EXPECT_NEAR(r.Left + r.Width / 2, 750, 1) << p;
    EXPECT_NEAR(r.Top + r.Height / 2, 500, 1) << p;
  }
}

TEST(ZoomGeometry, HugeVirtualRectangleCarriedInOffsets) {
  Viewer t(1500, 1034);
  t.Show(10000, 6000);
  t.Bar(8);
  EXPECT_FLOAT_EQ(t.P()->ExtraWidth(), 14465);
  EXPECT_FLOAT_EQ(t.P()->DrawingOffsetX(), -6482);
  EXPECT_EQ(t.P()->x(), -32768);
  EXPECT_EQ(t.P()->width(), 65535);
  const VirtualRect r = t.P()->Virtual();
  EXPECT_FLOAT_EQ(r.Left, -39250);
  EXPECT_FLOAT_EQ(r.Width, 80000);
  // A drag moves the virtual rectangle by the pointer's distance even while the window's left is held.
  t.Press({800, 400});
  t.MoveHeld({830, 400});
  EXPECT_FLOAT_EQ(t.P()->Virtual().Left, -39220);
  t.MoveHeld({860, 400});
  EXPECT_FLOAT_EQ(t.P()->Virtual().Left, -39190);
  t.Release({860, 400});
  EXPECT_NEAR(t.P()->PanOffsetX(), 60.0 / 8, 1e-4);
  // The next step keeps the pan.
  t.Bar(7);
  EXPECT_NEAR(t.P()->Virtual().Left, 750 - 20000 + 7.5 * 4, 1);
}

// A pan at each step, then a command: the fitted picture is whole and centred; full size keeps
// the anchor of the style (the image centre where the pan left it, or the view centre with the
// pan scaled to 1:1); centre puts it in the middle. At step 8 the panel exceeds the window
// system's limits, so only the virtual rectangle knows where the picture is.
TEST(ZoomGeometry, CommandsAfterAPanAtEveryStepAndStyle) {
  enum Command { kFit, kFullSize, kCentre };
  const struct Case {
    int style;
    Command command;
    // For Full size, the pointer on the picture, off its centre, where the menu's item was
    // chosen; else away from the window (the bar's buttons): the command zooms about the image
    // centre either way.
    bool pointerOnPicture = false;
  } cases[] = {
      {0, kFit},          {1, kFit},          {2, kFit},    {0, kFullSize}, {1, kFullSize},
      {2, kFullSize},     {0, kCentre},       {2, kCentre}, {0, kFullSize, true},
  };
  const QPoint cursorBefore = QCursor::pos();
  const QPoint pan(40, 24);
  for (const Case& c : cases) {
    Viewer t(1500, 1034);
    QCursor::setPos(t.v->mapToGlobal(QPoint(-500, -500)));
    t.v->SetSettingsZoom(c.style);
    t.Show(10000, 1000);
    const QPointF view(750, 500);
    // The picture's own centre (the panel's size is rounded up to whole pixels).
    auto centre = [&] {
      const VirtualRect r = t.P()->Virtual();
      return QPointF(r.Left + 10000 * t.P()->Zoom() / 2, r.Top + 1000 * t.P()->Zoom() / 2);
    };
    // Fit is also pressed at fit, after a pan there.
    for (int p = c.command == kFit ? 0 : 1; p <= 8; ++p) {
      SCOPED_TRACE(testing::Message() << "style " << c.style << " command " << c.command << " step " << p
                                      << (c.pointerOnPicture ? " pointer on the picture" : ""));
      t.Bar(0);
      t.Bar(p);
      const QPointF before = centre();
      ASSERT_NEAR(before.x(), view.x(), 1);
      ASSERT_NEAR(before.y(), view.y(), 1);
      t.Drag(view.toPoint(), pan);
      const QPointF panned = centre();
      ASSERT_NEAR(panned.x(), before.x() + pan.x(), 1e-3);
      ASSERT_NEAR(panned.y(), before.y() + pan.y(), 1e-3);
      const double zoom = std::pow(2.0, p - 1) / 16.0;
      switch (c.command) {
        case kFit:
          t.v->Fit();
          t.ExpectWholeAndCentred();
          EXPECT_EQ(t.P()->PanOffsetX(), 0);
          break;
        case kFullSize: {
          if (c.pointerOnPicture) QCursor::setPos(t.v->mapToGlobal(QPoint(600, 515)));
          t.v->FullSize();
          QCursor::setPos(t.v->mapToGlobal(QPoint(-500, -500)));
          EXPECT_DOUBLE_EQ(t.P()->Zoom(), 1.0);
          // View centre: the pan in image pixels, at 1:1. Image centre: where the pan put it.
          const QPointF expected = c.style == 2 ? view + (panned - view) / zoom : panned;
          EXPECT_NEAR(centre().x(), expected.x(), 1);
          EXPECT_NEAR(centre().y(), expected.y(), 1);
          break;
        }
        case kCentre:
          t.v->Center();
          EXPECT_NEAR(centre().x(), view.x(), 1);
          EXPECT_NEAR(centre().y(), view.y(), 1);
          EXPECT_DOUBLE_EQ(t.P()->Zoom(), p == 5 ? 1.0 : zoom);
          break;
      }
    }
  }
  // With the pointer on the picture, each step about it keeps the pixel under it, also when
  // the panel exceeds the window limits.
  Viewer t(1500, 1034);
  t.v->SetSettingsZoom(0);
  t.Show(10000, 1000);
  for (int p = 8; p >= 2; --p) {
    t.Bar(p);
    t.Drag({750, 500}, pan);
    const QPoint cursor(600, 450);
    QCursor::setPos(t.v->mapToGlobal(cursor));
    const VirtualRect before = t.P()->Virtual();
    const double imageX = (cursor.x() - before.Left) / t.P()->Zoom();
    t.Wheel(false, cursor);
    ASSERT_EQ(t.BarPos(), p - 1);
    EXPECT_NEAR(t.P()->Virtual().Left + imageX * t.P()->Zoom(), cursor.x(), 1.0) << p;
  }
  QCursor::setPos(cursorBefore);
}

// Zoom round trips in the view-centre and image-centre styles leave the picture where it was:
// fit <-> 1:1 by double-click, and 1:1 <-> 2 by the wheel after a pan; odd sizes, shadow on.
TEST(ZoomGeometry, RoundTripsLeaveThePictureInPlace) {
  for (int style : {1, 2}) {
    SCOPED_TRACE(style);
    Viewer t(1281, 755);  // view 1281 x 721
    t.v->SetSettingsZoom(style);
    t.v->SetShadow(true);
    t.Show(3001, 2001);
    t.Bar(5);
    t.Bar(0);
    const QPoint at(333, 222);
    const VirtualRect fit = t.P()->Virtual();
    t.DoubleClick(t.P()->mapFrom(t.v.get(), at));
    ASSERT_EQ(t.BarPos(), 5);
    const VirtualRect one = t.P()->Virtual();
    for (int round = 0; round < 3; ++round) {
      t.DoubleClick(t.P()->mapFrom(t.v.get(), at));
      ASSERT_EQ(t.BarPos(), 0);
      EXPECT_EQ(t.P()->Virtual().Left, fit.Left) << round;
      EXPECT_EQ(t.P()->Virtual().Top, fit.Top) << round;
      t.DoubleClick(t.P()->mapFrom(t.v.get(), at));
      ASSERT_EQ(t.BarPos(), 5);
      EXPECT_EQ(t.P()->Virtual().Left, one.Left) << round;
      EXPECT_EQ(t.P()->Virtual().Top, one.Top) << round;
    }
    t.Drag({640, 360}, {37, -23});
    const VirtualRect panned = t.P()->Virtual();
    for (int round = 0; round < 3; ++round) {
      t.Wheel(true, at);
      t.Wheel(false, at);
      // A click that moves nothing changes nothing either.
      t.Drag(at, {0, 0});
      EXPECT_EQ(t.P()->Virtual().Left, panned.Left) << round;
      EXPECT_EQ(t.P()->Virtual().Top, panned.Top) << round;
    }
  }
}

TEST(ZoomGeometry, ZoomStepKeepsThePanelReachable) {
  struct Case {
    int anchorX;
    int left;
  } cases[] = {{-1500, -950}, {1980, 1450}, {700, 200}};
  for (const Case& c : cases) {
    Viewer t(1500, 1034);
    t.Show(1000, 500);
    t.v->SetSettingsZoom(1);
    t.P()->SetImageAnchor(QPointF(c.anchorX, 500));
    t.Bar(5);
    EXPECT_EQ(t.P()->x(), c.left) << c.anchorX;
  }
}

TEST(ZoomGeometry, MousePointerStyleKeepsThePixelUnderThePointer) {
  Viewer t(1500, 1034);
  t.Show(3000, 2000);
  t.v->SetSettingsZoom(0);
  t.Bar(4);  // 1/2
  const QPoint cursor(900, 300);
  const VirtualRect before = t.P()->Virtual();
  const double imageX = (cursor.x() - before.Left) / t.P()->Zoom();
  const double imageY = (cursor.y() - before.Top) / t.P()->Zoom();
  t.Wheel(true, cursor);
  ASSERT_EQ(t.BarPos(), 5);
  const VirtualRect after = t.P()->Virtual();
  EXPECT_NEAR(after.Left + imageX * t.P()->Zoom(), cursor.x(), 1.0);
  EXPECT_NEAR(after.Top + imageY * t.P()->Zoom(), cursor.y(), 1.0);
  // Over the bar the image-centre style applies.
  const QPointF centre = t.P()->ImageAnchor();
  t.Wheel(false, {900, 1020});
  EXPECT_EQ(t.BarPos(), 4);
  const VirtualRect r = t.P()->Virtual();
  EXPECT_NEAR(r.Left + r.Width / 2, centre.x(), 1);
}

TEST(ZoomGeometry, CentreThenViewCentreStepStaysCentred) {
  Viewer t(1500, 1034);
  t.Show(3000, 2000);
  t.Bar(5);
  t.Press({100, 100});
  t.MoveHeld({300, 250});
  t.Release({300, 250});
  EXPECT_NE(t.P()->PanOffsetX(), 0);
  t.v->Center();
  EXPECT_EQ(t.P()->PanOffsetX(), 0);
  t.Bar(6);
  const VirtualRect r = t.P()->Virtual();
  EXPECT_NEAR(r.Left + r.Width / 2, 750, 1);
  EXPECT_NEAR(r.Top + r.Height / 2, 500, 1);
}

TEST(ZoomGeometry, SameSizedBitmapKeepsZoomAndPlace) {
  Viewer t(1500, 1034);
  t.Show(800, 600);
  t.Bar(6);
  const QRect before = t.P()->geometry();
  t.Show(800, 600);
  EXPECT_EQ(t.P()->geometry(), before);
  EXPECT_EQ(t.P()->width(), 1600);
  // The shadow takes effect at the next step.
  t.v->SetShadow(true);
  t.Show(800, 600);
  EXPECT_EQ(t.P()->width(), 1607);
}

// A preview of slightly other proportions (298 x 199 for 1500 x 1000) is placed as the full
// picture will be: when the render replaces it, the picture does not move, in any style, at fit
// and at the steps, also after the preview was dragged.
TEST(ZoomGeometry, FullPictureLandsWhereItsPreviewWas) {
  const float sx = 1500.0f / 298, sy = 1000.0f / 199;
  const struct Case {
    int position, style;
    QPoint drag;
  } cases[] = {{0, 0, {}}, {0, 1, {}}, {0, 2, {}}, {3, 1, {}}, {3, 2, {}}, {5, 0, {}},
               {5, 1, {}}, {5, 2, {}}, {7, 2, {}}, {5, 2, {37, 21}}, {5, 1, {-43, 17}}, {6, 2, {25, -31}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position) + " style " + std::to_string(c.style) + " drag " +
                 std::to_string(c.drag.x()) + "," + std::to_string(c.drag.y()));
    Viewer t(1200, 934);
    t.Show(64, 64);
    t.Bar(c.position);
    t.v->Reset();
    t.v->SetSettingsZoom(c.style);
    QCursor::setPos(t.v->mapToGlobal(QPoint(600, 450)));
    TBitmap preview(298, 199), full(1500, 1000);
    t.v->SetBitmap(&preview, true, false, false, sx, sy);
    if (!c.drag.isNull()) t.Drag(QPoint(600, 450), c.drag);
    const QRect shown = t.P()->geometry();
    t.v->SetBitmap(&full, true, false, false, 1.0f, 1.0f);
    EXPECT_EQ(t.P()->geometry(), shown);
  }
}

TEST(ViewerWheel, StepsFromFitAndBetweenPositions) {
  struct Case {
    int bmpW, bmpH;
    int down, up;
  } cases[] = {
      {4000, 2000, 3, 4},  // fit 0.3: n = 4
      {40000, 100, 1, 2},  // fit below 1/16: n = 1
      {50, 20, 8, 8},      // fit at least 16: n = 256
  };
  for (const Case& c : cases) {
    for (bool up : {false, true}) {
      Viewer t(1200, 934);
      t.Show(c.bmpW, c.bmpH);
      t.Wheel(up);
      EXPECT_EQ(t.BarPos(), up ? c.up : c.down) << c.bmpW << (up ? " up" : " down");
    }
  }
  Viewer t(1200, 934);
  t.Show(4000, 2000);
  t.Bar(1);
  t.Wheel(false);
  EXPECT_EQ(t.BarPos(), 0);
  EXPECT_NEAR(t.P()->Zoom(), 0.3, 1e-6);
  t.Bar(8);
  t.Wheel(true);
  EXPECT_EQ(t.BarPos(), 8);
}

TEST(ViewerLabels, PercentagesAndRenderDivisor) {
  Viewer t(1500, 1034);
  t.v->RenderDivisor = 4;
  t.Show(1500, 1000);
  t.Bar(5);
  EXPECT_EQ(t.v->OneToLabel()->text(), "1:4");
  EXPECT_EQ(t.v->PercentLabel()->text(), "100.00%");
  EXPECT_EQ(t.v->OneToOneLabel()->text(), "[ 1:1 = 25.00% ]");
  t.Bar(0);
  EXPECT_EQ(t.v->PercentLabel()->text(), "Fit - 100.00%");
  // A preview of a four times larger image is drawn at zoom 4 for 1:1.
  Viewer p(1500, 1034);
  p.Show(375, 250, 4.0f);
  p.Bar(5);
  EXPECT_DOUBLE_EQ(p.P()->Zoom(), 4.0);
  EXPECT_EQ(p.v->PercentLabel()->text(), "100.00%");
}

TEST(ViewerLabels, FixedTwoDecimalsWithoutGroupsAndSizedToTheText) {
  const QLocale us(QLocale::English, QLocale::UnitedStates), de(QLocale::German, QLocale::Germany);
  struct Case {
    QLocale locale;
    int bmpW, bmpH, bar;
    const char* percent;
    const char* oneToOne;
  } cases[] = {
      {us, 100, 50, 0, "Fit - 1500.00%", "[ 1:1 = 1500.00% ]"},
      {de, 100, 50, 0, "Fit - 1500,00%", "[ 1:1 = 1500,00% ]"},
      {us, 1, 1, 0, "Fit - 100000.00%", "[ 1:1 = 100000.00% ]"},  // fit zoom 1000
      {de, 1500, 1000, 8, "800,00%", "[ 1:1 = 800,00% ]"},
  };
  for (const Case& c : cases) {
    Viewer t(1500, 1034);
    QLocale::setDefault(c.locale);
    t.Show(c.bmpW, c.bmpH);
    t.Bar(c.bar);
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(t.v->PercentLabel()->text(), c.percent);
    EXPECT_EQ(t.v->OneToOneLabel()->text(), c.oneToOne);
    // Whole texts, one after the other.
    for (QLabel* l : {t.v->PercentLabel(), t.v->OneToOneLabel(), t.v->OneToLabel()})
      EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
    EXPECT_LT(t.v->PercentLabel()->geometry().right(), t.v->OneToOneLabel()->x());
  }
  QLocale::setDefault(QLocale::c());
}

TEST(ViewerMouse, DoubleClickTogglesFitAndFullSize) {
  struct Case {
    int from, to;
  } cases[] = {{0, 5}, {5, 0}, {3, 0}, {7, 5}};
  for (const Case& c : cases) {
    Viewer t(1500, 1034);
    t.Show(6000, 4000);
    t.Bar(c.from);
    t.DoubleClick({10, 10});
    EXPECT_EQ(t.BarPos(), c.to) << c.from;
    // The release after the toggle measures against the new size: no pan is left, so a zoom
    // step in the view-centre style keeps the picture's centre at the view centre.
    EXPECT_NEAR(t.P()->PanOffsetX(), 0, 1e-3) << c.from;
    EXPECT_NEAR(t.P()->PanOffsetY(), 0, 1e-3) << c.from;
    t.Wheel(true, {750, 500});
    const VirtualRect r = t.P()->Virtual();
    EXPECT_NEAR(r.Left + r.Width / 2, 750, 1) << c.from;
    EXPECT_NEAR(r.Top + r.Height / 2, 500, 1) << c.from;
  }
}

// X11 asks for the menu at the press; the viewer opens it at a right click's release, only when
// the picture did not move, on the picture, the background and the bar alike.
TEST(ViewerMouse, RightClickOpensTheMenuOnReleaseAndARightDragNever) {
  Viewer t(1500, 1034);
  QMenu menu;
  menu.addAction("Exit");
  t.v->SetPopupMenu(&menu);
  t.Show(3000, 2000);
  t.Bar(3);  // 750 x 500 in the middle of the view
  const QPoint picture(700, 450), background(100, 100), bar(300, 1020);
  const struct Case {
    const char* what;
    QPoint at, by;
    Qt::MouseButton button;
    bool opens;
  } cases[] = {
      {"right click", picture, {0, 0}, Qt::RightButton, true},
      {"right click within the dead zone", picture, {2, -2}, Qt::RightButton, true},
      {"right drag 40 px", picture, {0, 40}, Qt::RightButton, false},
      {"right drag 170 px", picture, {0, 170}, Qt::RightButton, false},
      {"right drag 310 px", picture, {0, 310}, Qt::RightButton, false},
      {"right drag sideways", picture, {-250, 30}, Qt::RightButton, false},
      {"right click after right drags", picture, {0, 0}, Qt::RightButton, true},
      {"left drag", picture, {120, 0}, Qt::LeftButton, false},
      {"right click after a left drag", picture, {0, 0}, Qt::RightButton, true},
      {"middle drag", picture, {0, -90}, Qt::MiddleButton, false},
      {"right click after a middle drag", picture, {0, 0}, Qt::RightButton, true},
      {"left click", picture, {0, 0}, Qt::LeftButton, false},
      {"right click on the background", background, {0, 0}, Qt::RightButton, true},
      {"right drag on the background", background, {60, 80}, Qt::RightButton, false},
      {"right click on the bar", bar, {0, 0}, Qt::RightButton, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.v->Center();
    const QPointF before = t.Centre();
    t.Drag(c.at, c.by, c.button);
    EXPECT_EQ(menu.isVisible(), c.opens);
    if (c.at == picture) {
      const QPointF moved = std::abs(c.by.x()) >= 3 || std::abs(c.by.y()) >= 3 ? QPointF(c.by) : QPointF();
      EXPECT_NEAR(t.Centre().x(), before.x() + moved.x(), 1e-3);
      EXPECT_NEAR(t.Centre().y(), before.y() + moved.y(), 1e-3);
    }
    menu.hide();
  }
  // The menu key opens it at once.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(700, 450), t.v->mapToGlobal(QPoint(700, 450)));
  QApplication::sendEvent(t.P(), &key);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
}

TEST(ViewerMouse, HeldAfterDoubleClickDragsWithThePointer) {
  Viewer t(1500, 1034);
  t.Show(6000, 4000);
  const QPoint screen = t.P()->mapToGlobal(QPoint(300, 200));
  t.Press({300, 200});
  t.Release({300, 200});
  t.Mouse(QEvent::MouseButtonDblClick, {300, 200}, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(t.BarPos(), 5);
  // The button stays down: the second press holds the pointer's place on the resized panel.
  const QPoint at = t.P()->mapFromGlobal(screen);
  const float left = t.P()->Virtual().Left, top = t.P()->Virtual().Top;
  t.MoveHeld(at + QPoint(40, -30));
  EXPECT_FLOAT_EQ(t.P()->Virtual().Left, left + 40);
  EXPECT_FLOAT_EQ(t.P()->Virtual().Top, top - 30);
}

TEST(ViewerMouse, DeadZoneThenPanAndColumnRow) {
  Viewer t(1500, 1034);
  t.Show(3000, 2000);
  t.Bar(5);
  const QPoint start = t.P()->pos();
  t.Press({400, 300});
  t.MoveHeld({402, 302});
  EXPECT_EQ(t.P()->pos(), start);
  EXPECT_EQ(t.v->ColRowLabel()->text(), "0,0");
  t.MoveHeld({403, 300});
  EXPECT_EQ(t.P()->pos(), start + QPoint(3, 0));
  t.Release({403, 300});
  EXPECT_FLOAT_EQ(t.P()->PanOffsetX(), 3);

  Viewer z(1500, 1034);
  z.Show(3000, 2000);
  z.Bar(6);
  z.MoveFree({301, 99});
  EXPECT_EQ(z.v->ColRowLabel()->text(), "150,49");

  // Beyond the window limits (virtual width 96000) the picture is drawn at the drawing offset;
  // the reading counts from there: the pixel at the view centre is the picture's centre.
  Viewer w(1500, 1034);
  w.Show(12000, 600);
  w.Bar(8);
  ASSERT_LT(w.P()->DrawingOffsetX(), 0);
  w.MoveFree(w.P()->mapFrom(w.v.get(), QPoint(754, 504)));
  EXPECT_EQ(w.v->ColRowLabel()->text(), "6000,300");
  EXPECT_EQ(w.v->CursorImagePoint, QPoint(6000, 300));
}

TEST(ViewerMouse, ReleaseAfterResetIsIgnored) {
  Viewer t(1500, 1034);
  t.Show(3000, 2000);
  t.Bar(5);
  t.Press({400, 300});
  t.MoveHeld({500, 300});
  t.v->Reset();
  t.Release({500, 300});
  EXPECT_EQ(t.P()->PanOffsetX(), 0);
  t.Press({500, 300});
  t.MoveHeld({520, 300});
  t.Release({520, 300});
  EXPECT_NE(t.P()->PanOffsetX(), 0);
}

TEST(ViewerBar, ClampsAndRefusesFocus) {
  Viewer t(800, 600);
  t.Bar(9);
  EXPECT_EQ(t.BarPos(), 8);
  t.Bar(-1);
  EXPECT_EQ(t.BarPos(), 0);
  EXPECT_EQ(t.v->ZoomBar()->focusPolicy(), Qt::NoFocus);
  int calls = 0;
  t.v->OnZoomChanged = [&](QObject*) { ++calls; };
  t.Show(100, 100);
  t.Bar(3);
  t.Bar(3);
  EXPECT_EQ(calls, 1);
}

TEST(ViewerProblemText, HidesTheImageAndShowsTheSentence) {
  Viewer t(800, 600);
  t.Show(100, 100);
  t.v->SetProblemText("Damaged", true);
  EXPECT_TRUE(t.P()->isHidden());
  EXPECT_FALSE(t.P()->HasBitmap());
  EXPECT_EQ(t.P()->Zoom(), 0);
  EXPECT_TRUE(t.v->DamagedLabel()->isVisible());
  EXPECT_EQ(t.v->DamagedLabel()->text(), "Damaged");
  // clCream, on black.
  EXPECT_EQ(t.v->DamagedLabel()->palette().color(QPalette::WindowText), QColor(255, 251, 240));
  EXPECT_EQ(t.v->DamagedLabel()->palette().color(QPalette::Window), QColor(0, 0, 0));
  t.v->SetProblemText("", false);
  EXPECT_FALSE(t.v->DamagedLabel()->isVisible());
}

// The shown file gone: nothing to copy, no sentence, no zoom figures; the next picture shows.
TEST(ViewerProblemText, ShowNothingLeavesAnEmptyViewer) {
  for (const bool sentence : {false, true}) {
    Viewer t(800, 600);
    t.Show(100, 100);
    if (sentence) t.v->SetProblemText("Damaged", true);
    t.v->ShowNothing();
    EXPECT_FALSE(t.P()->HasBitmap()) << sentence;
    EXPECT_FALSE(t.v->DamagedLabel()->isVisible()) << sentence;
    for (QLabel* l : {t.v->PercentLabel(), t.v->OneToLabel(), t.v->OneToOneLabel()}) EXPECT_TRUE(l->text().isEmpty());
    t.Show(100, 100);
    EXPECT_TRUE(t.P()->HasBitmap());
    EXPECT_FALSE(t.v->PercentLabel()->text().isEmpty());
  }
}

TEST(ViewerPaint, PictureThroughTheZoomAndTheShadowBands) {
  Viewer t(800, 634);
  t.v->SetColor(0x00808080);
  t.v->SetShadow(true);
  TBitmap b(100, 50);
  b.Fill(10, 200, 30);  // BGR
  b.ScanLine(0)[0] = 255;  // top-left pixel: blue raised
  t.v->SetBitmap(&b, true, false, false, 1.0f, 1.0f);
  t.Bar(6);  // 2x
  ASSERT_EQ(t.P()->size(), QSize(207, 107));
  const QImage shot = t.P()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Enlarged pixels are crisp: the top-left picture pixel covers 2 x 2 screen pixels.
  EXPECT_EQ(shot.pixel(0, 0), qRgb(30, 200, 255));
  EXPECT_EQ(shot.pixel(1, 1), qRgb(30, 200, 255));
  EXPECT_EQ(shot.pixel(2, 0), qRgb(30, 200, 10));
  EXPECT_EQ(shot.pixel(199, 99), qRgb(30, 200, 10));
  // Right band: the gradient starts 17 pixels in (under the picture), so the margin fades from
  // about 60 % of the panel colour next to the picture to the colour at the far edge.
  EXPECT_NEAR(qRed(shot.pixel(200, 50)), 128 * 11.5 / 18, 3);
  EXPECT_GT(qRed(shot.pixel(206, 50)), 120);
  // Lower band likewise; above the band's start (s = 7) the margin keeps the panel colour.
  EXPECT_NEAR(qRed(shot.pixel(100, 100)), 128 * 11.5 / 18, 3);
  EXPECT_EQ(shot.pixel(203, 3), qRgb(128, 128, 128));
  // The very corner takes the form's colour.
  EXPECT_EQ(shot.pixel(206, 106), qRgb(128, 128, 128));
}

// In a narrow window the left group ends where the right-hand group begins; in a wide one it
// keeps its design width (or what its label texts need).
TEST(ViewerBar, NarrowWindowKeepsTheGroupsApart) {
  for (const int width : {200, 300, 560, 700, 1200}) {
    SCOPED_TRACE(width);
    Viewer t(width, 150);
    t.Show(300, 200);
    const QWidget* left = t.v->PercentLabel()->parentWidget();
    const QWidget* rightGroup = t.v->ColRowLabel()->parentWidget();  // the leftmost right-hand panel
    const QWidget* status = t.v->Indicator()->parentWidget();
    EXPECT_EQ(status->geometry().right(), width - 1);
    EXPECT_EQ(rightGroup->geometry().right() + 1, status->x());
    EXPECT_LE(left->geometry().right() + 1, rightGroup->x());
    EXPECT_EQ(left->width(), std::min(549, rightGroup->x()));
  }
}

namespace {
constexpr QRgb kFrame = 0xFFFF0000, kInside = 0xFF0000FF, kBackground = 0xFF404040;

// A picture with a one-pixel frame of its own colour.
QImage FramedPicture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kInside);
  for (int x = 0; x < w; ++x) image.setPixel(x, 0, kFrame), image.setPixel(x, h - 1, kFrame);
  for (int y = 0; y < h; ++y) image.setPixel(0, y, kFrame), image.setPixel(w - 1, y, kFrame);
  return image;
}
}  // namespace

// Run by ViewerAtDisplayScale.EveryDevicePixelOfThePictureIsPainted in a process of its own
// display scale: at 1:1 to 8x, with each corner of the picture panned into the view, the viewer's
// device pixels show the whole picture: its frame k device pixels wide on every side it shows,
// nothing but picture pixels inside, and the picture's full device size where it is whole.
TEST(ViewerAtDisplayScaleHelper, EveryDevicePixelOfThePictureIsPainted) {
  if (!std::getenv("TAV_SCALE_HELPER")) GTEST_SKIP() << "run by ViewerAtDisplayScale.EveryDevicePixelOfThePictureIsPainted";
  const struct {
    int w, h;
  } sizes[] = {{1000, 600}, {1001, 601}, {1400, 736}, {3, 2}, {1, 1}};
  for (const auto& size : sizes) {
    Viewer t(900, 600);
    t.v->SetColor(0x00404040);
    t.v->SetBitmap(FramedPicture(size.w, size.h), true, false, false, 1.0f, 1.0f);
    const double d = t.v->devicePixelRatioF();
    const QRect view(0, 0, t.v->width(), t.v->ViewHeight());
    for (int step = 5; step <= 8; ++step) {
      t.Bar(step);
      const int k = 1 << (step - 5);
      // Each corner of the picture in turn to a point near the view's middle, by odd distances.
      const struct {
        bool right, bottom;
        QPoint at;
      } corners[] = {{false, false, {431, 263}}, {true, false, {467, 251}}, {true, true, {459, 287}}, {false, true, {443, 275}}};
      for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " at scale " << d << " step " << step << " corner "
                                        << (c.bottom ? "bottom " : "top ") << (c.right ? "right" : "left"));
        const VirtualRect r = t.P()->Virtual();
        const double pw = size.w * t.P()->Zoom(), ph = size.h * t.P()->Zoom();
        QPoint by = c.at - QPointF(r.Left + (c.right ? pw : 0), r.Top + (c.bottom ? ph : 0)).toPoint();
        if (std::abs(by.x()) < 3 && std::abs(by.y()) < 3) by += QPoint(5, 0);  // beyond the dead zone
        const QRect panel = QRect(t.P()->geometry()).intersected(view);
        ASSERT_FALSE(panel.isEmpty());
        t.Drag(panel.center(), by);
        const QImage shot = t.v->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect deviceView(0, 0, shot.width(), static_cast<int>(view.height() * d));
        // The picture's device pixels: all that is not background in the view.
        int left = deviceView.width(), right = -1, top = -1, bottom = -1;
        for (int y = 0; y < deviceView.height(); ++y) {
          const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
          for (int x = 0; x < deviceView.width(); ++x)
            if (row[x] != kBackground) {
              left = std::min(left, x), right = std::max(right, x), bottom = y;
              if (top < 0) top = y;
            }
        }
        ASSERT_GE(right, 0) << "no picture on the screen";
        const QRect box(QPoint(left, top), QPoint(right, bottom));
        int strays = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
          const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
          for (int x = box.left(); x <= box.right(); ++x)
            if (row[x] != kFrame && row[x] != kInside) ++strays;
        }
        EXPECT_EQ(strays, 0) << "pixels in the picture that are neither frame nor inside";
        const bool cutLeft = box.left() == 0, cutRight = box.right() == deviceView.right();
        const bool cutTop = box.top() == 0, cutBottom = box.bottom() == deviceView.bottom();
        if (!cutLeft && !cutRight) {
          EXPECT_EQ(box.width(), size.w * k);
        }
        if (!cutTop && !cutBottom) {
          EXPECT_EQ(box.height(), size.h * k);
        }
        // The frame's run from an edge inward along the middle line: k pixels, then the inside;
        // a picture of one or two pixels on either axis is all frame.
        const bool allFrame = size.w <= 2 || size.h <= 2;
        const int across = allFrame ? size.w * k : k, down = allFrame ? size.h * k : k;
        const int midX = box.center().x(), midY = box.center().y();
        const struct {
          const char* side;
          bool cut;
          QPoint from, step;
          int run;
        } sides[] = {{"left", cutLeft, {box.left(), midY}, {1, 0}, across},
                     {"right", cutRight, {box.right(), midY}, {-1, 0}, across},
                     {"top", cutTop, {midX, box.top()}, {0, 1}, down},
                     {"bottom", cutBottom, {midX, box.bottom()}, {0, -1}, down}};
        for (const auto& side : sides) {
          if (side.cut) continue;
          int n = 0;
          for (QPoint p = side.from; box.contains(p) && shot.pixel(p) == kFrame; p += side.step) ++n;
          EXPECT_EQ(n, side.run) << side.side;
        }
        // The corner that was panned into the view shows.
        EXPECT_FALSE(c.right ? cutRight : cutLeft);
        EXPECT_FALSE(c.bottom ? cutBottom : cutTop);
      }
    }
  }
}

TEST(ViewerAtDisplayScale, EveryDevicePixelOfThePictureIsPainted) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  for (const char* scale : {"1.25", "1.5", "1.75", "2"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    tavtest::Child helper({self, "--gtest_filter=ViewerAtDisplayScaleHelper.*"},
                          {std::string("QT_SCALE_FACTOR=") + scale, "QT_QPA_PLATFORM=offscreen", "TAV_SCALE_HELPER=1"});
    std::string report;
    for (std::string line; !(line = helper.WaitLine(std::regex("."), 120000)).empty();) report += line + "\n";
    EXPECT_EQ(helper.Wait(), 0) << report;
  }
}
