#pragma once
// The camera's colour specification for one white: camera white, camera to PCS and back,
// from a camera profile, camera calibrations and analog balance.
#include "sdk/base/dng_string.h"
#include "sdk/colour/dng_camera_profile.h"

class dng_negative;

class dng_color_spec {
 public:
  // The profile may be nullptr only for a one-channel negative. Throws bad format when a
  // colour negative has no usable profile.
  dng_color_spec(const dng_negative& negative, const dng_camera_profile* profile);
  dng_color_spec(uint32 channels, const dng_vector& analogBalance, const dng_matrix& cameraCalibration1,
                 const dng_matrix& cameraCalibration2, const dng_string& cameraCalibrationSignature,
                 const dng_camera_profile* profile);

  uint32 Channels() const { return fChannels; }

  void SetWhiteXY(const dng_xy_coord& white);
  const dng_xy_coord& WhiteXY() const { return fWhiteXY; }

  // Camera values of the white, largest entry 1.
  const dng_vector& CameraWhite() const { return fCameraWhite; }
  // 3 x channels; maps the camera white to the PCS white.
  const dng_matrix& CameraToPCS() const { return fCameraToPCS; }
  // channels x 3; maps the PCS white to the camera white.
  const dng_matrix& PCStoCamera() const { return fPCStoCamera; }

  // The white whose camera values are in proportion to neutral (found by iteration, since
  // the matrices depend on the white).
  dng_xy_coord NeutralToXY(const dng_vector& neutral) const;

 private:
  void Init(const dng_vector& analogBalance, const dng_matrix& cameraCalibration1, const dng_matrix& cameraCalibration2,
            const dng_string& cameraCalibrationSignature, const dng_camera_profile* profile);
  // XYZ to camera for a white, with the forward and reduction matrices for it.
  dng_matrix FindXYZtoCamera(const dng_xy_coord& white, dng_matrix* forwardMatrix, dng_matrix* reductionMatrix,
                             dng_matrix* cameraCalibration) const;

  uint32 fChannels;
  const dng_camera_profile* fProfile = nullptr;

  dng_matrix fColorMatrix1, fColorMatrix2;      // normalized
  dng_matrix fForwardMatrix1, fForwardMatrix2;  // normalized
  dng_matrix fReductionMatrix1, fReductionMatrix2;
  dng_matrix fCameraCalibration1, fCameraCalibration2;
  dng_matrix fAnalogBalance;

  dng_xy_coord fWhiteXY;
  dng_vector fCameraWhite;
  dng_matrix fCameraToPCS;
  dng_matrix fPCStoCamera;
};
