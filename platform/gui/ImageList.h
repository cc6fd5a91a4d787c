#pragma once
// A list of pictures of one size, as tool bars and painted buttons take them
// by index. The list owns copies of its images.
#include <QImage>
#include <vector>

namespace plat::gui {

class TImageList {
public:
  TImageList() = default;
  TImageList(int width, int height) : FWidth(width), FHeight(height) {}

  int Width() const noexcept { return FWidth; }
  int Height() const noexcept { return FHeight; }
  int Count() const noexcept { return static_cast<int>(FImages.size()); }
  // Adds an image, scaled to the list's size when it has another; returns
  // its index. The first image of a list without a size gives it its size.
  int Add(const QImage& image);
  // The image at the index; a null image outside the list.
  QImage Image(int index) const;

private:
  int FWidth = 0, FHeight = 0;
  std::vector<QImage> FImages;
};

}  // namespace plat::gui
