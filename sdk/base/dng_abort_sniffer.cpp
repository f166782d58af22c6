/*
 * Throws the user-cancelled error once the given sniffer's stop was requested.
 */
#include "sdk/base/dng_abort_sniffer.h"

#include "sdk/base/dng_errors.h"

void dng_abort_sniffer::SniffForAbort(dng_abort_sniffer* sniffer) {
  if (sniffer && sniffer->AbortRequested()) ThrowUserCanceled();
}
