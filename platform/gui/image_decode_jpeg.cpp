#include "platform/gui/image_decode_jpeg.h"

#include <QSysInfo>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <optional>
#include <vector>

#include <jerror.h>

#include "platform/core/tbitmap_transform.h"
#include "platform/gui/decode_gate.h"
#include "platform/gui/jpeg_error.h"

namespace tav {
namespace {

// libjpeg's own allocations for one decode, coefficients included; a JPEGMEM below it holds.
constexpr long kMemoryLimit = 1024L << 20;
// The picture made from the decode, as Qt's readers limit theirs.
constexpr qint64 kPictureLimit = qint64{1024} << 20;

// One decode's libjpeg state on its own copy of a descriptor, read from the file's start. Every
// libjpeg call runs below a setjmp of the caller's that sees only this object.
struct JpegSession {
  jpeg_decompress_struct info{};
  JpegError err{};
  FILE* file = nullptr;
  off_t fileSize = 0;
  bool created = false;
  std::vector<JSAMPLE> row;  // a CMYK row before its conversion, or two bands of rows
  std::vector<std::future<void>> placing;  // decoded bands being written into their picture

  explicit JpegSession(int fd, off_t start = 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || start < 0 || start > st.st_size) return;
    fileSize = st.st_size;
    const int own = ::dup(fd);
    if (own < 0) return;
    if (::lseek(own, start, SEEK_SET) != start || !(file = ::fdopen(own, "rb"))) ::close(own);
  }
  ~JpegSession() {
    if (created) jpeg_destroy_decompress(&info);
    if (file) std::fclose(file);
  }
  JpegSession(const JpegSession&) = delete;
  JpegSession& operator=(const JpegSession&) = delete;

  QString Message() const {
    char text[JMSG_LENGTH_MAX] = {};
    err.mgr.format_message(reinterpret_cast<j_common_ptr>(const_cast<jpeg_decompress_struct*>(&info)), text);
    return QString::fromLocal8Bit(text);
  }
};

// Reads the header up to the first scan: false with libjpeg's reason.
bool ReadHeader(JpegSession& s, QString* error) {
  if (!s.file) {
    if (error) *error = QStringLiteral("Cannot read the file");
    return false;
  }
  s.err.Install(s.info);
  if (setjmp(s.err.jump)) {
    if (error) *error = s.Message();
    return false;
  }
  s.created = true;  // a half-made state is destroyed safely
  jpeg_create_decompress(&s.info);
  BoundJpegMemory(s.info);
  jpeg_stdio_src(&s.info, s.file);
  jpeg_read_header(&s.info, TRUE);
  return true;
}

JpegFacts FactsOf(const JpegSession& s) {
  const long read = std::ftell(s.file) - static_cast<long>(s.info.src->bytes_in_buffer);
  return JpegFactsOf(s.info, read >= 0 && read <= s.fileSize ? static_cast<unsigned long long>(s.fileSize - read) : 0);
}

// An inverted (Adobe) or plain CMYK pixel as RGB.
QRgb CmykPixel(const JSAMPLE* in, bool inverted) {
  int c = in[0], m = in[1], y = in[2], k = in[3];
  if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
  return qRgb(c * k / 255, m * k / 255, y * k / 255);
}

// Converts a CMYK row to RGB32.
void CmykRow(const JSAMPLE* in, QRgb* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4) out[x] = CmykPixel(in, inverted);
}

// Converts a CMYK row to BGR.
void CmykRowBgr(const JSAMPLE* in, JSAMPLE* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    const QRgb p = CmykPixel(in, inverted);
    out[0] = static_cast<JSAMPLE>(qBlue(p));
    out[1] = static_cast<JSAMPLE>(qGreen(p));
    out[2] = static_cast<JSAMPLE>(qRed(p));
  }
}

// Whether a picture of the output size is within what a decode may make.
bool OutputFits(const jpeg_decompress_struct& info, bool grey, QString* error) {
  const qint64 bytes = qint64{info.output_width} * info.output_height * (grey ? 1 : 4);
  if (info.output_width > 0x7fffffff || info.output_height > 0x7fffffff || bytes > kPictureLimit) {
    if (error) *error = QStringLiteral("The picture is too large to decode");
    return false;
  }
  return true;
}

QString DecodeFailure(const JpegSession& s) {
  return s.err.OutOfMemory() ? QStringLiteral("The picture is too large to decode") : s.Message();
}

// The decode after the header; every failure, libjpeg's included, ends in error.
bool Decode(JpegSession& s, int reduction, QImage& image, QString* error) {
  if (setjmp(s.err.jump)) {
    if (error) *error = DecodeFailure(s);
    return false;
  }
  jpeg_decompress_struct& info = s.info;
  const bool grey = info.num_components == 1;
  const bool cmyk = info.num_components == 4;
  if (grey) {
    info.out_color_space = JCS_GRAYSCALE;
  } else if (cmyk) {
    info.out_color_space = JCS_CMYK;
  } else {
    // Four bytes a pixel in QImage's RGB32 order.
    info.out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  }
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(reduction);
  jpeg_calc_output_dimensions(&info);
  if (!OutputFits(info, grey, error)) return false;
  image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                 grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  if (image.isNull()) {
    if (error) *error = QStringLiteral("The picture is too large to decode");
    return false;
  }
  // A progressive file is read whole here, into the coefficients the memory bound covers.
  jpeg_start_decompress(&info);
  if (cmyk) s.row.resize(size_t{info.output_width} * 4);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW target = cmyk ? s.row.data() : image.scanLine(y);
    if (jpeg_read_scanlines(&info, &target, 1) != 1) break;
    if (cmyk) CmykRow(s.row.data(), reinterpret_cast<QRgb*>(image.scanLine(y)), info.output_width, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  return true;
}

// Rows decoded at a time where they go through a band (a turn, CMYK, a converted copy).
constexpr int kBandRows = 64;
// Bands placed at once beside the decode: a quarter turn's scattered writes cost about twice a
// band's decode, so one placing worker would hold the decode back.
constexpr int kPlacingSlots = 4;
// With a converted copy each band's worker also runs the colour transform, which costs a few
// times a band's decode: more bands in flight keep up with it.
constexpr int kConvertingSlots = 6;

// Waits for every band still being placed; the first failure among them is rethrown.
void WaitPlaced(std::vector<std::future<void>>& placing) {
  for (std::future<void>& f : placing)
    if (f.valid()) f.wait();
  for (std::future<void>& f : placing)
    if (f.valid()) f.get();
}

// Stored rows y .. y + count - 1 (BGR, stride apart) converted into the second bitmap through its
// writer; a turn takes them from scratch, a band of converted rows.
void PutConverted(OrientedRowWriter& twin, const RowConversion& convert, int width, int y, int count,
                  const JSAMPLE* rows, size_t stride, JSAMPLE* scratch) {
  if (twin.Direct(y)) {
    for (int i = 0; i < count; ++i) {
      convert(rows + stride * i, twin.Direct(y + i), width);
      twin.Placed(y + i);
    }
    return;
  }
  const size_t bgrStride = size_t{static_cast<unsigned>(width)} * 3;
  for (int i = 0; i < count; ++i) convert(rows + stride * i, scratch + bgrStride * i, width);
  twin.Put(y, count, scratch, bgrStride, OrientedRowWriter::Pixels::Bgr);
}

// The whole picture upright into a 24-bit bitmap: most rows straight into their place. With a
// twin, every pixel also goes converted into the twin's bitmap, on the band workers.
bool DecodeUpright(JpegSession& s, int orientation, TBitmap& out, const RowConversion& convert, TBitmap* converted,
                   QString* error) {
  std::vector<JSAMPLE>& bands = s.row;
  if (setjmp(s.err.jump)) {
    // The bands being placed still read their buffers.
    for (std::future<void>& f : s.placing)
      if (f.valid()) f.wait();
    if (error) *error = DecodeFailure(s);
    return false;
  }
  jpeg_decompress_struct& info = s.info;
  const bool cmyk = info.num_components == 4;
  // Grey pictures come as grey triples, as a grey picture converted to colour.
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  info.scale_num = info.scale_denom = 1;
  jpeg_calc_output_dimensions(&info);
  if (!OutputFits(info, info.num_components == 1, error)) return false;
  const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  OrientedRowWriter writer(out, w, h, orientation);
  std::optional<OrientedRowWriter> twin;
  if (converted && convert) twin.emplace(*converted, w, h, orientation);
  jpeg_start_decompress(&info);
  const bool direct = !cmyk && writer.Direct(0);
  const size_t inStride = size_t{info.output_width} * info.output_components;
  const size_t bgrStride = size_t{info.output_width} * 3;
  const int inFlight = twin ? kConvertingSlots : kPlacingSlots;
  // A few bands: one decoded while workers place the others, each band in a buffer of its own
  // (with the BGR rows of a CMYK band and the converted rows of a turned one). Rows that go
  // straight into place are converted from there.
  const bool turnedTwin = twin && !twin->Direct(0);
  const size_t bandBytes = direct ? 0
                                  : (inStride + (cmyk ? bgrStride : 0) + (turnedTwin ? bgrStride : 0)) * kBandRows;
  bands.resize(static_cast<size_t>(inFlight) * bandBytes);
  s.placing.clear();
  s.placing.resize(direct && !twin ? 0 : static_cast<size_t>(inFlight));
  for (int k = 0; info.output_scanline < info.output_height; ++k) {
    const int y = static_cast<int>(info.output_scanline);
    const int want = std::min(kBandRows, h - y);
    if (direct) {
      int got = 0;
      for (; got < want; ++got) {
        JSAMPROW row = writer.Direct(y + got);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        writer.Placed(y + got);
      }
      if (twin && got > 0) {
        std::future<void>& slot = s.placing[static_cast<size_t>(k % inFlight)];
        if (slot.valid()) slot.get();
        // The rows are upright in place: converted as they lie, into the same rows of the twin.
        slot = std::async(std::launch::async, [&writer, &twin, &convert, y, got, w] {
          for (int i = 0; i < got; ++i) convert(writer.Direct(y + i), twin->Direct(y + i), w);
        });
      }
      if (got < want) break;
      continue;
    }
    // The band placed from this buffer before has been placed once its worker ends.
    std::future<void>& slot = s.placing[static_cast<size_t>(k % inFlight)];
    if (slot.valid()) slot.get();
    JSAMPLE* band = bands.data() + bandBytes * static_cast<size_t>(k % inFlight);
    JSAMPROW rows[kBandRows];
    for (int i = 0; i < want; ++i) rows[i] = band + inStride * i;
    int got = 0;
    while (got < want) {
      const JDIMENSION n = jpeg_read_scanlines(&info, rows + got, static_cast<JDIMENSION>(want - got));
      if (n == 0) break;
      got += static_cast<int>(n);
    }
    if (got == 0) break;
    // Each band writes only its own stored rows' pixels of the upright bitmaps.
    const bool adobe = info.saw_Adobe_marker;
    slot = std::async(std::launch::async, [&writer, &twin, &convert, band, y, got, w, cmyk, inStride, bgrStride, adobe] {
      const JSAMPLE* bgr = band;
      size_t stride = inStride;
      JSAMPLE* spare = band + inStride * kBandRows;
      if (cmyk) {
        for (int i = 0; i < got; ++i)
          CmykRowBgr(band + inStride * i, spare + bgrStride * i, static_cast<JDIMENSION>(w), adobe);
        bgr = spare;
        stride = bgrStride;
        spare += bgrStride * kBandRows;
      }
      writer.Put(y, got, bgr, stride, OrientedRowWriter::Pixels::Bgr);
      if (twin) PutConverted(*twin, convert, w, y, got, bgr, stride, spare);
    });
  }
  WaitPlaced(s.placing);
  jpeg_finish_decompress(&info);
  return true;
}

[[noreturn]] void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

}  // namespace

void JpegError::Install(jpeg_decompress_struct& info) {
  info.err = jpeg_std_error(&mgr);
  mgr.error_exit = JpegFail;
  mgr.emit_message = JpegQuiet;
}

bool JpegError::OutOfMemory() const { return mgr.msg_code == JERR_NO_BACKING_STORE || mgr.msg_code == JERR_OUT_OF_MEMORY; }

void BoundJpegMemory(jpeg_decompress_struct& info) {
  if (info.mem->max_memory_to_use <= 0 || info.mem->max_memory_to_use > kMemoryLimit)
    info.mem->max_memory_to_use = kMemoryLimit;
}

JpegFacts JpegFactsOf(const jpeg_decompress_struct& info, unsigned long long codedBytes) {
  JpegFacts facts;
  facts.size = QSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
  // libjpeg's own rule for keeping the whole picture's coefficients while the scans come in.
  if (info.progressive_mode || info.comps_in_scan < info.num_components) {
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& comp = info.comp_info[c];
      const size_t h = static_cast<size_t>(comp.h_samp_factor), v = static_cast<size_t>(comp.v_samp_factor);
      const size_t across = (comp.width_in_blocks + h - 1) / h * h, down = (comp.height_in_blocks + v - 1) / v * v;
      facts.coefficientBytes += across * down * sizeof(JBLOCK);
    }
  }
  // Each block of the first scan's components takes at least a bit of Huffman code (a DC scan
  // comes first in a progressive file). Arithmetic coding has no such floor.
  if (!info.arith_code) {
    if (info.progressive_mode && info.Ss != 0) facts.damaged = true;
    unsigned long long blocks = 0;
    for (int i = 0; i < info.comps_in_scan; ++i)
      blocks += static_cast<unsigned long long>(info.cur_comp_info[i]->width_in_blocks) * info.cur_comp_info[i]->height_in_blocks;
    if (codedBytes * 8 < blocks) facts.damaged = true;
  }
  return facts;
}

bool IsJpegFile(int fd) {
  unsigned char start[3] = {};
  return ::pread(fd, start, sizeof start, 0) == 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

bool ReadJpegFacts(int fd, JpegFacts& facts, QString* error) { return ReadJpegFactsAt(fd, 0, facts, error); }

bool ReadJpegFactsAt(int fd, long long offset, JpegFacts& facts, QString* error) {
  JpegSession s(fd, static_cast<off_t>(offset));
  if (!ReadHeader(s, error)) return false;
  facts = FactsOf(s);
  return true;
}

int JpegReduction(const std::function<int(QSize)>& reduction, QSize size) {
  const int d = reduction ? reduction(size) : 1;
  return d >= 8 ? 8 : d >= 4 ? 4 : d >= 2 ? 2 : 1;
}

namespace {
// Whether the converted copy is made beside the decode. A progressive or multi-scan file's
// coefficients are held until the decode ends: with both copies beside them, they must weigh no
// more than the viewer's 32-bit copy that follows the decode, or the load's peak would grow.
bool ConvertBeside(const JpegFacts& facts) {
  return facts.coefficientBytes <= size_t{static_cast<unsigned>(facts.size.width())} *
                                       static_cast<unsigned>(facts.size.height()) * 4;
}

// The header read, and the gate's grant for its decode at the reduction asked for into
// bytesPerPixel a pixel; false with the reason.
bool ReadGrantedHeader(JpegSession& s, const std::function<int(QSize)>& reduction, int bytesPerPixel, JpegFacts& facts,
                       int& d, QString* error) {
  if (!ReadHeader(s, error)) return false;
  facts = FactsOf(s);
  if (facts.damaged) {
    if (error) *error = QStringLiteral("The JPEG data is damaged");
    return false;
  }
  d = JpegReduction(reduction, facts.size);
  return GrantDecode(JpegFactsCost(facts, d, bytesPerPixel), error);
}
}  // namespace

bool DecodeJpegFile(int fd, const std::function<int(QSize)>& reduction, QImage& out, QSize& fullSize, QString* error) {
  JpegSession s(fd);
  JpegFacts facts;
  int d = 1;
  if (!ReadGrantedHeader(s, reduction, 4, facts, d, error)) return false;
  QImage image;
  if (!Decode(s, d, image, error)) return false;
  fullSize = facts.size;
  out = std::move(image);
  return true;
}

bool DecodeJpegFileUpright(int fd, int orientation, TBitmap& out, QString* error, const RowConversion& convert,
                           TBitmap* converted) {
  JpegSession s(fd);
  JpegFacts facts;
  int d = 1;
  // Whole, straight into the 24-bit bitmap. The converted copy is the viewer's, which the gate
  // has never counted.
  if (!ReadGrantedHeader(s, nullptr, 3, facts, d, error)) return false;
  const bool beside = converted && convert && ConvertBeside(facts);
  TBitmap picture, twin;
  if (!DecodeUpright(s, orientation, picture, convert, beside ? &twin : nullptr, error)) return false;
  out = std::move(picture);
  if (converted) *converted = std::move(twin);
  return true;
}

}  // namespace tav
