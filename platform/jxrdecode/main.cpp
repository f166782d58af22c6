// tavrolin-jxrdecode: decodes one JPEG XR file, given as standard input, into the pixel stream
// of jxr_stream.h on standard output. libjxr crashes and asserts on damaged streams, so it runs
// here, in a short-lived process of its own, and never inside the program. The only file that
// includes libjxr's headers.
//
// Usage: tavrolin-jxrdecode [MAX_BUFFER_BYTES] <file.jxr | pipe
// MAX_BUFFER_BYTES is at most, and by default, kMaxBufferBytes. Standard output must be a pipe:
// the helper may not write files (RLIMIT_FSIZE 0).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <JXRGlue.h>
}

#include "platform/jxrdecode/jxr_stream.h"

namespace {
using namespace tav::jxr;

// _exit everywhere: nothing is buffered, and a sanitizer's leak check of libjxr's failure paths
// must not turn a clean refusal into another exit code.
[[noreturn]] void Quit(int code) { ::_exit(code); }

void LimitSelf(uint64_t maxBuffer) {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);   // a crash leaves no core file in the user's folder
  ::setrlimit(RLIMIT_FSIZE, &none);  // it never writes a file
  const rlimit cpu{60, 60};          // the program kills it far sooner; this is for an orphan
  ::setrlimit(RLIMIT_CPU, &cpu);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The decode buffer plus room for the codec's own: an allocation beyond fails inside libjxr
  // instead of growing the machine's memory. Sanitizers reserve vast address ranges: no cap there.
  const rlim_t as = static_cast<rlim_t>(maxBuffer + (uint64_t(1) << 30));
  const rlimit space{as, as};
  ::setrlimit(RLIMIT_AS, &space);
#else
  (void)maxBuffer;
#endif
}

// libjxr's stream interface over the input descriptor: positioned reads, no stdio buffer.
struct FdStream {
  WMPStream ws;  // first member: libjxr passes this part around
  int fd;
  size_t pos;
  size_t size;
};

FdStream* Self(WMPStream* me) { return reinterpret_cast<FdStream*>(me); }

ERR StreamClose(WMPStream**) { return WMP_errSuccess; }  // owned by main
Bool StreamEOS(WMPStream* me) { return Self(me)->pos >= Self(me)->size; }
ERR StreamRead(WMPStream* me, void* pv, size_t cb) {
  FdStream* s = Self(me);
  if (s->pos > s->size || cb > s->size - s->pos) return WMP_errFileIO;  // past the end, like fread
  auto* out = static_cast<uint8_t*>(pv);
  size_t done = 0;
  while (done < cb) {
    const ssize_t n = ::pread(s->fd, out + done, cb - done, static_cast<off_t>(s->pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return WMP_errFileIO;
    done += static_cast<size_t>(n);
  }
  s->pos += cb;
  return WMP_errSuccess;
}
ERR StreamWrite(WMPStream*, const void*, size_t) { return WMP_errFileIO; }
ERR StreamSetPos(WMPStream* me, size_t offPos) {
  Self(me)->pos = offPos;
  return WMP_errSuccess;
}
ERR StreamGetPos(WMPStream* me, size_t* poffPos) {
  *poffPos = Self(me)->pos;
  return WMP_errSuccess;
}

// Releases libjxr's objects on every path out.
struct JxrObjects {
  PKCodecFactory* factory = nullptr;
  PKImageDecode* decoder = nullptr;
  PKFormatConverter* converter = nullptr;
  ~JxrObjects() {
    if (converter) converter->Release(&converter);
    if (decoder) decoder->Release(&decoder);
    if (factory) factory->Release(&factory);
  }
};

// Bits per pixel of a libjxr pixel format, 0 when unknown.
uint32_t BitsPerPixel(const PKPixelFormatGUID& format, bool* hasAlpha) {
  PKPixelInfo info{};
  info.pGUIDPixFmt = &format;
  if (Failed(PixelFormatLookup(&info, LOOKUP_FORWARD))) return 0;
  if (hasAlpha) *hasAlpha = (info.grBit & PK_pixfmtHasAlpha) != 0;
  return info.cbitUnit;
}

bool WriteAll(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int Decode(uint64_t maxBuffer) {
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return kExitNotRegular;
  FdStream stream{};
  stream.fd = STDIN_FILENO;
  stream.size = static_cast<size_t>(st.st_size);
  stream.ws.Close = StreamClose;
  stream.ws.EOS = StreamEOS;
  stream.ws.Read = StreamRead;
  stream.ws.Write = StreamWrite;
  stream.ws.SetPos = StreamSetPos;
  stream.ws.GetPos = StreamGetPos;

  JxrObjects o;
  if (Failed(PKCreateCodecFactory(&o.factory, WMP_SDK_VERSION))) return kExitCodec;
  if (Failed(PKImageDecode_Create_WMP(&o.decoder)) || !o.decoder) return kExitCodec;
  o.decoder->fStreamOwner = 0;
  if (Failed(o.decoder->Initialize(o.decoder, &stream.ws))) return kExitNotJxr;
  I32 width = 0, height = 0;
  PKPixelFormatGUID source;
  if (Failed(o.decoder->GetSize(o.decoder, &width, &height)) || Failed(o.decoder->GetPixelFormat(o.decoder, &source)))
    return kExitBadHeader;
  if (width <= 0 || height <= 0) return kExitBadSize;
  bool alpha = false;
  const uint32_t sourceBits = BitsPerPixel(source, &alpha);
  if (sourceBits == 0) return kExitUnknownFormat;

  // The converter decodes in the source format and converts in place, so rows hold the wider
  // of the two; 16-byte aligned as the codec's row writers expect. The limit is in bytes: a
  // pixel count alone lets 128-bit pixels ask for gigabytes.
  const uint32_t bits = std::max<uint32_t>(sourceBits, alpha ? 32 : 24);
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 127) / 128) * 16;
  if (stride > UINT32_MAX || stride * static_cast<uint64_t>(height) > maxBuffer) return kExitTooLarge;

  const PKPixelFormatGUID target = alpha ? GUID_PKPixelFormat32bppRGBA : GUID_PKPixelFormat24bppRGB;
  if (Failed(o.factory->CreateFormatConverter(&o.converter)) ||
      Failed(o.converter->Initialize(o.converter, o.decoder, nullptr, target)))
    return kExitNoConversion;

  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(stride * static_cast<uint64_t>(height)));
  } catch (const std::bad_alloc&) {
    return kExitNoMemory;
  }
  PKRect rect = {0, 0, width, height};
  if (Failed(o.converter->Copy(o.converter, &rect, buffer.data(), static_cast<U32>(stride)))) return kExitBadData;

  const Header header{{kMagic[0], kMagic[1], kMagic[2], kMagic[3]},
                      static_cast<uint32_t>(width),
                      static_cast<uint32_t>(height),
                      alpha ? kRGBA8888 : kRGB888};
  if (!WriteAll(&header, sizeof header)) return kExitWrite;
  const size_t rowBytes = static_cast<size_t>(width) * BytesPerPixel(header.format);
  for (I32 y = 0; y < height; ++y)
    if (!WriteAll(buffer.data() + static_cast<size_t>(y) * stride, rowBytes)) return kExitWrite;
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  uint64_t maxBuffer = kMaxBufferBytes;
  if (argc > 2) Quit(kExitUsage);
  if (argc == 2) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0' || n == 0) Quit(kExitUsage);
    maxBuffer = std::min<uint64_t>(n, kMaxBufferBytes);
  }
  LimitSelf(maxBuffer);
  Quit(Decode(maxBuffer));
}
