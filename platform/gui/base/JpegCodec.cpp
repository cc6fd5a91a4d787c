/*
 * Converts between QImage and JPEG bytes in memory through libjpeg's C interface. Each direction
 * sets up a TErrorManager, marks its return point with setjmp, and then runs libjpeg's fixed
 * sequence of create, configure, start, one row at a time, finish and destroy. A fatal error in
 * that sequence jumps back to the mark, where the call cleans up and throws through Fail.
 */
#include "platform/gui/base/JpegCodec.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/os/Exception.h"

namespace plat::gui {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return; it jumps back to the setjmp of the call that failed. Between the
// setjmp and the last libjpeg call no object with a destructor is made.
struct TErrorManager {
  // Must stay the first member: libjpeg hands back a pointer to Pub, and ErrorExit casts it to the
  // whole structure.
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr info) {
  // The text is formatted before the jump, while the libjpeg object it describes still exists.
  auto* err = reinterpret_cast<TErrorManager*>(info->err);
  (*info->err->format_message)(info, err->Message);
  std::longjmp(err->Jump, 1);
}

// Replaces libjpeg's printing to stderr. Warnings do not go through error_exit, so decoding
// continues after them.
void SilentMessage(j_common_ptr) {}

jpeg_error_mgr* Errors(TErrorManager& err) {
  jpeg_std_error(&err.Pub);
  err.Pub.error_exit = ErrorExit;
  err.Pub.output_message = SilentMessage;
  return &err.Pub;
}

// Called after the jump has landed, so the exception starts in C++ code and does not unwind
// through libjpeg's C frames.
[[noreturn]] void Fail(const char* what, const char* message) {
  throw plat::os::Exception(std::string(what) + ": " + message);
}

}  // namespace

std::string EncodeJpeg(const QImage& source, int quality) {
  // A colour image that holds nothing but shades of gray is also written with one channel.
  const bool gray = source.format() == QImage::Format_Grayscale8 || source.isGrayscale();
  const QImage image = source.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  jpeg_compress_struct info;
  TErrorManager err;
  // Set by libjpeg as its buffer grows; its address is libjpeg's, so the
  // value stays in memory across the jump.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  info.err = Errors(err);
  // setjmp returns 0 on the direct call and 1 when ErrorExit jumps here.
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&info);
    std::free(out);
    Fail("JPEG image cannot be written", err.Message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(image.width());
  info.image_height = static_cast<JDIMENSION>(image.height());
  info.input_components = gray ? 1 : 3;
  info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is not const, but compression only reads the row. next_scanline is
    // advanced by the write call and ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string data(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return data;
}

QImage DecodeJpeg(std::string_view data) {
  jpeg_decompress_struct info;
  TErrorManager err;
  // Volatile because it changes after setjmp; otherwise its value after a jump would be
  // indeterminate and could not be freed.
  unsigned char* volatile pixels = nullptr;
  info.err = Errors(err);
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&info);
    std::free(pixels);
    Fail("JPEG image cannot be read", err.Message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
  // Has to be set between reading the header and starting, as it determines output_components: 1
  // for gray, 3 for RGB.
  info.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t stride = static_cast<size_t>(info.output_width) * info.output_components;
  pixels = static_cast<unsigned char*>(std::malloc(stride * info.output_height + 1));
  if (!pixels) {
    jpeg_destroy_decompress(&info);
    throw plat::os::Exception("JPEG image cannot be read: out of memory");
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
  jpeg_destroy_decompress(&info);
  QImage image(width, height, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  // Copied row by row because QImage pads rows to 4 bytes and the buffer does not: 5 RGB pixels
  // take 15 bytes here and 16 there.
  for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), pixels + stride * static_cast<size_t>(y), stride);
  std::free(pixels);
  return image;
}

}  // namespace plat::gui
