#include "sdk/codecs/dng_lossless_jpeg_encoder.h"

#include <memory>

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_huffman_code_builder.h"
#include "sdk/codecs/dng_jpeg_bit_writer.h"
#include "sdk/codecs/dng_jpeg_markers.h"
#include "sdk/codecs/dng_lossless_predictor.h"

namespace {

inline uint32 Category(int32 diff) {
  if (diff == -32768) return 16;
  const uint32 a = (uint32)(diff < 0 ? -diff : diff);
  return a ? 32 - (uint32)__builtin_clz(a) : 0;
}

// Differences of every sample against its prediction, as the decoder will form them.
template <uint32 P>
void Differences(const uint16* src, ptrdiff_t rowStep, uint32 width, uint32 height, uint32 comps, int32 initial,
                 uint32 precision, int16* diffs, uint64 (*freq)[dng_huffman_code_builder::kSymbols]) {
  const uint32 count = width * comps;
  const uint32 limit = 1u << precision;
  for (uint32 row = 0; row < height; ++row) {
    const uint16* cur = src + row * rowStep;
    const uint16* prev = row ? cur - rowStep : nullptr;
    int16* d = diffs + (size_t)row * count;
    for (uint32 i = 0; i < count; ++i) {
      if (cur[i] >= limit) ThrowProgramError("lossless JPEG encoder: sample exceeds the precision");
      const uint32 c = i % comps;
      int32 pred;
      if (i < comps) pred = row ? prev[i] : initial;
      else if (row == 0) pred = cur[i - comps];
      else pred = LosslessPredict<P>(cur[i - comps], prev[i], prev[i - comps]);
      const int16 diff = (int16)(uint16)(cur[i] - pred);
      d[i] = diff;
      ++freq[c][Category(diff)];
    }
  }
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
  std::unique_ptr<int16[]> diffs(new int16[samples]);
  uint64 freq[4][kSym] = {};
  const int32 initial = 1 << (fPrecision - 1);

  int16* d = diffs.get();
  DispatchPredictor(fPredictor, [&]<uint32 P>() {
    Differences<P>(src, rowStep, fWidth, fHeight, comps, initial, fPrecision, d, freq);
  });

  std::unique_ptr<dng_huffman_code_builder> tables[4];
  for (uint32 c = 0; c < comps; ++c) tables[c].reset(new dng_huffman_code_builder(freq[c]));

  out.reserve(out.size() + samples * 2 + 256);
  PutMarker(out, kJPEG_SOI);

  PutMarker(out, kJPEG_SOF3);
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
    out.push_back((uint8)(c << 4));
  }
  out.push_back((uint8)fPredictor);
  out.push_back(0);  // end of selection
  out.push_back(0);  // no point transform

  // Code and length packed per category, per component.
  uint32 code[4][kSym];
  uint32 len[4][kSym];
  for (uint32 c = 0; c < comps; ++c)
    for (uint32 s = 0; s < kSym; ++s) {
      code[c][s] = tables[c]->Code(s);
      len[c][s] = tables[c]->Length(s);
    }

  dng_jpeg_bit_writer bw(out);
  uint32 c = 0;
  for (size_t i = 0; i < samples; ++i) {
    const int32 d = diffs[i];
    const uint32 s = Category(d);
    bw.Put(code[c][s], len[c][s]);
    if (s && s < 16) bw.Put((uint32)(d < 0 ? d - 1 : d) & ((1u << s) - 1), s);
    if (++c == comps) c = 0;
  }
  bw.Flush();
  PutMarker(out, kJPEG_EOI);
}
