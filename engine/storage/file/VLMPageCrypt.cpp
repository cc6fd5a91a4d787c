#include "engine/storage/file/VLMPageCrypt.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/foundation/VLMCipher.h"

namespace vlm {
namespace {

struct TAlgorithmRow {
  TCipherClass (*Cipher)();
  THashClass (*Hash)();
};

const TAlgorithmRow kAlgorithms[] = {
    {TCipher_Rijndael::Class, THash_RipeMD128::Class}, {TCipher_Rijndael::Class, THash_RipeMD256::Class},
    {TCipher_1DES::Class, THash_RipeMD128::Class},     {TCipher_3TDES::Class, THash_RipeMD128::Class},
    {TCipher_Blowfish::Class, THash_RipeMD256::Class}, {TCipher_Twofish::Class, THash_RipeMD128::Class},
    {TCipher_Twofish::Class, THash_RipeMD256::Class},  {TCipher_Square::Class, THash_RipeMD128::Class},
};

// A cipher keyed for one algorithm and password, in CTS mode.
std::shared_ptr<TCipher> NewCipher(const TAlgorithmRow& Row, const std::string& Password) {
  std::shared_ptr<TCipher> cipher = Row.Cipher()->Create(Password, nullptr);
  cipher->SetHashClass(Row.Hash());
  // Keying from the password with the cipher's own vector: the set-up
  // fills the vector with 0xFF first, so every buffer starts from the same
  // all-0xFF vector.
  cipher->InitKey(Password, cipher->Vector());
  cipher->SetMode(cmCTS);
  return cipher;
}

// Set when this thread's cache is destroyed at thread or program exit; a
// plain flag outlives it, so a page written later (a database closed from a
// static destructor) is enciphered with a cipher of its own instead.
thread_local bool CacheGone = false;

// Hashing the password and the key schedule cost far more than a page of
// data under the faster ciphers, so each thread keeps its last few keyed
// ciphers. Per thread, because pages of different files are read on several
// threads at once and this path should take no lock; a thread uses one or
// two passwords, so a handful of entries is plenty.
class TCipherCache {
public:
  TCipherCache() = default;
  TCipherCache(const TCipherCache&) = delete;
  TCipherCache& operator=(const TCipherCache&) = delete;
  ~TCipherCache() {
    CacheGone = true;
    while (!FEntries.empty()) Drop(FEntries.size() - 1);
  }

  // The keyed cipher for Algorithm and Password, its chaining rewound to
  // the vector, so no buffer sees the state another one left behind.
  TCipher& Get(uint8_t Algorithm, const std::string& Password) {
    auto it = std::find_if(FEntries.begin(), FEntries.end(),
                           [&](const TEntry& e) { return e.Algorithm == Algorithm && e.Password == Password; });
    if (it == FEntries.end()) {
      std::shared_ptr<TCipher> cipher = NewCipher(kAlgorithms[Algorithm], Password);
      if (FEntries.size() == kEntries) Drop(FEntries.size() - 1);
      FEntries.insert(FEntries.begin(), TEntry{Algorithm, Password, std::move(cipher)});
    } else if (it != FEntries.begin()) {
      std::rotate(FEntries.begin(), it, it + 1);
    }
    TCipher& cipher = *FEntries.front().Cipher;
    cipher.Done();
    return cipher;
  }

  // Forgets an entry whose cipher failed, so the next call keys afresh.
  void Forget(uint8_t Algorithm, const std::string& Password) noexcept {
    for (size_t i = 0; i < FEntries.size(); ++i)
      if (FEntries[i].Algorithm == Algorithm && FEntries[i].Password == Password) return Drop(i);
  }

private:
  static constexpr size_t kEntries = 4;

  struct TEntry {
    uint8_t Algorithm;
    std::string Password;
    std::shared_ptr<TCipher> Cipher;  // wipes its key schedule when freed
  };

  void Drop(size_t Index) noexcept {
    std::string& password = FEntries[Index].Password;
    FillSecure(password.data(), password.size(), 0);
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(Index));
  }

  std::vector<TEntry> FEntries;  // most recently used first
};

thread_local TCipherCache Cache;

bool Transform(uint8_t CryptoAlgorithm, void* Buffer, int32_t DataSize, const std::string& Password, bool Encode) {
  if (CryptoAlgorithm >= std::size(kAlgorithms)) return true;
  const bool cached = !CacheGone;
  try {
    std::shared_ptr<TCipher> own;
    TCipher& cipher =
        cached ? Cache.Get(CryptoAlgorithm, Password) : *(own = NewCipher(kAlgorithms[CryptoAlgorithm], Password));
    if (Encode)
      cipher.EncodeBuffer(Buffer, Buffer, DataSize);
    else
      cipher.DecodeBuffer(Buffer, Buffer, DataSize);
    return true;
  } catch (...) {
    if (cached) Cache.Forget(CryptoAlgorithm, Password);
    return false;
  }
}

}  // namespace

bool EncryptBuffer(uint8_t CryptoAlgorithm, void* Buffer, int32_t DataSize, const std::string& Password) {
  return Transform(CryptoAlgorithm, Buffer, DataSize, Password, true);
}

bool DecryptBuffer(uint8_t CryptoAlgorithm, void* Buffer, int32_t DataSize, const std::string& Password) {
  return Transform(CryptoAlgorithm, Buffer, DataSize, Password, false);
}

}  // namespace vlm
