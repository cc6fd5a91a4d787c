#pragma once
// A picture as picture fields and picture files hold it: one graphic in its
// own format (the file's bytes, kept exactly as they came) and its pixels.
// Bitmaps, PNG and GIF images are read with Qt, JPEG images with libjpeg;
// other graphics (icons, metafiles) keep their bytes and show what Qt can
// make of them.
#include <QImage>
#include <string>
#include <string_view>

namespace plat::gui {

enum class TGraphicKind { None, Bitmap, Jpeg, Png, Gif, Other };

class TPicture {
public:
  bool Empty() const noexcept { return FKind == TGraphicKind::None; }
  TGraphicKind Kind() const noexcept { return FKind; }
  // The graphic's file: its bytes, and the extension it is saved with by
  // default (".bmp", ".jpg", ".png", ".gif", or the one it was loaded from).
  const std::string& Data() const noexcept { return FData; }
  const std::string& Extension() const noexcept { return FExtension; }
  // The pixels; a null image for a graphic Qt cannot draw.
  const QImage& Image() const noexcept { return FImage; }
  int Width() const noexcept { return FImage.width(); }
  int Height() const noexcept { return FImage.height(); }

  // Takes a graphic from its bytes; the kind comes from the bytes'
  // signature. `extension` (with its ".") names the kind of a graphic
  // without one. Raises plat::os::Exception for a bitmap, JPEG, PNG or GIF
  // image that cannot be read, or for empty data.
  void LoadFromData(std::string data, std::string_view extension = {});
  void LoadFromFile(const std::string& fileName);
  // Replaces the graphic by the given one.
  void Assign(TGraphicKind kind, std::string data, QImage image);
  void Clear();
  // Writes the graphic's bytes as they are, replacing the file whole.
  // Raises plat::os::EOSError; an empty picture writes nothing.
  void SaveToFile(const std::string& fileName) const;

private:
  TGraphicKind FKind = TGraphicKind::None;
  std::string FData;
  std::string FExtension;
  QImage FImage;
};

// The kind a graphic's first bytes show.
TGraphicKind GraphicKindOf(std::string_view data) noexcept;
// The default extension of a kind (".bmp" ...; empty for None and Other).
std::string GraphicExtension(TGraphicKind kind);
// The file of an image in a format Qt writes ("BMP", "PNG").
std::string EncodeImage(const QImage& image, const char* format);

}  // namespace plat::gui
