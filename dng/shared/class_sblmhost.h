#pragma once
// The system's host: every negative the DNG layer makes while parsing is one of the system's own
// negative classes. Both deliverables share this class; each gives its own negative factory.
#include "sdk/host/dng_host.h"

class SBLMHost : public dng_host {
 public:
  using NegativeFactory = dng_negative* (*)(dng_host& host);

  SBLMHost(dng_memory_allocator* allocator, NegativeFactory factory);
  ~SBLMHost() override;

  dng_negative* Make_dng_negative() override;

 private:
  NegativeFactory fFactory;
};
