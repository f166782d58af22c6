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
// selected, without a problem, near the view, the strip not scrolled, a pass on the main thread.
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
      {"unread, far, later pass, scrolled", [](S&, F& f) { f.Near = false; f.Scrolled = true; }, StripPass::Later,
       ClaimAction::PassOver},
      {"unread, far, later pass", [](S&, F& f) { f.Near = false; }, StripPass::Later, ClaimAction::Read},
      {"unread, far, load all, scrolled", [](S&, F& f) { f.Near = false; f.Scrolled = true; }, StripPass::LoadAll,
       ClaimAction::Read},
      {"unread PNG near", [](S&, F&) {}, StripPass::First, ClaimAction::Read},
      {"unread JPEG XR (the last decoded kind)", [](S&, F& f) { f.Kind = fkJXR; }, StripPass::First, ClaimAction::Read},
      {"unread DNG", [](S&, F& f) { f.Kind = fkDNG; }, StripPass::First, ClaimAction::Read},
      {"selected DNG", [](S&, F& f) { f.Kind = fkDNG; f.Selected = true; }, StripPass::Later, ClaimAction::MarkRead},
      {"selected DNG, load all", [](S&, F& f) { f.Kind = fkDNG; f.Selected = true; }, StripPass::LoadAll,
       ClaimAction::Read},
      {"selected PNG, load all", [](S&, F& f) { f.Selected = true; }, StripPass::LoadAll, ClaimAction::MarkRead},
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
