/*
 * Checks that a recorder captures and answers boxes while it lives, that a nested one takes them
 * over and then hands back, and that with none a question gets No.
 */
#include "platform/core/message_box.h"

#include <gtest/gtest.h>

TEST(MessageBox, RecorderCapturesAndAnswersThenRestores) {
  {
    tav::RecordingMessageBoxes rec(tav::mrYes);
    EXPECT_EQ(tav::ShowMessageBox("Oops", "Something", tav::MsgIcon::Error, tav::mbYesNo), tav::mrYes);
    auto e = rec.Entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].title, "Oops");
    EXPECT_EQ(e[0].text, "Something");
    EXPECT_EQ(e[0].icon, tav::MsgIcon::Error);
    {
      tav::RecordingMessageBoxes inner;
      tav::ShowMessageBox("Inner", "x");
      EXPECT_EQ(inner.Entries().size(), 1u);
    }
    tav::ShowMessageBox("Again", "y");
    // Two, not three: the inner box went only to the inner recorder.
    EXPECT_EQ(rec.Entries().size(), 2u);
  }
  // Without a sink, a question gets the safe answer.
  EXPECT_EQ(tav::ShowMessageBox("Q", "delete?", tav::MsgIcon::Question, tav::mbYesNo), tav::mrNo);
}
