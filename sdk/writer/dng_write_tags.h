#pragma once
// The DNG tags of a file as directory entries: those of IFD 0 (versions, camera, colour,
// baseline values, identifiers) and those that describe the raw image in its own IFD
// (mosaic, linearisation, levels, crop, opcode lists).
#include "sdk/writer/dng_tiff_directory.h"
#include "sdk/writer/dng_write_fields.h"

// The lowest DNG version that can read what the fields hold: 1.1, or what a required opcode needs.
uint32 NeededBackwardVersion(const dng_write_fields& fields);

void AddMainDNGTags(const dng_write_fields& fields, uint32 backwardVersion, dng_tiff_directory& ifd0);
void AddRawDescriptionTags(const dng_write_fields& fields, uint32 planes, dng_tiff_directory& raw);
