#pragma once
// One opcode of an opcode list: its header (ID, version, flags) and how it is applied.
//
// In a file every opcode is: ID, DNG version it needs (4 bytes), flags, parameter byte
// count, parameters; all big-endian.
#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_types.h"
#include "sdk/tiff/dng_tag_values.h"

class dng_host;
class dng_image;
class dng_negative;
class dng_stream;

enum : uint32 {
  dngOpcode_WarpRectilinear = 1,
  dngOpcode_WarpFisheye = 2,
  dngOpcode_FixVignetteRadial = 3,
  dngOpcode_FixBadPixelsConstant = 4,
  dngOpcode_FixBadPixelsList = 5,
  dngOpcode_TrimBounds = 6,
  dngOpcode_MapTable = 7,
  dngOpcode_MapPolynomial = 8,
  dngOpcode_GainMap = 9,
  dngOpcode_DeltaPerRow = 10,
  dngOpcode_DeltaPerColumn = 11,
  dngOpcode_ScalePerRow = 12,
  dngOpcode_ScalePerColumn = 13
};


class dng_opcode {
 public:
  enum : uint32 { kFlag_None = 0, kFlag_Optional = 1, kFlag_SkipIfPreview = 2 };

  virtual ~dng_opcode() = default;
  dng_opcode(const dng_opcode&) = delete;
  dng_opcode& operator=(const dng_opcode&) = delete;

  uint32 OpcodeID() const { return fOpcodeID; }
  uint32 MinVersion() const { return fMinVersion; }
  uint32 Flags() const { return fFlags; }
  bool Optional() const { return (fFlags & kFlag_Optional) != 0; }
  bool SkipIfPreview() const { return (fFlags & kFlag_SkipIfPreview) != 0; }
  bool WasReadFromStream() const { return fWasReadFromStream; }

  // Which list the opcode belongs to (1, 2 or 3); set by the list.
  uint32 Stage() const { return fStage; }
  void SetStage(uint32 stage) { fStage = stage; }

  // True when applying the opcode cannot change the image.
  virtual bool IsNOP() const { return false; }
  // False when the parameters cannot apply to this negative (the plane count, say).
  virtual bool IsValidForNegative(const dng_negative&) const { return true; }

  // Whether Apply should run: false for a no-op, or a skip-if-preview opcode on a preview.
  // Throws the bad-format error when the opcode does not fit the negative.
  virtual bool AboutToApply(dng_host& host, dng_negative& negative);

  // Applies the opcode; it may replace the image (a trim, a warp).
  virtual void Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image) = 0;

  // Writes the whole opcode (header and parameters) in the file layout.
  void PutData(dng_stream& stream) const;

 protected:
  dng_opcode(uint32 opcodeID, uint32 minVersion, uint32 flags);
  // Reads version and flags; the stream stands after the opcode ID.
  dng_opcode(uint32 opcodeID, dng_stream& stream);

  // Writes the parameter byte count and the parameters.
  virtual void PutParameters(dng_stream& stream) const = 0;

 private:
  uint32 fOpcodeID;
  uint32 fMinVersion;
  uint32 fFlags;
  bool fWasReadFromStream;
  uint32 fStage = 0;
};

// An opcode this reader does not know (or that needs a newer reader): kept as bytes so it
// can be written back. Applying it is skipped when optional and a bad-format error otherwise.
class dng_opcode_Unknown : public dng_opcode {
 public:
  dng_opcode_Unknown(uint32 opcodeID, dng_stream& stream);
  bool AboutToApply(dng_host& host, dng_negative& negative) override;
  void Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image) override;

 protected:
  void PutParameters(dng_stream& stream) const override;

 private:
  AutoArray<uint8> fData;
  uint32 fDataSize = 0;
};

// Makes the opcode for this ID from the stream standing after the ID (version, flags,
// byte count, parameters); unknown IDs and newer versions give dng_opcode_Unknown.
dng_opcode* Make_dng_standard_opcode(uint32 opcodeID, dng_stream& stream);
