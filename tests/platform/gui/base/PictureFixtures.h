#pragma once
// Small pictures and pixel comparisons for the picture tests.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

// An image of five colours in stripes with a transparent top-left pixel.
inline QImage FewColours(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255), qRgb(250, 250, 250), qRgb(1, 2, 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, colours[(x / 3 + y) % 5]);
  image.setPixel(0, 0, qRgba(0, 0, 0, 0));
  return image;
}

// The image of a file's bytes as Qt reads it, in ARGB32.
inline QImage Decoded(const std::string& data) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size())));
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Pixels equal; fully transparent pixels are equal whatever their colour.
inline void ExpectSamePixels(const QImage& expected, const QImage& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const QRgb e = expected.pixel(x, y), a = actual.pixel(x, y);
      if (qAlpha(e) == 0 && qAlpha(a) == 0) continue;
      ASSERT_EQ(e, a) << x << "," << y;
    }
}
