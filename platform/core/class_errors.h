#pragma once
// Errors raised by the class-library stand-ins (ini files, string lists, streams). Callers catch
// them like the class library's exceptions: one message text, shown by the exception dialog.
#include <stdexcept>
#include <string>

class EClassError : public std::runtime_error {
 public:
  explicit EClassError(const std::string& message) : std::runtime_error(message) {}
};

// A profile file could not be written ("Unable to write to <path>").
class EIniFileException : public EClassError {
 public:
  using EClassError::EClassError;
};

// Index out of range, or a duplicate refused by a sorted list.
class EStringListError : public EClassError {
 public:
  using EClassError::EClassError;
};

// Stream errors: a short read, a failed write, a file that cannot be opened or created.
class EStreamError : public EClassError {
 public:
  using EClassError::EClassError;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
