#pragma once
// Reference per-pixel operations of the render, over rows of 32-bit float planes (0..1).
#include "sdk/colour/dng_1d_table.h"
#include "sdk/colour/dng_hue_sat_map.h"
#include "sdk/colour/dng_matrix.h"

// Each output is limited to 0..1 before the table lookup.
void RefBaseline1DTable(const real32* sPtr, real32* dPtr, uint32 count, const dng_1d_table& table);

// Camera channels (each at most its camera-white entry) through a 3 x N matrix into RGB.
void RefBaselineABCtoRGB(const real32* sPtrA, const real32* sPtrB, const real32* sPtrC, real32* dPtrR, real32* dPtrG,
                         real32* dPtrB, uint32 count, const dng_vector& cameraWhite, const dng_matrix& cameraToRGB);
void RefBaselineABCDtoRGB(const real32* sPtrA, const real32* sPtrB, const real32* sPtrC, const real32* sPtrD,
                          real32* dPtrR, real32* dPtrG, real32* dPtrB, uint32 count, const dng_vector& cameraWhite,
                          const dng_matrix& cameraToRGB);

// The hue/saturation/value map in HSV (hue 0..6). With both tables given and 2 or more value
// divisions, the value is looked up in the encoded domain (encodeTable before, decodeTable after).
void RefBaselineHueSatMap(const real32* sPtrR, const real32* sPtrG, const real32* sPtrB, real32* dPtrR,
                          real32* dPtrG, real32* dPtrB, uint32 count, const dng_hue_sat_map& lut,
                          const dng_1d_table* encodeTable = nullptr, const dng_1d_table* decodeTable = nullptr);

// Tone curve on the largest and smallest channel; the middle one keeps its relative place.
void RefBaselineRGBTone(const real32* sPtrR, const real32* sPtrG, const real32* sPtrB, real32* dPtrR, real32* dPtrG,
                        real32* dPtrB, uint32 count, const dng_1d_table& table);

// 3 x 3 matrix between RGB spaces; results limited to 0..1.
void RefBaselineRGBtoRGB(const real32* sPtrR, const real32* sPtrG, const real32* sPtrB, real32* dPtrR, real32* dPtrG,
                         real32* dPtrB, uint32 count, const dng_matrix& matrix);
// 1 x 3 matrix to one gray channel; results limited to 0..1.
void RefBaselineRGBtoGray(const real32* sPtrR, const real32* sPtrG, const real32* sPtrB, real32* dPtrG, uint32 count,
                          const dng_matrix& matrix);

// One pixel of RefBaselineRGBTone.
void RGBTone(real32 r, real32 g, real32 b, real32& rr, real32& gg, real32& bb, const dng_1d_table& table);
// RGBTone over a run without branches (the same numbers); no source or destination overlaps.
void RGBToneRun(const real32* __restrict sR, const real32* __restrict sG, const real32* __restrict sB,
                real32* __restrict dR, real32* __restrict dG, real32* __restrict dB, uint32 count,
                const dng_1d_table& table);
