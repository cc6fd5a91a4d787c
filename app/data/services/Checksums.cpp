#include "app/data/services/Checksums.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <cmath>

#include "platform/os/Charset.h"
#include "platform/os/Exception.h"

namespace quv {

int32_t Chk99(std::string_view bytes) {
  // The sums wrap at 32 bits and are then read as signed, exactly as the
  // stored password checksums were computed; a text long enough to wrap
  // (thousands of bytes) must still give the value stored for it.
  uint32_t s = 0, w = 0, v = 0;
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  for (uint32_t i = 1; i <= n; ++i) {
    const uint32_t b = static_cast<unsigned char>(bytes[i - 1]);
    s += b;
    w += 2 * i * b;
    v += 3 * (n - i + 1) * b;
  }
  // % truncates toward zero, so a wrapped negative sum gives a group above 99.
  const int32_t c = 99 - static_cast<int32_t>(s) % 99;
  const int32_t a = 99 - static_cast<int32_t>(w) % 99;
  const int32_t d = 99 - static_cast<int32_t>(v) % 99;
  const int32_t k = 99 - (8 * (c + a + d)) % 99;
  return c * 1000000 + a * 10000 + d * 100 + k;
}

int PwStrength(std::string_view text) {
  const std::u16string t = plat::os::Utf8ToWide(text);
  int repeats = 0, digit = 0, upper = 0, lower = 0, other = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (t.find(c) < i) {
      ++repeats;
    } else if (c >= u'0' && c <= u'9') {
      digit = 2;
    } else if (c >= u'A' && c <= u'Z') {
      upper = 2;
    } else if (c >= u'a' && c <= u'z') {
      lower = 2;
    } else {
      ++other;
    }
  }
  if (other > 3) other = other / 2 + 1;
  if (other == 1) other = 2;
  const int classes = digit + upper + lower + other;
  const int penalty = static_cast<int>(std::nearbyint(7.0 * repeats / 10));  // halves to even
  const int score = (static_cast<int>(t.size()) - penalty) * classes / 2;
  return score > 100 ? 100 : score;
}

std::string HashStr(std::string_view text, int code, bool ansi) {
  if (code < 0) code = -code, ansi = true;
  const std::string bytes = ansi ? plat::os::Utf8ToAnsi(text) : std::string(text);
  QCryptographicHash::Algorithm alg = QCryptographicHash::Sha256;
  if (code == hashSHA1) alg = QCryptographicHash::Sha1;
  else if (code == hashMD5) alg = QCryptographicHash::Md5;
  else if (code == hashSHA512) alg = QCryptographicHash::Sha512;
  const QByteArray digest =
      QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), alg);
  return digest.toHex().toStdString();
}

std::u16string CodeStr(std::u16string_view text, std::u16string_view key) {
  if (key.empty()) throw plat::os::EConvertError("CodeStr: the key is empty");
  std::u16string out(text);
  for (size_t i = 1; i <= out.size(); ++i) {
    char16_t& c = out[i - 1];
    // The mask touches only the low five bits, so a unit of 32 or more stays
    // one and a surrogate stays a surrogate of its half: the routine is its
    // own inverse.
    if (c >= 32) c ^= static_cast<char16_t>(key[i % key.size()] % 31 + 1);
  }
  return out;
}

std::string CodeStr(std::string_view text, std::string_view key) {
  return plat::os::WideToUtf8(CodeStr(plat::os::Utf8ToWide(text), plat::os::Utf8ToWide(key)));
}

}  // namespace quv
