/*
 * Describes how index keys are laid out, builds them from records and orders them for the trees.
 * The layout is set up from an index definition first; every later step takes its offsets from it.
 * A short key may hold only the start of a long text, so a comparison works on short keys part by
 * part and turns to full values, rebuilt from records, when a cut text leaves the order open. The
 * key description itself carries state between calls: the partial comparison lengths and the
 * record last made into a short key. The same order can also be written as plain byte strings for
 * sorting.
 */
#include "engine/storage/btree/VLMBTreeKeys.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/storage/btree/VLMBTreeSortKeys.h"
#include "engine/storage/schema/VLMFieldManager.h"
#include "platform/os/Locale.h"
#include "platform/os/LocaleSortKeys.h"

namespace vlm {

namespace {

// Values follow a one-byte marker in a key and so lie at odd addresses; copying them out avoids an
// unaligned read.
template <typename T>
T LoadAt(const void* P) {
  T v;
  std::memcpy(&v, P, sizeof(T));
  return v;
}

// Compares rather than subtracts, because a difference such as INT32_MIN - 1 would overflow and
// turn the order round.
template <typename T>
int32_t Order(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

bool IsStringKeyType(TVLMBaseFieldType Type) {
  return Type == bftChar || Type == bftVarchar || Type == bftBytes || Type == bftWideChar ||
         Type == bftWideVarchar;
}

bool IsWideKeyType(TVLMBaseFieldType Type) { return Type == bftWideChar || Type == bftWideVarchar; }

// One bit per field, lowest bit first: field 10 is bit 2 of byte 1. A set bit means NULL.
bool IsFieldNull(const uint8_t* RecordBuffer, int32_t FieldNo) {
  return (RecordBuffer[FieldNo / 8] & (1u << (FieldNo % 8))) != 0;
}

// Value bytes a short part copies from the record. A cut wide string keeps
// whole code units only, so that the zero bytes after it terminate it
// inside the part.
int32_t ShortValueBytes(const TVLMKeyPart& Part) {
  // The marker byte and the added zero bytes come off. A part of 14 bytes with 2 added leaves 11;
  // for wide text that is rounded down to 10, five whole code units.
  const int32_t n = Part.ShortSize - Part.AddedSize - 1;
  return Part.AddedSize != 0 && IsWideKeyType(Part.DataType) ? n & ~1 : n;
}

}  // namespace

// ------------------------------------------------------------ TVLMBTreeKeyRef

void TVLMBTreeKeyRef::SetPartCount(int32_t Value) { Parts.resize(static_cast<size_t>(std::max(Value, 0))); }

// Asks for at least one byte, so a description that has no parts yet still gets a real buffer.
uint8_t* TVLMBTreeKeyRef::AllocShortKeyBuffer() const {
  return GlobalMemoryManager().AllocMemAs<uint8_t>(std::max(FShortKeySize, 1));
}

uint8_t* TVLMBTreeKeyRef::AllocFullKeyBuffer() const {
  return GlobalMemoryManager().AllocMemAs<uint8_t>(std::max(FFullKeySize, 1));
}

// Accepts nil and leaves the pointer nil, so a second call on the same variable does nothing.
void TVLMBTreeKeyRef::FreeAndNilKeyBuffer(uint8_t*& KeyBuffer) {
  if (KeyBuffer) GlobalMemoryManager().FreeAndNillMem(KeyBuffer);
  KeyBuffer = nullptr;
}

// A 6-byte reference is a 32-bit number followed by a 16-bit one, and both must be compared as
// numbers: as little-endian bytes 256 (00 01) would come before 1 (01 00). Other sizes are ordered
// byte by byte, which is a fixed order but not that of the numbers.
int32_t TVLMBTreeKeyRef::CompareReferences(const void* Reference1, const void* Reference2, int32_t Size) {
  if (Size == 6) {
    const int32_t c = Order(LoadAt<int32_t>(Reference1), LoadAt<int32_t>(Reference2));
    if (c != 0) return c;
    return Order(LoadAt<uint16_t>(static_cast<const uint8_t*>(Reference1) + 4),
                 LoadAt<uint16_t>(static_cast<const uint8_t*>(Reference2) + 4));
  }
  const int c = std::memcmp(Reference1, Reference2, static_cast<size_t>(std::max(Size, 0)));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ----------------------------------------------------------- TVLMRecordKeyRef

TVLMRecordKeyRef::TVLMRecordKeyRef() { FReferenceSize = sizeof(TVLMPageItemID); }

// The comparison lengths run parallel to Parts and are read by the same index, so they are resized
// together. -1 means the whole value is compared; setting a new layout therefore also ends a
// partial comparison.
void TVLMRecordKeyRef::SetPartCount(int32_t Value) {
  TVLMBTreeKeyRef::SetPartCount(Value);
  FCompareLengths.assign(Parts.size(), -1);
}

bool TVLMRecordKeyRef::HasCutParts() const {
  return std::any_of(Parts.begin(), Parts.end(), [](const TVLMKeyPart& Part) { return Part.AddedSize != 0; });
}

// A part is one marker byte plus the value. With 42 value bytes and an indexed size of 10, the
// full part takes 43 bytes and the short one 13: the marker, 10 value bytes and two zero bytes
// that end the text, wide or not. With an indexed size of 42 or more nothing is cut and both take
// 43. AddedSize other than 0 is what marks a part as cut everywhere else.
void TVLMRecordKeyRef::GetPartSizes(const TVLMFieldDef& Field, int32_t MaxIndexedSize, int32_t& ShortSize,
                                    int32_t& FullSize, int32_t& AddedSize) {
  FullSize = Field.MemoryDataSize + 1;
  // Only terminated values can be cut: a fixed-size value cut short would
  // be read past its part.
  const int32_t maxIndexed = std::max(MaxIndexedSize, 0);
  if (IsStringKeyType(Field.BaseFieldType) && maxIndexed < Field.MemoryDataSize) {
    ShortSize = maxIndexed + 3;
    AddedSize = 2;
  } else {
    ShortSize = FullSize;
    AddedSize = 0;
  }
}

// Works out the size without a table. Unknown and BLOB columns are passed over here, while Assign
// refuses them, so the result matches FShortKeySize only for an index that Assign accepts. The sum
// is kept in 64 bits and capped, so it cannot wrap to a small or negative size.
int32_t TVLMRecordKeyRef::GetShortKeySize(const TVLMIndexDef& IndexDef, const TVLMFieldDefs& FieldDefs) {
  int64_t size = 0;
  for (const auto& column : IndexDef.Columns) {
    const TVLMFieldDef* field = FieldDefs.GetFieldDefByName(column->FieldName);
    if (!field || field->IsBlob()) continue;
    int32_t shortSize, fullSize, addedSize;
    GetPartSizes(*field, column->MaxIndexedSize, shortSize, fullSize, addedSize);
    size += shortSize;
  }
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// Lays the parts out one after another in index column order, with separate running offsets for
// the short and the full key. The table pointer is kept, not the table's data: full keys are read
// through it later, so it must stay valid as long as this description compares cut parts.
void TVLMRecordKeyRef::Assign(const TVLMIndexDef& IndexDef, IVLMRecordKeyTable* Table) {
  LTable = Table;
  if (!Table || !Table->GetFieldManager()) throw EVLMException(20044, "Pointer is nil");
  const TVLMFieldDefs& fieldDefs = Table->GetFieldManager()->FieldDefs;
  if (fieldDefs.Count() == 0) throw EVLMException(20045, "Pointer is nil");
  SetPartCount(IndexDef.ColumnCount());
  FCompareFieldCount = PartCount();
  int32_t shortOffset = 0, fullOffset = 0;
  for (int32_t i = 0; i < PartCount(); ++i) {
    const TVLMIndexColumn& column = *IndexDef.Columns[static_cast<size_t>(i)];
    const int32_t fieldNo = fieldDefs.GetDefNumberByName(column.FieldName);
    if (fieldNo < 0) throw EVLMException(20043, "Cannot find index field '%s'", {column.FieldName});
    const TVLMFieldDef& field = *fieldDefs.GetFieldDef(fieldNo);
    if (field.IsBlob())
      throw EVLMException(20295,
                          "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please "
                          "use CAST(blob_field, string) function to convert BLOB field to a string expression before "
                          "indexing.",
                          {column.FieldName});
    TVLMKeyPart& part = Parts[static_cast<size_t>(i)];
    part.OffsetInShortKeyBuffer = shortOffset;
    part.OffsetInFullKeyBuffer = fullOffset;
    part.OffsetInRecordBuffer = field.MemoryOffset;
    part.FieldNo = fieldNo;
    part.DataType = field.BaseFieldType;
    part.Descending = column.Descending;
    part.CaseInsensitive = column.CaseInsensitive;
    GetPartSizes(field, column.MaxIndexedSize, part.ShortSize, part.FullSize, part.AddedSize);
    shortOffset += part.ShortSize;
    fullOffset += part.FullSize;
  }
  FShortKeySize = shortOffset;
  FFullKeySize = fullOffset;
}

// Besides making the key, this remembers the pointer to the record, not a copy. A later comparison
// without a reference for the search key takes the full values from it, so the buffer must stay
// alive and unchanged until the search is over.
void TVLMRecordKeyRef::MakeShortKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) {
  LRecordBuffer = RecordBuffer;
  for (const TVLMKeyPart& part : Parts) {
    uint8_t* p = KeyBuffer + part.OffsetInShortKeyBuffer;
    // Clearing the whole part first gives the marker 0, the zero bytes that end a cut text and the
    // same bytes for every NULL.
    std::memset(p, 0, static_cast<size_t>(part.ShortSize));
    if (IsFieldNull(RecordBuffer, part.FieldNo)) {
      p[0] = 1;
    } else {
      std::memcpy(p + 1, RecordBuffer + part.OffsetInRecordBuffer, static_cast<size_t>(ShortValueBytes(part)));
    }
  }
}

// Leaves the remembered record alone, unlike the short key. Comparisons that rebuild full keys in
// the middle of a search rely on that.
void TVLMRecordKeyRef::MakeFullKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const {
  for (const TVLMKeyPart& part : Parts) {
    uint8_t* p = KeyBuffer + part.OffsetInFullKeyBuffer;
    if (IsFieldNull(RecordBuffer, part.FieldNo)) {
      std::memset(p, 0, static_cast<size_t>(part.FullSize));
      p[0] = 1;
    } else {
      p[0] = 0;
      std::memcpy(p + 1, RecordBuffer + part.OffsetInRecordBuffer, static_cast<size_t>(part.FullSize - 1));
    }
  }
}

// Reads the record into a buffer of its own and makes the full key from it. It costs a record read
// for each call, which is why the comparisons turn to it last. A record that cannot be read raises
// 20170 instead of giving a key, since a guessed order would lead a descent to the wrong leaf.
void TVLMRecordKeyRef::MakeFullKeyFromRecordID(const uint8_t* RecordID, uint8_t* KeyBuffer, int32_t SessionID) {
  if (!LTable || !LTable->GetRecordManager() || !LTable->GetFieldManager() || !RecordID)
    throw EVLMException(20170, "Cannot retrieve record for index");
  const int32_t size = LTable->GetFieldManager()->FieldDefs.GetMemoryRecordBufferSize();
  uint8_t* buffer = GlobalMemoryManager().AllocMemAs<uint8_t>(std::max(size, 1));
  try {
    TVLMNavigationInfo nav;
    nav.GetRecordMode = grmCurrent;
    std::memcpy(&nav.RecordID, RecordID, sizeof(TVLMPageItemID));
    nav.RecordBuffer = buffer;
    LTable->GetRecordManager()->GetRecordBuffer(SessionID, nav);
    if (nav.GetRecordResult != grrOK) throw EVLMException(20170, "Cannot retrieve record for index");
    MakeFullKeyFromRecordBuffer(buffer, KeyBuffer);
  } catch (...) {
    GlobalMemoryManager().FreeAndNillMem(buffer);
    throw;
  }
  GlobalMemoryManager().FreeAndNillMem(buffer);
}

// Sets for each part how many characters of it count, taken from the length of the search value.
// Wide text is counted in code units: the bytes 41 00 42 00 00 00 give 2. NULL values and other
// types, bftBytes among them, stay at -1. The setting lasts until the next call, and
// PartialCompare false puts every part back to whole values.
void TVLMRecordKeyRef::SetPartialCompare(const uint8_t* RecordBuffer, bool PartialCompare) {
  for (size_t i = 0; i < Parts.size(); ++i) {
    const TVLMKeyPart& part = Parts[i];
    int32_t length = -1;
    if (PartialCompare && RecordBuffer && !IsFieldNull(RecordBuffer, part.FieldNo)) {
      const uint8_t* value = RecordBuffer + part.OffsetInRecordBuffer;
      const int32_t bytes = part.FullSize - 1;
      if (part.DataType == bftChar || part.DataType == bftVarchar) {
        length = 0;
        while (length < bytes && value[length] != 0) ++length;
      } else if (IsWideKeyType(part.DataType)) {
        length = 0;
        while (2 * length + 1 < bytes && (value[2 * length] != 0 || value[2 * length + 1] != 0)) ++length;
      }
    }
    FCompareLengths[i] = length;
  }
}

// The one place that fixes the order of two values; the integer shortcut in CompareWholePart and
// the sort keys must agree with it. NULL equals NULL and comes before every value.
int32_t TVLMRecordKeyRef::ComparePart(const TVLMKeyPart& Part, const uint8_t* Value1, bool Null1,
                                      const uint8_t* Value2, bool Null2, int32_t CompareLength) const {
  int32_t c;
  // The usual key columns straight away; everything else through the
  // engine's value comparison.
  if (Null1 || Null2) {
    c = Null1 == Null2 ? 0 : (Null1 ? -1 : 1);
  } else if (Part.DataType == bftSignedInt32 || Part.DataType == bftDate || Part.DataType == bftTime) {
    c = Order(LoadAt<int32_t>(Value1), LoadAt<int32_t>(Value2));
  } else if (Part.DataType == bftSignedInt64) {
    c = Order(LoadAt<int64_t>(Value1), LoadAt<int64_t>(Value2));
  } else {
    c = CompareKeyValues(Value1, Value2, Part.DataType, Part.DataType, false, false, CompareLength,
                         Part.CaseInsensitive);
  }
  // The sign is turned for NULL as well, so a descending part has its NULLs last.
  return Part.Descending ? -c : c;
}

// Compares the first FCompareFieldCount parts only, so a search on the leading columns of an index
// treats keys that differ further on as equal.
int32_t TVLMRecordKeyRef::CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) {
  const int32_t n = std::min(FCompareFieldCount, PartCount());
  for (int32_t i = 0; i < n; ++i) {
    const TVLMKeyPart& part = Parts[static_cast<size_t>(i)];
    const uint8_t* p1 = KeyBuffer1 + part.OffsetInFullKeyBuffer;
    const uint8_t* p2 = KeyBuffer2 + part.OffsetInFullKeyBuffer;
    const int32_t c = ComparePart(part, p1 + 1, p1[0] == 1, p2 + 1, p2[0] == 1, FCompareLengths[static_cast<size_t>(i)]);
    if (c != 0) return c;
  }
  return 0;
}

// A nil Reference1 stands for the search key, whose values come from the record last given to
// MakeShortKeyFromRecordBuffer. Reference2 must be given. All compared parts are gone through
// again from the first, so the result is final and the caller need not look at later parts.
int32_t TVLMRecordKeyRef::CompareByRecords(int32_t SessionID, const uint8_t* Reference1,
                                           const uint8_t* Reference2) {
  TVLMKeyBuffer full1(AllocFullKeyBuffer()), full2(AllocFullKeyBuffer());
  if (Reference1) {
    MakeFullKeyFromRecordID(Reference1, full1.get(), SessionID);
  } else if (LRecordBuffer) {
    MakeFullKeyFromRecordBuffer(LRecordBuffer, full1.get());
  } else {
    throw EVLMException(20170, "Cannot retrieve record for index");
  }
  MakeFullKeyFromRecordID(Reference2, full2.get(), SessionID);
  return CompareFullKeys(full1.get(), full2.get());
}

// Gathers what a comparison of a cut part needs and tells whether the short values alone settle
// it. A NULL on either side does, because the marker is never cut.
TVLMRecordKeyRef::TShortPart TVLMRecordKeyRef::ShortPart(int32_t PartNo, const uint8_t* KeyBuffer1,
                                                         const uint8_t* KeyBuffer2) const {
  const TVLMKeyPart& part = Parts[static_cast<size_t>(PartNo)];
  const uint8_t* p1 = KeyBuffer1 + part.OffsetInShortKeyBuffer;
  const uint8_t* p2 = KeyBuffer2 + part.OffsetInShortKeyBuffer;
  int32_t length = FCompareLengths[static_cast<size_t>(PartNo)];
  // The limit is one more than the value bytes: a length of 50 on a part of 13 bytes with 2 added
  // becomes 11, against 10 value bytes. It stays above the cut, so limiting the length cannot make
  // an open comparison look decided.
  if (length >= 0) length = std::min(length, part.ShortSize - part.AddedSize);
  const bool null1 = p1[0] == 1, null2 = p2[0] == 1;
  const bool decisive =
      part.AddedSize == 0 || null1 || null2 || IsCutPartDecisive(part, p1 + 1, p2 + 1, length);
  return {part, p1 + 1, p2 + 1, null1, null2, length, decisive};
}

// For parts that are not cut only; the short key holds their whole value, so neither records nor
// references are needed.
inline int32_t TVLMRecordKeyRef::CompareWholePart(int32_t PartNo, const uint8_t* KeyBuffer1,
                                                  const uint8_t* KeyBuffer2) const {
  const TVLMKeyPart& part = Parts[static_cast<size_t>(PartNo)];
  const uint8_t* p1 = KeyBuffer1 + part.OffsetInShortKeyBuffer;
  const uint8_t* p2 = KeyBuffer2 + part.OffsetInShortKeyBuffer;
  const bool null1 = p1[0] == 1, null2 = p2[0] == 1;
  // Integer columns, the usual index keys, without the general comparison's
  // tests; every descent of a tree compares a key a dozen times.
  if (!null1 && !null2 &&
      (part.DataType == bftSignedInt32 || part.DataType == bftDate || part.DataType == bftTime)) {
    const int32_t c = Order(LoadAt<int32_t>(p1 + 1), LoadAt<int32_t>(p2 + 1));
    return part.Descending ? -c : c;
  }
  int32_t length = FCompareLengths[static_cast<size_t>(PartNo)];
  if (length >= 0) length = std::min(length, part.ShortSize);
  return ComparePart(part, p1 + 1, null1, p2 + 1, null2, length);
}

// Returns 0 for equal keys whatever their references; ordering entries of one key by reference is
// left to the caller.
int32_t TVLMRecordKeyRef::CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2,
                                           bool MayUseFullKeys, int32_t SessionID, const uint8_t* Reference1,
                                           const uint8_t* Reference2) {
  // The leading whole parts here, the rest (a cut part on) apart: the usual
  // key of whole values then costs no more than its comparisons.
  const int32_t n = std::min(FCompareFieldCount, PartCount());
  int32_t i = 0;
  for (; i < n && Parts[static_cast<size_t>(i)].AddedSize == 0; ++i)
    if (const int32_t c = CompareWholePart(i, KeyBuffer1, KeyBuffer2)) return c;
  return i == n ? 0 : CompareShortKeysFrom(i, KeyBuffer1, KeyBuffer2, MayUseFullKeys, SessionID, Reference1, Reference2);
}

// Goes on from the first cut part. Whole parts may still follow it, and each kind is handled in
// its own way, since a later part counts only once all earlier ones are known to be equal.
int32_t TVLMRecordKeyRef::CompareShortKeysFrom(int32_t From, const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2,
                                               bool MayUseFullKeys, int32_t SessionID, const uint8_t* Reference1,
                                               const uint8_t* Reference2) {
  const int32_t n = std::min(FCompareFieldCount, PartCount());
  for (int32_t i = From; i < n; ++i) {
    if (Parts[static_cast<size_t>(i)].AddedSize == 0) {
      if (const int32_t c = CompareWholePart(i, KeyBuffer1, KeyBuffer2)) return c;
      continue;
    }
    // With 3 bytes indexed, "abcd" and "abce" are both stored as "abc": the part compares equal,
    // but is not decisive, as neither value ends within its 3 bytes.
    const TShortPart sp = ShortPart(i, KeyBuffer1, KeyBuffer2);
    const int32_t c = ComparePart(sp.Part, sp.Value1, sp.Null1, sp.Value2, sp.Null2, sp.Length);
    if (sp.Decisive) {
      if (c != 0) return c;
      continue;
    }
    // A value cut at the indexed length may continue beyond it, and the
    // locale order of two texts is not the order of their prefixes (accents
    // and case weigh less than any later letter): only the full values
    // decide.
    if (!MayUseFullKeys) return 0;
    // Without a second reference there is no record to read, so the order of the stored prefixes
    // has to do, and equal prefixes pass on to the next part.
    if (!Reference2) {
      if (c != 0) return c;
      continue;
    }
    return CompareByRecords(SessionID, Reference1, Reference2);
  }
  return 0;
}

// Looks for the end of the text among the value bytes only, as the added zero bytes are there for
// every cut part. A text exactly as long as the cut counts as incomplete: "abc" cut at 3 looks the
// same as "abcd". That may cost a record read but never gives a wrong order.
bool TVLMRecordKeyRef::IsValueComplete(const TVLMKeyPart& Part, const uint8_t* Value) {
  const int32_t bytes = ShortValueBytes(Part);
  if (!IsWideKeyType(Part.DataType)) return std::memchr(Value, 0, static_cast<size_t>(bytes)) != nullptr;
  // Steps by whole code units. The units 0041 and 0100 are stored as 41 00 00 01, and a search at
  // every byte would take the two zeros in the middle for the end.
  for (int32_t i = 0; i + 1 < bytes; i += 2)
    if (Value[i] == 0 && Value[i + 1] == 0) return true;
  return false;
}

// Both values must end before the cut; one complete value is not enough, because the other's
// unseen rest can still change the locale order. For wide text cut at 10 bytes a partial length of
// 5 is settled here, while 6 is not unless both texts end earlier.
bool TVLMRecordKeyRef::IsCutPartDecisive(const TVLMKeyPart& Part, const uint8_t* Value1, const uint8_t* Value2,
                                         int32_t CompareLength) {
  const int32_t bytes = ShortValueBytes(Part);
  const int32_t chars = IsWideKeyType(Part.DataType) ? bytes / 2 : bytes;
  // A partial comparison that looks no further than the cut sees whole
  // values.
  if (CompareLength >= 0 && CompareLength <= chars) return true;
  return IsValueComplete(Part, Value1) && IsValueComplete(Part, Value2);
}

// A separator comes without a reference, so its own record cannot be read. When its cut value
// leaves the order open, Decided becomes false and the 0 returned means nothing; callers must test
// Decided before using the result.
int32_t TVLMRecordKeyRef::CompareWithSeparator(const uint8_t* KeyBuffer, const uint8_t* Separator,
                                               int32_t SessionID, const uint8_t* Reference, bool& Decided) {
  Decided = true;
  // As CompareShortKeys: the leading whole parts here, the rest apart.
  const int32_t n = std::min(FCompareFieldCount, PartCount());
  int32_t i = 0;
  for (; i < n && Parts[static_cast<size_t>(i)].AddedSize == 0; ++i)
    if (const int32_t c = CompareWholePart(i, KeyBuffer, Separator)) return c;
  return i == n ? 0 : CompareWithSeparatorFrom(i, KeyBuffer, Separator, SessionID, Reference, Decided);
}

int32_t TVLMRecordKeyRef::CompareWithSeparatorFrom(int32_t From, const uint8_t* KeyBuffer, const uint8_t* Separator,
                                                   int32_t SessionID, const uint8_t* Reference, bool& Decided) {
  // Stays empty until a cut part needs the search key's full value, then serves all later parts,
  // so the record is read at most once per comparison.
  TVLMKeyBuffer full;
  const int32_t n = std::min(FCompareFieldCount, PartCount());
  for (int32_t i = From; i < n; ++i) {
    if (Parts[static_cast<size_t>(i)].AddedSize == 0) {
      if (const int32_t c = CompareWholePart(i, KeyBuffer, Separator)) return c;
      continue;
    }
    const TShortPart sp = ShortPart(i, KeyBuffer, Separator);
    const TVLMKeyPart& part = sp.Part;
    int32_t c;
    if (sp.Decisive) {
      c = ComparePart(part, sp.Value1, sp.Null1, sp.Value2, sp.Null2, sp.Length);
    } else if (!IsValueComplete(part, sp.Value2)) {
      Decided = false;  // the separator's own value goes on beyond its cut
      return 0;
    } else {
      // A whole separator value against the search key's full value.
      if (!full.get()) {
        // The search key's value is the cut one here, and there is neither a reference nor a
        // remembered record to complete it from.
        if (!Reference && !LRecordBuffer) {
          Decided = false;
          return 0;
        }
        full.Reset(AllocFullKeyBuffer());
        if (Reference)
          MakeFullKeyFromRecordID(Reference, full.get(), SessionID);
        else
          MakeFullKeyFromRecordBuffer(LRecordBuffer, full.get());
      }
      // Neither side can be NULL at this point, as a NULL would have made the part decisive; hence
      // the two false flags.
      c = ComparePart(part, full.get() + part.OffsetInFullKeyBuffer + 1, false, sp.Value2, false,
                      FCompareLengths[static_cast<size_t>(i)]);
    }
    if (c != 0) return c;
  }
  return 0;
}

// ------------------------------------------------------------------ sort keys

namespace {

constexpr uint32_t kTextFlags = plat::os::SORT_STRINGSORT;

// Used both for sizing a text's sort key and for writing it. The two must use the same flags, or
// the key could outgrow the space reserved for it.
uint32_t TextFlags(const TVLMKeyPart& Part) {
  return kTextFlags | (Part.CaseInsensitive ? plat::os::NORM_IGNORECASE : 0);
}

// Value bytes of a part of an integer type, and whether it is signed; 0 for
// a part of another type.
int32_t IntegerBytes(TVLMBaseFieldType Type, bool& Signed) {
  // Set before the switch, so that Signed has a value even when the type is no integer and the
  // result is 0.
  Signed = true;
  switch (Type) {
    case bftSignedInt8: return 1;
    case bftSignedInt16: return 2;
    case bftSignedInt32: case bftDate: case bftTime: return 4;
    case bftSignedInt64: return 8;
    case bftUnsignedInt8: Signed = false; return 1;
    case bftUnsignedInt16: Signed = false; return 2;
    case bftUnsignedInt32: Signed = false; return 4;
    default: return 0;
  }
}

bool IsAnsiKeyType(TVLMBaseFieldType Type) { return Type == bftChar || Type == bftVarchar || Type == bftBytes; }

// Sort key bytes of one part after its marker; 0 when it has none.
size_t PartSortBytes(const TVLMKeyPart& Part) {
  // An integer part has a sort key only if its stored size fits its type, such as 5 bytes for a
  // 32-bit value with its marker. For text the size is that of the longest value the part can
  // hold, less its terminator: 42 bytes of wide text make at most 20 code units.
  bool isSigned;
  if (const int32_t bytes = IntegerBytes(Part.DataType, isSigned)) return bytes == Part.ShortSize - 1 ? bytes : 0;
  const auto valueBytes = static_cast<size_t>(std::max(Part.ShortSize - 1, 0));
  if (IsAnsiKeyType(Part.DataType) && valueBytes >= 1)
    return plat::os::AnsiSortKeySize(valueBytes - 1, TextFlags(Part));
  if (IsWideKeyType(Part.DataType) && valueBytes >= 2)
    return plat::os::WideSortKeySize(valueBytes / 2 - 1, TextFlags(Part));
  return 0;
}

}  // namespace

// True when the whole key is a single 32-bit number behind its marker byte and that number is all
// that is compared. The partial lengths need no test, since integers are compared whole in any
// case.
bool HasIntegerKeyImage(const TVLMRecordKeyRef& KeyRef) {
  if (KeyRef.PartCount() != 1 || KeyRef.CompareFieldCount() != 1 || KeyRef.ShortKeySize() != 5) return false;
  const TVLMKeyPart& part = KeyRef.Parts[0];
  return (part.DataType == bftSignedInt32 || part.DataType == bftDate || part.DataType == bftTime) &&
         part.AddedSize == 0 && part.ShortSize == 5 && part.OffsetInShortKeyBuffer == 0;
}

// Any other layout gives a default result; otherwise the second member tells that larger numbers
// come first.
TVLMBTreeKeyRef::TImageOrder TVLMRecordKeyRef::ImageOrder() const {
  if (!HasIntegerKeyImage(*this)) return {};
  return {true, Parts[0].Descending};
}

// 0 means that byte strings cannot stand in for key comparison: fewer fields compared than the key
// has, a cut part, a partial comparison, or a type with no sort key. Otherwise it is the fixed
// size of every sort key: a 32-bit and a 64-bit part give (1 + 4) + (1 + 8) = 14.
int32_t RecordSortKeySize(const TVLMRecordKeyRef& KeyRef) {
  if (KeyRef.CompareFieldCount() != KeyRef.PartCount() || KeyRef.HasCutParts()) return 0;
  const std::vector<int32_t>& lengths = KeyRef.CompareLengths();
  if (std::any_of(lengths.begin(), lengths.end(), [](int32_t n) { return n != -1; })) return 0;
  size_t size = 0;
  for (const TVLMKeyPart& part : KeyRef.Parts) {
    const size_t bytes = PartSortBytes(part);
    if (bytes == 0) return 0;
    size += 1 + bytes;
  }
  // Sizes of 1 MiB and more are refused too, which also keeps the cast within range.
  return size > 0 && size < (size_t{1} << 20) ? static_cast<int32_t>(size) : 0;
}

// Gives 1, not 0, for a part that has no sort key, so it cannot be used to test for one;
// RecordSortKeySize does that.
int32_t PartSortKeySize(const TVLMKeyPart& Part) { return 1 + static_cast<int32_t>(PartSortBytes(Part)); }

// Writes exactly PartSortKeySize bytes, padded with zeros, so that the next part starts at the
// same place in every key. False means a text without a terminator: Out is then only partly filled
// and must not be compared.
bool MakePartSortKey(const TVLMKeyPart& Part, const uint8_t* KeyBuffer, uint8_t* Out) {
  const size_t bytes = PartSortBytes(Part);
  const uint8_t* p = KeyBuffer + Part.OffsetInShortKeyBuffer;
  const uint8_t* value = p + 1;
  const auto valueBytes = static_cast<size_t>(Part.ShortSize - 1);
  // NULL below every value: marker 0 and nothing after it.
  std::memset(Out, 0, 1 + bytes);
  if (p[0] != 1) {
    Out[0] = 1;
    bool isSigned;
    // For 32 bits, 5 becomes 80 00 00 05 and -1 becomes 7F FF FF FF, so -1 sorts first bytewise.
    if (const int32_t n = IntegerBytes(Part.DataType, isSigned)) {
      // Big-endian, the sign bit flipped: the unsigned byte order is
      // the number order.
      for (int32_t i = 0; i < n; ++i) Out[1 + i] = value[n - 1 - i];
      if (isSigned) Out[1] ^= 0x80;
    } else if (IsAnsiKeyType(Part.DataType)) {
      const auto* text = reinterpret_cast<const char*>(value);
      const size_t length = strnlen(text, valueBytes);
      // A text filling all value bytes is one longer than the size PartSortBytes reckoned with.
      if (length == valueBytes) return false;
      plat::os::AnsiSortKey({text, length}, valueBytes - 1, TextFlags(Part), Out + 1);
    } else {
      // Copied into a string of code units because the value behind the marker may not be aligned
      // for them; an odd last byte is left out.
      std::u16string text(valueBytes / 2, u'\0');
      std::memcpy(text.data(), value, text.size() * 2);
      const size_t length = text.find(u'\0');
      if (length == std::u16string::npos) return false;
      plat::os::WideSortKey({text.data(), length}, text.size() - 1, TextFlags(Part), Out + 1);
    }
  }
  // A descending part in reverse: every byte of it inverted.
  if (Part.Descending)
    for (size_t i = 0; i <= bytes; ++i) Out[i] = static_cast<uint8_t>(~Out[i]);
  // The marker is inverted along with the rest, so a descending NULL becomes all FF and sorts
  // behind every value, whose marker becomes FE. This matches ComparePart.
  return true;
}

// Joins the parts in key order, so a byte comparison of two results settles on the first part that
// differs. Out must have room for RecordSortKeySize bytes, and that size must not be 0. After
// false the bytes written so far are of no use.
bool MakeRecordSortKey(const TVLMRecordKeyRef& KeyRef, const uint8_t* KeyBuffer, uint8_t* Out) {
  for (const TVLMKeyPart& part : KeyRef.Parts) {
    if (!MakePartSortKey(part, KeyBuffer, Out)) return false;
    Out += PartSortKeySize(part);
  }
  return true;
}

// ------------------------------------------------------------- TVLMPageKeyRef

TVLMPageKeyRef::TVLMPageKeyRef() {
  // This key is a bare 32-bit number with no marker byte: 4 bytes, not the 5 of a record key part,
  // and no way to express NULL. Its references take 2 bytes.
  SetPartCount(1);
  TVLMKeyPart& part = Parts[0];
  part.ShortSize = part.FullSize = 4;
  part.AddedSize = 0;
  part.DataType = bftSignedInt32;
  FShortKeySize = FFullKeySize = 4;
  FReferenceSize = 2;
  FCompareFieldCount = 1;
}

// The key always holds the whole value, so the session, the references and the leave to use full
// keys play no part.
int32_t TVLMPageKeyRef::CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool, int32_t,
                                         const uint8_t*, const uint8_t*) {
  return Order(LoadAt<int32_t>(KeyBuffer1), LoadAt<int32_t>(KeyBuffer2));
}

// Short and full keys have the same form here, so both comparisons give the same result.
int32_t TVLMPageKeyRef::CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) {
  return Order(LoadAt<int32_t>(KeyBuffer1), LoadAt<int32_t>(KeyBuffer2));
}

}  // namespace vlm
