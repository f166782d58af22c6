/*
 * Defines the numeric error codes, the exception that carries one, and a thrower per code. Every
 * thrower is noreturn and goes through Throw_dng_error, which takes optional message texts and a
 * silent flag alongside the code and raises a dng_exception holding only the code.
 */
#pragma once
// Error codes and the exception the DNG layer throws, numbered as the DNG SDK numbers them.
#include <cstdint>

typedef int32_t dng_error_code;

enum : dng_error_code {
  dng_error_none = 0,
  // Codes after this one count up by one from 100000, so their values depend on their order here;
  // inserting or reordering members renumbers every later code.
  dng_error_unknown = 100000,
  dng_error_not_yet_implemented,
  dng_error_silent,
  dng_error_user_canceled,
  dng_error_host_insufficient,
  dng_error_memory,            // 100005
  dng_error_bad_format,        // 100006
  dng_error_matrix_math,
  dng_error_open_file,
  dng_error_read_file,
  dng_error_write_file,
  dng_error_end_of_file,
  dng_error_file_is_damaged,
  dng_error_image_too_big_dng,
  dng_error_image_too_big_tiff,
  dng_error_unsupported_dng
};

// Holds only the code: any message text given to a thrower is not kept in the exception, so
// handlers can branch on ErrorCode alone.
class dng_exception {
 public:
  explicit dng_exception(dng_error_code code) : fErrorCode(code) {}
  virtual ~dng_exception() = default;
  dng_error_code ErrorCode() const { return fErrorCode; }

 private:
  dng_error_code fErrorCode;
};

[[noreturn]] void Throw_dng_error(dng_error_code err, const char* message = nullptr, const char* sub_message = nullptr,
                                  bool silent = false);

// Program errors and overflows share the unknown code; only their message text, which the
// exception does not keep, tells them apart.
[[noreturn]] inline void ThrowProgramError(const char* sub = nullptr) { Throw_dng_error(dng_error_unknown, "Program error", sub); }
[[noreturn]] inline void ThrowOverflow(const char* sub = nullptr) { Throw_dng_error(dng_error_unknown, "Overflow", sub); }
[[noreturn]] inline void ThrowNotYetImplemented(const char* sub = nullptr) { Throw_dng_error(dng_error_not_yet_implemented, nullptr, sub); }
// Throwers without a text parameter pass only the code, so tracing prints nothing but the number
// for them.
[[noreturn]] inline void ThrowSilentError() { Throw_dng_error(dng_error_silent); }
[[noreturn]] inline void ThrowUserCanceled() { Throw_dng_error(dng_error_user_canceled); }
[[noreturn]] inline void ThrowHostInsufficient(const char* sub = nullptr) { Throw_dng_error(dng_error_host_insufficient, nullptr, sub); }
[[noreturn]] inline void ThrowMemoryFull(const char* sub = nullptr) { Throw_dng_error(dng_error_memory, nullptr, sub); }
[[noreturn]] inline void ThrowBadFormat(const char* sub = nullptr) { Throw_dng_error(dng_error_bad_format, nullptr, sub); }
[[noreturn]] inline void ThrowMatrixMath(const char* sub = nullptr) { Throw_dng_error(dng_error_matrix_math, nullptr, sub); }
[[noreturn]] inline void ThrowOpenFile(const char* sub = nullptr) { Throw_dng_error(dng_error_open_file, nullptr, sub); }
[[noreturn]] inline void ThrowReadFile(const char* sub = nullptr) { Throw_dng_error(dng_error_read_file, nullptr, sub); }
[[noreturn]] inline void ThrowWriteFile(const char* sub = nullptr) { Throw_dng_error(dng_error_write_file, nullptr, sub); }
[[noreturn]] inline void ThrowEndOfFile(const char* sub = nullptr) { Throw_dng_error(dng_error_end_of_file, nullptr, sub); }
[[noreturn]] inline void ThrowFileIsDamaged() { Throw_dng_error(dng_error_file_is_damaged); }
[[noreturn]] inline void ThrowImageTooBigDNG() { Throw_dng_error(dng_error_image_too_big_dng); }
[[noreturn]] inline void ThrowImageTooBigTIFF() { Throw_dng_error(dng_error_image_too_big_tiff); }
[[noreturn]] inline void ThrowUnsupportedDNG() { Throw_dng_error(dng_error_unsupported_dng); }
