/*
 * Holds the two advanced definition lists and the converters that carry a table's columns,
 * constraints and indexes between the framework, advanced and engine forms. On the way to an
 * engine table the indexes must be converted before the columns, because the column converter
 * reads the finished engine indexes to derive the key constraints. On the way back the columns are
 * built first and the constraints are then folded into them as Required, minimum and maximum. The
 * field list keeps cleared definitions as spares, so a reused one holds old values until it is
 * reset or refilled.
 */
#include "engine/components/VLMAdvDefs.h"

#include <algorithm>
#include <bitset>

#include "engine/foundation/VLMExcept.h"
#include "engine/storage/tables/VLMTableData.h"
#include "platform/os/Charset.h"
#include "platform/os/Exception.h"
#include "platform/os/Format.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

// Engine names are held in one length byte.
std::string CutName(std::string Name) {
  // The cut counts bytes. The callers pass single-byte Windows-1252 text, so it cannot split a
  // character.
  if (Name.size() > static_cast<size_t>(VLMMaxNameLength)) Name.resize(static_cast<size_t>(VLMMaxNameLength));
  return Name;
}

// Strips every leading and trailing byte up to and including the space, so tabs and line breaks go
// too. The unsigned cast keeps letters above 127 from comparing as negative and being trimmed
// away. Text of blanks only gives an empty string.
std::string TrimBlanks(std::string_view Text) {
  size_t b = 0, e = Text.size();
  while (b < e && static_cast<uint8_t>(Text[b]) <= ' ') ++b;
  while (e > b && static_cast<uint8_t>(Text[e - 1]) <= ' ') --e;
  return std::string(Text.substr(b, e - b));
}

// The sought name is upper-cased once here, since SameUpperName expects its second argument in
// upper case already.
bool ContainsName(const std::vector<std::string>& List, std::string_view Name) {
  const std::string upper = plat::os::AnsiUpperCase(Name);
  return std::any_of(List.begin(), List.end(),
                     [&](const std::string& Item) { return SameUpperName(Item, upper); });
}

// Puts a separator between entries only, so SplitFieldList reads the result back with each entry
// at its old position. No entries give an empty string.
std::string JoinList(const std::vector<std::string>& List) {
  std::string text;
  for (size_t i = 0; i < List.size(); ++i) {
    if (i > 0) text += ';';
    text += List[i];
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------- the two lists

template <class TDef>
TDef* TVLMAdvDefList<TDef>::Def(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EVLMException(10000, "Invalid definition number %d, count %d", {Index, Count()});
  return FDefsList[static_cast<size_t>(Index)].get();
}

template <class TDef>
void TVLMAdvDefList<TDef>::SetDef(int32_t Index, std::unique_ptr<TDef> Value) {
  // Called for its range check alone: it throws before a bad index could reach the unchecked
  // access below.
  Def(Index);
  FDefsList[static_cast<size_t>(Index)] = std::move(Value);
}

// Scans from the front, so with duplicate names the earliest wins. Each entry passed is
// dereferenced, so the list must never hold a null pointer, SetDef included.
template <class TDef>
TDef* TVLMAdvDefList<TDef>::FindDef(std::string_view Name) const {
  const std::string upper = plat::os::AnsiUpperCase(Name);
  for (const auto& def : FDefsList)
    if (SameUpperName(def->Name, upper)) return def.get();
  return nullptr;
}

// The returned pointer stays valid while the list grows: the vector moves its owning pointers, not
// the definitions they own.
template <class TDef>
TDef* TVLMAdvDefList<TDef>::Append(std::unique_ptr<TDef> Def) {
  FDefsList.push_back(std::move(Def));
  return FDefsList.back().get();
}

template <class TDef>
bool TVLMAdvDefList<TDef>::Remove(std::string_view Name) {
  const TDef* def = FindDef(Name);
  if (!def) return false;
  // Erases by address the very definition FindDef returned, so the search here cannot come up
  // empty and a later definition of the same name stays.
  FDefsList.erase(std::find_if(FDefsList.begin(), FDefsList.end(),
                               [def](const std::unique_ptr<TDef>& Item) { return Item.get() == def; }));
  return true;
}

// The member bodies are in this source file, so a list of another definition type would need its
// own instantiation here to link.
template class TVLMAdvDefList<TVLMAdvFieldDef>;
template class TVLMAdvDefList<TVLMAdvIndexDef>;

// Moving out of FCleared leaves a null entry at its back, which pop_back then drops. A reused
// definition still has its former values, so a caller that skips a member would show data of an
// earlier column.
TVLMAdvFieldDef* TVLMAdvFieldDefs::AddUnfilled() {
  if (FCleared.empty()) return Append(std::make_unique<TVLMAdvFieldDef>());
  TVLMAdvFieldDef* def = Append(std::move(FCleared.back()));
  FCleared.pop_back();
  return def;
}

TVLMAdvFieldDef* TVLMAdvFieldDefs::AddFieldDef() {
  // Must be read before AddUnfilled, which takes the spare out: with a single spare left, FCleared
  // is empty afterwards and the reset would be missed.
  const bool kept = !FCleared.empty();
  TVLMAdvFieldDef* def = AddUnfilled();
  // One default definition, built on the first call, serves as the pattern for every reset. A
  // newly made definition has these values already and needs no copy.
  static const TVLMAdvFieldDef fresh;
  if (kept) def->Assign(fresh);
  return def;
}

void TVLMAdvFieldDefs::TakeOver(TVLMAdvFieldDefs& Source) {
  // Swapping with itself and then clearing would empty the list.
  if (&Source == this) return;
  // After the swap Source holds this list's former definitions, and its Clear moves them to its
  // own spares. Pointers to the definitions taken over stay valid, but this list owns them now.
  FDefsList.swap(Source.FDefsList);
  Source.Clear();
}

// Walks backwards because AddUnfilled takes spares from the back: A, B, C are stored as C, B, A,
// so A comes out first. A pointer kept across Clear still points to a live definition, but one
// that a later add may refill for another column.
void TVLMAdvFieldDefs::Clear() {
  // The first definition is the first handed out again.
  for (auto def = FDefsList.rbegin(); def != FDefsList.rend(); ++def) FCleared.push_back(std::move(*def));
  // The moves above left only null pointers in the list. They must go before any lookup
  // dereferences them.
  ClearDefs();
}

TVLMAdvFieldDef* TVLMAdvFieldDefs::Add(std::string_view Name, TVLMAdvancedFieldType DataType, int32_t Size,
                                       bool Required, TVLMCompressionAlgorithm BLOBCompressionAlgorithm,
                                       uint8_t BLOBCompressionMode) {
  // Starts from a reset definition, so members without a parameter here, such as the limits and
  // autoincrement settings, have their defaults.
  TVLMAdvFieldDef* def = AddFieldDef();
  def->Name = Name;
  def->DataType = DataType;
  def->Size = Size;
  def->Required = Required;
  def->BLOBCompressionAlgorithm = BLOBCompressionAlgorithm;
  def->BLOBCompressionMode = BLOBCompressionMode;
  return def;
}

// Remove frees the definition outright; unlike those taken out by Clear, it does not become a
// spare.
void TVLMAdvFieldDefs::DeleteFieldDef(std::string_view FieldName) {
  if (!Remove(FieldName)) RaiseServiceError(VLMErrAdvFieldNotFound, {std::string(FieldName)});
}

void TVLMAdvFieldDefs::Assign(const TVLMAdvFieldDefs& Source) {
  if (&Source == this) return;
  // A dataset copies its definitions at every open into a list that holds
  // those of the last one: the definitions there take the copies in place
  // (Assign sets every member), only the surplus is freed or added.
  const size_t count = Source.FDefsList.size();
  // The surplus is freed here, not kept as spares.
  if (FDefsList.size() > count) FDefsList.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // The size is read anew on each pass, and every add lands at position i. A list of 2 that
    // takes over 4 reuses entries 0 and 1, then appends at 2 and 3.
    TVLMAdvFieldDef* def = i < FDefsList.size() ? FDefsList[i].get() : AddFieldDef();
    def->Assign(*Source.FDefsList[i]);
  }
}

TVLMAdvIndexDef* TVLMAdvIndexDefs::AddIndexDef() { return Append(std::make_unique<TVLMAdvIndexDef>()); }

TVLMAdvIndexDef* TVLMAdvIndexDefs::Add(std::string_view Name, std::string_view Fields, TVLMIndexOptions Options,
                                       bool Temporary, std::string_view DescFields, std::string_view CaseInsFields,
                                       std::string_view MaxIndexedSizes) {
  TVLMAdvIndexDef* def = AddIndexDef();
  def->Name = Name;
  def->Fields = Fields;
  def->Options = Options;
  def->Temporary = Temporary;
  def->DescFields = DescFields;
  def->CaseInsFields = CaseInsFields;
  def->MaxIndexedSizes = MaxIndexedSizes;
  return def;
}

void TVLMAdvIndexDefs::DeleteIndexDef(std::string_view IndexName) {
  if (!Remove(IndexName)) throw EVLMException(20190, "Index '%s' not found", {std::string(IndexName)});
}

void TVLMAdvIndexDefs::Assign(const TVLMAdvIndexDefs& Source, bool SkipTemporaryIndexes) {
  // Without this test Clear would free the very definitions about to be copied.
  if (&Source == this) return;
  Clear();
  for (const auto& def : Source.FDefsList)
    if (!SkipTemporaryIndexes || !def->Temporary) AddIndexDef()->Assign(*def);
}

// FDataset is a plain pointer this list does not own, so the dataset has to outlive it or at least
// every call of Update.
void TVLMAdvIndexDefs::Update() {
  if (FDataset) FDataset->UpdateIndexDefs();
}

// ------------------------------------------------------ field definitions

void FieldDefsToEngineFieldDefs(const plat::db::TFieldDefs& FieldDefs, TVLMFieldDefs& EngineFieldDefs) {
  // Only name, type and size cross. The framework's Required flag is left behind, as there is no
  // constraint list here to hold it.
  EngineFieldDefs.Clear();
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const plat::db::TFieldDef& source = FieldDefs[i];
    TVLMFieldDef* def = EngineFieldDefs.AddCreated();
    // Converted first and cut second: the limit applies to engine characters, and cutting the
    // UTF-8 text could split a character or shorten a name that fits once converted.
    def->Name = CutName(plat::os::Utf8ToAnsi(source.Name()));
    def->SetFieldDefDataType(SqlTypeAdvancedOfFieldType(source.DataType()), source.Size());
  }
}

void AdvFieldDefsToFieldDefs(const TVLMAdvFieldDefs& AdvFieldDefs, plat::db::TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TVLMAdvFieldDef& source = *AdvFieldDefs.Def(i);
    // The size goes over as declared for every type, whereas EngineDefsToFieldDefs reports 0 for
    // unsized ones.
    FieldDefs.Add(plat::os::AnsiToUtf8(source.Name), SqlTypeFieldTypeOfAdvanced(source.DataType), source.Size,
                  source.Required);
  }
}

void FieldDefsToAdvFieldDefs(const plat::db::TFieldDefs& FieldDefs, TVLMAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const plat::db::TFieldDef& source = FieldDefs[i];
    AdvFieldDefs.Add(plat::os::Utf8ToAnsi(source.Name()), SqlTypeAdvancedOfFieldType(source.DataType()), source.Size(),
                     source.Required());
  }
}

// EngineIndexDefs must be filled before this call, since it is only read here. The resulting
// constraints stand in a fixed order: those of the columns, in column order, then those of the
// keys.
void AdvFieldDefsToEngineDefs(const TVLMAdvFieldDefs& AdvFieldDefs, TVLMFieldDefs& EngineFieldDefs,
                              const TVLMIndexDefs& EngineIndexDefs, bool Temporary,
                              TVLMConstraintDefs& ConstraintDefs) {
  EngineFieldDefs.Clear();
  ConstraintDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TVLMAdvFieldDef& source = *AdvFieldDefs.Def(i);
    TVLMFieldDef* def = EngineFieldDefs.AddCreated();
    def->Name = CutName(source.Name);
    def->SetFieldDefDataType(source.DataType, source.Size);
    def->BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
    def->BLOBCompressionMode = source.BLOBCompressionMode;
    def->BLOBBlockSize = source.BLOBBlockSize > 0 ? source.BLOBBlockSize : VLMDefaultBLOBBlockSize;
    def->AutoincIncrement = source.AutoincIncrement;
    def->AutoincInitialValue = source.AutoincInitialValue;
    def->AutoincMinValue = source.AutoincMinValue;
    def->AutoincMaxValue = source.AutoincMaxValue;
    def->AutoincCycled = source.AutoincCycled;
    def->DefaultValue.Assign(source.DefaultValue, true);
    // A temporary table holds one session's intermediate rows: only its
    // keys are checked.
    if (Temporary) continue;
    // Uses the name as cut above, not the source's, so that the constraint refers to the column
    // under the name it really has.
    if (source.Required) ConstraintDefs.AddNotNull(def->Name);
    // One limit is enough for a CHECK; the other is passed on as null.
    if (!source.MinValue.IsNull() || !source.MaxValue.IsNull())
      ConstraintDefs.AddCheck(def->Name, source.MinValue, source.MaxValue);
  }
  // Outside the column loop and so reached for temporary tables too, which get their key
  // constraints and no others.
  for (int32_t i = 0; i < EngineIndexDefs.Count(); ++i)
    CreateConstraintFromIndexDef(*EngineIndexDefs.GetIndexDef(i), ConstraintDefs);
}

void CreateConstraintFromIndexDef(const TVLMIndexDef& IndexDef, TVLMConstraintDefs& ConstraintDefs) {
  ConstraintFromIndexDef(IndexDef, ConstraintDefs);
}

namespace {

// The position in FieldDefs of the column a NOT NULL or CHECK constraint is
// on.
int32_t ConstraintColumn(const TVLMConstraintDefNotNull& Constraint, const TVLMFieldDefs& FieldDefs,
                         int32_t NotFoundCode) {
  // Both constraint kinds come through here, as the check constraint also converts to the
  // parameter's type. A negative position means no column has that object ID, and the caller's
  // code tells which kind failed.
  const int32_t no = FieldDefs.GetDefNumberByObjectId(Constraint.ColumnObjectID);
  if (no < 0) throw EVLMException(NotFoundCode, "Field #%d not found", {Constraint.ColumnObjectID});
  return no;
}

}  // namespace

// Works in two passes: one advanced definition per visible column, then the constraints on top.
// Advanced definition i always belongs to visible column i, which the lookup by position in the
// second pass relies on. An exception in that pass leaves the target filled but with only some of
// the constraints applied.
void EngineDefsToAdvFieldDefs(const TVLMFieldDefs& VisibleFieldDefs, const TVLMFieldDefs& FieldDefs,
                              const TVLMConstraintDefs& ConstraintDefs, TVLMAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < VisibleFieldDefs.Count(); ++i) {
    const TVLMFieldDef& source = *VisibleFieldDefs.GetFieldDef(i);
    // Every member is set here, those the constraints below set to what a
    // new definition holds: a reopened dataset's definitions are the last
    // open's, filled again in place.
    TVLMAdvFieldDef* def = AdvFieldDefs.AddUnfilled();
    def->Name = source.Name;
    def->ObjectID = source.ObjectID;
    def->DataType = source.AdvancedFieldType;
    def->Required = false;
    def->MinValue.Clear();
    def->MaxValue.Clear();
    // A GUID's size is its own (38) and is not declared.
    def->Size = source.AdvancedFieldType == aftGuid ? 0 : source.FieldSize;
    def->AutoincIncrement = source.AutoincIncrement;
    def->AutoincInitialValue = source.AutoincInitialValue;
    def->AutoincMinValue = source.AutoincMinValue;
    def->AutoincMaxValue = source.AutoincMaxValue;
    def->AutoincCycled = source.AutoincCycled;
    // The three listed algorithms are carried over; any other value becomes acaNone, so no unknown
    // one reaches the advanced definitions.
    switch (source.BLOBCompressionAlgorithm) {
      case acaZLIB:
      case acaBZIP:
      case acaPPM:
        def->BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
        break;
      default:
        def->BLOBCompressionAlgorithm = acaNone;
    }
    def->BLOBCompressionMode = source.BLOBCompressionMode;
    def->BLOBBlockSize = source.BLOBBlockSize;
    def->DefaultValue.Assign(source.DefaultValue, true);
  }
  // The visible column that shows a physical one, nullptr when it is hidden.
  auto visibleOf = [&](int32_t Physical) -> TVLMAdvFieldDef* {
    // FieldNoReference is the column's position in FieldDefs. If columns 0, 1 and 2 exist and 1 is
    // hidden, the visible ones refer to 0 and 2: a constraint on 2 reaches advanced definition 1,
    // and one on 1 finds nothing and is passed over.
    for (int32_t i = 0; i < VisibleFieldDefs.Count(); ++i)
      if (VisibleFieldDefs.GetFieldDef(i)->FieldNoReference == Physical) return AdvFieldDefs.Def(i);
    return nullptr;
  };
  for (int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    const TVLMConstraintDef* constraint = ConstraintDefs.GetConstraintDef(i);
    switch (constraint->ConstraintType) {
      // Key constraints add nothing to a column; the advanced index definitions carry the primary
      // and unique flags instead.
      case ctPK:
      case ctUnique:
        break;
      case ctNotNull: {
        // The cast is unchecked and relies on ConstraintType matching the object's real class.
        const auto& notNull = static_cast<const TVLMConstraintDefNotNull&>(*constraint);
        if (TVLMAdvFieldDef* def = visibleOf(ConstraintColumn(notNull, FieldDefs, 30032))) def->Required = true;
        break;
      }
      case ctCheck: {
        const auto& check = static_cast<const TVLMConstraintDefCheck&>(*constraint);
        // The column is looked up before its visibility matters, so a constraint on a hidden
        // column is ignored while one on a missing column raises.
        if (TVLMAdvFieldDef* def = visibleOf(ConstraintColumn(check, FieldDefs, 30031))) {
          // Overwrites whatever an earlier CHECK on the same column set, so the last one in the
          // list counts.
          def->MinValue.Assign(check.MinValue, true);
          def->MaxValue.Assign(check.MaxValue, true);
        }
        break;
      }
      default:
        throw EVLMException(30039, "Not implemented yet");
    }
  }
}

namespace {

// What the framework definition of a visible column holds.
struct TFrameworkColumn {
  plat::db::TFieldType Type;
  int32_t Size;
  bool Required;
};

// The single source of a column's type, size and Required, used both to compare held definitions
// and to build new ones. Separate rules for the two would make the comparison keep wrong
// definitions or rebuild right ones.
TFrameworkColumn FrameworkColumn(const TVLMFieldDefs& VisibleFieldDefs, const TVLMConstraintDefs& ConstraintDefs,
                                 int32_t Column) {
  const TVLMFieldDef& source = *VisibleFieldDefs.GetFieldDef(Column);
  const plat::db::TFieldType type = SqlTypeFieldTypeOfAdvanced(source.AdvancedFieldType);
  const bool sized = IsSizedAdvancedType(source.AdvancedFieldType) && type != plat::db::ftGuid;
  bool required = false;
  // The engine fills an autoincrement column itself, whatever framework
  // type shows it (a 64-bit one shows as a large integer); the dataset
  // must not ask the user for its value.
  if (!source.IsAutoinc()) {
    // The test of required in the loop condition ends the search at the first match; otherwise the
    // next constraint would overwrite the result.
    for (int32_t i = 0; i < ConstraintDefs.Count() && !required; ++i) {
      const TVLMConstraintDef* constraint = ConstraintDefs.GetConstraintDef(i);
      // The search is in the visible columns, so a constraint on a hidden one gives a negative
      // position that equals no Column. Nothing is raised here, unlike in
      // EngineDefsToAdvFieldDefs.
      required = constraint->ConstraintType == ctNotNull &&
                 VisibleFieldDefs.GetDefNumberByObjectId(
                     static_cast<const TVLMConstraintDefNotNull*>(constraint)->ColumnObjectID) == Column;
    }
  }
  return {type, sized ? source.FieldSize : 0, required};
}

// Whether the UTF-8 name is the engine's Windows-1252 name.
bool SameNameAsUtf8(const std::string& Ansi, const std::string& Utf8) {
  // ASCII bytes are the same in both encodings, so the conversion is only paid for once a byte
  // above 127 turns up.
  for (const char c : Ansi)
    if ((static_cast<uint8_t>(c) & 0x80) != 0) return plat::os::AnsiToUtf8(Ansi) == Utf8;
  return Ansi == Utf8;
}

// Whether FieldDefs hold exactly what EngineDefsToFieldDefs makes of the
// columns, names that a list refuses as duplicates excepted.
bool HoldFrameworkDefs(const TVLMFieldDefs& VisibleFieldDefs, const TVLMConstraintDefs& ConstraintDefs,
                       const plat::db::TFieldDefs& FieldDefs) {
  // Also makes the shared index i valid in both lists below.
  if (FieldDefs.Count() != VisibleFieldDefs.Count()) return false;
  // The lower-cased ASCII letters the names so far start with: a name
  // starting with another one is none of theirs, as long as no name started
  // beyond ASCII (whose case SameName takes from Unicode).
  std::bitset<128> starts;
  bool beyondAscii = false;
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const plat::db::TFieldDef& held = FieldDefs[i];
    const TFrameworkColumn column = FrameworkColumn(VisibleFieldDefs, ConstraintDefs, i);
    // Attributes are compared as a whole, so a definition with any attribute besides faRequired
    // counts as changed and causes a rebuild.
    const plat::db::TFieldAttributes attributes = column.Required ? plat::db::faRequired : 0;
    if (held.DataType() != column.Type || held.Size() != column.Size || held.Attributes() != attributes ||
        held.Precision() != 0 || held.FieldNo() != i + 1 ||
        !SameNameAsUtf8(VisibleFieldDefs.GetFieldDef(i)->Name, held.Name()))
      return false;
    // No name before it is the same.
    if (held.Name().empty()) return false;
    const auto first = static_cast<uint8_t>(held.Name()[0]);
    // Folds case for the bit number: "A" (65) and "a" (97) both use bit 97.
    const size_t letter = first >= 'A' && first <= 'Z' ? first + ('a' - 'A') : first;
    // Once set it stays set, so all later names are searched for in full. It also keeps the bitset
    // test from seeing a number of 128 or more, which would throw.
    beyondAscii = beyondAscii || (first & 0x80) != 0;
    if (beyondAscii || starts.test(letter)) {
      // IndexOf gives the first match, so a result other than i means an earlier name is the same.
      // With "Nr", "Name", "Datum" only "Name" needs this search, as "Nr" has already set the bit
      // for "n"; "Datum" just sets its own.
      if (FieldDefs.IndexOf(held.Name()) != i) return false;
    } else {
      starts.set(letter);
    }
  }
  return true;
}

}  // namespace

bool EngineDefsToFieldDefs(const TVLMFieldDefs& VisibleFieldDefs, const TVLMConstraintDefs& ConstraintDefs,
                           plat::db::TFieldDefs& FieldDefs) {
  // Definitions an open of the same columns made stay as they are, with
  // the state a new list of them has.
  if (HoldFrameworkDefs(VisibleFieldDefs, ConstraintDefs, FieldDefs)) {
    FieldDefs.SetUpdated(FieldDefs.Count() > 0);
    return true;
  }
  // Whatever is set on a definition in this rebuild must also be compared in HoldFrameworkDefs, or
  // a later open would keep definitions that no longer fit.
  FieldDefs.Clear();
  for (int32_t i = 0; i < VisibleFieldDefs.Count(); ++i) {
    const TFrameworkColumn column = FrameworkColumn(VisibleFieldDefs, ConstraintDefs, i);
    FieldDefs.Add(plat::os::AnsiToUtf8(VisibleFieldDefs.GetFieldDef(i)->Name), column.Type, column.Size,
                  column.Required);
  }
  return false;
}

// ------------------------------------------------------ index definitions

void IndexDefsToAdvIndexDefs(const plat::db::TIndexDefs& IndexDefs, TVLMAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    const plat::db::TIndexDef& source = IndexDefs[i];
    // The options pass unconverted because the header asserts that both sets have equal values.
    // The framework has no temporary flag and no indexed sizes, so the index counts as permanent
    // and the sizes stay empty, which FillEngineIndexDef turns into the default.
    AdvIndexDefs.Add(plat::os::Utf8ToAnsi(source.Name()), plat::os::Utf8ToAnsi(source.Fields()), source.Options(),
                     false, plat::os::Utf8ToAnsi(source.DescFields()),
                     plat::os::Utf8ToAnsi(source.CaseInsFields()));
  }
}

void AdvIndexDefsToIndexDefs(const TVLMAdvIndexDefs& AdvIndexDefs, plat::db::TIndexDefs& IndexDefs) {
  IndexDefs.Clear();
  // Whether the columns of List are all the fields (an empty list names
  // none).
  auto all = [](const std::string& Fields, const std::string& List) {
    // Compares the lists as text, without regard to case and outer blanks. For the fields
    // "Nr;Datum" the list "nr;datum" sets the option, while "Datum" or "Datum;Nr" does not.
    const std::string upper = plat::os::AnsiUpperCase(TrimBlanks(List));
    return !upper.empty() && plat::os::AnsiUpperCase(TrimBlanks(Fields)) == upper;
  };
  for (int32_t i = 0; i < AdvIndexDefs.Count(); ++i) {
    const TVLMAdvIndexDef& source = *AdvIndexDefs.GetDef(i);
    plat::db::TIndexOptions options = static_cast<plat::db::TIndexOptions>(source.Options);
    if (all(source.Fields, source.DescFields)) options |= plat::db::ixDescending;
    if (all(source.Fields, source.CaseInsFields)) options |= plat::db::ixCaseInsensitive;
    plat::db::TIndexDef& def =
        IndexDefs.Add(plat::os::AnsiToUtf8(source.Name), plat::os::AnsiToUtf8(source.Fields), options);
    // The column lists are set even when the option already covers them, and an index with only
    // some descending columns is described by its list alone.
    def.SetDescFields(plat::os::AnsiToUtf8(source.DescFields));
    def.SetCaseInsFields(plat::os::AnsiToUtf8(source.CaseInsFields));
  }
}

void AdvIndexDefsToEngineIndexDefs(const TVLMAdvIndexDefs& AdvIndexDefs, const plat::db::TFieldDefs& FieldDefs,
                                   TVLMIndexDefs& EngineIndexDefs) {
  EngineIndexDefs.Clear();
  for (int32_t i = 0; i < AdvIndexDefs.Count(); ++i) {
    const TVLMAdvIndexDef& source = *AdvIndexDefs.GetDef(i);
    // An invalid definition raises out of the loop, and the indexes converted before it remain in
    // EngineIndexDefs.
    FillEngineIndexDef(*EngineIndexDefs.AddCreated(), source.Name, source.Fields, source.Options,
                       source.Temporary, source.DescFields, source.CaseInsFields, source.MaxIndexedSizes,
                       FieldDefs);
  }
}

void FillEngineIndexDef(TVLMIndexDef& IndexDef, std::string_view IndexName, std::string_view Fields,
                        TVLMIndexOptions Options, bool Temporary, std::string_view DescFields,
                        std::string_view CaseInsFields, std::string_view MaxIndexedSizes,
                        const plat::db::TFieldDefs& FieldDefs) {
  if (IndexName.empty()) throw EVLMException(20048, "Invalid index name '%s'", {std::string()});
  if (TrimBlanks(Fields).empty()) throw EVLMException(20049, "Cannot find index field '%s'", {std::string()});
  IndexDef.Name = CutName(std::string(IndexName));
  IndexDef.IndexType = itBTree;
  IndexDef.Unique = (Options & ixUnique) != 0;
  IndexDef.Primary = (Options & ixPrimary) != 0;
  IndexDef.Temporary = Temporary;
  // Descending and case-insensitive columns are matched by name, sizes by position. Fields
  // "Nr;Name;Datum" with DescFields "Datum" and sizes ";30" give Nr the default 20, Name 30, and
  // Datum, which has no entry, 20 again and descending order.
  const std::vector<std::string> fields = SplitFieldList(Fields);
  const std::vector<std::string> desc = SplitFieldList(DescFields);
  const std::vector<std::string> caseIns = SplitFieldList(CaseInsFields);
  const std::vector<std::string> sizes = SplitFieldList(MaxIndexedSizes);
  IndexDef.SetColumnCount(static_cast<int32_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& field = fields[i];
    // An empty entry, as in "Nr;;Datum", is looked up like any other name, so it normally ends in
    // this error.
    if (!FieldDefsHasName(FieldDefs, field))
      throw EVLMException(20050, "Cannot find index field '%s'", {field});
    TVLMIndexColumn& column = *IndexDef.GetIndexColumn(static_cast<int32_t>(i));
    column.FieldName = field;
    // A list that is not empty overrides the option: ixDescending with DescFields "Datum" makes
    // only Datum descending, while the option with no list applies to every column.
    column.Descending = ContainsName(desc, field) || ((Options & ixDescending) != 0 && desc.empty());
    column.CaseInsensitive = ContainsName(caseIns, field) || ((Options & ixCaseInsensitive) != 0 && caseIns.empty());
    column.MaxIndexedSize = VLMDefaultMaxIndexedSize;
    if (i < sizes.size() && !sizes[i].empty()) {
      int32_t size = 0;
      if (!plat::os::TryStrToInt(sizes[i], size))
        throw plat::os::EConvertError(plat::os::Format("'%s' is not a valid integer value", {sizes[i]}));
      column.MaxIndexedSize = size;
    }
  }
}

void EngineIndexDefsToAdvIndexDefs(const TVLMIndexDefs& EngineIndexDefs, TVLMAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  for (int32_t i = 0; i < EngineIndexDefs.Count(); ++i) {
    const TVLMIndexDef& source = *EngineIndexDefs.GetIndexDef(i);
    std::vector<std::string> fields, desc, caseIns, sizes;
    for (const auto& column : source.Columns) {
      fields.push_back(column->FieldName);
      if (column->Descending) desc.push_back(column->FieldName);
      if (column->CaseInsensitive) caseIns.push_back(column->FieldName);
      // Written for every column, the default size included, so that entry n of the sizes belongs
      // to entry n of the fields.
      sizes.push_back(std::to_string(column->MaxIndexedSize));
    }
    // Direction and case go into the lists only. A column missing there reads back as ascending
    // and case-sensitive because the matching options stay clear.
    TVLMIndexOptions options = 0;
    if (source.Unique) options |= ixUnique;
    if (source.Primary) options |= ixPrimary;
    AdvIndexDefs.Add(source.Name, JoinList(fields), options, source.Temporary, JoinList(desc), JoinList(caseIns),
                     JoinList(sizes));
  }
}

void SplitFieldList(std::string_view FieldList, std::vector<std::string>& List) {
  List.clear();
  std::string text(FieldList);
  std::replace(text.begin(), text.end(), ',', ';');
  // The framework's field-list walk: a separator at the very end opens no
  // further entry.
  size_t pos = 0;
  // "A;;B;" gives "A", "" and "B": after the last separator pos equals the length of 5 and the
  // loop ends. Without a final separator pos passes the length by one, which ends it as well.
  // Empty text gives no entries.
  while (pos < text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    List.push_back(TrimBlanks(std::string_view(text).substr(pos, end - pos)));
    pos = end + 1;
  }
}

std::vector<std::string> SplitFieldList(std::string_view FieldList) {
  std::vector<std::string> list;
  SplitFieldList(FieldList, list);
  return list;
}

// Each framework name is converted to Windows-1252 before the comparison, because Name and its
// upper-cased form are in that encoding.
bool FieldDefsHasName(const plat::db::TFieldDefs& FieldDefs, std::string_view Name) {
  const std::string upper = plat::os::AnsiUpperCase(Name);
  for (int32_t i = 0; i < FieldDefs.Count(); ++i)
    if (SameUpperName(plat::os::Utf8ToAnsi(FieldDefs[i].Name()), upper)) return true;
  return false;
}

std::string GeneratedIndexName(bool Primary, bool Unique, const std::vector<std::string>& FieldNames) {
  // Primary is tested first, so an index that is both gets "C_PK". A unique one on Nr becomes
  // "C_Unique$Nr". The length is not limited here; FillEngineIndexDef cuts the name.
  std::string name = Primary ? "C_PK" : Unique ? "C_Unique" : "i";
  for (const std::string& field : FieldNames) name += "$" + field;
  return name;
}

}  // namespace vlm
