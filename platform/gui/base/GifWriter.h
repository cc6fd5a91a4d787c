#pragma once
// GIF files of our own (Qt reads GIF but cannot write it): one image in the
// "GIF89a" form with a global colour table and LZW-compressed pixels. An
// image of at most 256 colours keeps every pixel exactly; one of more
// colours is reduced to 256 by median cut. Pixels that are mostly
// transparent (alpha below 128) become the transparent colour.
#include <QImage>
#include <string>

namespace plat::gui {

// Raises plat::os::Exception for an empty image or one wider or higher than
// 65,535 pixels.
std::string EncodeGif(const QImage& image);

}  // namespace plat::gui
