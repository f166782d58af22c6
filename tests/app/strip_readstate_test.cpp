#include "app/strip_readstate.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const char* Name(ClaimAction a) {
  switch (a) {
    case ClaimAction::PassOver: return "PassOver";
    case ClaimAction::MarkRead: return "MarkRead";
    case ClaimAction::Read: return "Read";
  }
  return "?";
}

}  // namespace

// One row per way the decision can go. Unless a row says otherwise: an unread PNG frame, not
// selected, without a problem, near the view, a pass on the main thread.
TEST(StripClaim, OneRowPerBranch) {
  using S = FrameReadState;
  using F = ClaimFacts;
  struct Row {
    const char* what;
    std::function<void(S&, F&)> set;
    StripPass pass;
    ClaimAction expect;
  } rows[] = {
      {"claimed by another pass", [](S& s, F& f) { s.Claimed = true; f.OffMain = true; },
       StripPass::LoadAll, ClaimAction::PassOver},
      {"changed file, loading thread, near", [](S& s, F& f) { s.RereadDue = true; f.OffMain = true; f.PreviewLoaded = true; },
       StripPass::First, ClaimAction::Read},
      {"changed file, loading thread, far, later pass",
       [](S& s, F& f) { s.RereadDue = true; f.OffMain = true; f.Near = false; }, StripPass::Later, ClaimAction::Read},
      {"changed file, loading thread, far, first pass",
       [](S& s, F& f) { s.RereadDue = true; f.OffMain = true; f.Near = false; }, StripPass::First, ClaimAction::PassOver},
      {"changed file, main thread", [](S& s, F&) { s.RereadDue = true; }, StripPass::LoadAll, ClaimAction::PassOver},
      {"changed file that showed a problem, loading thread",
       [](S& s, F& f) { s.RereadDue = true; f.OffMain = true; f.HasProblem = true; }, StripPass::First,
       ClaimAction::Read},
      {"problem code", [](S&, F& f) { f.HasProblem = true; f.OffMain = true; }, StripPass::LoadAll,
       ClaimAction::PassOver},
      {"read failed, file unchanged", [](S& s, F& f) { s.ReadFailed = true; f.OffMain = true; }, StripPass::LoadAll,
       ClaimAction::PassOver},
      {"unread, far, first pass", [](S&, F& f) { f.Near = false; }, StripPass::First, ClaimAction::PassOver},
      {"unread, far, later pass", [](S&, F& f) { f.Near = false; }, StripPass::Later, ClaimAction::Read},
      {"unread, far, load all", [](S&, F& f) { f.Near = false; }, StripPass::LoadAll, ClaimAction::Read},
      {"unread PNG near", [](S&, F&) {}, StripPass::First, ClaimAction::Read},
      {"unread JPEG XR (the last decoded kind)", [](S&, F& f) { f.Kind = fkJXR; }, StripPass::First, ClaimAction::Read},
      {"unread DNG", [](S&, F& f) { f.Kind = fkDNG; }, StripPass::First, ClaimAction::Read},
      // A selected frame wants its thumbnail like any other; the start file's is the start-up's.
      {"selected DNG", [](S&, F& f) { f.Kind = fkDNG; f.Selected = true; }, StripPass::Later, ClaimAction::Read},
      {"selected DNG, first pass", [](S&, F& f) { f.Kind = fkDNG; f.Selected = true; }, StripPass::First,
       ClaimAction::Read},
      {"selected PNG, loading thread", [](S&, F& f) { f.Selected = true; f.OffMain = true; }, StripPass::Later,
       ClaimAction::Read},
      {"selected PNG, load all", [](S&, F& f) { f.Selected = true; }, StripPass::LoadAll, ClaimAction::Read},
      {"selected start file, read by the start-up", [](S&, F& f) { f.Selected = true; f.HasPicture = true; },
       StripPass::Later, ClaimAction::MarkRead},
      {"selected start file, read by the start-up for lower frames than the pass's",
       [](S& s, F& f) { f.Selected = true; f.HasPicture = true; s.PictureFittedTo = 200; f.FrameHeight = 270; },
       StripPass::Later, ClaimAction::Read},
      {"selected start file, read by the start-up for taller frames",
       [](S& s, F& f) { f.Selected = true; f.HasPicture = true; s.PictureFittedTo = 270; f.FrameHeight = 200; },
       StripPass::Later, ClaimAction::MarkRead},
      {"selected start DNG, read by the start-up",
       [](S&, F& f) { f.Kind = fkDNG; f.Selected = true; f.HasPicture = true; }, StripPass::First,
       ClaimAction::MarkRead},
      {"selected, far, first pass", [](S&, F& f) { f.Selected = true; f.Near = false; }, StripPass::First,
       ClaimAction::PassOver},
      {"other kind", [](S&, F& f) { f.Kind = fkOther; }, StripPass::LoadAll, ClaimAction::MarkRead},
      {"picture let go, loading thread, near",
       [](S& s, F& f) { s.PictureWanted = true; f.PreviewLoaded = true; f.OffMain = true; }, StripPass::First,
       ClaimAction::Read},
      {"picture let go, main thread", [](S& s, F& f) { s.PictureWanted = true; f.PreviewLoaded = true; },
       StripPass::LoadAll, ClaimAction::PassOver},
      {"picture let go, loading thread, far",
       [](S& s, F& f) { s.PictureWanted = true; f.PreviewLoaded = true; f.OffMain = true; f.Near = false; },
       StripPass::Later, ClaimAction::PassOver},
      {"read, picture kept", [](S&, F& f) { f.PreviewLoaded = true; f.OffMain = true; }, StripPass::LoadAll,
       ClaimAction::PassOver},
  };
  for (const Row& r : rows) {
    S s;
    F f;
    f.Kind = fkPNG;
    f.Near = true;
    r.set(s, f);
    EXPECT_STREQ(Name(DecideClaim(s, f, r.pass)), Name(r.expect)) << r.what;
  }
}

// A read claimed before the file changed again counts for nothing more; the one after it ends
// the change. A failed read is forgotten with the next change.
TEST(StripClaim, ChangesAndTheReadsHandedBack) {
  FrameReadState s;
  FileStamp stamp;
  stamp.Size = 10;
  s.Failed(stamp);
  EXPECT_FALSE(s.WantsPicture(true, false));
  s.Changed();
  EXPECT_FALSE(s.ReadFailed);
  EXPECT_TRUE(s.WantsPicture(false, false)) << "a changed file wants a read";
  s.Claimed = true;
  const uint32_t first = s.ChangeCount;
  EXPECT_FALSE(s.WantsPicture(false, false)) << "claimed";
  s.Changed();
  EXPECT_FALSE(s.ReadBack(first)) << "read before the last change";
  EXPECT_FALSE(s.Claimed);
  EXPECT_TRUE(s.RereadDue);
  s.Claimed = true;
  EXPECT_TRUE(s.ReadBack(s.ChangeCount));
  EXPECT_FALSE(s.RereadDue);
  EXPECT_FALSE(s.ReadBack(s.ChangeCount)) << "nothing due any more";
  // A picture let go is wanted only for a frame read without a problem.
  s.PictureWanted = true;
  EXPECT_TRUE(s.WantsPicture(true, false));
  EXPECT_FALSE(s.WantsPicture(false, false));
  EXPECT_FALSE(s.WantsPicture(true, true));
}

// The order of the reads and of the pictures kept: the frames in view first (all at 0), then
// outward by the gap to the view, the frame after it before the one before it at the same gap.
TEST(StripClaim, DistanceFromTheView) {
  const struct {
    int left, width;
    int64_t distance;
  } rows[] = {
      {1000, 100, 0},   // the first in view
      {1500, 100, 0},   // wholly inside
      {1950, 100, 0},   // crosses the right edge
      {950, 100, 0},    // crosses the left edge
      {2000, 100, 2},   // just after the view
      {900, 100, 3},    // just before it
      {2100, 100, 202}, // a frame further after
      {800, 100, 203},  // and before
      {-40000, 100, 2 * (1000 - (-40000 + 100) + 1) + 1},
      {2'000'000'000, 100, 2 * (int64_t{2'000'000'000} - 2000 + 1)},  // no overflow far out
  };
  for (const auto& r : rows)
    EXPECT_EQ(ViewDistance(r.left, r.width, 1000, 1000), r.distance) << r.left << " " << r.width;
  // A view of no width: every frame is outside it, the one at its place nearest.
  EXPECT_LT(ViewDistance(0, 100, 50, 0), ViewDistance(200, 100, 50, 0));
}
