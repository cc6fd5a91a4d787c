#pragma once
// Helpers for asserting on the pixels of painted controls.
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include "platform/gui/base/Colors.h"

// The widget as drawn, one image pixel per widget pixel.
inline QImage Pixels(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline plat::gui::TColor PixelAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return plat::gui::RGB(qRed(p), qGreen(p), qBlue(p));
}

inline void SetWindowColor(QWidget& w, int r, int g, int b) {
  QPalette p = w.palette();
  p.setColor(QPalette::Window, QColor(r, g, b));
  w.setPalette(p);
}
