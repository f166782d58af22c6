/*
 * Encodes a tile of 16-bit samples as a lossless Huffman JPEG stream in two passes. The first pass
 * stores each sample's prediction difference in per-thread scratch and counts, per component, how
 * often each difference category occurs. Huffman tables built from those counts then go out in the
 * SOF3, DHT and SOS headers, and the stored differences are coded through SegmentWriter. The
 * dispatch helpers turn the component count and predictor into template arguments, so the inner
 * loops are specialised. Encode only appends to the caller's vector and leaves the encoder
 * unchanged.
 */
#include "sdk/codecs/dng_lossless_jpeg_encoder.h"

#include <memory>

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_huffman_code_builder.h"
#include "sdk/codecs/dng_jpeg_markers.h"
#include "sdk/codecs/dng_lossless_predictor.h"

namespace {

// The category is the bit length of the absolute difference and is the Huffman symbol: 0 gives 0,
// 5 gives 3, -255 gives 8; -32768 gets 16, whose code carries no extra bits.
inline uint32 Category(int32 diff) {
  if (diff == -32768) return 16;
  const uint32 a = (uint32)(diff < 0 ? -diff : diff);
  // Zero is taken out before __builtin_clz, whose result is undefined for zero.
  return a ? 32 - (uint32)__builtin_clz(a) : 0;
}

// Differences of every sample against its prediction, as the decoder will form them.
template <uint32 P, uint32 C>
void Differences(const uint16* src, ptrdiff_t rowStep, uint32 width, uint32 height, int32 initial, uint32 precision,
                 int16* diffs, uint64 (*freq)[dng_huffman_code_builder::kSymbols]) {
  const uint32 count = width * C;
  // For example, precision 12 gives a limit of 4096, so 4095 is the largest sample accepted.
  const uint32 limit = 1u << precision;
  for (uint32 row = 0; row < height; ++row) {
    const uint16* cur = src + row * rowStep;
    const uint16* prev = row ? cur - rowStep : nullptr;
    int16* d = diffs + (size_t)row * count;
    for (uint32 i = 0; i < count; ++i) {
      if (cur[i] >= limit) ThrowProgramError("lossless JPEG encoder: sample exceeds the precision");
      int32 pred;
      // The first pixel of each row is predicted from the one above it, or from initial on row 0;
      // the rest of row 0 uses the left neighbour, and only later rows use the chosen predictor.
      if (i < C) pred = row ? prev[i] : initial;
      else if (row == 0) pred = cur[i - C];
      else pred = LosslessPredict<P>(cur[i - C], prev[i], prev[i - C]);
      // The difference wraps modulo 2^16 and is read as signed, for example cur 0 and pred 40000
      // give 25536; the decoder adds it back with the same wrap.
      const int16 diff = (int16)(uint16)(cur[i] - pred);
      d[i] = diff;
      ++freq[i % C][Category(diff)];
    }
  }
}

// Any count other than 1 to 3 takes the four-component path; the constructor keeps components
// within 1..4.
template <typename F>
void DispatchComponents(uint32 components, F&& f) {
  switch (components) {
    case 1: f.template operator()<1>(); break;
    case 2: f.template operator()<2>(); break;
    case 3: f.template operator()<3>(); break;
    default: f.template operator()<4>(); break;
  }
}

// The entropy-coded segment into a buffer large enough for any input (at most 31 bits a sample,
// each byte possibly stuffed): whole 32-bit words go out at once unless one of their bytes is 0xFF.
class SegmentWriter {
 public:
  explicit SegmentWriter(uint8* out) : fStart(out), fOut(out) {}
  // Between calls fewer than 32 bits are pending, so adding at most 31 keeps every pending bit
  // inside the 64-bit accumulator; once 32 are pending, the oldest 32 go out as one word.
  inline void Put(uint32 bits, uint32 count) {
    fAcc = (fAcc << count) | bits;
    fCount += count;
    if (fCount >= 32) {
      fCount -= 32;
      Word((uint32)(fAcc >> fCount));
    }
  }
  // Pads the last byte with one bits; returns the bytes written.
  size_t Finish() {
    while (fCount >= 8) {
      fCount -= 8;
      Byte((uint8)(fAcc >> fCount));
    }
    if (fCount) {
      const uint32 pad = 8 - fCount;
      // For example, 3 pending bits get 5 pad bits, so the low five bits of the byte are ones.
      Byte((uint8)((fAcc << pad) | ((1u << pad) - 1)));
      fCount = 0;
    }
    return (size_t)(fOut - fStart);
  }

 private:
  inline void Byte(uint8 b) {
    *fOut++ = b;
    // A zero is stuffed after each 0xFF so that the decoder does not take the data for a marker.
    if (b == 0xFF) *fOut++ = 0;
  }
  inline void Word(uint32 w) {
    const uint32 inverted = ~w;
    // This zero-byte test on ~w is nonzero just when some byte of w is 0xFF, so only such words
    // take the byte-by-byte path with stuffing.
    if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
      fOut[0] = (uint8)(w >> 24);
      fOut[1] = (uint8)(w >> 16);
      fOut[2] = (uint8)(w >> 8);
      fOut[3] = (uint8)w;
      fOut += 4;
    } else {
      for (int shift = 24; shift >= 0; shift -= 8) Byte((uint8)(w >> shift));
    }
  }

  uint8* fStart;
  uint8* fOut;
  uint64 fAcc = 0;
  uint32 fCount = 0;
};

template <uint32 C>
size_t EncodeSegment(const int16* diffs, size_t samples, const uint32 (*code)[dng_huffman_code_builder::kSymbols],
                     const uint32 (*len)[dng_huffman_code_builder::kSymbols], uint8* out) {
  SegmentWriter w(out);
  for (size_t i = 0; i < samples; i += C) {
    for (uint32 c = 0; c < C; ++c) {
      const int32 d = diffs[i + c];
      const uint32 s = Category(d);
      // Code and extra bits in one go: at most 16 + 15 bits.
      if (s && s < 16) {
        // A positive difference sends its low s bits and a negative one the low s bits of d - 1: d
        // = 3 sends 11 and d = -3 sends 00.
        w.Put((code[c][s] << s) | ((uint32)(d < 0 ? d - 1 : d) & ((1u << s) - 1)), len[c][s] + s);
      } else {
        w.Put(code[c][s], len[c][s]);
      }
    }
  }
  return w.Finish();
}

void PutWord(std::vector<uint8>& out, uint32 v) {
  out.push_back((uint8)(v >> 8));
  out.push_back((uint8)v);
}

void PutMarker(std::vector<uint8>& out, uint8 m) {
  out.push_back(0xFF);
  out.push_back(m);
}

}  // namespace

dng_lossless_jpeg_encoder::dng_lossless_jpeg_encoder(uint32 width, uint32 height, uint32 components,
                                                     uint32 precision, uint32 predictor)
    : fWidth(width), fHeight(height), fComponents(components), fPrecision(precision), fPredictor(predictor) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535 || components < 1 || components > 4 ||
      precision < 2 || precision > 16 || predictor < 1 || predictor > 7)
    ThrowProgramError("lossless JPEG encoder: bad parameters");
}

void dng_lossless_jpeg_encoder::Encode(const uint16* src, ptrdiff_t rowStep, std::vector<uint8>& out) const {
  constexpr uint32 kSym = dng_huffman_code_builder::kSymbols;
  const uint32 comps = fComponents;
  const size_t samples = (size_t)fWidth * fHeight * comps;
  // Scratch kept per thread: tile after tile reuses it instead of mapping fresh pages.
  thread_local std::vector<int16> diffScratch;
  thread_local std::vector<uint8> segmentScratch;
  if (diffScratch.size() < samples) diffScratch.resize(samples);
  // Each sample takes at most 31 bits, under 4 bytes, and stuffing can double that to 8; the 16
  // extra bytes leave room for what Finish writes.
  if (segmentScratch.size() < samples * 8 + 16) segmentScratch.resize(samples * 8 + 16);
  int16* const diffs = diffScratch.data();
  uint64 freq[4][kSym] = {};
  // The prediction for the very first pixel, for example 2048 at precision 12.
  const int32 initial = 1 << (fPrecision - 1);

  int16* d = diffs;
  DispatchComponents(comps, [&]<uint32 C>() {
    DispatchPredictor(fPredictor, [&]<uint32 P>() {
      Differences<P, C>(src, rowStep, fWidth, fHeight, initial, fPrecision, d, freq);
    });
  });

  std::unique_ptr<dng_huffman_code_builder> tables[4];
  for (uint32 c = 0; c < comps; ++c) tables[c].reset(new dng_huffman_code_builder(freq[c]));

  PutMarker(out, kJPEG_SOI);

  PutMarker(out, kJPEG_SOF3);
  // The length counts itself: 8 bytes plus 3 a component, so 14 for two components.
  PutWord(out, 8 + 3 * comps);
  out.push_back((uint8)fPrecision);
  PutWord(out, fHeight);
  PutWord(out, fWidth);
  out.push_back((uint8)comps);
  for (uint32 c = 0; c < comps; ++c) {
    out.push_back((uint8)c);  // component id
    out.push_back(0x11);      // no subsampling
    out.push_back(0);
  }

  uint32 dhtLength = 2;
  // Each table adds its class byte, 16 length counts and its values to the 2 bytes of the length
  // field.
  for (uint32 c = 0; c < comps; ++c) dhtLength += 17 + tables[c]->ValueCount();
  PutMarker(out, kJPEG_DHT);
  PutWord(out, dhtLength);
  for (uint32 c = 0; c < comps; ++c) {
    out.push_back((uint8)c);  // DC class, slot c
    out.insert(out.end(), tables[c]->Counts(), tables[c]->Counts() + 16);
    out.insert(out.end(), tables[c]->Values(), tables[c]->Values() + tables[c]->ValueCount());
  }

  PutMarker(out, kJPEG_SOS);
  PutWord(out, 6 + 2 * comps);
  out.push_back((uint8)comps);
  for (uint32 c = 0; c < comps; ++c) {
    out.push_back((uint8)c);
    // Component c uses Huffman table c in the high nibble; the low nibble is left at zero.
    out.push_back((uint8)(c << 4));
  }
  // In a lossless scan the spectral start field carries the predictor.
  out.push_back((uint8)fPredictor);
  out.push_back(0);  // end of selection
  out.push_back(0);  // no point transform

  // Code and length packed per category, per component.
  uint32 code[4][kSym];
  uint32 len[4][kSym];
  // Only the first comps rows are filled; EncodeSegment reads component c from row c alone.
  for (uint32 c = 0; c < comps; ++c)
    for (uint32 s = 0; s < kSym; ++s) {
      code[c][s] = tables[c]->Code(s);
      len[c][s] = tables[c]->Length(s);
    }

  uint8* const segment = segmentScratch.data();
  size_t bytes = 0;
  // The differences are read C at a time in interleaved order, each with the table of its own
  // component.
  DispatchComponents(comps, [&]<uint32 C>() { bytes = EncodeSegment<C>(diffs, samples, code, len, segment); });
  out.insert(out.end(), segment, segment + bytes);
  PutMarker(out, kJPEG_EOI);
}
