/*
 * Converts pictures between bitmap, JPEG, PNG and GIF and hands the result to a file or back to
 * the picture. SavePicture picks the converter from the extension and the current kind; the
 * converters use MakeBitmap for a source of another format, and Deliver chooses between file and
 * picture. For PNG, GIF and JPEG the bitmap step changes the caller's picture even when the result
 * goes to a file.
 */
#include "app/data/services/Pictures.h"

#include <QPainter>

#include "app/data/services/Texts.h"
#include "platform/gui/base/GifWriter.h"
#include "platform/gui/base/JpegCodec.h"
#include "platform/os/Path.h"

namespace quv {
namespace {

using plat::gui::TGraphicKind;

// The picture as a bitmap in place; a bitmap stays as it is.
void MakeBitmap(TPicture& picture) {
  if (picture.Kind() == TGraphicKind::Bitmap) return;
  QImage image(picture.Empty() ? 200 : picture.Width(), picture.Empty() ? 40 : picture.Height(),
               QImage::Format_RGB32);
  // RGB32 holds no transparency, so transparent pixels of the source come out white.
  image.fill(Qt::white);
  if (!picture.Image().isNull()) {
    // The block ends the painter before the image is encoded and assigned.
    QPainter painter(&image);
    painter.drawImage(0, 0, picture.Image());
  }
  picture.Assign(TGraphicKind::Bitmap, plat::gui::EncodeImage(image, "BMP"), image);
}

// Saves the new graphic under the file with its extension, or puts it in
// place of the picture's when there is no file.
void Deliver(TPicture& picture, TGraphicKind kind, std::string data, QImage image, std::string_view file) {
  if (file.empty()) {
    picture.Assign(kind, std::move(data), std::move(image));
    return;
  }
  TPicture result;
  result.Assign(kind, std::move(data), std::move(image));
  result.SaveToFile(plat::os::ChangeFileExt(file, plat::gui::GraphicExtension(kind)));
}

// PNG and GIF alike: `encode` makes the new graphic from the pixels.
template <class Encode>
bool SaveAs(TPicture& picture, std::string_view file, TGraphicKind kind, Encode encode) {
  // Tested first, since MakeBitmap would turn an empty picture into a white one of 200 x 40.
  if (picture.Empty()) return false;
  if (picture.Kind() != kind) MakeBitmap(picture);
  // A picture already of the target kind passes on its stored bytes without a new encoding.
  std::string data = picture.Kind() == kind ? picture.Data() : encode(picture.Image());
  Deliver(picture, kind, std::move(data), picture.Image(), file);
  return true;
}

}  // namespace

bool ToBitmap(TPicture& picture, std::string_view file) {
  if (picture.Kind() == TGraphicKind::Bitmap) {
    if (file.empty()) return true;
    try {
      picture.SaveToFile(plat::os::ChangeFileExt(file, ".bmp"));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  if (file.empty()) {
    MakeBitmap(picture);
    return true;
  }
  // Converting a copy lets the caller's picture keep its format, unlike in SaveAs.
  TPicture copy = picture;
  MakeBitmap(copy);
  Deliver(copy, TGraphicKind::Bitmap, copy.Data(), copy.Image(), file);
  return true;
}

bool SavePng(TPicture& picture, std::string_view file) {
  return SaveAs(picture, file, TGraphicKind::Png, [](const QImage& i) { return plat::gui::EncodeImage(i, "PNG"); });
}

bool SaveGif(TPicture& picture, std::string_view file) {
  return SaveAs(picture, file, TGraphicKind::Gif, [](const QImage& i) { return plat::gui::EncodeGif(i); });
}

bool SaveJpeg(TPicture& picture, std::string_view file, int quality) {
  if (picture.Empty()) return false;
  if (quality < 1 || quality > 100) quality = 100;
  // Quality 0 has become 100 by now and keeps a JPEG's bytes; 80 redraws and compresses it again.
  const bool keep = picture.Kind() == TGraphicKind::Jpeg && quality == 100;
  if (!keep) MakeBitmap(picture);
  std::string data = keep ? picture.Data() : plat::gui::EncodeJpeg(picture.Image(), quality);
  // Decoding the new data gives the pixels as the lossy compression left them, so image and bytes
  // agree.
  QImage image = keep ? picture.Image() : plat::gui::DecodeJpeg(data);
  Deliver(picture, TGraphicKind::Jpeg, std::move(data), std::move(image), file);
  return true;
}

bool SavePicture(TPicture& picture, std::string_view file) {
  if (picture.Empty()) return false;
  const std::string ext = LowerCase(plat::os::ExtractFileExt(file));
  const TGraphicKind kind = picture.Kind();
  if (ext == ".bmp" && kind != TGraphicKind::Bitmap) return ToBitmap(picture, file);
  if ((ext == ".jpg" || ext == ".jpeg") && kind != TGraphicKind::Jpeg) return SaveJpeg(picture, file, 100);
  if (ext == ".png" && kind != TGraphicKind::Png) return SavePng(picture, file);
  if (ext == ".gif" && kind != TGraphicKind::Gif) return SaveGif(picture, file);
  // A JPEG saved as "a.jpeg" keeps that name here, while a PNG saved under it is converted and
  // becomes "a.jpg".
  picture.SaveToFile(std::string(file));
  return true;
}

}  // namespace quv
