#pragma once
// Converting pictures between bitmap, JPEG, PNG and GIF when they are
// exported from or imported into picture fields. Each conversion either
// saves the result under the file name with the format's extension or, with
// an empty file name, replaces the picture's graphic. A file is replaced
// whole.
#include <string_view>

#include "platform/gui/base/Picture.h"

namespace quv {

using plat::gui::TPicture;

// Saves the picture in the format the file's extension names: ".bmp",
// ".jpg"/".jpeg" (JPEG of quality 100, written as ".jpg"), ".png" or ".gif"
// convert a picture of another format; a picture that already has that
// format, or any other extension, is written as it is (a GIF stays byte for
// byte). False for an empty picture.
bool SavePicture(TPicture& picture, std::string_view file);

// A bitmap: the picture drawn at the top left of a white bitmap of its size
// (200 x 40 for an empty picture). A bitmap already is one: it is only saved,
// and a failure to save it gives false.
bool ToBitmap(TPicture& picture, std::string_view file = {});
// PNG and GIF: false for an empty picture; a picture of another format than
// a bitmap or the target's is first turned into a bitmap in place.
bool SavePng(TPicture& picture, std::string_view file = {});
bool SaveGif(TPicture& picture, std::string_view file = {});
// JPEG of that quality (1..100, else 100): false for an empty picture; a
// picture that is not a bitmap is first turned into one in place, unless it
// is a JPEG image and the quality is 100. Saved as ".jpg".
bool SaveJpeg(TPicture& picture, std::string_view file = {}, int quality = 100);

}  // namespace quv
