/*
 * Keeps field, index and constraint definitions in memory and moves them to and from the table
 * metadata stream. The base type handles the name and object ID, which come first; a derived type
 * adds its own items, and its load must read them in the order its save wrote them, because the
 * stream carries no item tags. The lists own their definitions: loading clears the list, puts the
 * stored count in LoadedItemCount, then appends and loads one definition at a time. Copying makes
 * a definition of the right kind first and then assigns into it, taking it off again if that
 * throws. Field sizes follow from the type after a load, but offsets need RecalcFieldOffsets once
 * the field list is complete.
 */
#include "engine/storage/schema/VLMSchema.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <typeinfo>

#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMStream.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

// The engine runs on little-endian machines only; the stream form is
// little-endian, so integers are written as they lie in memory.
static_assert(std::endian::native == std::endian::little);

// The code names the stream item being moved. Saving and loading the same item pass different
// codes, so an error shows both the item and the direction.
void WriteByte(plat::os::TStream& s, uint8_t v, int32_t code) { WriteStreamChecked(&v, 1, s, code); }
uint8_t ReadByte(plat::os::TStream& s, int32_t code) {
  uint8_t v = 0;
  ReadStreamChecked(&v, 1, s, code);
  return v;
}
void WriteInt32(plat::os::TStream& s, int32_t v, int32_t code) { WriteStreamChecked(&v, 4, s, code); }
int32_t ReadInt32(plat::os::TStream& s, int32_t code) {
  int32_t v = 0;
  ReadStreamChecked(&v, 4, s, code);
  return v;
}
void WriteInt64(plat::os::TStream& s, int64_t v, int32_t code) { WriteStreamChecked(&v, 8, s, code); }
int64_t ReadInt64(plat::os::TStream& s, int32_t code) {
  int64_t v = 0;
  ReadStreamChecked(&v, 8, s, code);
  return v;
}

// Length byte, then the characters (two items, two codes).
void WriteShortString(plat::os::TStream& s, const std::string& text, int32_t lenCode, int32_t textCode) {
  // The length must fit the single byte written next, so the check has to come before the cast.
  CheckSchemaName(text, VLMMaxNameLength, "Name");
  WriteByte(s, static_cast<uint8_t>(text.size()), lenCode);
  // An empty text is its length byte alone. ReadShortString skips the second read in the same
  // case, which keeps both sides in step.
  if (!text.empty()) WriteStreamChecked(text.data(), static_cast<int32_t>(text.size()), s, textCode);
}
std::string ReadShortString(plat::os::TStream& s, int32_t lenCode, int32_t textCode) {
  const uint8_t len = ReadByte(s, lenCode);
  std::string text(len, '\0');
  if (len) ReadStreamChecked(text.data(), len, s, textCode);
  return text;
}

// A count n = length + 1 (of CountBytes bytes), then n bytes: the length
// byte and the characters.
void WriteCountedName(plat::os::TStream& s, const std::string& text, int CountBytes, int32_t MaxLength,
                      int32_t countCode, int32_t textCode) {
  // MaxLength may not exceed VLMMaxNameLength, the room buf has after its length byte. With
  // CountBytes 1 it must also leave length + 1 within a byte.
  CheckSchemaName(text, MaxLength, "Name");
  // The length is stored twice, once in the count and once in the first byte. "ID" gives count 3,
  // then the bytes 2, 'I', 'D'; an empty name gives count 1, then a single 0.
  const int32_t n = static_cast<int32_t>(text.size()) + 1;
  if (CountBytes == 1) {
    WriteByte(s, static_cast<uint8_t>(n), countCode);
  } else {
    WriteInt32(s, n, countCode);
  }
  uint8_t buf[1 + VLMMaxNameLength];
  buf[0] = static_cast<uint8_t>(text.size());
  std::memcpy(buf + 1, text.data(), text.size());
  WriteStreamChecked(buf, n, s, textCode);
}
// CountBytes must be the one the name was written with: the not-null and check constraints use 1,
// the unique constraint uses 4.
std::string ReadCountedName(plat::os::TStream& s, int CountBytes, int32_t countCode, int32_t textCode) {
  const int32_t n = CountBytes == 1 ? ReadByte(s, countCode) : ReadInt32(s, countCode);
  // Must come before the read below, since n bytes go into a buffer of fixed size. A count of 0 is
  // refused too, as even an empty name has its length byte. The message subtracts in 64 bits, so
  // the lowest 32-bit count cannot overflow.
  if (n < 1 || n > 1 + VLMMaxNameLength) {
    throw EVLMException(countCode, "Invalid name length %d in table metadata", {int64_t{n} - 1});
  }
  uint8_t buf[1 + VLMMaxNameLength];
  ReadStreamChecked(buf, n, s, textCode);
  // The two stored lengths must agree: with count 3 the first byte has to be 2. A mismatch means
  // the stream is damaged or being read from the wrong position.
  if (buf[0] != n - 1) {
    throw EVLMException(textCode, "Invalid name length %d in table metadata", {static_cast<int32_t>(buf[0])});
  }
  return std::string(reinterpret_cast<const char*>(buf + 1), static_cast<size_t>(n - 1));
}

}  // namespace

// Names are compared letter by letter in upper case, without making an
// upper-case copy: definition lists are searched by name on every open.
bool SameUpperName(std::string_view Name, std::string_view UpperOther) {
  // Only Name is raised to upper case; UpperOther must already be in it. "id" matches "ID", but
  // "ID" does not match "id".
  if (Name.size() != UpperOther.size()) return false;
  for (size_t i = 0; i < Name.size(); ++i)
    if (plat::os::CharUpperA(Name[i]) != UpperOther[i]) return false;
  return true;
}

namespace {

// Unlike SameUpperName, this folds both sides, so either may come in any case. The list search by
// name uses it, as definitions keep their names as given.
bool SameNameIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (plat::os::CharUpperA(A[i]) != plat::os::CharUpperA(B[i])) return false;
  return true;
}

}  // namespace

// A name of exactly MaxLength characters passes. MaxLength must not be negative, since the cast to
// size_t would turn it into a huge limit. What only begins the error message.
void CheckSchemaName(std::string_view Name, int32_t MaxLength, std::string_view What) {
  if (Name.size() > static_cast<size_t>(MaxLength)) {
    throw EVLMException(30520, "%s name '%s' is too long: %d characters, at most %d are allowed",
                        {std::string(What), std::string(Name), static_cast<int32_t>(Name.size()), MaxLength});
  }
}

// ---------------------------------------------------------------------------
// TVLMMetaObjectDef

void TVLMMetaObjectDef::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  Name = Source.Name;
  ObjectID = Source.ObjectID;
  SchemaName = Source.SchemaName;
  SchemaID = Source.SchemaID;
}

// SchemaName and SchemaID are not part of the stream, so they keep whatever value the object had
// before the load.
void TVLMMetaObjectDef::LoadFromStream(plat::os::TStream& Stream) {
  Name = ReadShortString(Stream, 10166, 10167);
  ObjectID = ReadInt32(Stream, 10169);
}

void TVLMMetaObjectDef::SaveToStream(plat::os::TStream& Stream) const {
  WriteShortString(Stream, Name, 10164, 10165);
  WriteInt32(Stream, ObjectID, 10168);
}

// ---------------------------------------------------------------------------
// TVLMFieldDef

TVLMFieldDef::~TVLMFieldDef() = default;

void TVLMFieldDef::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  // Fields have the limit VLMMaxTableNameLength. Checking before the first assignment leaves this
  // field unchanged when the name is too long.
  CheckSchemaName(Source.Name, VLMMaxTableNameLength, "Field");
  TVLMMetaObjectDef::Assign(Source);
  // A source that is no field definition gives only its name and IDs; type, sizes and default
  // value here stay as they were.
  const auto* s = dynamic_cast<const TVLMFieldDef*>(&Source);
  if (!s) return;
  BaseFieldType = s->BaseFieldType;
  AdvancedFieldType = s->AdvancedFieldType;
  FieldSize = s->FieldSize;
  DiskDataSize = s->DiskDataSize;
  MemoryDataSize = s->MemoryDataSize;
  // Offsets are copied as they stand. They fit only a list with the same fields in the same order;
  // in any other list RecalcFieldOffsets must run again.
  DiskOffset = s->DiskOffset;
  MemoryOffset = s->MemoryOffset;
  DefaultValue.Assign(s->DefaultValue, true);
  BLOBCompressionAlgorithm = s->BLOBCompressionAlgorithm;
  BLOBCompressionMode = s->BLOBCompressionMode;
  BLOBBlockSize = s->BLOBBlockSize;
  AutoincIncrement = s->AutoincIncrement;
  AutoincInitialValue = s->AutoincInitialValue;
  AutoincMinValue = s->AutoincMinValue;
  AutoincMaxValue = s->AutoincMaxValue;
  AutoincCycled = s->AutoincCycled;
  // The parsed expression is not copied but built anew from the copied default value. This can
  // throw, and by then the other members have already been replaced.
  PrepareDefaultValue();
}

void TVLMFieldDef::LoadFromStream(plat::os::TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  const uint8_t base = ReadByte(Stream, 10187);
  const uint8_t advanced = ReadByte(Stream, 10188);
  // The raw bytes are checked against the number of known types before the casts, so that no value
  // outside the enumerations reaches the size and BLOB decisions below.
  if (base >= kBaseFieldTypeCount) {
    throw EVLMException(30008, "Unsupported data type '%s'", {std::to_string(base)});
  }
  if (advanced >= kAdvancedFieldTypeCount) {
    throw EVLMException(30007, "Unsupported data type '%s'", {std::to_string(advanced)});
  }
  BaseFieldType = static_cast<TVLMBaseFieldType>(base);
  AdvancedFieldType = static_cast<TVLMAdvancedFieldType>(advanced);
  FieldSize = ReadInt32(Stream, 10189);
  // IsBlob goes by the type set just above, so the type must be stored first. The three BLOB items
  // are in the stream for BLOB fields only; for other fields the members keep their earlier
  // values.
  if (IsBlob()) {
    const uint8_t algorithm = ReadByte(Stream, 10192);
    if (algorithm > acaPPM) {
      throw EVLMException(10192, "Unknown BLOB compression algorithm %d", {static_cast<int32_t>(algorithm)});
    }
    BLOBCompressionAlgorithm = static_cast<TVLMCompressionAlgorithm>(algorithm);
    BLOBCompressionMode = ReadByte(Stream, 10193);
    BLOBBlockSize = ReadInt32(Stream, 10194);
  }
  AutoincIncrement = ReadInt64(Stream, 30407);
  AutoincInitialValue = ReadInt64(Stream, 30408);
  AutoincMinValue = ReadInt64(Stream, 30409);
  AutoincMaxValue = ReadInt64(Stream, 30410);
  AutoincCycled = ReadByte(Stream, 30411) != 0;
  DefaultValue.LoadFromStream(Stream);
  PrepareDefaultValue();
  // Sizes are not stored but worked out from the type and FieldSize. Offsets are not stored either
  // and depend on the preceding fields, so they are left to RecalcFieldOffsets of the list.
  DeriveDataSizes();
}

void TVLMFieldDef::SaveToStream(plat::os::TStream& Stream) const {
  TVLMMetaObjectDef::SaveToStream(Stream);
  WriteByte(Stream, BaseFieldType, 10170);
  WriteByte(Stream, AdvancedFieldType, 10171);
  WriteInt32(Stream, FieldSize, 10172);
  // LoadFromStream takes the same branch from the base type it has just read, which is why the
  // type is written before these items.
  if (IsBlob()) {
    WriteByte(Stream, BLOBCompressionAlgorithm, 10175);
    WriteByte(Stream, BLOBCompressionMode, 10176);
    WriteInt32(Stream, BLOBBlockSize, 10177);
  }
  WriteInt64(Stream, AutoincIncrement, 30412);
  WriteInt64(Stream, AutoincInitialValue, 30413);
  WriteInt64(Stream, AutoincMinValue, 30414);
  WriteInt64(Stream, AutoincMaxValue, 30415);
  WriteByte(Stream, AutoincCycled ? 1 : 0, 30416);
  // Only the default value itself is stored. The parsed expression is rebuilt from it on load.
  DefaultValue.SaveToStream(Stream);
}

// Sets the advanced type and takes the matching base type from it; the overload below goes the
// other way. An unknown type throws before anything changes, so type and sizes always stay a
// matching set. Offsets are not updated here: after a change of size the list needs
// RecalcFieldOffsets.
void TVLMFieldDef::SetFieldDefDataType(TVLMAdvancedFieldType AdvancedType, int32_t Size) {
  const TVLMBaseFieldType base = SqlTypeBaseOfAdvanced(AdvancedType);
  if (base == bftUnknown) {
    throw EVLMException(30007, "Unsupported data type '%s'", {SqlTypeNameOfAdvanced(AdvancedType)});
  }
  AdvancedFieldType = AdvancedType;
  BaseFieldType = base;
  FieldSize = Size;
  DeriveDataSizes();
}

void TVLMFieldDef::SetFieldDefDataType(TVLMBaseFieldType BaseType, int32_t Size) {
  const TVLMAdvancedFieldType advanced = SqlTypeAdvancedOfBase(BaseType);
  if (advanced == aftUnknown) {
    throw EVLMException(30008, "Unsupported data type '%s'", {SqlTypeNameOfBase(BaseType)});
  }
  BaseFieldType = BaseType;
  AdvancedFieldType = advanced;
  FieldSize = Size;
  DeriveDataSizes();
}

void TVLMFieldDef::DeriveDataSizes() {
  MemoryDataSize = DataTypeSize(BaseFieldType, FieldSize);
  // A BLOB's disk record holds only the ID of the page item, whatever FieldSize says, so the disk
  // and memory layouts of a record part ways after the first BLOB whose two sizes differ.
  DiskDataSize = IsBlob() ? static_cast<int32_t>(sizeof(TVLMPageItemID)) : MemoryDataSize;
}

// Brings DefaultValueExpr in line with DefaultValue; call it after every change of the default
// value. For a literal DefaultValueExpr stays empty, and the same is true after an exception.
void TVLMFieldDef::PrepareDefaultValue() {
  // Dropped first, so that none of the early returns leaves the expression of an earlier default
  // value behind.
  DefaultValueExpr.reset();
  // Only a non-empty text can be an expression; everything else is a
  // literal and needs no parser.
  if (DefaultValue.IsNull() || !DefaultValue.IsStringDataType() || DefaultValue.StrLen() <= 0) return;
  // Whether a text is an expression or a plain string is for the factory to say, so even a plain
  // non-empty string default needs a factory and throws 30521 without one.
  IVLMExpressionFactory* factory = ExpressionFactory();
  if (!factory) {
    throw EVLMException(30521,
                        "Cannot prepare the default value of field '%s': no expression parser is available",
                        {Name});
  }
  if (!factory->IsDefaultValueExpression(DefaultValue)) return;
  auto expr = factory->CreateExpression();
  expr->ParseForDefaultValueExpression(DefaultValue.AsAnsiString());
  // Stored only once parsing has succeeded, so a half-parsed expression is never kept.
  DefaultValueExpr = std::move(expr);
}

// ---------------------------------------------------------------------------
// Indexes

void TVLMIndexColumn::Assign(const TVLMIndexColumn& Source) {
  FieldName = Source.FieldName;
  Descending = Source.Descending;
  CaseInsensitive = Source.CaseInsensitive;
  MaxIndexedSize = Source.MaxIndexedSize;
}

// Columns that remain keep their contents and their objects: going from 3 to 2 drops the last one,
// going from 2 to 3 adds a blank one at the end. A negative count empties the list.
void TVLMIndexDef::SetColumnCount(int32_t Value) {
  if (Value < 0) Value = 0;
  while (ColumnCount() > Value) Columns.pop_back();
  while (ColumnCount() < Value) Columns.push_back(std::make_unique<TVLMIndexColumn>());
}

// The column stays owned by the index; the pointer is good until that column is removed.
TVLMIndexColumn* TVLMIndexDef::GetIndexColumn(int32_t Index) const {
  if (Index < 0 || Index >= ColumnCount()) {
    throw EVLMException(10000, "Invalid index column number %d, column count %d", {Index, ColumnCount()});
  }
  return Columns[static_cast<size_t>(Index)].get();
}

void TVLMIndexDef::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  TVLMMetaObjectDef::Assign(Source);
  const auto* s = dynamic_cast<const TVLMIndexDef*>(&Source);
  if (!s) return;
  IndexType = s->IndexType;
  Unique = s->Unique;
  Primary = s->Primary;
  RootPageNo = s->RootPageNo;
  // Makes the two lists equally long, so the loop below can assign column by column. Existing
  // column objects are used again, which saves allocations when a spare definition is refilled.
  SetColumnCount(s->ColumnCount());
  for (int32_t i = 0; i < ColumnCount(); ++i) Columns[static_cast<size_t>(i)]->Assign(*s->Columns[static_cast<size_t>(i)]);
  Temporary = s->Temporary;
  SessionID = s->SessionID;
  TableState = s->TableState;
  NeedRebuild = s->NeedRebuild;
}

void TVLMIndexDef::LoadFromStream(plat::os::TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  const uint8_t type = ReadByte(Stream, 10349);
  // Checked before the cast, so IndexType never holds a value past the last known type.
  if (type > itAnotherOne) throw EVLMException(10349, "Unknown index type %d", {static_cast<int32_t>(type)});
  IndexType = static_cast<TVLMIndexType>(type);
  Unique = ReadByte(Stream, 10350) != 0;
  Primary = ReadByte(Stream, 10351) != 0;
  const int32_t count = ReadInt32(Stream, 10352);
  if (count < 0) throw EVLMException(10352, "Invalid index column count %d", {count});
  RootPageNo = ReadInt32(Stream, 10353);
  Columns.clear();
  // Columns are appended as they are read, so a damaged count cannot make
  // the loader allocate more than the stream holds.
  for (int32_t i = 0; i < count; ++i) {
    auto column = std::make_unique<TVLMIndexColumn>();
    column->FieldName = ReadShortString(Stream, 10358, 10359);
    column->Descending = ReadByte(Stream, 10360) != 0;
    column->CaseInsensitive = ReadByte(Stream, 10361) != 0;
    column->MaxIndexedSize = ReadInt32(Stream, 20168);
    Columns.push_back(std::move(column));
  }
  // The list's SaveToStream leaves temporary indexes out, so an index that comes from a stream is
  // a permanent one. Resetting the flag matters if this object described a temporary index before.
  Temporary = false;
}

void TVLMIndexDef::SaveToStream(plat::os::TStream& Stream) const {
  TVLMMetaObjectDef::SaveToStream(Stream);
  WriteByte(Stream, IndexType, 10344);
  WriteByte(Stream, Unique ? 1 : 0, 10345);
  WriteByte(Stream, Primary ? 1 : 0, 10346);
  // The count goes before RootPageNo and the columns after it; the loader depends on this order.
  WriteInt32(Stream, ColumnCount(), 10347);
  WriteInt32(Stream, RootPageNo, 10348);
  for (const auto& column : Columns) {
    WriteShortString(Stream, column->FieldName, 10354, 10355);
    WriteByte(Stream, column->Descending ? 1 : 0, 10356);
    WriteByte(Stream, column->CaseInsensitive ? 1 : 0, 10357);
    WriteInt32(Stream, column->MaxIndexedSize, 20169);
  }
}

// The three lists run in parallel, one entry per column. Both length checks come before
// SetColumnCount, so lists of unequal length leave the index as it was.
void TVLMIndexDef::AssignByNames(const std::vector<std::string>& FieldNames,
                                 const std::vector<std::string>& AscDescList,
                                 const std::vector<std::string>& CaseSensitivityList) {
  const auto n = static_cast<int32_t>(FieldNames.size());
  if (static_cast<int32_t>(AscDescList.size()) != n) {
    throw EVLMException(10278, "Error - different list lengths. L1 = %d, L2 = %d",
                        {n, static_cast<int32_t>(AscDescList.size())});
  }
  if (static_cast<int32_t>(CaseSensitivityList.size()) != n) {
    throw EVLMException(10279, "Error - different list lengths. L1 = %d, L2 = %d",
                        {n, static_cast<int32_t>(CaseSensitivityList.size())});
  }
  SetColumnCount(n);
  for (size_t i = 0; i < FieldNames.size(); ++i) {
    TVLMIndexColumn& c = *Columns[i];
    c.FieldName = FieldNames[i];
    // The words are compared exactly, in upper case: "DESC" gives a descending column, while
    // "desc" or any other text gives an ascending one. The same goes for "NO_CASE" in the next
    // line.
    c.Descending = AscDescList[i] == "DESC";
    c.CaseInsensitive = CaseSensitivityList[i] == "NO_CASE";
    c.MaxIndexedSize = VLMDefaultMaxIndexedSize;
  }
}

// ---------------------------------------------------------------------------
// Constraints

void TVLMConstraintDef::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  TVLMMetaObjectDef::Assign(Source);
  // The kind is copied along with the rest, while the object's class stays what it is. Since the
  // constraint list writes ConstraintType and picks the class by it on load, assign only between
  // constraints of the same kind.
  if (const auto* s = dynamic_cast<const TVLMConstraintDef*>(&Source)) ConstraintType = s->ConstraintType;
}

namespace {
const TVLMConstraintDefNotNull* AsNotNullSource(const TVLMMetaObjectDef& Source) {
  return dynamic_cast<const TVLMConstraintDefNotNull*>(&Source);
}

// All three names share the table name limit, the same one SaveNames applies. A name accepted here
// can therefore be written later.
void CheckConstraintNames(std::string_view Column, std::string_view Table, std::string_view Schema) {
  CheckSchemaName(Column, VLMMaxTableNameLength, "Column");
  CheckSchemaName(Table, VLMMaxTableNameLength, "Table");
  CheckSchemaName(Schema, VLMMaxTableNameLength, "Schema");
}

}  // namespace

void TVLMConstraintDefNotNull::SetNames(std::string_view aColumnName, std::string_view aTableName,
                                        std::string_view aSchemaName) {
  // All names are checked before the first is stored, so a name that is too long changes nothing.
  CheckConstraintNames(aColumnName, aTableName, aSchemaName);
  ColumnName = aColumnName;
  TableName = aTableName;
  SchemaName = aSchemaName;
}

void TVLMConstraintDefNotNull::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  const auto* s = AsNotNullSource(Source);
  // Checks the source's names ahead of the base Assign, so that one too long is refused while this
  // constraint is still untouched.
  if (s) CheckConstraintNames(s->ColumnName, s->TableName, s->TableSchemaName);
  TVLMConstraintDef::Assign(Source);
  if (!s) return;
  TableSchemaName = s->TableSchemaName;
  TableSchemaObjectID = s->TableSchemaObjectID;
  TableName = s->TableName;
  TableObjectID = s->TableObjectID;
  ColumnName = s->ColumnName;
  ColumnObjectID = s->ColumnObjectID;
}

// Shared by the not-null and check constraints, which have the same layout up to here and differ
// only in their codes. In each pair of c, entry 0 is for writing and entry 1 for reading. The kind
// of the constraint is not written here: the list puts it in front.
void TVLMConstraintDefNotNull::SaveNames(plat::os::TStream& Stream, const StreamCodes& c) const {
  TVLMMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, c.SchemaID[0]);
  WriteInt32(Stream, TableObjectID, c.TableID[0]);
  WriteInt32(Stream, ColumnObjectID, c.ColumnID[0]);
  WriteCountedName(Stream, TableSchemaName, 1, VLMMaxTableNameLength, c.SchemaLen[0], c.SchemaName[0]);
  WriteCountedName(Stream, TableName, 1, VLMMaxTableNameLength, c.TableLen[0], c.TableName[0]);
  WriteCountedName(Stream, ColumnName, 1, VLMMaxTableNameLength, c.ColumnLen[0], c.ColumnName[0]);
}

// Mirrors SaveNames item by item: three IDs, then the schema, table and column names. The kind
// byte has already been consumed by the list, which used it to choose the class.
void TVLMConstraintDefNotNull::LoadNames(plat::os::TStream& Stream, const StreamCodes& c) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  TableSchemaObjectID = ReadInt32(Stream, c.SchemaID[1]);
  TableObjectID = ReadInt32(Stream, c.TableID[1]);
  ColumnObjectID = ReadInt32(Stream, c.ColumnID[1]);
  // ReadCountedName allows up to VLMMaxNameLength here rather than the table name limit that
  // SaveNames applies.
  TableSchemaName = ReadCountedName(Stream, 1, c.SchemaLen[1], c.SchemaName[1]);
  TableName = ReadCountedName(Stream, 1, c.TableLen[1], c.TableName[1]);
  ColumnName = ReadCountedName(Stream, 1, c.ColumnLen[1], c.ColumnName[1]);
}

namespace {
// Each pair holds the code for writing, then the one for reading: an item saved under 10240 is
// loaded under 10249. The pairs must follow the member order of StreamCodes.
constexpr TVLMConstraintDefNotNull::StreamCodes kNotNullCodes = {
    {10240, 10249}, {10241, 10250}, {10242, 10251}, {10243, 10252}, {10244, 10253},
    {10245, 10254}, {10246, 10255}, {10247, 10256}, {10248, 10257}};
constexpr TVLMConstraintDefNotNull::StreamCodes kCheckCodes = {
    {10227, 10230}, {10228, 10231}, {10229, 10232}, {10221, 10233}, {10222, 10234},
    {10223, 10235}, {10224, 10236}, {10225, 10237}, {10226, 10238}};
}  // namespace

void TVLMConstraintDefNotNull::LoadFromStream(plat::os::TStream& Stream) { LoadNames(Stream, kNotNullCodes); }
void TVLMConstraintDefNotNull::SaveToStream(plat::os::TStream& Stream) const { SaveNames(Stream, kNotNullCodes); }

void TVLMConstraintDefCheck::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  // Copies the names and IDs, with their length check. A source that is a plain not-null
  // constraint stops there, and the bounds here keep their values.
  TVLMConstraintDefNotNull::Assign(Source);
  if (const auto* s = dynamic_cast<const TVLMConstraintDefCheck*>(&Source)) {
    MinValue.Assign(s->MinValue, true);
    MaxValue.Assign(s->MaxValue, true);
  }
}

// The names come first, in the layout of a not-null constraint, then the lower and the upper
// bound. SaveToStream must keep the same order.
void TVLMConstraintDefCheck::LoadFromStream(plat::os::TStream& Stream) {
  LoadNames(Stream, kCheckCodes);
  MinValue.LoadFromStream(Stream);
  MaxValue.LoadFromStream(Stream);
}

void TVLMConstraintDefCheck::SaveToStream(plat::os::TStream& Stream) const {
  SaveNames(Stream, kCheckCodes);
  MinValue.SaveToStream(Stream);
  MaxValue.SaveToStream(Stream);
}

void TVLMConstraintDefUnique::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  TVLMConstraintDef::Assign(Source);
  const auto* s = dynamic_cast<const TVLMConstraintDefUnique*>(&Source);
  if (!s) return;
  TableSchemaName = s->TableSchemaName;
  TableSchemaObjectID = s->TableSchemaObjectID;
  TableName = s->TableName;
  TableObjectID = s->TableObjectID;
  IndexName = s->IndexName;
  IndexObjectID = s->IndexObjectID;
  // Replaces the whole column list, names and object IDs together.
  Columns = s->Columns;
}

// Differs from the not-null layout: there is an index ID and name, the name counts take 4 bytes,
// and a counted column list follows. If a read throws, the items read before it stay set.
void TVLMConstraintDefUnique::LoadFromStream(plat::os::TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  TableSchemaObjectID = ReadInt32(Stream, 30303);
  TableObjectID = ReadInt32(Stream, 30304);
  IndexObjectID = ReadInt32(Stream, 30317);
  TableSchemaName = ReadCountedName(Stream, 4, 30305, 30306);
  TableName = ReadCountedName(Stream, 4, 30307, 30308);
  IndexName = ReadCountedName(Stream, 4, 30321, 30322);
  const int32_t count = ReadInt32(Stream, 30309);
  if (count < 0) throw EVLMException(30309, "Invalid constraint column count %d", {count});
  // Cleared because the loop appends; otherwise columns from an earlier use of the object would
  // stay in front. Appending one at a time also means a damaged count allocates no more than the
  // stream can supply.
  Columns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TVLMConstraintColumn column;
    column.ColumnObjectID = ReadInt32(Stream, 30310);
    column.ColumnName = ReadCountedName(Stream, 4, 30311, 30312);
    Columns.push_back(std::move(column));
  }
}

// The first items, name and object ID, come from the base type; the kind has been written ahead of
// them by the list. The column count must equal the number of pairs that follow, as the loader has
// no other end mark.
void TVLMConstraintDefUnique::SaveToStream(plat::os::TStream& Stream) const {
  TVLMMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, 30313);
  WriteInt32(Stream, TableObjectID, 30314);
  WriteInt32(Stream, IndexObjectID, 30318);
  WriteCountedName(Stream, TableSchemaName, 4, VLMMaxNameLength, 30315, 30316);
  WriteCountedName(Stream, TableName, 4, VLMMaxNameLength, 30317, 30318);
  WriteCountedName(Stream, IndexName, 4, VLMMaxNameLength, 30323, 30324);
  WriteInt32(Stream, static_cast<int32_t>(Columns.size()), 30319);
  for (const auto& column : Columns) {
    WriteInt32(Stream, column.ColumnObjectID, 30320);
    WriteCountedName(Stream, column.ColumnName, 4, VLMMaxNameLength, 30321, 30322);
  }
}

// ---------------------------------------------------------------------------
// Lists

void TVLMMetaObjectDefs::CheckIndex(int32_t Index, int32_t Limit) const {
  if (Index < 0 || Index >= Limit) {
    throw EVLMException(10000, "Invalid definition number %d, count %d", {Index, GetCount()});
  }
}

// LoadedItemCount is set only for a valid count. The derived lists use it to know how many
// definitions to read, since the list itself is still empty at that point.
int32_t TVLMMetaObjectDefs::ReadCount(plat::os::TStream& Stream, int32_t Native) {
  const int32_t count = ReadInt32(Stream, Native);
  if (count < 0) throw EVLMException(Native, "Invalid definition count %d in table metadata", {count});
  LoadedItemCount = count;
  return count;
}

// Takes ownership and returns the position, which is always the last one.
int32_t TVLMMetaObjectDefs::InternalAdd(std::unique_ptr<TVLMMetaObjectDef> Def) {
  DefsList.push_back(std::move(Def));
  return GetCount() - 1;
}

// The base list cannot know which class to create. A list copied through the base Assign must
// override this, as the field and index lists do.
TVLMMetaObjectDef* TVLMMetaObjectDefs::InternalAddCreated() {
  throw EVLMException(30339, "The method '%s' is not overrided in class '%s'",
                      {std::string("InternalAddCreated"), std::string("TVLMMetaObjectDefs")});
}

// Reads only the count; derived lists call this first and then load the definitions themselves.
void TVLMMetaObjectDefs::LoadFromStream(plat::os::TStream& Stream) {
  Clear();
  ReadCount(Stream, 10159);
}

void TVLMMetaObjectDefs::SaveToStream(plat::os::TStream& Stream) const { WriteInt32(Stream, GetCount(), 10158); }

void TVLMMetaObjectDefs::Assign(const TVLMMetaObjectDefs& Source) {
  AssignMaking(Source, [this] { return InternalAddCreated(); });
}

// Make must append the new definition at the end of DefsList and return it, because the error path
// removes the last entry. The old contents are gone by then, so after a failure the list holds
// only the definitions copied before it.
void TVLMMetaObjectDefs::AssignMaking(const TVLMMetaObjectDefs& Source,
                                      const std::function<TVLMMetaObjectDef*()>& Make) {
  if (&Source == this) return;
  Clear();
  for (const auto& def : Source.DefsList) {
    // The names copied so far are searched ignoring case, so "Id" and "ID" clash. Testing before
    // Make leaves nothing to undo when this throws.
    if (GetDefNumberByName(def->Name) >= 0) {
      throw EVLMException(10424, "Duplicate field name %s", {def->Name});
    }
    // A definition that cannot be copied must not stay half-made in the list.
    TVLMMetaObjectDef* created = Make();
    try {
      created->Assign(*def);
    } catch (...) {
      DefsList.pop_back();
      throw;
    }
  }
}

void TVLMMetaObjectDefs::Delete(int32_t Index) {
  CheckIndex(Index, GetCount());
  DefsList.erase(DefsList.begin() + Index);
}

void TVLMMetaObjectDefs::Insert(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> MetaObjectDef) {
  // A position equal to the count is allowed and appends.
  CheckIndex(Index, GetCount() + 1);
  DefsList.insert(DefsList.begin() + Index, std::move(MetaObjectDef));
}

// NewIndex is the position the definition has afterwards. With A, B, C, moving 0 to 2 takes A out,
// leaving B, C, and puts it back at 2, giving B, C, A.
void TVLMMetaObjectDefs::Move(int32_t CurIndex, int32_t NewIndex) {
  CheckIndex(CurIndex, GetCount());
  CheckIndex(NewIndex, GetCount());
  // Taken out of its slot first, so that the erase removes an empty pointer and does not destroy
  // the definition.
  auto def = std::move(DefsList[static_cast<size_t>(CurIndex)]);
  DefsList.erase(DefsList.begin() + CurIndex);
  DefsList.insert(DefsList.begin() + NewIndex, std::move(def));
}

void TVLMMetaObjectDefs::Clear() {
  // From the end: nothing moves up.
  while (GetCount() > 0) Delete(GetCount() - 1);
}

// The definition that stood here is destroyed, so pointers to it obtained earlier become invalid.
void TVLMMetaObjectDefs::SetDef(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Value) {
  CheckIndex(Index, GetCount());
  DefsList[static_cast<size_t>(Index)] = std::move(Value);
}

// The first match wins, ignoring case; -1 when there is none. GetDefByName turns that into
// nullptr.
int32_t TVLMMetaObjectDefs::GetDefNumberByName(std::string_view Name) const {
  for (size_t i = 0; i < DefsList.size(); ++i) {
    if (SameNameIgnoringCase(DefsList[i]->Name, Name)) return static_cast<int32_t>(i);
  }
  return -1;
}

TVLMMetaObjectDef* TVLMMetaObjectDefs::GetDefByName(std::string_view Name) const {
  const int32_t i = GetDefNumberByName(Name);
  return i < 0 ? nullptr : DefsList[static_cast<size_t>(i)].get();
}

// If several definitions share an ID, the first one is found.
int32_t TVLMMetaObjectDefs::GetDefNumberByObjectId(int32_t ObjectID) const {
  for (size_t i = 0; i < DefsList.size(); ++i) {
    if (DefsList[i]->ObjectID == ObjectID) return static_cast<int32_t>(i);
  }
  return -1;
}

TVLMMetaObjectDef* TVLMMetaObjectDefs::GetDefByObjectId(int32_t ObjectID) const {
  const int32_t i = GetDefNumberByObjectId(ObjectID);
  return i < 0 ? nullptr : DefsList[static_cast<size_t>(i)].get();
}

// Loads Count definitions made by Make, each appended before it is loaded,
// so a failure keeps those loaded so far.
template <class Make>
static void LoadDefs(TVLMMetaObjectDefs& List, int32_t Count, plat::os::TStream& Stream, Make make) {
  for (int32_t i = 0; i < Count; ++i) {
    std::unique_ptr<TVLMMetaObjectDef> def = make();
    TVLMMetaObjectDef* p = def.get();
    List.InternalAdd(std::move(def));
    // p is taken before the move because def is empty after InternalAdd; the list owns the
    // definition from then on.
    p->LoadFromStream(Stream);
  }
}

TVLMMetaObjectDef* TVLMFieldDefs::InternalAddCreated() {
  DefsList.push_back(std::make_unique<TVLMFieldDef>());
  return DefsList.back().get();
}

void TVLMFieldDefs::LoadFromStream(plat::os::TStream& Stream) {
  TVLMMetaObjectDefs::LoadFromStream(Stream);
  LoadDefs(*this, LoadedItemCount, Stream, [] { return std::make_unique<TVLMFieldDef>(); });
}

void TVLMFieldDefs::SaveToStream(plat::os::TStream& Stream) const {
  TVLMMetaObjectDefs::SaveToStream(Stream);
  for (const auto& def : DefsList) def->SaveToStream(Stream);
}

// Lays the fields out one after another behind the null bits, once for memory and once for disk.
// With 1 byte of null bits and fields of 4 and 8 bytes, the offsets are 1 and 5 and the record
// ends at 13. Run it again after any change to the order, number or sizes of the fields.
void TVLMFieldDefs::RecalcFieldOffsets() {
  int64_t memory = NullBitsSize();
  int64_t disk = memory;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TVLMFieldDef& def = *GetFieldDef(i);
    def.MemoryOffset = static_cast<int32_t>(memory);
    def.DiskOffset = static_cast<int32_t>(disk);
    memory += def.MemoryDataSize;
    disk += def.DiskDataSize;
    // The 64-bit totals are tested at the end of each turn, so the casts at the start of the next
    // one cannot lose bits. When this throws, the fields up to this one already have new offsets.
    if (def.MemoryDataSize < 0 || def.DiskDataSize < 0 || memory > INT32_MAX || disk > INT32_MAX) {
      throw EVLMException(30522, "The record of %d fields is too large (field '%s')", {GetCount(), def.Name});
    }
  }
}

// Adds up the sizes without needing the offsets. A total beyond 32 bits is capped at INT32_MAX
// here, whereas RecalcFieldOffsets throws for it. The cast relies on the list holding field
// definitions only.
int32_t TVLMFieldDefs::GetMemoryRecordBufferSize() const {
  int64_t size = NullBitsSize();
  for (const auto& def : DefsList) size += static_cast<const TVLMFieldDef&>(*def).MemoryDataSize;
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

int32_t TVLMFieldDefs::GetDiskRecordBufferSize() const {
  int64_t size = NullBitsSize();
  for (const auto& def : DefsList) size += static_cast<const TVLMFieldDef&>(*def).DiskDataSize;
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

TVLMMetaObjectDef* TVLMIndexDefs::InternalAddCreated() {
  DefsList.push_back(std::make_unique<TVLMIndexDef>());
  return DefsList.back().get();
}

// Copies like the base Assign but refills definitions from Spare before allocating new ones. The
// list's own old definitions are destroyed at the start; to reuse them, move them out with
// ClearInto first.
void TVLMIndexDefs::Assign(const TVLMMetaObjectDefs& Source, std::vector<std::unique_ptr<TVLMMetaObjectDef>>& Spare) {
  AssignMaking(Source, [&]() -> TVLMMetaObjectDef* {
    while (!Spare.empty()) {
      std::unique_ptr<TVLMMetaObjectDef> def = std::move(Spare.back());
      Spare.pop_back();
      // Only an exact TVLMIndexDef can stand in for a new one. Anything else taken from Spare is
      // destroyed here and the search goes on.
      if (typeid(*def) != typeid(TVLMIndexDef)) continue;
      DefsList.push_back(std::move(def));
      return DefsList.back().get();
    }
    return InternalAddCreated();
  });
}

// Ownership passes to Spare, behind what it already holds. The clear afterwards removes only the
// emptied pointers, so the definitions live on.
void TVLMIndexDefs::ClearInto(std::vector<std::unique_ptr<TVLMMetaObjectDef>>& Spare) {
  for (auto& def : DefsList) Spare.push_back(std::move(def));
  DefsList.clear();
}

void TVLMIndexDefs::LoadFromStream(plat::os::TStream& Stream) {
  TVLMMetaObjectDefs::LoadFromStream(Stream);
  LoadDefs(*this, LoadedItemCount, Stream, [] { return std::make_unique<TVLMIndexDef>(); });
}

void TVLMIndexDefs::SaveToStream(plat::os::TStream& Stream) const {
  // Temporary indexes are left out, so the count has to be taken beforehand: of three indexes with
  // one temporary, 2 is written and two definitions follow. That is also why the base
  // SaveToStream, which writes the full count, is not used.
  int32_t stored = 0;
  for (const auto& def : DefsList) stored += static_cast<const TVLMIndexDef&>(*def).Temporary ? 0 : 1;
  WriteInt32(Stream, stored, 10343);
  for (const auto& def : DefsList) {
    if (!static_cast<const TVLMIndexDef&>(*def).Temporary) def->SaveToStream(Stream);
  }
}

// Gives ColumnCount 0 along with nullptr when the ID is not in the list. The definition found
// stays owned by the list.
TVLMIndexDef* TVLMIndexDefs::FindScanIndexDef(int32_t IndexID, int32_t& ColumnCount) {
  auto* def = static_cast<TVLMIndexDef*>(GetDefByObjectId(IndexID));
  ColumnCount = def ? def->ColumnCount() : 0;
  return def;
}

void TVLMConstraintDefs::LoadFromStream(plat::os::TStream& Stream) {
  TVLMMetaObjectDefs::LoadFromStream(Stream);
  for (int32_t i = 0; i < LoadedItemCount; ++i) {
    // The kind byte written by SaveToStream precedes each constraint and decides the class, so it
    // has to be read before an object can exist. An unknown kind throws with nothing appended for
    // it.
    const uint8_t type = ReadByte(Stream, 10220);
    TVLMMetaObjectDef* def;
    switch (type) {
      case ctPK: def = AddPK(); break;
      case ctUnique: def = AddUnique(); break;
      case ctNotNull: def = AddNotNull(); break;
      case ctCheck: def = AddCheck(); break;
      default: throw EVLMException(30316, "Unknown Constraint Type: '%d'", {static_cast<int32_t>(type)});
    }
    def->LoadFromStream(Stream);
  }
}

void TVLMConstraintDefs::SaveToStream(plat::os::TStream& Stream) const {
  TVLMMetaObjectDefs::SaveToStream(Stream);
  for (const auto& def : DefsList) {
    WriteByte(Stream, static_cast<const TVLMConstraintDef&>(*def).ConstraintType, 10219);
    def->SaveToStream(Stream);
  }
}

// Has its own loop because the class depends on each source item. Names are not tested for
// duplicates as in AssignMaking, so several constraints with the same or no name can be copied.
void TVLMConstraintDefs::Assign(const TVLMMetaObjectDefs& Source) {
  if (&Source == this) return;
  Clear();
  for (const auto& def : Source.DefsList) {
    const auto* c = dynamic_cast<const TVLMConstraintDef*>(def.get());
    TVLMMetaObjectDef* created = nullptr;
    // A definition that is no constraint is treated as ctFK, which has no case here, so both end
    // in the exception.
    switch (c ? c->ConstraintType : ctFK) {
      case ctPK: created = AddPK(); break;
      case ctUnique: created = AddUnique(); break;
      case ctNotNull: created = AddNotNull(); break;
      case ctCheck: created = AddCheck(); break;
      default: throw EVLMException(30035, "Not implemented yet");
    }
    try {
      created->Assign(*def);
    } catch (...) {
      // The Add methods append, so the last entry is the unfinished one. Constraints copied before
      // it stay.
      DefsList.pop_back();
      throw;
    }
  }
}

template <class T>
static T* AddNew(std::vector<std::unique_ptr<TVLMMetaObjectDef>>& list) {
  auto def = std::make_unique<T>();
  T* p = def.get();
  list.push_back(std::move(def));
  return p;
}

TVLMConstraintDefNotNull* TVLMConstraintDefs::AddNotNull() { return AddNew<TVLMConstraintDefNotNull>(DefsList); }
TVLMConstraintDefCheck* TVLMConstraintDefs::AddCheck() { return AddNew<TVLMConstraintDefCheck>(DefsList); }
TVLMConstraintDefPrimary* TVLMConstraintDefs::AddPK() { return AddNew<TVLMConstraintDefPrimary>(DefsList); }
TVLMConstraintDefUnique* TVLMConstraintDefs::AddUnique() { return AddNew<TVLMConstraintDefUnique>(DefsList); }

namespace {

template <class T>
T* FillKey(T* Def, std::string_view Name, std::string_view IndexName, int32_t IndexObjectID,
           const std::vector<std::string>& ColumnNames) {
  // Names that are too long are cut to VLMMaxNameLength here, not refused as CheckSchemaName does.
  Def->Name = std::string(Name.substr(0, VLMMaxNameLength));
  Def->IndexName = std::string(IndexName.substr(0, VLMMaxNameLength));
  Def->IndexObjectID = IndexObjectID;
  // Only names are known at this point, so each column gets the object ID -1.
  for (const std::string& column : ColumnNames) Def->Columns.push_back({column, -1});
  return Def;
}

}  // namespace

TVLMConstraintDefNotNull* TVLMConstraintDefs::AddNotNull(std::string_view ColumnName) {
  TVLMConstraintDefNotNull* def = AddNotNull();
  try {
    def->SetNames(ColumnName, "", "");
  } catch (...) {
    // The constraint is already in the list when its name is checked; a refused name must not
    // leave it there half-filled.
    Delete(Count() - 1);
    throw;
  }
  return def;
}

// Works like AddNotNull with a column name, and the copying of the bounds is covered too: if any
// step throws, the new constraint is removed and the list is as before.
TVLMConstraintDefCheck* TVLMConstraintDefs::AddCheck(std::string_view ColumnName, const TVLMVariant& MinValue,
                                                     const TVLMVariant& MaxValue) {
  TVLMConstraintDefCheck* def = AddCheck();
  try {
    def->SetNames(ColumnName, "", "");
    def->MinValue.Assign(MinValue, true);
    def->MaxValue.Assign(MaxValue, true);
  } catch (...) {
    Delete(Count() - 1);
    throw;
  }
  return def;
}

// Unlike AddNotNull and AddCheck, there is no name check that could refuse the key, since FillKey
// shortens long names. Column names are stored uncut, and the table's names and IDs are left for
// the caller to set.
TVLMConstraintDefPrimary* TVLMConstraintDefs::AddPK(std::string_view Name, std::string_view IndexName,
                                                    int32_t IndexObjectID, const std::vector<std::string>& ColumnNames) {
  return FillKey(AddPK(), Name, IndexName, IndexObjectID, ColumnNames);
}

TVLMConstraintDefUnique* TVLMConstraintDefs::AddUnique(std::string_view Name, std::string_view IndexName,
                                                       int32_t IndexObjectID,
                                                       const std::vector<std::string>& ColumnNames) {
  return FillKey(AddUnique(), Name, IndexName, IndexObjectID, ColumnNames);
}

}  // namespace vlm
