// The dormant quick-info pieces: the progress status driver and the arc-cornered outline.
#include "viewer/quickinfo.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

// Four steps of 30 move the bar to 120, after which the status is expected to have processed
// events once and to have cleared its accumulator to 0.
TEST(ProgressStatus, StepsProcessMessagesEveryHundred) {
  QProgressBar bar;
  bar.setRange(0, 1000);
  bar.setValue(0);
  ProgressStatus s;
  s.ProgressBar = &bar;
  for (int i = 0; i < 4; ++i) s.StepProgressBar(30);
  EXPECT_EQ(s.ProcessedEvents(), 1);
  EXPECT_EQ(s.Accumulator(), 0);
  EXPECT_EQ(bar.value(), 120);
  // Passing -1 for both minimum and maximum keeps the range, so only the position changes.
  s.SetProgressBarMinMaxPos(-1, -1, 5);
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 1000);
  EXPECT_EQ(bar.value(), 5);
  s.SetProgressBarMinMaxPos(2, 50, 7);
  EXPECT_EQ(bar.minimum(), 2);
  EXPECT_EQ(bar.maximum(), 50);
}

TEST(ProgressStatus, TextWithAndWithoutPhase) {
  QLabel label;
  ProgressStatus s;
  EXPECT_EQ(s.GetText(), "");
  s.SetText("ignored without a control");
  s.TextControl = &label;
  s.SetText("Reading");
  EXPECT_EQ(s.GetText(), "Reading");
  // The phase is appended after a space and stays in place across later SetText calls until
  // Reset(true) clears it.
  s.AddTextToPhase("pass 2");
  EXPECT_EQ(s.GetText(), "Reading pass 2");
  s.SetText("Writing");
  EXPECT_EQ(s.GetText(), "Writing pass 2");
  s.Reset(true);
  s.SetText("Done");
  EXPECT_EQ(s.GetText(), "Done");
}

TEST(QuickInfo, OutlineWithRadiusZeroIsARectangleAndTheFormIsHidden) {
  const QPainterPath path = RoundRectanglePath(QRectF(10, 20, 100, 50), 0);
  EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 100, 50));
  EXPECT_TRUE(path.contains(QPointF(11, 21)));
  EXPECT_TRUE(path.contains(QPointF(109, 69)));
  // A radius of 10 rounds the corners away, so a point half a pixel inside the bounding corner
  // lies outside the path while the centre stays inside.
  const QPainterPath round = RoundRectanglePath(QRectF(0, 0, 100, 50), 10);
  EXPECT_FALSE(round.contains(QPointF(0.5, 0.5)));
  EXPECT_TRUE(round.contains(QPointF(50, 25)));
  TFQuickInfo form(nullptr);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.size(), QSize(231, 311));
  EXPECT_EQ(form.ExifList()->topLevelItemCount(), 3);
}
