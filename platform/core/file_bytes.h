#pragma once
// Whole-file reads and replace-on-success writes shared by the ini, string-list and stream classes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tav {

// Reads the whole regular file at `path` (UTF-8). False when it cannot be opened or read,
// or when it is larger than `maxBytes`.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes = size_t(1) << 30);

// Writes `size` bytes as the new content of `path`: into a temporary file beside it, flushed,
// then renamed over the old one, so that a failed write (full disk, missing folder) leaves the
// previous content intact. A symbolic link is followed; an existing file keeps its mode.
// False on any failure; errno tells why.
bool WriteFileBytes(const std::string& path, const void* data, size_t size);

}  // namespace tav
