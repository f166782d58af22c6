#pragma once
// The five mosaic rows a VNG row reads, as floats: each row converted once (not once per window),
// padded by two columns on either side with the edge substitution already applied, and split by
// column parity so that the pixels of one parity read plain arrays.
#include <vector>

#include "dng/shared/border_index.h"
#include "dng/shared/vng_kernels.h"
#include "sdk/image/dng_plane_view.h"

template <typename T>
class VngFloatRows {
 public:
  explicit VngFloatRows(dng_plane_view<const T> rows) : fRows(rows), fHeight(rows.Height()), fWidth(rows.Width()) {
    const int padded = fWidth + 4;
    fLine.resize(padded);
    for (int k = 0; k < kSlots; ++k) {
      fEven[k].resize((padded + 1) / 2);
      fOdd[k].resize(padded / 2);
    }
  }

  // Makes rows r - 2 .. r + 2 (edge-substituted) current; a row already held is not converted again.
  void Centre(int r) {
    int wanted[kSlots];
    for (int k = 0; k < kSlots; ++k) wanted[k] = BorderIndex(r, k - 2, fHeight);
    bool kept[kSlots] = {};
    for (int k = 0; k < kSlots; ++k) {
      fSlotOf[k] = -1;
      for (int s = 0; s < kSlots; ++s)
        if (fTag[s] == wanted[k]) {
          fSlotOf[k] = s;
          kept[s] = true;
        }
    }
    for (int k = 0; k < kSlots; ++k) {
      if (fSlotOf[k] >= 0) continue;
      int s = 0;
      while (kept[s]) ++s;  // five rows wanted, five slots: a free one is always left
      Load(s, wanted[k]);
      kept[s] = true;
      for (int m = k; m < kSlots; ++m)
        if (wanted[m] == wanted[k]) fSlotOf[m] = s;
    }
  }

  // The current rows seen from the pixels of column parity p (see VngParityRows).
  VngParityRows Parity(int p) const {
    VngParityRows v;
    for (int k = 0; k < kSlots; ++k) {
      const int s = fSlotOf[k];
      v.same[k] = (p == 0 ? fEven[s].data() : fOdd[s].data()) + 1;
      v.other[k] = p == 0 ? fOdd[s].data() : fEven[s].data() + 1;
    }
    return v;
  }

 private:
  static constexpr int kSlots = 5;

  void Load(int slot, int row) {
    const auto src = fRows.Row(row);
    float* line = fLine.data();  // line[c + 2] = column c, edge columns substituted
    for (int c = 0; c < fWidth; ++c) line[c + 2] = static_cast<float>(src[c]);
    // Each padding column stands for the neighbour of the first or last column; the columns one
    // further in read it at offset 2, where the edge rule gives the same sample.
    const int last = fWidth - 1;
    line[0] = static_cast<float>(src[BorderIndex(0, -2, fWidth)]);
    line[1] = static_cast<float>(src[BorderIndex(0, -1, fWidth)]);
    line[fWidth + 2] = static_cast<float>(src[BorderIndex(last, 1, fWidth)]);
    line[fWidth + 3] = static_cast<float>(src[BorderIndex(last, 2, fWidth)]);
    float* even = fEven[slot].data();
    float* odd = fOdd[slot].data();
    const int padded = fWidth + 4;
    for (int i = 0; 2 * i < padded; ++i) even[i] = line[2 * i];
    for (int i = 0; 2 * i + 1 < padded; ++i) odd[i] = line[2 * i + 1];
    fTag[slot] = row;
  }

  const dng_plane_view<const T> fRows;
  const int fHeight;
  const int fWidth;
  std::vector<float> fLine;
  std::vector<float> fEven[kSlots];
  std::vector<float> fOdd[kSlots];
  int fTag[kSlots] = {-1, -1, -1, -1, -1};
  int fSlotOf[kSlots] = {0, 0, 0, 0, 0};
};
