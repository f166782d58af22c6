// Placeholder bodies until the strip/tile reader lands.
#include "sdk/base/dng_errors.h"
#include "sdk/negative/dng_negative.h"

void dng_negative::ReadStage1Image(dng_host&, dng_stream&, dng_info&) { ThrowNotYetImplemented("ReadStage1Image"); }

void dng_negative::ValidateRawImageDigest(dng_host&) {}

dng_fingerprint dng_negative::FindRawImageDigest(dng_host&) const { return dng_fingerprint(); }

dng_fingerprint dng_negative::FindNewRawImageDigest(dng_host&) const { return dng_fingerprint(); }
