// TCipher: key set-up, chaining modes and the protection behaviour shared by
// every block cipher; the cipher registry. The block functions live in one
// file per cipher family (VLMCipherAES.cpp, VLMCipherBlowfish.cpp, ...).
#include "engine/foundation/VLMCipher.h"

#include <algorithm>
#include <mutex>

#include "platform/os/Format.h"

namespace vlm {

TCipher::TCipher(const TCipherContext& Context, std::shared_ptr<TProtection> AProtection)
    : TProtection(std::move(AProtection)), FHashClass(THash_RipeMD256::Class()), FContext(Context) {
  // One allocation for the schedule (word aligned) and the three blocks.
  const size_t userWords = static_cast<size_t>(Context.UserSize + 3) / 4;
  // Sizes round up to whole words: for AES, 480 bytes of schedule and 16-byte blocks make 120 + 3
  // x 4 = 132 words.
  const size_t blockWords = static_cast<size_t>(Context.BufSize + 3) / 4;
  FArea.reset(new uint32_t[userWords + 3 * blockWords]);
  FUser = FArea.get();
  FBuffer = reinterpret_cast<uint8_t*>(FUser + userWords);
  FVector = reinterpret_cast<uint8_t*>(FUser + userWords + blockWords);
  FFeedback = reinterpret_cast<uint8_t*>(FUser + userWords + 2 * blockWords);
  Protect();
}

// Runs from the final class because Init is pure virtual and cannot be reached from this class's
// constructor. An empty password leaves the cipher unkeyed, and using it then raises until Init or
// InitKey is called.
void TCipher::Setup(const std::string& Password) {
  if (!Password.empty()) InitKey(Password, nullptr);
}

// FArea is still alive here, so the key schedule is overwritten before its memory is released.
TCipher::~TCipher() { Protect(); }

void TCipher::SetFlag(int32_t Index, bool Value) {
  if (Value)
    FFlags |= (1 << Index);
  else
    FFlags &= ~(1 << Index);
}

void TCipher::TestVector() { RaiseNotImplemented("Not implemented 14"); }
void TCipher::SelfTest() { RaiseNotImplemented("Not implemented 14"); }
void TCipher::EncodeBlock(uint8_t*) {}
void TCipher::DecodeBlock(uint8_t*) {}

void TCipher::Protect() {
  SetFlag(0, false);
  SetFlag(1, false);
  const size_t b = static_cast<size_t>(FContext.BufSize);
  const size_t u = static_cast<size_t>(FContext.UserSize);
  for (uint8_t v : {uint8_t{0xAA}, uint8_t{0x55}}) {
    FillSecure(FVector, b, v);
    FillSecure(FFeedback, b, v);
    FillSecure(FBuffer, b, v);
    FillSecure(FUser, u, v);
  }
  // The vector must end as FF bytes: InitEnd encrypts this block in place when no vector is given.
  FillSecure(FVector, b, 0xFF);
  FillSecure(FFeedback, b, 0xFF);
  FillSecure(FBuffer, b, 0x00);
  FillSecure(FUser, u, 0x00);
}

// Does nothing when the register already stands at the vector, so a second call in a row keeps the
// final feedback that the first one saved in FBuffer.
void TCipher::Done() {
  const size_t b = static_cast<size_t>(FContext.BufSize);
  if (std::memcmp(FVector, FFeedback, b) != 0) {
    std::memcpy(FBuffer, FFeedback, b);
    std::memcpy(FFeedback, FVector, b);
  }
}

// Must come before the key schedule is written, because Protect wipes that area. For a 32-byte
// KeySize, 40 becomes 32 and -1 becomes 0.
int32_t TCipher::InitBegin(int32_t Size) {
  SetFlag(1, false);
  Protect();
  return std::clamp(Size, 0, FContext.KeySize);
}

// Must come after the key schedule is complete, since the default vector is produced by
// EncodeBlock with the new key.
void TCipher::InitEnd(const void* IVector) {
  const size_t b = static_cast<size_t>(FContext.BufSize);
  if (IVector != nullptr)
    std::memmove(FVector, IVector, b);
  else
    EncodeBlock(FVector);
  std::memcpy(FFeedback, FVector, b);
  SetFlag(1, true);
}

THash& TCipher::Hash() {
  if (!FHash) FHash = FHashClass->Create(nullptr);
  return *FHash;
}

void TCipher::SetHashClass(THashClass Value) {
  if (Value == nullptr) Value = THash_RipeMD256::Class();
  if (Value == FHashClass) return;
  FHash.reset();
  FHashClass = Value;
}

void TCipher::InitKey(const std::string& Key, const void* IVector) {
  THash& h = Hash();
  h.Init();
  h.Calc(Key.data(), static_cast<int32_t>(Key.size()));
  h.Done();
  // With RIPEMD-256 the digest has 32 bytes: DES takes the first 8, AES all 32, and Blowfish gets
  // 32 of its possible 56.
  const int32_t n = std::min(h.DigestKeySize(), FContext.KeySize);
  Init(h.DigestKey(), n, IVector);
  // The plain digest does not stay in memory.
  auto* digest = const_cast<uint8_t*>(h.DigestKey());
  EncodeBuffer(digest, digest, h.DigestKeySize());
  // Encrypting the digest moved the feedback register in the chained modes; data must start from
  // the vector again.
  Done();
  // Set last, because keying goes through Protect, which clears this flag.
  SetFlag(0, true);
}

void TCipher::CheckInitialized() const {
  if (!Initialized())
    throw ECipherException(3, plat::os::Format("%s is not initialized call Init() or InitKey() before.",
                                               {std::string(ClassType()->ClassName)}));
}

void TCipher::EncodeFeedback() {
  std::memcpy(FBuffer, FFeedback, static_cast<size_t>(FContext.BufSize));
  EncodeBlock(FBuffer);
}

// The last DataSize mod B bytes in the block-chained modes: XORed with
// E(F), and F := E(F) xor F. The MAC modes only move F on.
void TCipher::EncodeTail(const uint8_t* Source, uint8_t* Dest, int32_t Size, bool WriteDest) {
  EncodeFeedback();
  if (WriteDest) XorBuffers(Source, FBuffer, Size, Dest);
  XorBuffers(FBuffer, FFeedback, FContext.BufSize, FFeedback);
}

namespace {

// Shifts the register left by one byte and appends Value.
inline void ShiftIn(uint8_t* Register, int32_t Size, uint8_t Value) {
  std::memmove(Register, Register + 1, static_cast<size_t>(Size - 1));
  Register[Size - 1] = Value;
}

}  // namespace

// In the block modes whole blocks go through the cipher and the rest is handled apart; 40 bytes
// with 16-byte blocks are 32 + 8. In CTS and CBC a tail also moves the register on, so data split
// over several calls must be decoded with the same split, unless all pieces but the last are whole
// blocks.
void TCipher::EncodeBuffer(const void* Source, void* Dest, int32_t DataSize) {
  CheckInitialized();
  if (DataSize <= 0) return;
  const auto* s = static_cast<const uint8_t*>(Source);
  auto* d = static_cast<uint8_t*>(Dest);
  const int32_t b = FContext.BufSize;
  const int32_t full = DataSize - DataSize % b;
  uint8_t* const buf = FBuffer;
  uint8_t* const f = FFeedback;
  switch (FMode) {
    case cmCTS:
    case cmCBC:
    case cmCTSMAC:
    case cmCBCMAC: {
      const bool mac = FMode == cmCTSMAC || FMode == cmCBCMAC;
      const bool cts = FMode == cmCTS || FMode == cmCTSMAC;
      for (int32_t i = 0; i < full; i += b) {
        XorBuffers(s + i, f, b, buf);
        EncodeBlock(buf);
        // CTS feeds back the ciphertext xor the old feedback, so earlier blocks keep their
        // influence; CBC feeds back the last ciphertext block alone.
        if (cts)
          XorBuffers(buf, f, b, f);
        else
          std::memcpy(f, buf, static_cast<size_t>(b));
        if (!mac) std::memcpy(d + i, buf, static_cast<size_t>(b));
      }
      if (full < DataSize) EncodeTail(s + full, d + full, DataSize - full, !mac);
      break;
    }
    case cmCFB:
    case cmOFB:
    case cmCFBMAC:
      // Each byte costs one block encryption, of which only the first byte is used. CFB feeds back
      // the ciphertext byte, OFB the key-stream byte, so OFB's register does not depend on the
      // data.
      for (int32_t i = 0; i < DataSize; ++i) {
        EncodeFeedback();
        const uint8_t c = static_cast<uint8_t>(s[i] ^ buf[0]);
        if (FMode == cmOFB)
          ShiftIn(f, b, buf[0]);
        else
          ShiftIn(f, b, c);
        if (FMode != cmCFBMAC) d[i] = c;
      }
      break;
    case cmECB:
      for (int32_t i = 0; i < full; i += b) {
        std::memcpy(buf, s + i, static_cast<size_t>(b));
        EncodeBlock(buf);
        std::memcpy(d + i, buf, static_cast<size_t>(b));
      }
      // A tail shorter than a block cannot go through E on its own; it is
      // XORed with E(F), which decoding repeats, and F stays as it is.
      if (full < DataSize) {
        EncodeFeedback();
        XorBuffers(s + full, buf, DataSize - full, d + full);
      }
      break;
  }
}

void TCipher::DecodeBuffer(const void* Source, void* Dest, int32_t DataSize) {
  CheckInitialized();
  // A MAC is only computed, not undone, so both directions move the register the same way and
  // leave Dest unwritten.
  if (FMode == cmCTSMAC || FMode == cmCBCMAC || FMode == cmCFBMAC) {
    EncodeBuffer(Source, Dest, DataSize);
    return;
  }
  if (DataSize <= 0) return;
  const auto* s = static_cast<const uint8_t*>(Source);
  auto* d = static_cast<uint8_t*>(Dest);
  const int32_t b = FContext.BufSize;
  const int32_t full = DataSize - DataSize % b;
  uint8_t* const buf = FBuffer;
  uint8_t* const f = FFeedback;
  switch (FMode) {
    case cmCTS:
    case cmCBC: {
      uint8_t cipher[32];  // the largest block is 24 bytes
      for (int32_t i = 0; i < full; i += b) {
        // Source may be Dest, so the ciphertext is saved before the plaintext overwrites it; the
        // feedback still needs it.
        std::memcpy(cipher, s + i, static_cast<size_t>(b));
        std::memcpy(buf, cipher, static_cast<size_t>(b));
        DecodeBlock(buf);
        XorBuffers(buf, f, b, d + i);
        if (FMode == cmCTS)
          XorBuffers(cipher, f, b, f);
        else
          std::memcpy(f, cipher, static_cast<size_t>(b));
      }
      if (full < DataSize) EncodeTail(s + full, d + full, DataSize - full, true);
      break;
    }
    case cmCFB:
    case cmOFB:
      for (int32_t i = 0; i < DataSize; ++i) {
        EncodeFeedback();
        const uint8_t c = s[i];
        ShiftIn(f, b, FMode == cmOFB ? buf[0] : c);
        d[i] = static_cast<uint8_t>(c ^ buf[0]);
      }
      break;
    case cmECB:
      for (int32_t i = 0; i < full; i += b) {
        std::memcpy(buf, s + i, static_cast<size_t>(b));
        DecodeBlock(buf);
        std::memcpy(d + i, buf, static_cast<size_t>(b));
      }
      if (full < DataSize) {
        EncodeFeedback();
        XorBuffers(s + full, buf, DataSize - full, d + full);
      }
      break;
    default:
      break;
  }
}

void TCipher::BeginAction(TPAction Action) {
  CheckInitialized();
  // Other actions start from the vector and are rewound in EndAction; paCalc skips both rewinds,
  // so the register continues from where it stood and still holds the result afterwards.
  if (Action != paCalc) {
    if (Action == paWipe) RaiseNotImplemented("Not implemented 12");
    Done();
  }
  TProtection::BeginAction(Action);
}

void TCipher::EndAction(TPAction Action) {
  TProtection::EndAction(Action);
  if (Action != paCalc) {
    if (Action == paWipe) RaiseNotImplemented("Not implemented 12");
    Done();
  }
}

// Encoding applies the base class step first and this cipher last, so decoding has to strip this
// cipher first and then run the base step.
void TCipher::TransformBuffer(void* Buffer, int32_t Size, TPAction Action) {
  if (Action == paDecode) {
    if (HasAction(paDecode)) DecodeBuffer(Buffer, Buffer, Size);
    TProtection::TransformBuffer(Buffer, Size, Action);
  } else {
    TProtection::TransformBuffer(Buffer, Size, Action);
    if (HasAction(Action)) EncodeBuffer(Buffer, Buffer, Size);
  }
}

// ---------------------------------------------------------------------------
// Registry

namespace {

struct TCipherRegistry {
  std::mutex Lock;
  std::vector<std::pair<std::string, TCipherClass>> Lines;
  TCipherRegistry() { Lines.emplace_back("Rijndael=", TCipher_Rijndael::Class()); }
};

TCipherRegistry& CipherRegistry() {
  static TCipherRegistry registry;
  return registry;
}

}  // namespace

void RegisterCipher(TCipherClass Class, const std::string& Name, const std::string& Description) {
  if (Class == nullptr) return;
  std::string name = Name;
  if (name.empty()) {
    // TCipher_Blowfish loses its T, then everything through the underscore, and is listed as
    // Blowfish.
    name = Class->ClassName;
    if (!name.empty() && name[0] == 'T') name.erase(0, 1);
    const size_t p = name.find('_');
    if (p != std::string::npos) name.erase(0, p + 1);
  }
  TCipherRegistry& r = CipherRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  std::string line = name + "=" + Description;
  // The match is by class, not by name, so registering a class under another name renames its line
  // in place.
  auto it = std::find_if(r.Lines.begin(), r.Lines.end(), [&](const auto& l) { return l.second == Class; });
  if (it != r.Lines.end())
    it->first = std::move(line);
  else
    r.Lines.emplace_back(std::move(line), Class);
}

// Returns a copy, so callers can walk the list without holding the lock.
std::vector<std::pair<std::string, TCipherClass>> RegisteredCiphers() {
  TCipherRegistry& r = CipherRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  return r.Lines;
}

}  // namespace vlm
