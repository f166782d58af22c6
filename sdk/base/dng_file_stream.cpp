/*
 * Carries a dng_stream's reads, writes, length queries and truncation to a POSIX descriptor using
 * pread and pwrite at explicit offsets, so no shared file position is moved. The descriptor is
 * either opened here and closed on destruction, or borrowed from the caller and left open.
 */
#include "sdk/base/dng_file_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/regular_file.h"
#include "sdk/base/dng_errors.h"

dng_file_stream::dng_file_stream(const char* filename, bool output, uint32 bufferSize)
    : dng_stream(nullptr, bufferSize), fOutput(output) {
  // Output streams open read-write, so DoRead can read back what was written; the 0644 mode and
  // truncation apply only when writing.
  if (!filename) ThrowOpenFile();
  // An input is read only when it is a regular file: a pipe or device would block the read.
  fFile = output ? ::open(filename, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : tav::OpenRegularFile(filename);
  if (fFile < 0) ThrowOpenFile(filename);
}

dng_file_stream::dng_file_stream(int descriptor, bool output, uint32 bufferSize)
    : dng_stream(nullptr, bufferSize), fFile(descriptor), fOutput(output), fOwnsFile(false) {
  if (fFile < 0) ThrowOpenFile();
}

dng_file_stream::~dng_file_stream() {
  if (fOutput) {
    try {
      Flush();
    } catch (...) {
      // A destructor cannot report; callers that care call Flush themselves.
    }
  }
  // A borrowed descriptor is left open, even after a failed flush.
  if (fFile >= 0 && fOwnsFile) ::close(fFile);
}

uint64 dng_file_stream::DoGetLength() {
  struct stat st;
  if (::fstat(fFile, &st) != 0) ThrowReadFile();
  return uint64(st.st_size);
}

void dng_file_stream::DoRead(void* data, uint64 count, uint64 offset) {
  uint8* p = static_cast<uint8*>(data);
  while (count) {
    // Each call asks for at most 1 GiB so the request stays well inside ssize_t. A short read just
    // loops: for example, 3 GiB takes at least three calls, each advancing the pointer and offset
    // together.
    const ssize_t n = ::pread(fFile, p, count > (1u << 30) ? (1u << 30) : count, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowReadFile();
    }
    if (n == 0) ThrowEndOfFile();  // the file shrank under us
    p += n;
    count -= uint64(n);
    offset += uint64(n);
  }
}

void dng_file_stream::DoSetLength(uint64 length) {
  if (!fOutput || ::ftruncate(fFile, off_t(length)) != 0) ThrowWriteFile();
}

void dng_file_stream::DoWrite(const void* data, uint64 count, uint64 offset) {
  if (!fOutput) ThrowWriteFile("stream opened for reading");
  const uint8* p = static_cast<const uint8*>(data);
  while (count) {
    const ssize_t n = ::pwrite(fFile, p, count > (1u << 30) ? (1u << 30) : count, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowWriteFile();
    }
    p += n;
    count -= uint64(n);
    offset += uint64(n);
  }
}
