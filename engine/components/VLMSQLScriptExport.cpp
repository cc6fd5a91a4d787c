// The table component's SQL script: its structure from the advanced
// definitions, its records through the engine values of its fields.
#include "engine/components/VLMSQLScriptExport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/components/VLMAdvDefs.h"
#include "engine/components/VLMTable.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDecUtil.h"
#include "engine/foundation/VLMExcept.h"
#include "engine/foundation/VLMFinally.h"
#include "engine/foundation/VLMStream.h"
#include "engine/foundation/VLMValueUtils.h"
#include "platform/os/Charset.h"
#include "platform/os/File.h"
#include "platform/os/Locale.h"

namespace vlm {

namespace {

// Turns one table into a SQL script that can build it again, as bytes in Windows-1252.
// WriteSQLScript opens the closed table, writes the structure through WriteColumn and WriteIndex
// and the records through SQLScriptValue, and closes the table again. All text passes through one
// TScriptWriter, which buffers it and hands pieces to the caller's sink. The three ExportToSQL
// overloads differ only in that sink: a stream, a string or a file. Names go through SQLScriptName
// and values through SQLScriptValue, so quoting rules have one place each.
constexpr std::string_view kLineEnd = "\r\n";

// Numbers as the SQL lexer reads them, whatever the user's locale.
const plat::os::TFormatSettings& ScriptNumberFormat() {
  // Built on the first call and shared by later ones. With it 1234.5 comes out as 1234.5 even
  // where the user's locale would write 1234,5.
  static const plat::os::TFormatSettings settings = [] {
    plat::os::TFormatSettings s;
    s.DecimalSeparator = '.';
    s.ThousandSeparator = '\0';
    return s;
  }();
  return settings;
}

// Doubles each single quote inside the text, so that it cannot end the literal early: O'Brien
// becomes 'O''Brien'.
std::string Quoted(std::string_view Text) {
  std::string result = "'";
  for (char c : Text) {
    if (c == '\'') result += '\'';
    result += c;
  }
  return result + "'";
}

bool IsNameChar(char c, bool First) {
  const auto u = static_cast<unsigned char>(c);
  // The cast to unsigned matters here, because a plain char may be signed and would then never
  // reach 0x80. Bytes from 0x80 up, such as accented letters in Windows-1252, need no quoting.
  if (u >= 0x80 || c == '_' || c == '$' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return !First && c >= '0' && c <= '9';
}

// The text of a default in the double-quoted form of a default expression
// ("abc", with a quote inside doubled); false for any other text.
bool DefaultLiteralText(std::string_view Text, std::string& Result) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (Text.size() < 2 || Text.front() != '"' || Text.back() != '"') return false;
  Result.clear();
  for (size_t i = 1; i + 1 < Text.size(); ++i) {
    if (Text[i] == '"') {
      // A quote inside must be followed by a second one that is not the closing quote. "a""b"
      // gives a"b, while "a"b" and "a"" are refused. After a refusal Result may hold part of the
      // text, so callers use it only when the answer is true.
      if (i + 2 >= Text.size() || Text[i + 1] != '"') return false;
      ++i;
    }
    Result += Text[i];
  }
  return true;
}

std::string DateText(TDateTime Value) {
  int year = 0, month = 0, day = 0;
  if (!plat::os::TryDecodeDate(Value, year, month, day)) throw EVLMException(30051, "Invalid date value");
  char text[16];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d", year, month, day);
  return text;
}

std::string TimeText(TDateTime Value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  plat::os::DecodeTime(Value, hour, minute, second, msec);
  char text[16];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", hour, minute, second);
  return text;
}

std::string MimeToBin(const TVLMVariant& Value) {
  return "MimeToBin('" + EncodeToFormat(Value.pData(), Value.DataSize(), DefaultStringFormat) + "')";
}

// The text of a text value (ANSI, wide or a CLOB's bytes).
std::string TextOf(const TVLMVariant& Value) {
  if (Value.DataType() == bftBlob) return std::string(reinterpret_cast<const char*>(Value.pData()),
                                                      static_cast<size_t>(Value.DataSize()));
  return Value.AsAnsiString();
}

}  // namespace

std::string SQLScriptName(std::string_view Name) {
  // An empty name, a reserved word, or a name such as 2024 or My Name is written in quotes. The
  // loop stops at the first character that does not fit.
  bool plain = !Name.empty() && ReservedWordByText(Name) < 0;
  for (size_t i = 0; plain && i < Name.size(); ++i) plain = IsNameChar(Name[i], i == 0);
  return plain ? std::string(Name) : Quoted(Name);
}

// The order of the tests decides the form: NULL first, then texts, then bytes, then expression
// texts, and only then the typed conversions. Moving the typed switch up would send an expression
// such as CURRENT_TIMESTAMP into a date conversion.
std::string SQLScriptValue(const TVLMVariant& Value, TVLMAdvancedFieldType Type, TVLMSQLScriptValueKind Kind) {
  if (Value.IsNull()) return "NULL";
  const TVLMBaseFieldType base = SqlTypeBaseOfAdvanced(Type);
  const bool data = Kind == TVLMSQLScriptValueKind::Data;
  // A BLOB column's default or limit is written as quoted text whatever its type; in a record only
  // a memo is, and other BLOB types fall through to MimeToBin.
  if (IsStringBaseType(base) || (IsBlobBaseType(base) && (!data || Type == aftMemo))) {
    std::string text = TextOf(Value);
    std::string literal;
    // A default stored as "abc" becomes 'abc'. Without this step the double quotes would become
    // part of the value.
    if (Kind == TVLMSQLScriptValueKind::Default && DefaultLiteralText(text, literal)) text = literal;
    return Quoted(text);
  }
  if (IsBlobBaseType(base) || base == bftBytes || base == bftVarBytes) return MimeToBin(Value);
  // An expression text on a typed column (CURRENT_TIMESTAMP).
  if (Value.IsStringDataType() || Value.IsWideStringDataType()) return Value.AsAnsiString();
  const plat::os::TFormatSettings& format = ScriptNumberFormat();
  switch (base) {
    case bftSingle: return plat::os::FloatToStr(Value.AsSingle(), format);
    case bftDouble: return plat::os::FloatToStr(Value.AsDouble(), format);
    case bftExtended: return plat::os::FloatToStr(Value.AsExtended(), format);
    case bftCurrency: return plat::os::CurrToStr(Value.AsCurrency(), format);
    case bftLogical: return Value.AsBoolean() ? "True" : "False";
    case bftDate: return Quoted(DateText(Value.AsTDate()));
    case bftTime: {
      const std::string time = TimeText(Value.AsTTime());
      // A time of 13:05:09 in a record becomes ToDate('13:05:09','HH24:NN:SS'); as a default or
      // limit it is just '13:05:09'.
      return data ? "ToDate(" + Quoted(time) + ",'HH24:NN:SS')" : Quoted(time);
    }
    case bftDateTime: {
      const TDateTime value = Value.AsTDateTime();
      return Quoted(DateText(value) + " " + TimeText(value));
    }
    default: return std::to_string(Value.AsInt64());
  }
}

// ------------------------------------------------------------ the script

namespace {

// Collects the script and hands it on in pieces of about 64 KiB.
class TScriptWriter {
public:
  explicit TScriptWriter(std::function<void(std::string_view)> Sink) : FSink(std::move(Sink)) {}
  // Text is appended whole before the size is tested, so a piece can be longer than 65536 bytes
  // when one value is large.
  TScriptWriter& operator<<(std::string_view Text) {
    FBuffer += Text;
    if (FBuffer.size() >= 65536) Flush();
    return *this;
  }
  // The sink gets a view of the buffer, which is cleared right after, so it must use or copy the
  // bytes during the call. There is no flush on destruction; whoever writes must call this at the
  // end or lose the last piece.
  void Flush() {
    if (!FBuffer.empty()) FSink(FBuffer);
    FBuffer.clear();
  }

private:
  std::function<void(std::string_view)> FSink;
  std::string FBuffer;
};

// Compares without regard to letter case, since the index's column lists may spell a name
// differently.
bool ListHas(const std::vector<std::string>& List, std::string_view Name) {
  const std::string upper = plat::os::AnsiUpperCase(Name);
  for (const std::string& item : List)
    if (plat::os::AnsiUpperCase(item) == upper) return true;
  return false;
}

void WriteColumn(TScriptWriter& Out, const TVLMAdvFieldDef& Def, bool BlobSettings) {
  using enum TVLMSQLScriptValueKind;
  Out << "  " << SQLScriptName(Def.Name);
  // Gives, for a required string column of size 20, a line such as "  City VARCHAR(20) DEFAULT
  // 'Rome' NOT NULL".
  Out << (Def.DataType == aftString ? std::string(" VARCHAR") : " " + SqlTypeNameOfAdvanced(Def.DataType));
  if (IsSizedAdvancedType(Def.DataType)) Out << "(" << std::to_string(Def.Size) << ")";
  if (BlobSettings && IsBlobAdvancedType(Def.DataType)) {
    Out << " BLOBBlockSize " << std::to_string(Def.BLOBBlockSize) << " BLOBCompressionAlgorithm "
        << CompressionAlgorithmNames[Def.BLOBCompressionAlgorithm] << " BLOBCompressionMode "
        << std::to_string(Def.BLOBCompressionMode);
  }
  if (!Def.DefaultValue.IsNull()) Out << " DEFAULT " << SQLScriptValue(Def.DefaultValue, Def.DataType, Default);
  if (Def.Required) Out << " NOT NULL";
  if (!Def.MinValue.IsNull()) Out << " MINVALUE " << SQLScriptValue(Def.MinValue, Def.DataType, Limit);
  if (!Def.MaxValue.IsNull()) Out << " MAXVALUE " << SQLScriptValue(Def.MaxValue, Def.DataType, Limit);
}

void WriteIndex(TScriptWriter& Out, const TVLMAdvIndexDef& Def) {
  const bool primary = (Def.Options & ixPrimary) != 0;
  const bool unique = (Def.Options & ixUnique) != 0;
  const std::vector<std::string> fields = SplitFieldList(Def.Fields);
  // Primary is tested first, so a definition with both bits set is written as PRIMARY KEY.
  Out << (primary ? "  PRIMARY KEY" : unique ? "  UNIQUE INDEX" : "  INDEX");
  // The name is left out only if it equals the one generated from the same kind and columns; any
  // other name would be lost on reading back and is written.
  if (!Def.Name.empty() && Def.Name != GeneratedIndexName(primary, unique, fields))
    Out << " " << SQLScriptName(Def.Name);
  const std::vector<std::string> desc = SplitFieldList(Def.DescFields);
  const std::vector<std::string> caseIns = SplitFieldList(Def.CaseInsFields);
  Out << " (";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) Out << ", ";
    Out << SQLScriptName(fields[i]);
    // Order and case rule are looked up for each column by name, giving for example (Name DESC
    // NOCASE, Age).
    if (ListHas(desc, fields[i])) Out << " DESC";
    if (ListHas(caseIns, fields[i])) Out << " NOCASE";
  }
  Out << ")";
}

}  // namespace

void TVLMTable::WriteSQLScript(const std::function<void(std::string_view)>& Sink) {
  // The table must be closed on entry. The guard below is set up only after Open succeeded, so it
  // closes just what this method opened.
  CheckInactive();
  TScriptWriter out(Sink);
  Open();
  TFinally close([&] {
    try {
      // A failure to close is swallowed, because the guard may run while another exception is on
      // its way out, and a second one would end the program.
      Close();
    } catch (...) {
    }
  });
  UpdateIndexDefs();
  const TVLMExportToSqlOptions& options = FExportToSqlOptions;
  // The component keeps the table name in UTF-8 and the script is in Windows-1252, so it is
  // converted before quoting.
  const std::string table = SQLScriptName(plat::os::Utf8ToAnsi(FTableName));
  const TVLMAdvFieldDefs& fields = AdvFieldDefs();
  if (options.Structure()) {
    if (options.AddDropTable()) out << "DROP TABLE " << table << ";" << kLineEnd;
    out << "CREATE TABLE " << table << " (" << kLineEnd;
    for (int32_t i = 0; i < fields.Count(); ++i) {
      if (i > 0) out << "," << kLineEnd;
      WriteColumn(out, *fields.Def(i), options.BlobSettings());
    }
    const TVLMAdvIndexDefs& indexes = AdvIndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
      // Each index starts with a comma because the column list stands before it.
      out << ", " << kLineEnd;
      WriteIndex(out, *indexes.GetDef(i));
    }
    out << kLineEnd << ");" << kLineEnd;
  }
  if (options.Data()) {
    // The part before the values is the same for every record, so it is built once, outside the
    // loop.
    std::string head = "INSERT INTO " + table + " ";
    if (options.FieldNamesInInserts()) {
      head += "(";
      for (int32_t i = 0; i < fields.Count(); ++i) head += (i > 0 ? ", " : "") + SQLScriptName(fields.Def(i)->Name);
      head += ") ";
    }
    head += "values (";
    TVLMVariant value;
    for (First(); !Eof(); Next()) {
      out << head;
      for (int32_t i = 0; i < fields.Count(); ++i) {
        if (i > 0) out << ", ";
        // Reads by visible column number, so i must mean the same column here as in the field
        // definitions that supply its type and name.
        GetFieldValue(value, i, false);
        out << SQLScriptValue(value, fields.Def(i)->DataType, TVLMSQLScriptValueKind::Data);
      }
      out << ");" << kLineEnd;
    }
  }
  out << kLineEnd;
  // Hands on the last piece, which is usually below the size that triggers a flush.
  out.Flush();
}

void TVLMTable::ExportToSQL(plat::os::TStream& Stream) {
  WriteSQLScript([&](std::string_view Text) { Stream.WriteBuffer(Text.data(), static_cast<int32_t>(Text.size())); });
}

std::string TVLMTable::ExportToSQL() {
  std::string script;
  WriteSQLScript([&](std::string_view Text) { script += Text; });
  // Only this overload converts to UTF-8; the stream and file overloads pass on the Windows-1252
  // bytes.
  return plat::os::AnsiToUtf8(script);
}

void TVLMTable::ExportToSQL(const std::string& FileName) {
  // The script goes into a new file beside the target, which takes the
  // target's name only once it is whole: a failed export leaves no half
  // script and keeps a file that was there.
  const size_t slash = FileName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : FileName.substr(0, slash);
  // The temporary file must be in the target's folder, since a rename works only within one file
  // system. It is created before the try block, so a failure here leaves nothing to delete.
  const std::string temporary = plat::os::CreateTempFile(folder, VLMTempFilePrefix, 0666);
  try {
    {
      // The inner block closes the file before the rename, so the target's name never goes to a
      // file still being written.
      plat::os::TFile file(temporary, plat::os::TFileAccess::Write, plat::os::TFileShare::DenyWrite,
                           plat::os::TFileCreation::CreateAlways);
      WriteSQLScript([&](std::string_view Text) { file.Write(Text.data(), static_cast<int64_t>(Text.size())); });
    }
    if (std::rename(temporary.c_str(), FileName.c_str()) != 0)
      throw plat::os::EOSError(errno, "Cannot write file '" + FileName + "': " + std::strerror(errno));
  } catch (...) {
    // A failed delete is ignored so that the caller gets the error that ended the export, which
    // the throw below passes on.
    try {
      plat::os::DeleteFile(temporary);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace vlm
