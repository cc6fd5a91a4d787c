#pragma once
// The engine's hashes and block ciphers. A database password becomes a
// cipher key by hashing it (RIPEMD-128 or RIPEMD-256); the ciphers then
// encrypt page data and the encryption control block with a chaining mode.
// Hashes and ciphers are protections (VLMDecUtil.h), so they also run over
// buffers, streams, strings and files and can be chained.
//
// A "class" (THashClass, TCipherClass) is a small descriptor with the class
// name, the class-level sizes and a factory, standing for a class reference.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/VLMDecUtil.h"

namespace vlm {

// ---------------------------------------------------------------------------
// Hashes

class THash;

struct THashClassInfo {
  const char* ClassName;
  int32_t DigestKeySize;
  std::shared_ptr<THash> (*Create)(std::shared_ptr<TProtection> AProtection);
};
using THashClass = const THashClassInfo*;

class THash : public TProtection {
public:
  explicit THash(std::shared_ptr<TProtection> AProtection = nullptr) : TProtection(std::move(AProtection)) {}

  void BeginAction(TPAction Action) override;
  void EndAction(TPAction Action) override;
  void TransformBuffer(void* Buffer, int32_t Size, TPAction Action) override;

  virtual void TestVector();
  virtual void Init() {}
  virtual void Calc(const void* Data, int32_t DataSize);
  virtual void Done() {}
  // The digest after Done, DigestKeySize bytes; valid until the next Init.
  virtual const uint8_t* DigestKey();
  virtual int32_t DigestKeySize() const { return 0; }
  virtual THashClass ClassType() const { return Class(); }

  // The digest in the text format Format (-1: Base64).
  std::string DigestStr(int32_t Format = -1);

  // One-shot digests through a new hash of class Class chained to Protection,
  // in the text format Format. StreamSize < 0: the whole stream from 0.
  static std::string CalcBuffer(THashClass Class, const void* Buffer, int32_t BufferSize,
                                std::shared_ptr<TProtection> Protection = nullptr, int32_t Format = -1);
  static std::string CalcString(THashClass Class, const std::string& Data,
                                std::shared_ptr<TProtection> Protection = nullptr, int32_t Format = -1);
  static std::string CalcStream(THashClass Class, plat::os::TStream& Stream, int32_t StreamSize,
                                std::shared_ptr<TProtection> Protection = nullptr, int32_t Format = -1);
  static std::string CalcFile(THashClass Class, const std::string& FileName,
                              std::shared_ptr<TProtection> Protection = nullptr, int32_t Format = -1);
  [[noreturn]] static void SelfTest();
  static THashClass Class();
};

// MD4 (RFC 1320), and the state and block buffering of the RIPEMD classes.
class THash_MD4 : public THash {
public:
  explicit THash_MD4(std::shared_ptr<TProtection> AProtection = nullptr) : THash(std::move(AProtection)) {}
  ~THash_MD4() override;

  void TestVector() override;
  void Init() override;
  void Calc(const void* Data, int32_t DataSize) override;
  void Done() override;
  const uint8_t* DigestKey() override;
  int32_t DigestKeySize() const override { return 16; }
  THashClass ClassType() const override { return Class(); }
  static THashClass Class();

protected:
  // Compresses one 64-byte block into FDigest.
  virtual void Transform(const uint8_t* Block);

  // Bytes hashed since Init. Kept in 64 bits, so the length in the padding
  // is the standard's also for messages of 512 MB and more.
  uint64_t FCount = 0;
  uint8_t FBuffer[64] = {};
  uint32_t FDigest[10] = {};
  uint8_t FDigestBytes[40] = {};
};

// RIPEMD-128 (ISO/IEC 10118-3).
class THash_RipeMD128 : public THash_MD4 {
public:
  using THash_MD4::THash_MD4;
  void TestVector() override;
  THashClass ClassType() const override { return Class(); }
  static THashClass Class();

protected:
  void Transform(const uint8_t* Block) override;
};

// RIPEMD-256 (ISO/IEC 10118-3).
class THash_RipeMD256 : public THash_MD4 {
public:
  using THash_MD4::THash_MD4;
  void TestVector() override;
  void Init() override;
  int32_t DigestKeySize() const override { return 32; }
  THashClass ClassType() const override { return Class(); }
  static THashClass Class();

protected:
  void Transform(const uint8_t* Block) override;
};

// ---------------------------------------------------------------------------
// Ciphers

enum TCipherMode : uint8_t { cmCTS = 0, cmCBC = 1, cmCFB = 2, cmOFB = 3, cmECB = 4, cmCTSMAC = 5, cmCBCMAC = 6, cmCFBMAC = 7 };

// A cipher failure; ErrorCode 3: the cipher was used without a key.
class ECipherException : public plat::os::Exception {
public:
  ECipherException(int32_t ErrorCode, std::string Message)
      : Exception(std::move(Message)), FErrorCode(ErrorCode) {}
  int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
  int32_t FErrorCode;
};

class TCipher;

struct TCipherContext {
  int32_t BufSize;   // block size in bytes
  int32_t KeySize;   // largest key in bytes
  int32_t UserSize;  // size of the key-schedule area
};

struct TCipherClassInfo {
  const char* ClassName;
  TCipherContext Context;
  std::shared_ptr<TCipher> (*Create)(const std::string& Password, std::shared_ptr<TProtection> AProtection);
};
using TCipherClass = const TCipherClassInfo*;

class TCipher : public TProtection {
public:
  ~TCipher() override;

  void BeginAction(TPAction Action) override;
  void EndAction(TPAction Action) override;
  void TransformBuffer(void* Buffer, int32_t Size, TPAction Action) override;

  virtual void SetFlag(int32_t Index, bool Value);
  virtual TCipherClass ClassType() const = 0;
  virtual void TestVector();
  virtual void EncodeBlock(uint8_t* Data);
  virtual void DecodeBlock(uint8_t* Data);
  // Key schedule from raw key bytes; keys longer than KeySize are cut.
  // IVector: BufSize bytes, or nullptr for E_K(FF..FF).
  virtual void Init(const void* Key, int32_t Size, const void* IVector) = 0;
  // Rewinds the chaining to the initialisation vector.
  virtual void Done();
  // Forgets the key and wipes the key schedule and the chaining state.
  virtual void Protect();

  // Key set-up from a password through the hash class.
  void InitKey(const std::string& Key, const void* IVector);
  // DataSize bytes from Source to Dest (Source == Dest allowed) in the
  // current mode, continuing the chaining.
  void EncodeBuffer(const void* Source, void* Dest, int32_t DataSize);
  void DecodeBuffer(const void* Source, void* Dest, int32_t DataSize);

  TCipherMode Mode() const noexcept { return FMode; }
  void SetMode(TCipherMode Value) noexcept { FMode = Value; }
  THash& Hash();
  THashClass HashClass() const noexcept { return FHashClass; }
  void SetHashClass(THashClass Value);
  int32_t KeySize() const noexcept { return FContext.KeySize; }
  int32_t BufSize() const noexcept { return FContext.BufSize; }
  int32_t UserSize() const noexcept { return FContext.UserSize; }
  uint8_t* Vector() noexcept { return FVector; }
  const uint8_t* Feedback() const noexcept { return FFeedback; }
  bool HasHashKey() const noexcept { return (FFlags & 1) != 0; }
  bool Initialized() const noexcept { return (FFlags & 2) != 0; }

  static TCipherContext GetContext() { return {0, 0, 0}; }
  [[noreturn]] static void SelfTest();

protected:
  TCipher(const TCipherContext& Context, std::shared_ptr<TProtection> AProtection);
  // Second stage of construction, run by the final class: key set-up from
  // a non-empty password.
  void Setup(const std::string& Password);

  // Start of Init: forgets the old key; returns Size limited to 0..KeySize.
  int32_t InitBegin(int32_t Size);
  // End of Init: sets the vector and the feedback, marks the cipher keyed.
  virtual void InitEnd(const void* IVector);

  uint32_t* User() noexcept { return FUser; }

private:
  void CheckInitialized() const;
  // One block-cipher step on the feedback register: FBuffer := E(FFeedback).
  void EncodeFeedback();
  void EncodeTail(const uint8_t* Source, uint8_t* Dest, int32_t Size, bool WriteDest);

  TCipherMode FMode = cmCTS;
  std::shared_ptr<THash> FHash;
  THashClass FHashClass;
  TCipherContext FContext;
  std::unique_ptr<uint32_t[]> FArea;  // schedule, buffer, vector, feedback
  uint32_t* FUser;
  uint8_t* FBuffer;
  uint8_t* FVector;
  uint8_t* FFeedback;
  int32_t FFlags = 0;
};

// AES. Keys up to 16 bytes: AES-128; 17 to 24: AES-192; above: 14 rounds
// with a key expansion of its own (see the source).
class TCipher_Rijndael : public TCipher {
public:
  explicit TCipher_Rijndael(const std::string& Password = {}, std::shared_ptr<TProtection> AProtection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  void TestVector() override;
  void EncodeBlock(uint8_t* Data) override;
  void DecodeBlock(uint8_t* Data) override;
  void Init(const void* Key, int32_t Size, const void* IVector) override;
  static TCipherContext GetContext() { return {16, 32, 480}; }
  static int32_t MaxKeySize() { return 32; }
  static TCipherClass Class();

private:
  int32_t FRounds = 0;
};

// Blowfish, 16 rounds, big-endian halves.
class TCipher_Blowfish : public TCipher {
public:
  explicit TCipher_Blowfish(const std::string& Password = {}, std::shared_ptr<TProtection> AProtection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  void TestVector() override;
  void EncodeBlock(uint8_t* Data) override;
  void DecodeBlock(uint8_t* Data) override;
  void Init(const void* Key, int32_t Size, const void* IVector) override;
  static TCipherContext GetContext() { return {8, 56, 4168}; }
  static int32_t MaxKeySize() { return 56; }
  static TCipherClass Class();
};

// DES (FIPS 46-3); parity bits are ignored.
class TCipher_1DES : public TCipher {
public:
  explicit TCipher_1DES(const std::string& Password = {}, std::shared_ptr<TProtection> AProtection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  void TestVector() override;
  void EncodeBlock(uint8_t* Data) override;
  void DecodeBlock(uint8_t* Data) override;
  void Init(const void* Key, int32_t Size, const void* IVector) override;
  static TCipherContext GetContext() { return {8, 8, 256}; }
  static int32_t MaxKeySize() { return 8; }
  static TCipherClass Class();

protected:
  using TCipher::TCipher;
};

// Triple DES, encrypt-decrypt-encrypt with K1, K2, K3 (a shorter key is
// zero-padded to 24 bytes).
class TCipher_3DES : public TCipher_1DES {
public:
  explicit TCipher_3DES(const std::string& Password = {}, std::shared_ptr<TProtection> AProtection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  void TestVector() override;
  void EncodeBlock(uint8_t* Data) override;
  void DecodeBlock(uint8_t* Data) override;
  void Init(const void* Key, int32_t Size, const void* IVector) override;
  static TCipherContext GetContext() { return {8, 24, 768}; }
  static int32_t MaxKeySize() { return 24; }
  static TCipherClass Class();

protected:
  using TCipher_1DES::TCipher_1DES;
};

// Triple DES over 24-byte blocks (three DES blocks mixed between the stages).
class TCipher_3TDES : public TCipher_3DES {
public:
  explicit TCipher_3TDES(const std::string& Password = {}, std::shared_ptr<TProtection> AProtection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  void TestVector() override;
  void EncodeBlock(uint8_t* Data) override;
  void DecodeBlock(uint8_t* Data) override;
  static TCipherContext GetContext() { return {24, 24, 768}; }
  static int32_t MaxKeySize() { return 24; }
  static TCipherClass Class();
};

// Twofish with odd round subkeys of its own (see the source).
class TCipher_Twofish : public TCipher {
public:
  explicit TCipher_Twofish(const std::string& Password = {}, std::shared_ptr<TProtection> AProtection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  void TestVector() override;
  void EncodeBlock(uint8_t* Data) override;
  void DecodeBlock(uint8_t* Data) override;
  void Init(const void* Key, int32_t Size, const void* IVector) override;
  static TCipherContext GetContext() { return {16, 32, 4256}; }
  static int32_t MaxKeySize() { return 32; }
  static TCipherClass Class();

  // The published Twofish key schedule (odd subkeys ROL(A + 2B, 9)); only
  // for comparing against the published test vectors.
  void InitStandard(const void* Key, int32_t Size, const void* IVector);

private:
  void Schedule(const uint8_t* Key, int32_t Size, bool Standard);
};

// Square, 8 rounds.
class TCipher_Square : public TCipher {
public:
  explicit TCipher_Square(const std::string& Password = {}, std::shared_ptr<TProtection> AProtection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  void TestVector() override;
  void EncodeBlock(uint8_t* Data) override;
  void DecodeBlock(uint8_t* Data) override;
  void Init(const void* Key, int32_t Size, const void* IVector) override;
  static TCipherContext GetContext() { return {16, 16, 288}; }
  static int32_t MaxKeySize() { return 16; }
  static TCipherClass Class();
};

// Cipher registry: lines "Name=Description" with their classes. An empty
// Name registers the class name without "T" and up to the first "_".
// Registering a class again replaces its line.
void RegisterCipher(TCipherClass Class, const std::string& Name, const std::string& Description);
std::vector<std::pair<std::string, TCipherClass>> RegisteredCiphers();

}  // namespace vlm
