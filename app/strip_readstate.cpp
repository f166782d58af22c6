#include "app/strip_readstate.h"

ClaimAction DecideClaim(const FrameReadState& s, const ClaimFacts& f, StripPass pass) {
  if (s.Claimed) return ClaimAction::PassOver;  // another pass reads it
  const bool due = f.Near || pass != StripPass::First;
  // A changed file is read off the main thread only.
  if (s.RereadDue) return f.OffMain && due ? ClaimAction::Read : ClaimAction::PassOver;
  if (f.HasProblem || s.ReadFailed) return ClaimAction::PassOver;
  if (!f.PreviewLoaded) {
    if (!due) return ClaimAction::PassOver;
    // A selected frame is read like any other: its full picture is the selection's, its
    // thumbnail is still wanted. The start file's was read by the start-up, unless for lower
    // frames than the strip has grown to since (it would stay enlarged).
    const bool fitsFrames = s.PictureFittedTo == 0 || s.PictureFittedTo >= f.FrameHeight;
    if (f.Selected && f.HasPicture && fitsFrames) return ClaimAction::MarkRead;
    return f.Kind >= 0 && f.Kind <= 7 ? ClaimAction::Read : ClaimAction::MarkRead;
  }
  // A picture let go is read again off the main thread when the frame is near the view.
  return f.OffMain && f.Near && s.PictureWanted ? ClaimAction::Read : ClaimAction::PassOver;
}

int64_t ViewDistance(int left, int width, int pos, int viewWidth) {
  const int64_t l = left, r = int64_t{left} + width, vl = pos, vr = int64_t{pos} + viewWidth;
  if (r > vl && l < vr) return 0;
  if (l >= vr) return 2 * (l - vr + 1);
  return 2 * (vl - r + 1) + 1;
}
