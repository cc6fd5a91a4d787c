/*
 * Checks how pictures are saved in the format their file extension asks for, and when saving
 * changes the picture in memory. PictureOf builds a picture from encoded bytes, a save function
 * writes it to a temporary folder, and the file is compared byte by byte or by its detected kind.
 * Some saves turn the picture passed in into a bitmap, so the order of calls on one object matters
 * and several steps start from a new picture.
 */
#include "app/data/services/Pictures.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <filesystem>
#include <fstream>

#include "app/data/services/Files.h"
#include "platform/gui/base/GifWriter.h"
#include "platform/gui/base/JpegCodec.h"
#include "tests/platform/gui/base/PictureFixtures.h"
#include "tests/platform/os/TempDir.h"

using namespace quv;
using plat::gui::TGraphicKind;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TPicture PictureOf(const std::string& data) {
  TPicture p;
  p.LoadFromData(data);
  return p;
}

}  // namespace

TEST(SavePicture, GifStaysByteForByte) {
  TTempDir dir;
  std::string gif = plat::gui::EncodeGif(FewColours(9, 9).convertToFormat(QImage::Format_RGB32));
  gif.replace(0, 6, "GIF87a");  // the older form, which the writer does not make
  TPicture picture = PictureOf(gif);
  EXPECT_EQ(picture.Kind(), TGraphicKind::Gif);
  // EncodeGif would write another header, so equal bytes prove that the stored data was written
  // and not encoded anew.
  ASSERT_TRUE(SavePicture(picture, dir / "copy.GIF"));
  EXPECT_EQ(ReadFile(dir / "copy.GIF"), gif);
  // The name has no extension here; SaveGif adds ".gif".
  ASSERT_TRUE(SaveGif(picture, dir / "again"));
  EXPECT_EQ(ReadFile(dir / "again.gif"), gif);
}

TEST(SavePicture, ByExtension) {
  TTempDir dir;
  const QImage image = FewColours(12, 8);
  TPicture png = PictureOf(plat::gui::EncodeImage(image, "PNG"));
  ASSERT_EQ(png.Kind(), TGraphicKind::Png);

  // A picture that must be converted is stored under ".jpg" even when ".jpeg" was asked for. One
  // that is JPEG already keeps the name given, as own.jpeg shows below.
  ASSERT_TRUE(SavePicture(png, dir / "x.jpeg"));
  EXPECT_FALSE(fs::exists(dir / "x.jpeg"));
  EXPECT_EQ(FileKind(dir / "x.jpg"), "jpg");
  EXPECT_EQ(png.Kind(), TGraphicKind::Bitmap) << "turned into a bitmap on the way";

  TPicture jpeg = PictureOf(ReadFile(dir / "x.jpg"));
  ASSERT_TRUE(SavePicture(jpeg, dir / "own.jpeg"));  // already JPEG: written as it is
  EXPECT_EQ(ReadFile(dir / "own.jpeg"), jpeg.Data());

  // Starts from a new PNG, since the JPEG save above left png as a bitmap.
  TPicture other = PictureOf(plat::gui::EncodeImage(image, "PNG"));
  ASSERT_TRUE(SavePicture(other, dir / "x.bmp"));
  EXPECT_EQ(FileKind(dir / "x.bmp"), "bmp");
  EXPECT_EQ(other.Kind(), TGraphicKind::Png) << "a bitmap file leaves the picture alone";
  ASSERT_TRUE(SavePicture(other, dir / "x.gif"));
  // Compares pixels, not bytes, because the two formats differ; both sides are brought to one
  // pixel format first.
  ExpectSamePixels(QImage(QString::fromStdString(dir / "x.bmp")).convertToFormat(QImage::Format_ARGB32),
                   Decoded(ReadFile(dir / "x.gif")));
  ASSERT_TRUE(SavePicture(other, dir / "x.txt"));  // another extension: as it is
  EXPECT_EQ(ReadFile(dir / "x.txt"), other.Data());

  TPicture bmp = PictureOf(ReadFile(dir / "x.bmp"));
  ASSERT_TRUE(SavePicture(bmp, dir / "y.png"));
  EXPECT_EQ(FileKind(dir / "y.png"), "png");

  TPicture empty;
  // Nothing to save gives false, and no file is left behind.
  EXPECT_FALSE(SavePicture(empty, dir / "e.png"));
  EXPECT_FALSE(SavePng(empty, dir / "e.png"));
  EXPECT_FALSE(SaveGif(empty, dir / "e.gif"));
  EXPECT_FALSE(SaveJpeg(empty, dir / "e.jpg", 50));
  EXPECT_FALSE(fs::exists(dir / "e.png"));
}

TEST(SavePicture, BitmapsOnWhite) {
  TPicture empty;
  // Unlike the save functions, ToBitmap accepts an empty picture and makes it a white area of 200
  // by 40.
  ASSERT_TRUE(ToBitmap(empty));
  EXPECT_EQ(empty.Kind(), TGraphicKind::Bitmap);
  EXPECT_EQ(empty.Image().size(), QSize(200, 40));
  EXPECT_EQ(empty.Image().pixel(100, 20), qRgb(255, 255, 255));

  TPicture png = PictureOf(plat::gui::EncodeImage(FewColours(5, 5), "PNG"));
  ASSERT_TRUE(ToBitmap(png));
  EXPECT_EQ(png.Kind(), TGraphicKind::Bitmap);
  EXPECT_EQ(FileKindOf(png.Data()), "bmp");
  EXPECT_EQ(png.Image().pixel(0, 0), qRgb(255, 255, 255)) << "transparent becomes white";
  EXPECT_EQ(png.Image().pixel(1, 0), qRgb(255, 0, 0));

  TPicture bmp = png;
  // The picture is a bitmap already, so the false comes from the file that cannot be written.
  EXPECT_FALSE(ToBitmap(bmp, "/no/such/folder/b.bmp"));
}

TEST(SavePicture, JpegQuality) {
  TTempDir dir;
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  TPicture jpeg = PictureOf(plat::gui::EncodeJpeg(image, 100));
  const std::string original = jpeg.Data();
  // The limit of 100 equals the quality the data was made with, and the stored bytes are written
  // without another lossy round.
  ASSERT_TRUE(SaveJpeg(jpeg, dir / "a.jpg", 250));  // out of range: 100
  EXPECT_EQ(ReadFile(dir / "a.jpg"), original);
  EXPECT_EQ(jpeg.Kind(), TGraphicKind::Jpeg);
  ASSERT_TRUE(SaveJpeg(jpeg, dir / "b.jpg", 20));
  EXPECT_EQ(jpeg.Kind(), TGraphicKind::Bitmap) << "recompressed from a bitmap";
  EXPECT_LT(ReadFile(dir / "b.jpg").size(), original.size());
  // Here the picture itself becomes JPEG again, while the save to b.jpg left it as a bitmap.
  ASSERT_TRUE(SaveJpeg(jpeg, "", 50));
  EXPECT_EQ(jpeg.Kind(), TGraphicKind::Jpeg);
  EXPECT_EQ(FileKindOf(jpeg.Data()), "jpg");
}
