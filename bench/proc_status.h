#pragma once
// A figure of this process's /proc/self/status, as the drivers that measure memory read it.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// A figure in KB ("VmRSS", "VmHWM"); -1 when absent.
inline long StatusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

// The peak (VmHWM) restarts from the present resident size.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
