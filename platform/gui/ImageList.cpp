/*
 * Keeps pictures at one common size, each converted to 32-bit ARGB as it is added.
 */
#include "platform/gui/ImageList.h"

namespace plat::gui {

int TImageList::Add(const QImage& image) {
  // One unset side is enough: a 0 by 16 list takes both sides from the image.
  if (FWidth <= 0 || FHeight <= 0) {
    FWidth = image.width();
    FHeight = image.height();
  }
  QImage img = image.convertToFormat(QImage::Format_ARGB32);
  if (img.width() != FWidth || img.height() != FHeight)
    img = img.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  FImages.push_back(std::move(img));
  return Count() - 1;
}

QImage TImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return {};
  return FImages[static_cast<size_t>(index)];
}

}  // namespace plat::gui
