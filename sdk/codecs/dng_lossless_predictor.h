/*
 * The seven lossless JPEG predictors, selected at compile time, and a switch that maps a predictor
 * number known only at run time onto that template argument.
 */
#pragma once
// The seven lossless JPEG predictors: Ra left, Rb above, Rc above-left.
#include "sdk/base/dng_types.h"

template <uint32 kPredictor>
inline int32 LosslessPredict(int32 ra, int32 rb, int32 rc) {
  static_assert(kPredictor >= 1 && kPredictor <= 7, "predictor 1..7");
  if constexpr (kPredictor == 1) return ra;
  if constexpr (kPredictor == 2) return rb;
  if constexpr (kPredictor == 3) return rc;
  if constexpr (kPredictor == 4) return ra + rb - rc;
  // Shifts of negative values are arithmetic, so they round down: ra 3, rb 2, rc 5 gives 3 + (-3
  // >> 1) = 1.
  if constexpr (kPredictor == 5) return ra + ((rb - rc) >> 1);
  if constexpr (kPredictor == 6) return rb + ((ra - rc) >> 1);
  // Predictor 7 with ra 3 and rb 4 gives 3. Predictor 4 can fall outside the sample range; the
  // encoder's wrapped differences absorb that.
  if constexpr (kPredictor == 7) return (ra + rb) >> 1;
  return 0;
}

// Calls f.template operator()<P>() for a run-time predictor 1..7.
template <typename F>
inline void DispatchPredictor(uint32 predictor, F&& f) {
  switch (predictor) {
    case 1: f.template operator()<1>(); break;
    case 2: f.template operator()<2>(); break;
    case 3: f.template operator()<3>(); break;
    case 4: f.template operator()<4>(); break;
    case 5: f.template operator()<5>(); break;
    case 6: f.template operator()<6>(); break;
    case 7: f.template operator()<7>(); break;
    // For a number outside 1..7, f is not called at all.
    default: break;
  }
}
