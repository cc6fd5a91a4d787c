#pragma once
// JPEG files through libjpeg.
#include <QImage>
#include <string>
#include <string_view>

namespace plat::gui {

// The JPEG file of the image at that quality (1 to 100), in RGB with the
// alpha channel dropped (a grayscale image stays grayscale). Raises
// plat::os::Exception when libjpeg fails.
std::string EncodeJpeg(const QImage& image, int quality);
// The image of a JPEG file; raises plat::os::Exception for data libjpeg
// cannot read.
QImage DecodeJpeg(std::string_view data);

}  // namespace plat::gui
