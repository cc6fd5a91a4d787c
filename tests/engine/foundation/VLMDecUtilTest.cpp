/*
 * Covers the conversion of bytes to and from numbered text formats, the registry that maps numbers
 * to format objects, chains of TProtection objects that transform data, and a few bit and byte
 * routines. A format is picked by number, with -1 for the default, and does the conversion;
 * CodeString joins both halves, running the protection and then the text format when encoding, and
 * the reverse when decoding. The registry is shared by the whole process, so a test that replaces
 * an entry has to put it back.
 */
#include "engine/foundation/VLMDecUtil.h"
#include "engine/foundation/VLMStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

using namespace vlm;

namespace {

// 4196 is the number of the MIME64 format. The size is passed explicitly, so zero bytes inside the
// text are kept.
std::string Encode64(const std::string& s) { return EncodeToFormat(s.data(), static_cast<int32_t>(s.size()), 4196); }
std::string Decode64(const std::string& s) { return DecodeFromFormat(s.data(), static_cast<int32_t>(s.size()), 4196); }

std::unique_ptr<TVLMMemoryStream> MemoryOf(const std::string& Data) {
  auto m = std::make_unique<TVLMMemoryStream>();
  m->WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  // Writing leaves the position at the end; without the rewind, a read from the current position
  // would find nothing.
  m->SetPosition(0);
  return m;
}

// Takes the whole buffer whatever the position is, so it works right after a write.
std::string DataOf(TVLMMemoryStream& M) {
  return std::string(reinterpret_cast<const char*>(M.Buffer()), static_cast<size_t>(M.Size()));
}

// Catches only E and types derived from it. Any other exception escapes and fails the test, so the
// type is checked along with the text.
template <class E>
std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const E& e) {
    return e.Message();
  }
  return "<no exception>";
}

}  // namespace

// RFC 4648 section 10.
TEST(TStringFormat_MIME64, RFC4648Vectors) {
  // The lengths 0 to 6 take each remainder of a division by 3, which decides between no, two and
  // one pad characters.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(Encode64(plain), text);
    EXPECT_EQ(Decode64(text), plain);
  }
}

TEST(TStringFormat_MIME64, AllByteValuesRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 37 leaves remainder 1 when divided by 3, so successive lengths go through all three kinds of
  // last group. For n = 37 the text has (37 + 2) / 3 * 4 = 52 characters.
  for (size_t n = 0; n <= all.size(); n += 37) {
    const std::string part = all.substr(0, n);
    const std::string text = Encode64(part);
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);  // no line breaks
    EXPECT_EQ(Decode64(text), part);
  }
}

TEST(TStringFormat_MIME64, DecodingWithoutPadding) {
  // Two characters carry 12 bits, enough for one byte, and three carry 18, enough for two; the pad
  // characters add nothing the decoder needs.
  EXPECT_EQ(Decode64("YQ"), "a");
  EXPECT_EQ(Decode64("YQ=="), "a");
  EXPECT_EQ(Decode64("Zm8"), "fo");
  EXPECT_EQ(Decode64(""), "");
}

// Characters outside the alphabet still count in the output length when
// ToStr is called directly (DecodeFromFormat refuses them first): the
// result has extra zero bytes but never more than 3/4 of the padded length.
TEST(TStringFormat_MIME64, ToStrSkipsForeignCharacters) {
  const TStringFormatClass f = TStringFormat_MIME64::Class();
  // Six characters give four bytes: the three decoded ones and a zero on account of the line
  // break. The expected strings need an explicit length, as a plain literal would end at its first
  // zero.
  EXPECT_EQ(f->ToStr("Zm9v\r\n", 6), std::string("foo\0", 4));
  EXPECT_EQ(f->ToStr("****", 4), std::string(3, '\0'));
  EXPECT_EQ(f->ToStr("YQ==YQ==", 8), std::string("a\0\0", 3));  // pad characters inside the text
  // The last argument decides about line breaks: true refuses the "\n", false lets it pass.
  EXPECT_FALSE(f->IsValid("Zm9v\n", 5, true));
  EXPECT_TRUE(f->IsValid("Zm9v\n", 5, false));
}

// Pad characters in odd places decode by the same counting rule: each "="
// lowers the output count, a group keeps what is left of it.
TEST(TStringFormat_MIME64, MisplacedPadding) {
  // A pad holds its place in the group but adds no bits. In "Zm=9", Z is 25 and m is 38: the first
  // byte is 25 * 4 + 2 = 102 ("f"), the second 6 * 16 = 96 ("`"), and one pad leaves two of the
  // three bytes. In "=YQ=" the two pads leave one byte, 24 / 16 = 1.
  const std::pair<std::string, std::string> cases[] = {
      {"=", ""}, {"==", ""}, {"====", ""}, {"Y", ""}, {"Y=", ""}, {"Y===", ""},
      {"YQ=", "a"}, {"=YQ=", "\x01"}, {"Zm9v====", "foo"}, {"Zm=9", "f`"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Decode64(text), bytes) << text;
}

TEST(TStringFormat_MIME64, RandomTextNeverOverruns) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 gen(1234);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (int i = 0; i < 3000; ++i) {
    std::string text(gen() % 41, '\0');
    // One text in three is made of arbitrary bytes; the others use only the alphabet and "=", so
    // they get past the character check with their pads in odd places.
    const bool foreign = i % 3 == 0;
    for (char& ch : text) ch = foreign ? static_cast<char>(gen()) : alphabet[gen() % alphabet.size()];
    try {
      const std::string out = Decode64(text);
      // The bound is three bytes for each started group of four characters: 5 characters allow 2 *
      // 3 = 6 bytes.
      EXPECT_LE(out.size(), (text.size() + 3) / 4 * 3);
    } catch (const EStringFormat& e) {
      EXPECT_EQ(e.Message(), "Input is not an valid MIME Base 64 Format.");
    }
    // Calling the class directly skips the validity check, so the bound must hold for foreign
    // characters as well.
    const std::string direct = TStringFormat_MIME64::Class()->ToStr(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_LE(direct.size(), (text.size() + 3) / 4 * 3);
  }
}

TEST(TStringFormat, BadInputAndUnknownFormats) {
  EXPECT_EQ(MessageOf<EStringFormat>([] { Decode64("Zm9v!"); }), "Input is not an valid MIME Base 64 Format.");
  EXPECT_EQ(MessageOf<EStringFormat>([] { Decode64("Zm 9v"); }), "Input is not an valid MIME Base 64 Format.");
  EXPECT_EQ(MessageOf<EStringFormat>([] { DecodeFromFormat("YQ", 2, 99); }), "String Format \"99\" not exists.");
  EXPECT_EQ(MessageOf<EStringFormat>([] { EncodeToFormat("a", 1, 99); }), "String Format \"99\" not exists.");
  // -1 stands for the default format, here MIME64.
  EXPECT_EQ(DecodeFromFormat("YQ", 2, -1), "a");
  EXPECT_EQ(EncodeToFormat("a", 1, -1), "YQ==");
}

TEST(TStringFormat, LengthRules) {
  // The zero in the middle separates the two length rules: -1 measures up to it, an explicit 5
  // goes past it.
  const char text[] = "ab\0cd";
  EXPECT_EQ(EncodeToFormat(text, -1, -1), "YWI=");  // up to the first zero byte
  EXPECT_EQ(EncodeToFormat(text, 5, -1), "YWIAY2Q=");
  EXPECT_EQ(EncodeToFormat(nullptr, 5, -1), "");
  // With no bytes to convert the unknown number 99 does not matter; with one byte it raises.
  EXPECT_EQ(EncodeToFormat(text, 0, 99), "");
  EXPECT_EQ(DecodeFromFormat(nullptr, -1, -1), "");
  EXPECT_EQ(TStringFormat::Class()->ToStr(text, 5), std::string(text, 5));
  EXPECT_EQ(TStringFormat::Class()->StrTo(text, -1), "ab");
}

TEST(TStringFormat, RegistryNamesAndNumbers) {
  struct Case {
    TStringFormatClass Class;
    int32_t Format;
    std::string Name;
  };
  const Case cases[] = {
      {TStringFormat::Class(), 1, "copy Input to Output"},
      {TStringFormat_HEX::Class(), 16, "Hexadecimal"},
      {TStringFormat_HEXL::Class(), 1016, "Hexadecimal lowercase"},
      {TStringFormat_MIME64::Class(), 4196, "MIME Base 64"},
      {TStringFormat_UU::Class(), 21845, "UU Coding"},
      {TStringFormat_XX::Class(), 22616, "XX Coding"},
  };
  const auto registered = RegisteredStringFormats();
  // Not an exact count: RegisteringReplacesByNumberOrAppends leaves one more format in the
  // registry, and the tests may run in any order. The first six places are fixed.
  ASSERT_GE(registered.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(registered[i], cases[i].Class);
    EXPECT_EQ(cases[i].Class->Format(), cases[i].Format);
    EXPECT_EQ(cases[i].Class->Name(), cases[i].Name);
    EXPECT_EQ(StringFormatById(cases[i].Format), cases[i].Class);
  }
  EXPECT_EQ(StringFormatById(-1), TStringFormat_MIME64::Class());
  // The lookup itself returns null for an unknown number; the exception comes from EncodeToFormat
  // and DecodeFromFormat.
  EXPECT_EQ(StringFormatById(99), nullptr);
  EXPECT_EQ(std::string(TStringFormat_MIME64::Class()->ClassName()), "TStringFormat_MIME64");
}

namespace {

// A format of a test's own: numbered like HEX, named by the default rule.
class TStringFormat_Reverse : public TStringFormat {
public:
  // Len has to be a real count here; -1 is not resolved as it is in the base class.
  std::string ToStr(const char* Value, int32_t Len) const override {
    std::string s(Value, static_cast<size_t>(Len));
    return std::string(s.rbegin(), s.rend());
  }
  // Reversing twice gives the input back, so one routine serves both directions.
  std::string StrTo(const char* Value, int32_t Len) const override { return ToStr(Value, Len); }
  int32_t Format() const override { return Number; }
  // The default Name is what follows "TStringFormat_" here, hence "Reverse".
  const char* ClassName() const override { return "TStringFormat_Reverse"; }
  // Can be set per object, so one class can stand for a taken, a new and an invalid number.
  int32_t Number = 16;
};

}  // namespace

TEST(TStringFormat, RegisteringReplacesByNumberOrAppends) {
  // Static because the registry keeps the addresses: the appended one is still registered after
  // this test ends.
  static TStringFormat_Reverse replacing, appended, skipped;
  appended.Number = 777;
  // -1 already means the default format, so an object with that number must not be registered.
  skipped.Number = -1;
  EXPECT_EQ(replacing.Name(), "Reverse");
  RegisterStringFormats({&replacing, &appended, &skipped});
  auto registered = RegisteredStringFormats();
  EXPECT_EQ(registered[1], &replacing);
  // The skipped object was passed after this one, so finding this one last shows that the other
  // was left out.
  EXPECT_EQ(registered.back(), &appended);
  EXPECT_EQ(EncodeToFormat("abc", 3, 777), "cba");
  EXPECT_EQ(StringFormatById(-1), TStringFormat_MIME64::Class());
  // Put the original back for the other tests.
  RegisterStringFormats({TStringFormat_HEX::Class()});
  EXPECT_EQ(RegisteredStringFormats()[1], TStringFormat_HEX::Class());
}

TEST(TStringFormat, FormatsWithoutAlphabetRaise) {
  const std::pair<int32_t, std::string> cases[] = {
      {16, "Not Implemented 2"}, {1016, "Not implemented 3"}, {21845, "Not implemented 5"}, {22616, "Not implemented 6"}};
  for (const auto& [format, text] : cases) {
    // The capture copies the number into f because C++17 does not let a lambda capture a
    // structured binding by its own name.
    EXPECT_EQ(MessageOf<plat::os::Exception>([f = format] { EncodeToFormat("abc", 3, f); }), text);
    EXPECT_EQ(MessageOf<plat::os::Exception>([f = format] { DecodeFromFormat("abc", 3, f); }), text);
    EXPECT_EQ(MessageOf<plat::os::Exception>([f = format] { StringFormatById(f)->StrTo("abc", 3); }), text);
    // Empty input returns empty text instead of raising, through the free function and on the
    // class itself.
    EXPECT_EQ(EncodeToFormat("", 0, format), "");
    EXPECT_EQ(StringFormatById(format)->ToStr("", 0), "");
  }
}

// ---------------------------------------------------------------------------
// TProtection

namespace {

// Adds Step to every byte and records the calls.
class TAddProtection : public TProtection {
public:
  explicit TAddProtection(uint8_t AStep, std::shared_ptr<TProtection> AProtection = nullptr)
      : TProtection(std::move(AProtection)), Step(AStep) {}
  // Logs before the base call here and after it in EndAction, so a full run reads B, T, E. The
  // base versions pass the call on to the next protection in the chain.
  void BeginAction(TPAction Action) override {
    Log += "B";
    TProtection::BeginAction(Action);
  }
  void EndAction(TPAction Action) override {
    TProtection::EndAction(Action);
    Log += "E";
  }
  void TransformBuffer(void* Buffer, int32_t Size, TPAction Action) override {
    // Raises before a byte is changed or logged, so a failed run shows no "T".
    if (FailOn == Size) throw plat::os::Exception("transform failed");
    auto* p = static_cast<uint8_t*>(Buffer);
    // The cast wraps at 256, so 255 + 1 becomes 0 and decoding restores it. Everything but
    // paDecode adds, paCalc included, so data left unchanged by paCalc means that the result was
    // not written back.
    for (int32_t i = 0; i < Size; ++i) p[i] = static_cast<uint8_t>(Action == paDecode ? p[i] - Step : p[i] + Step);
    Log += "T" + std::to_string(Size);
    // Comes last, so the next protection gets bytes that this one has already changed.
    TProtection::TransformBuffer(Buffer, Size, Action);
  }
  uint8_t Step;
  // -1 matches no buffer size, so nothing fails until a test sets it.
  int32_t FailOn = -1;
  std::string Log;
};

}  // namespace

TEST(TProtection, CircularChainsAreRefused) {
  auto a = std::make_shared<TAddProtection>(1);
  auto b = std::make_shared<TAddProtection>(2);
  auto c = std::make_shared<TAddProtection>(3);
  a->SetProtection(b);
  b->SetProtection(c);
  // The chain is a, b, c; the new link would lead from c back to a. Besides running without end, a
  // ring of shared pointers would never be freed.
  EXPECT_EQ(MessageOf<EProtection>([&] { c->SetProtection(a); }),
            "Circular Protection detected, Protection Object is invalid.");
  EXPECT_EQ(c->Protection(), nullptr);  // left as it was
  // The check comes before the old link is given up, so b still points to c afterwards.
  EXPECT_EQ(MessageOf<EProtection>([&] { b->SetProtection(a); }),
            "Circular Protection detected, Protection Object is invalid.");
  EXPECT_EQ(b->Protection(), c);
  EXPECT_THROW(a->SetProtection(a), EProtection);
  a->SetProtection(b);  // the same again: nothing
  EXPECT_EQ(a->Protection(), b);
}

TEST(TProtection, CodeBufferRunsTheChainAndEndsOnErrors) {
  auto inner = std::make_shared<TAddProtection>(10);
  TAddProtection outer(1, inner);
  uint8_t data[3] = {0, 1, 2};
  EXPECT_EQ(outer.CodeBuffer(data, 3, paEncode), 3);
  // 0 + 1 from the outer protection, + 10 from the inner one.
  EXPECT_EQ(data[0], 11);
  EXPECT_EQ(outer.Log, "BT3E");
  EXPECT_EQ(inner->Log, "BT3E");
  outer.FailOn = 3;
  EXPECT_THROW(outer.CodeBuffer(data, 3, paEncode), plat::os::Exception);
  EXPECT_EQ(outer.Log, "BT3EBE");  // EndAction ran although the transform raised
}

TEST(TProtection, CodeStreamInPlaceSeparateAndCalc) {
  TAddProtection p(1);
  const std::string plain(10000, 'a');
  auto same = MemoryOf(plain);
  // A size of -1 means the whole stream, so this position must be ignored.
  same->SetPosition(77);
  p.CodeStream(same.get(), nullptr, -1, paEncode);  // the whole stream from 0
  EXPECT_EQ(DataOf(*same), std::string(10000, 'b'));
  // 10000 bytes go through in blocks of 4096 + 4096 + 1808, inside a single begin and end.
  EXPECT_EQ(p.Log, "BT4096T4096T1808E");

  auto source = MemoryOf(plain);
  TVLMMemoryStream dest;
  source->SetPosition(100);
  p.CodeStream(source.get(), &dest, 50, paEncode);  // from the current position
  EXPECT_EQ(DataOf(dest), std::string(50, 'b'));
  EXPECT_EQ(source->Position(), 150);

  auto calc = MemoryOf(plain);
  TVLMMemoryStream untouched;
  // paCalc only runs the data through the protection: neither the source nor the given destination
  // is written.
  p.CodeStream(calc.get(), &untouched, -1, paCalc);
  EXPECT_EQ(DataOf(*calc), plain);
  EXPECT_EQ(untouched.Size(), 0);
  p.CodeStream(nullptr, &dest, -1, paEncode);  // no source: nothing
}

TEST(TProtection, CodeStringEncodesIntoTheFormat) {
  TAddProtection p(1);
  EXPECT_EQ(p.CodeString("", paEncode, -1), "");
  // Encoding changes the bytes first ("abc" to "bcd") and turns them into text last; decoding goes
  // the other way round.
  const std::string text = p.CodeString("abc", paEncode, -1);
  EXPECT_EQ(text, EncodeToFormat("bcd", 3, -1));
  EXPECT_EQ(p.CodeString(text, paDecode, -1), "abc");
  // Format 1 copies its input, so raw bytes can be passed without any text coding.
  EXPECT_EQ(p.CodeString("bcd", paDecode, 1), "abc");
  EXPECT_THROW(p.CodeString("not base64!", paDecode, -1), EStringFormat);
}

TEST(TProtection, CodeFileToAnotherFileAndInPlace) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/vlmdecutilXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string src = std::string(dir) + "/src.bin", dst = std::string(dir) + "/dst.bin";
  const std::string plain(5000, 'x');
  // The unnamed stream closes at the end of the statement, so the data is on file before CodeFile
  // opens it.
  std::ofstream(src, std::ios::binary) << plain;
  std::ofstream(dst, std::ios::binary) << std::string(9000, 'z');  // longer: cut to the result
  auto read = [](const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  TAddProtection p(1);
  p.CodeFile(src, dst, paEncode);
  EXPECT_EQ(read(dst), std::string(5000, 'y'));
  EXPECT_EQ(read(src), plain);
  p.CodeFile(dst, "", paDecode);  // blank destination: in place
  EXPECT_EQ(read(dst), plain);
  p.CodeFile(src, "", paCalc);
  EXPECT_EQ(read(src), plain);
  EXPECT_THROW(p.CodeFile(std::string(dir) + "/missing", dst, paEncode), plat::os::Exception);
  // rmdir removes only an empty directory, so the files go first.
  std::remove(src.c_str());
  std::remove(dst.c_str());
  rmdir(dir);
}

TEST(TProtection, IdentityIsNotImplemented) {
  EXPECT_EQ(MessageOf<plat::os::Exception>([] { TProtection::Identity(); }), "Not implemented 13");
}

TEST(VLMDecUtil, BitRoutines) {
  EXPECT_EQ(ROL(0x80000001u, 1), 0x00000003u);
  // The count is taken modulo 32, so 36 turns as far as 4.
  EXPECT_EQ(ROL(0x12345678u, 36), ROL(0x12345678u, 4));
  EXPECT_EQ(ROR(0x00000003u, 1), 0x80000001u);
  EXPECT_EQ(SwapInteger(0x12345678u), 0x78563412u);
  const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 5, 4};
  uint8_t x[4];
  XorBuffers(a, b, 4, x);
  EXPECT_EQ(x[2], 6);
  EXPECT_EQ(x[0], 0);
  // The result is the difference at the first unequal byte, 3 - 5 = -2, not just a sign. Over two
  // bytes the buffers are equal.
  EXPECT_EQ(CompareBytes(a, b, 4), -2);
  EXPECT_EQ(CompareBytes(b, a, 4), 2);
  EXPECT_EQ(CompareBytes(a, a, 4), 0);
  EXPECT_EQ(CompareBytes(a, b, 2), 0);
}
