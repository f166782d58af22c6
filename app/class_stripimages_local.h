// Pieces shared by the strip model's two source files.
#pragma once

// A selection's load in progress (a render's message box runs the event loop meanwhile).
struct LoadDepth {
  int& d;
  explicit LoadDepth(int& v) : d(v) { ++d; }
  ~LoadDepth() { --d; }
};
