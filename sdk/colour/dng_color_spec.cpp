/*
 * Builds the camera-to-PCS transform for a chosen white from a profile's one or two calibrations.
 * Init checks and normalizes the profile matrices, keeps the analog balance and camera
 * calibrations only when they are usable, and ends by calling SetWhiteXY with the PCS white.
 * SetWhiteXY blends the two calibrations by the profile's weight for that white through
 * FindXYZtoCamera, then derives the camera white, PCStoCamera and CameraToPCS. NeutralToXY runs
 * the same blend in reverse and iterates, because the weight depends on the white it is looking
 * for. The profile is kept only as a pointer, so it must outlive the spec.
 */
#include "sdk/colour/dng_color_spec.h"

#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/colour/dng_chromatic_adaptation.h"
#include "sdk/negative/dng_negative.h"

namespace {

// Colour matrices are scaled so the PCS white reaches 1 in its largest camera channel:
// only then do the two calibrations blend in proportion.
dng_matrix NormalizeColorMatrix(const dng_matrix& m) {
  if (m.IsEmpty()) return m;
  // For example, if the PCS white gives camera values (0.5, 0.8, 0.4), coord is 0.8 and the matrix
  // is scaled by 1.25. The test !(coord > 0) also rejects NaN.
  const real64 coord = MaxEntry(m * PCStoXYZ());
  if (!(coord > 0.0)) ThrowBadFormat("colour matrix");
  return (1.0 / coord) * m;
}

// Forward matrices are scaled per row so that camera (1, 1, ...) maps exactly to the PCS white.
dng_matrix NormalizeForwardMatrix(const dng_matrix& m) {
  if (m.IsEmpty()) return m;
  dng_vector ones;
  ones.SetIdentity(m.Cols());
  const dng_vector xyz = m * ones;
  const dng_vector_3 pcs = PCStoXYZ();
  dng_matrix r(m);
  for (uint32 row = 0; row < 3; row++) {
    // A row summing to about zero cannot be rescaled. The empty result makes SetWhiteXY fall back
    // to inverting PCStoCamera.
    if (!(std::fabs(xyz[row]) > 1.0e-9)) return dng_matrix();  // unusable: fall back to the colour matrix
    // For example, a row sum of 0.8 against a PCS value of 0.96 scales that row by 1.2.
    for (uint32 c = 0; c < m.Cols(); c++) r[row][c] *= pcs[row] / xyz[row];
  }
  return r;
}

dng_matrix Blend(const dng_matrix& a, const dng_matrix& b, real64 w) {
  // An empty b means there is only one calibration. Weights at or beyond the ends return one
  // matrix unchanged, so an empty matrix never enters the arithmetic.
  if (w >= 1.0 || b.IsEmpty()) return a;
  if (w <= 0.0) return b;
  return w * a + (1.0 - w) * b;
}

}  // namespace

dng_color_spec::dng_color_spec(const dng_negative& negative, const dng_camera_profile* profile)
    : fChannels(negative.ColorChannels()) {
  Init(negative.AnalogBalance(), negative.CameraCalibration1(), negative.CameraCalibration2(),
       negative.CameraCalibrationSignature(), profile);
}

dng_color_spec::dng_color_spec(uint32 channels, const dng_vector& analogBalance, const dng_matrix& cameraCalibration1,
                               const dng_matrix& cameraCalibration2, const dng_string& cameraCalibrationSignature,
                               const dng_camera_profile* profile)
    : fChannels(channels) {
  Init(analogBalance, cameraCalibration1, cameraCalibration2, cameraCalibrationSignature, profile);
}

void dng_color_spec::Init(const dng_vector& analogBalance, const dng_matrix& cameraCalibration1,
                          const dng_matrix& cameraCalibration2, const dng_string& cameraCalibrationSignature,
                          const dng_camera_profile* profile) {
  if (fChannels < 1 || fChannels > kMaxColorPlanes) ThrowBadFormat("colour channels");
  // Identity defaults mean that a rejected analog balance or calibration has no effect on the
  // result.
  fAnalogBalance.SetIdentity(fChannels);
  fCameraCalibration1.SetIdentity(fChannels);
  fCameraCalibration2.SetIdentity(fChannels);

  if (fChannels == 1) {
    // One channel: it is the PCS luminance.
    fColorMatrix1 = dng_matrix(1, 3);
    fColorMatrix1[0][1] = 1.0;
    fCameraWhite.SetIdentity(1);
    fCameraToPCS = PCStoXYZ().AsColumn();
    fPCStoCamera = fColorMatrix1;
    fWhiteXY = PCStoXY();
    return;
  }

  if (!profile || !profile->IsValid(fChannels) || profile->ColorMatrix1().IsEmpty()) ThrowBadFormat("camera profile");
  fProfile = profile;

  if (analogBalance.Count() == fChannels) {
    bool ok = true;
    // A single non-positive or non-finite entry rejects the whole vector, leaving the identity in
    // place.
    for (uint32 i = 0; i < fChannels; i++) ok = ok && analogBalance[i] > 0.0 && std::isfinite(analogBalance[i]);
    if (ok) fAnalogBalance = analogBalance.AsDiagonal();
  }

  // Calibrations belong to the profiles made for them: the signatures must agree.
  if (cameraCalibrationSignature == profile->ProfileCalibrationSignature()) {
    // A calibration is usable only when it is channels x channels and Invert does not throw on it.
    auto usable = [&](const dng_matrix& m) {
      if (m.Rows() != fChannels || m.Cols() != fChannels) return false;
      try {
        (void)Invert(m);
      } catch (const dng_exception&) {
        return false;
      }
      return true;
    };
    if (usable(cameraCalibration1)) fCameraCalibration1 = cameraCalibration1;
    if (usable(cameraCalibration2)) fCameraCalibration2 = cameraCalibration2;
  }

  fColorMatrix1 = NormalizeColorMatrix(profile->ColorMatrix1());
  fForwardMatrix1 = NormalizeForwardMatrix(profile->ForwardMatrix1());
  fReductionMatrix1 = profile->ReductionMatrix1();
  if (profile->HasTwoIlluminants()) {
    fColorMatrix2 = NormalizeColorMatrix(profile->ColorMatrix2());
    fForwardMatrix2 = NormalizeForwardMatrix(profile->ForwardMatrix2());
    fReductionMatrix2 = profile->ReductionMatrix2();
    // Forward matrices take part only as a pair.
    if (fForwardMatrix1.IsEmpty() || fForwardMatrix2.IsEmpty()) fForwardMatrix1 = fForwardMatrix2 = dng_matrix();
    if (fReductionMatrix1.IsEmpty() || fReductionMatrix2.IsEmpty()) fReductionMatrix1 = fReductionMatrix2 = dng_matrix();
  } else {
    // With one illuminant, the second calibration mirrors the first, so the calibration blend
    // yields calibration 1 whatever the weight.
    fCameraCalibration2 = fCameraCalibration1;
  }
  // Until this call the white-dependent members are unset; Init fills them here for the PCS white.
  SetWhiteXY(PCStoXY());
}

dng_matrix dng_color_spec::FindXYZtoCamera(const dng_xy_coord& white, dng_matrix* forwardMatrix,
                                           dng_matrix* reductionMatrix, dng_matrix* cameraCalibration) const {
  // A one-channel spec has no profile and always uses calibration 1.
  const real64 w1 = fProfile ? fProfile->CalibrationWeight1(white) : 1.0;
  const dng_matrix colorMatrix = Blend(fColorMatrix1, fColorMatrix2, w1);
  const dng_matrix calibration = Blend(fCameraCalibration1, fCameraCalibration2, w1);
  if (forwardMatrix) *forwardMatrix = Blend(fForwardMatrix1, fForwardMatrix2, w1);
  if (reductionMatrix) *reductionMatrix = Blend(fReductionMatrix1, fReductionMatrix2, w1);
  if (cameraCalibration) *cameraCalibration = calibration;
  // Applied right to left: the colour matrix takes XYZ to reference camera values, then the
  // calibration and analog balance take those to this camera.
  return fAnalogBalance * calibration * colorMatrix;
}

void dng_color_spec::SetWhiteXY(const dng_xy_coord& white) {
  fWhiteXY = white;
  if (fChannels == 1) return;

  dng_matrix forwardMatrix, reductionMatrix, calibration;
  const dng_matrix xyzToCamera = FindXYZtoCamera(white, &forwardMatrix, &reductionMatrix, &calibration);

  // Camera white: the white's camera values, largest 1; kept away from 0 so every channel can clip.
  const dng_vector neutral = xyzToCamera * XYtoXYZ(white);
  const real64 top = neutral.MaxEntry();
  if (!(top > 0.0)) ThrowBadFormat("camera white");
  fCameraWhite = dng_vector(fChannels);
  // For example, neutral (0.4, 1.0, 0.0005) gives top 1.0 and a camera white of (0.4, 1, 0.001).
  for (uint32 i = 0; i < fChannels; i++) fCameraWhite[i] = Pin(0.001, neutral[i] / top, 1.0);

  // PCS to camera, scaled so the PCS white just reaches the camera white.
  fPCStoCamera = xyzToCamera * MapWhiteMatrix(PCStoXY(), white);
  const real64 scale = MaxEntry(fPCStoCamera * PCStoXYZ());
  if (!(scale > 0.0)) ThrowBadFormat("camera white");
  fPCStoCamera = (1.0 / scale) * fPCStoCamera;

  if (forwardMatrix.NotEmpty()) {
    // Forward matrices expect white-balanced reference-camera values.
    const dng_matrix individualToReference = Invert(fAnalogBalance * calibration);
    // Dividing by refWhite turns the reference white into all ones, which the normalized forward
    // matrix maps to the PCS white.
    const dng_vector refWhite = individualToReference * fCameraWhite;
    for (uint32 i = 0; i < fChannels; i++)
      if (!(refWhite[i] > 0.0)) ThrowBadFormat("camera white");
    fCameraToPCS = forwardMatrix * Invert(refWhite.AsDiagonal()) * individualToReference;
  } else {
    // Without forward matrices, camera to PCS is the inverse of PCStoCamera, passing the reduction
    // matrix when the profile has one.
    fCameraToPCS = Invert(fPCStoCamera, reductionMatrix);
  }
}

dng_xy_coord dng_color_spec::NeutralToXY(const dng_vector& neutral) const {
  // Gray cameras, or a neutral of the wrong size, give the PCS white.
  if (fChannels == 1 || neutral.Count() != fChannels) return PCStoXY();
  constexpr int kMaxPasses = 30;
  dng_xy_coord last = PCStoXY();
  for (int pass = 0; pass < kMaxPasses; pass++) {
    dng_matrix reductionMatrix;
    const dng_matrix xyzToCamera = FindXYZtoCamera(last, nullptr, &reductionMatrix, nullptr);
    // Each pass uses the matrices blended for the previous white estimate to find the next one.
    dng_xy_coord next = XYZtoXY(Invert(xyzToCamera, reductionMatrix) * neutral);
    // Converged once x and y together move less than 1e-7.
    if (std::fabs(next.x - last.x) + std::fabs(next.y - last.y) < 1.0e-7) return next;
    // Oscillation between two whites: settle between them.
    if (pass == kMaxPasses - 1) next = 0.5 * (last + next);
    last = next;
  }
  return last;
}
