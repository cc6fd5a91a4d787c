/*
 * Checks the GIF and JPEG coders by encoding generated images, decoding the bytes and comparing
 * the pixels. GIF output is read back by Qt, not by the project's own code, so an error in the
 * writer cannot be hidden by a matching error in a reader. Images within the palette's size must
 * come back exactly, while larger colour counts and JPEG are held to a tolerance. Input that
 * cannot be coded has to end in an exception.
 */
#include "platform/gui/base/GifWriter.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/gui/base/JpegCodec.h"
#include "platform/gui/base/Picture.h"
#include "platform/os/Exception.h"
#include "tests/platform/gui/base/PictureFixtures.h"

using namespace plat::gui;

TEST(GifWriter, QtReadsTheSamePixels) {
  // The 1 by 1 image consists of nothing but the transparent pixel that FewColours puts at the top
  // left.
  for (const QSize size : {QSize(1, 1), QSize(7, 3), QSize(40, 25)}) {
    const QImage image = FewColours(size.width(), size.height());
    const std::string gif = EncodeGif(image);
    EXPECT_EQ(GraphicKindOf(gif), TGraphicKind::Gif);
    ExpectSamePixels(image, Decoded(gif));
  }
}

// Noise of 256 colours fills the code table many times over, so the writer
// must start it afresh at the right moment.
TEST(GifWriter, LongCompressedRuns) {
  // The fixed seed yields the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const int colours : {2, 16, 256}) {
    QImage image(301, 211, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const uint32_t c = random() % static_cast<uint32_t>(colours);
        // All three channels derive from the one number c, so the image has no more than the
        // chosen count of colours and fits a GIF palette without loss.
        image.setPixel(x, y, qRgb(static_cast<int>(c), static_cast<int>(255 - c), static_cast<int>(c * 7 % 256)));
      }
    ExpectSamePixels(image.convertToFormat(QImage::Format_ARGB32), Decoded(EncodeGif(image)));
  }
}

TEST(GifWriter, ManyColoursAreReducedToAPalette) {
  // 256 * 64 = 16384 different colours, far more than the 256 entries of a GIF palette.
  QImage image(256, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) image.setPixel(x, y, qRgb(x, y * 4, 255 - x));
  const QImage back = Decoded(EncodeGif(image));
  ASSERT_EQ(back.size(), image.size());
  int worst = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) {
      const QRgb a = image.pixel(x, y), b = back.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b))});
    }
  EXPECT_LE(worst, 24);
  EXPECT_THROW(EncodeGif(QImage()), plat::os::Exception);
}

TEST(Jpeg, ThroughLibjpeg) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(qRgb(200, 100, 50));
  const std::string jpeg = EncodeJpeg(image, 90);
  EXPECT_EQ(GraphicKindOf(jpeg), TGraphicKind::Jpeg);
  const QImage back = DecodeJpeg(jpeg);
  ASSERT_EQ(back.size(), image.size());
  // JPEG is lossy even for a flat area, so the red channel may differ by up to 3.
  EXPECT_LE(std::abs(qRed(back.pixel(10, 10)) - 200), 3);
  EXPECT_GT(EncodeJpeg(image, 100).size(), EncodeJpeg(image, 10).size());
  EXPECT_THROW(DecodeJpeg("\xFF\xD8\xFF\xE0 broken"), plat::os::Exception);
  TPicture p;
  // The data begins like a JPEG but cannot be decoded; the failed load must leave the picture
  // empty.
  EXPECT_THROW(p.LoadFromData("\xFF\xD8\xFF nothing more"), plat::os::Exception);
  EXPECT_TRUE(p.Empty());
}

