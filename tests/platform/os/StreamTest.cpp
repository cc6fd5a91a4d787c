/*
 * Tests what TStream builds on Read, Write and Seek, using a small text stream whose Write takes
 * nothing.
 */
#include "platform/os/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace plat::os;

namespace {

// A stream over a fixed text that never grows.
class TTextStream : public TStream {
public:
  explicit TTextStream(std::string text) : FText(std::move(text)) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    // Clamping to zero covers a position beyond the end; after two of three bytes, a request for
    // two gets one.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, static_cast<int64_t>(FText.size()) - FPos));
    std::memcpy(Buffer, FText.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPos = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : static_cast<int64_t>(FText.size()) + Offset;
    return FPos;
  }
  void SetSize(int64_t) override {}

private:
  std::string FText;
  int64_t FPos = 0;
};

}  // namespace

TEST(Stream, SizeByTheEndKeepsThePosition) {
  TTextStream s("abcdef");
  s.SetPosition(2);
  EXPECT_EQ(s.Size(), 6);
  // Finding the size may move the position to the end, so it has to come back to 2.
  EXPECT_EQ(s.Position(), 2);
}

TEST(Stream, BufferTransfersRaiseWhenShort) {
  TTextStream s("abc");
  char buf[4] = {};
  s.ReadBuffer(buf, 2);
  EXPECT_STREQ(buf, "ab");
  EXPECT_THROW(s.ReadBuffer(buf, 2), EReadError);
  // Write reports 0 of 1 bytes taken, which the buffer call must turn into an exception.
  EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  s.WriteBuffer("x", 0);  // nothing to write is no failure
}
