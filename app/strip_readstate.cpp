#include "app/strip_readstate.h"

ClaimAction DecideClaim(const FrameReadState& s, const ClaimFacts& f, StripPass pass) {
  if (s.Claimed) return ClaimAction::PassOver;  // another pass reads it
  const bool due = f.Near || pass == StripPass::LoadAll || (pass == StripPass::Later && !f.Scrolled);
  // A changed file is read off the main thread only.
  if (s.RereadDue) return f.OffMain && due ? ClaimAction::Read : ClaimAction::PassOver;
  if (f.HasProblem || s.ReadFailed) return ClaimAction::PassOver;
  if (!f.PreviewLoaded) {
    if (!due) return ClaimAction::PassOver;
    // A selected frame is left to the start-up read and the selection's full load; a selected
    // DNG is read when all are.
    const bool read = f.Kind == fkDNG ? !f.Selected || pass == StripPass::LoadAll
                                      : f.Kind >= 0 && f.Kind <= 7 && !f.Selected;
    return read ? ClaimAction::Read : ClaimAction::MarkRead;
  }
  // A picture let go is read again off the main thread when the frame is near the view.
  return f.OffMain && f.Near && s.PictureWanted ? ClaimAction::Read : ClaimAction::PassOver;
}
