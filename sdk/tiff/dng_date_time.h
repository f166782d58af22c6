#pragma once
// Dates and times of EXIF and DNG tags ("YYYY:MM:DD HH:MM:SS"), with optional subseconds and zone.
#include "sdk/base/dng_string.h"
#include "sdk/base/dng_types.h"

class dng_date_time {
 public:
  uint32 fYear = 0, fMonth = 0, fDay = 0, fHour = 0, fMinute = 0, fSecond = 0;

  dng_date_time() = default;
  dng_date_time(uint32 year, uint32 month, uint32 day, uint32 hour, uint32 minute, uint32 second)
      : fYear(year), fMonth(month), fDay(day), fHour(hour), fMinute(minute), fSecond(second) {}

  bool IsValid() const;
  bool NotValid() const { return !IsValid(); }
  void Clear() { *this = dng_date_time(); }
  // Parses the EXIF form; blanks or malformed text leave the value invalid and return false.
  bool Parse(const char* s);
};

class dng_time_zone {
 public:
  bool IsValid() const { return fValid; }
  int32 OffsetMinutes() const { return fOffsetMinutes; }
  void SetOffsetMinutes(int32 minutes);
  void Clear() { fValid = false; fOffsetMinutes = 0; }
  // Parses "+HH:MM" / "-HH:MM" (EXIF OffsetTime); false on anything else.
  bool Parse(const char* s);

 private:
  bool fValid = false;
  int32 fOffsetMinutes = 0;
};

class dng_date_time_info {
 public:
  bool IsValid() const { return fDateTime.IsValid(); }
  bool NotValid() const { return !IsValid(); }
  const dng_date_time& DateTime() const { return fDateTime; }
  void SetDateTime(const dng_date_time& dt) { fDateTime = dt; fDateOnly = false; }
  bool IsDateOnly() const { return fDateOnly; }
  void SetDateOnly(bool dateOnly) { fDateOnly = dateOnly; }
  const dng_string& Subseconds() const { return fSubseconds; }
  void SetSubseconds(const dng_string& s) { fSubseconds = s; }
  const dng_time_zone& TimeZone() const { return fTimeZone; }
  void SetZone(const dng_time_zone& z) { fTimeZone = z; }

  // "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS", then ".subseconds" and "Z" or "+HH:MM" when known;
  // empty when invalid.
  dng_string Encode_ISO_8601() const;

 private:
  dng_date_time fDateTime;
  bool fDateOnly = true;
  dng_string fSubseconds;
  dng_time_zone fTimeZone;
};
