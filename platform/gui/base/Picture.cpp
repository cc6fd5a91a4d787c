/*
 * Loads, holds and saves a graphic as its original bytes together with its decoded pixels. The
 * leading bytes decide the kind, and the kind decides the decoder and the extension. Saving writes
 * the stored bytes, so loading and saving does not recompress an image.
 */
#include "platform/gui/base/Picture.h"

#include <QBuffer>

#include "platform/gui/base/JpegCodec.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Exception.h"
#include "platform/os/File.h"
#include "platform/os/Path.h"

namespace plat::gui {

TGraphicKind GraphicKindOf(std::string_view data) noexcept {
  if (data.starts_with("BM")) return TGraphicKind::Bitmap;
  if (data.starts_with("\xFF\xD8\xFF")) return TGraphicKind::Jpeg;
  if (data.starts_with("\x89PNG")) return TGraphicKind::Png;
  if (data.starts_with("GIF87a") || data.starts_with("GIF89a")) return TGraphicKind::Gif;
  // Data too short for a signature also ends up as Other; only empty data is None.
  return data.empty() ? TGraphicKind::None : TGraphicKind::Other;
}

std::string GraphicExtension(TGraphicKind kind) {
  switch (kind) {
    case TGraphicKind::Bitmap: return ".bmp";
    case TGraphicKind::Jpeg: return ".jpg";
    case TGraphicKind::Png: return ".png";
    case TGraphicKind::Gif: return ".gif";
    default: return {};
  }
}

std::string EncodeImage(const QImage& image, const char* format) {
  QByteArray bytes;
  // Writes into bytes, which is declared first so that it outlives the buffer.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format))
    throw plat::os::Exception(std::string("The image cannot be written as ") + format);
  return bytes.toStdString();
}

void TPicture::LoadFromData(std::string data, std::string_view extension) {
  const TGraphicKind kind = GraphicKindOf(data);
  if (kind == TGraphicKind::None) throw plat::os::Exception("The picture holds no data");
  QImage image;
  if (kind == TGraphicKind::Jpeg) {
    image = DecodeJpeg(data);
  } else {
    image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()));
    // An Other graphic may stay without pixels; its bytes are still kept.
    if (image.isNull() && kind != TGraphicKind::Other)
      throw plat::os::Exception("The " + GraphicExtension(kind).substr(1) + " image cannot be read");
  }
  // The members change only after decoding has succeeded, so a failed load leaves the previous
  // picture in place. data is moved last because the decoders read from it.
  FExtension = kind == TGraphicKind::Other ? std::string(extension) : GraphicExtension(kind);
  FKind = kind;
  FData = std::move(data);
  FImage = std::move(image);
}

void TPicture::LoadFromFile(const std::string& fileName) {
  std::string data;
  plat::os::ReadFileBytes(fileName, data);
  LoadFromData(std::move(data), plat::os::ExtractFileExt(fileName));
}

// Nothing is decoded or compared: the caller must pass a kind, bytes and pixels that belong
// together. Other leaves the extension empty.
void TPicture::Assign(TGraphicKind kind, std::string data, QImage image) {
  FKind = kind;
  FData = std::move(data);
  FImage = std::move(image);
  FExtension = GraphicExtension(kind);
}

void TPicture::Clear() { *this = TPicture(); }

void TPicture::SaveToFile(const std::string& fileName) const {
  // For an empty picture an existing file of that name stays untouched.
  if (!Empty()) plat::os::SaveFileAtomic(fileName, FData);
}

}  // namespace plat::gui
