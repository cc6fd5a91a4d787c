// Writes valid inputs for every fuzz target into <dir>/<target>/.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/foundation/VLMCompressedBLOBStream.h"
#include "engine/storage/schema/VLMSchema.h"
#include "platform/db/ClientDataSet.h"
#include "platform/os/BytesStream.h"

namespace {

void Save(const std::string& Dir, const std::string& Name, const std::vector<uint8_t>& Bytes) {
  mkdir(Dir.c_str(), 0755);
  std::FILE* f = std::fopen((Dir + "/" + Name).c_str(), "wb");
  if (!f) return;
  std::fwrite(Bytes.data(), 1, Bytes.size(), f);
  std::fclose(f);
}

std::vector<uint8_t> Sample(int Kind, size_t Size) {
  std::vector<uint8_t> v(Size);
  uint32_t x = 7 + Kind;
  for (size_t i = 0; i < Size; i++) {
    x = x * 1103515245u + 12345u;
    v[i] = Kind == 0 ? static_cast<uint8_t>("Soll Haben Konto Betrag "[(x >> 16) % 24])
                     : Kind == 1 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i % 3);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  mkdir(root.c_str(), 0755);
  const char* targets[] = {"", "fuzz_zlib", "fuzz_bzip2", "fuzz_ppm"};
  for (int a = 1; a <= 3; a++) {
    for (int kind = 0; kind < 3; kind++) {
      auto plain = Sample(kind, 200 + 700 * kind);
      void* packed = nullptr;
      int32_t packedSize = 0;
      uint8_t mode = static_cast<uint8_t>(a == 1 ? 6 : 1);
      if (!vlm::CompressBuffer(static_cast<vlm::TVLMCompressionAlgorithm>(a), mode, plain.data(),
                               static_cast<int32_t>(plain.size()), packed, packedSize))
        return 1;
      const size_t n = plain.size() - 1;
      std::vector<uint8_t> input = {mode, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                    static_cast<uint8_t>(n >> 16)};
      const uint8_t* p = static_cast<const uint8_t*>(packed);
      // The PPM target puts its own header in front on its second pass.
      input.insert(input.end(), p + (a == 3 ? 4 : 0), p + packedSize);
      std::free(packed);
      Save(root + "/" + targets[a], "seed" + std::to_string(kind), input);
    }
  }
  for (int a = 0; a <= 3; a++) {
    vlm::TVLMMemoryStream store;
    vlm::TVLMBLOBDescriptor d;
    d.CompressionAlgorithm = static_cast<vlm::TVLMCompressionAlgorithm>(a);
    d.CompressionMode = 1;
    d.BlockSize = 300;
    {
      vlm::TVLMCompressedBLOBStream blob(&store, d, true);
      auto plain = Sample(a % 3, 1000);
      blob.Write(plain.data(), static_cast<int32_t>(plain.size()));
      d = blob.BLOBDescriptor();
    }
    std::vector<uint8_t> input = {static_cast<uint8_t>(a), 1, static_cast<uint8_t>(299), 1,
                                  static_cast<uint8_t>(d.NumBlocks), 0, 0};
    input.insert(input.end(), store.Buffer(), store.Buffer() + store.Size());
    Save(root + "/fuzz_blob_stream", "seed" + std::to_string(a), input);
  }
  // A table's metadata: columns of several kinds, two indexes, constraints.
  {
    vlm::TVLMFieldDefs fields;
    const vlm::TVLMBaseFieldType types[] = {vlm::bftSignedInt32, vlm::bftVarchar, vlm::bftDouble, vlm::bftBlob,
                                            vlm::bftDateTime};
    int n = 0;
    for (vlm::TVLMBaseFieldType type : types) {
      vlm::TVLMFieldDef* def = fields.AddCreated();
      def->Name = "F" + std::to_string(n);
      def->ObjectID = ++n;
      def->SetFieldDefDataType(type, type == vlm::bftVarchar ? 40 : 0);
    }
    vlm::TVLMIndexDefs indexes;
    vlm::TVLMIndexDef* pk = indexes.AddCreated();
    pk->Name = "PK";
    pk->Primary = pk->Unique = true;
    pk->AssignByNames({"F0"}, {""}, {""});
    vlm::TVLMIndexDef* byName = indexes.AddCreated();
    byName->Name = "ByName";
    byName->AssignByNames({"F1", "F2"}, {"DESC", ""}, {"NO_CASE", ""});
    vlm::TVLMConstraintDefs constraints;
    constraints.AddNotNull()->SetNames("F1", "T", "");
    vlm::TVLMConstraintDefCheck* check = constraints.AddCheck();
    check->SetNames("F2", "T", "");
    check->MinValue.SetAsDouble(0);
    vlm::TVLMMemoryStream stream;
    fields.SaveToStream(stream);
    indexes.SaveToStream(stream);
    constraints.SaveToStream(stream);
    Save(root + "/fuzz_metadata", "seed0",
         std::vector<uint8_t>(stream.Buffer(), stream.Buffer() + stream.Size()));
  }
  // SQL scripts: statements, expressions, parameters, comments, quotes.
  {
    const char* scripts[] = {
        ("SELECT Konto, SUM(Betrag) AS Summe FROM Journal j\n"
         "WHERE j.Datum >= DATE '2024-01-01' AND Name LIKE 'M%' -- note\n"
         "GROUP BY Konto ORDER BY 2 DESC;"),
        ("INSERT INTO [My Table] (a, \"b\", `c`) VALUES (:a, ?, 'It''s', 1.5E-3, .5);\n"
         "/* block */ UPDATE t SET x = x * -2 + 1 WHERE y <> 3 OR z <= 4 AND w || 'x' > 'y'"),
        "CREATE TABLE t (Id AUTOINC, Text VARCHAR(40) DEFAULT 'x', PRIMARY KEY (Id));;DROP TABLE t",
        "SELECT CASE WHEN a IS NOT NULL THEN ROUND(b, 2, HALFUP) ELSE TOSTRING(d, 'DD.MM.YYYY') END FROM :[Name]",
        ("Amount > 100 and Name like 'M%' or not (Qty between 1 and 5) and Konto in ('1', '2', NULL)\n"
         "and UPPER(TRIM(Text)) || 'x' <> SUBSTRING(Name FROM 2 FOR 3) and D = DATE '2024-03-05' is not false"),
        ("CASE WHEN POWER(2, 3) > SQRT(16) THEN COALESCE(NULL, CAST(1.5 AS VARCHAR(3))) ELSE 'x' END || "
         "LENGTH('abc') + POS('b' IN 'abc') * -ABS(-2) / CEIL(0.5) - EXTRACT(YEAR FROM (CURRENT_DATE))"),
        "CURRENT_DATE - 1 > TODATE('05.03.24', 'DD.MM.YY') and MIMETOBIN('QUJD') is not null and ROWNUM < 3",
    };
    int n = 0;
    for (const char* script : scripts)
      Save(root + "/fuzz_sql", "seed" + std::to_string(n++),
           std::vector<uint8_t>(script, script + std::strlen(script)));
    // Nesting near the expression parser's limit, and past it.
    for (int depth : {200, 300}) {
      const std::string deep = std::string(depth, '(') + "a = ABS(-1)" + std::string(depth, ')');
      Save(root + "/fuzz_sql", "seed" + std::to_string(n++), std::vector<uint8_t>(deep.begin(), deep.end()));
    }
  }
  // Damaged database files: the whole file unchanged, its tail cut, and a
  // few bytes flipped in the first pages (headers, table list, an index).
  Save(root + "/fuzz_dbfile", "seed0", {255});
  Save(root + "/fuzz_dbfile", "seed1", {200});
  Save(root + "/fuzz_dbfile", "seed2", {255, 0x84, 0x01, 0x00, 0x01, 0x8E, 0x11, 0x00, 0x80, 0x9A, 0x31, 0x00, 0x02});
  // Found by the target: a cut tail and one byte that makes an index entry
  // name another row, which sent an index walk round for ever.
  Save(root + "/fuzz_dbfile", "seed3", {0xD3, 0xFF, 0xFF, 0xFF, 0x7F});
  // The same cut and a byte that leaves two index entries for one row: a
  // step found again from the row's key went back to the same row for ever.
  Save(root + "/fuzz_dbfile", "seed4", {0xD3, 0xFF, 0xFA, 0x84, 0x91});
  // A client dataset file of every kind of value, without its checksum (the
  // target puts one behind each input).
  {
    plat::db::TClientDataSet ds;
    ds.FieldDefs().Add("Nr", plat::db::ftAutoInc);
    ds.FieldDefs().Add("Text", plat::db::ftString, 20);
    ds.FieldDefs().Add("Betrag", plat::db::ftCurrency);
    ds.FieldDefs().Add("Datum", plat::db::ftDate);
    ds.FieldDefs().Add("Flag", plat::db::ftBoolean);
    ds.FieldDefs().Add("Notiz", plat::db::ftMemo);
    ds.FieldDefs().Add("Data", plat::db::ftBlob);
    ds.CreateDataSet();
    ds.AppendRecord({plat::os::Variant(), plat::os::Variant("Miete"), plat::os::Variant::FromCurrency(12.5),
                     plat::os::Variant::FromDate(45000), plat::os::Variant(true), plat::os::Variant("a\r\nb"),
                     plat::os::Variant::FromBytes("\x89PNG")});
    ds.AppendRecord({});
    plat::os::TBytesStream out;
    ds.SaveToStream(out);
    const std::string& b = out.Bytes();
    Save(root + "/fuzz_cds", "seed0", std::vector<uint8_t>(b.begin(), b.end() - 4));
  }
  // Rich text as the note editor writes it, behind the "{\\rtf1" that the
  // target puts in front.
  {
    const std::string seeds[] = {
        "\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Times;}}{\\colortbl ;\\red255\\green0\\blue0;}"
        "\\pard\\qc\\f0\\fs20 Kopf \\b fett\\b0  \\i kursiv\\i0  \\ul unter\\ulnone\\par"
        "\\pard\\fi-360\\li720\\ri360\\cf1\\f1\\fs28 M\\'e4rz \\'80 \\uc1\\u937? \\{\\}\\\\\\tab x\\line y}",
        "{\\*\\generator x;}{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'b7}}eins\\par"
        "{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt Link}}{\\pict\\bin4 \\}{}}\\plain ende}",
    };
    int i = 0;
    for (const std::string& s : seeds) Save(root + "/fuzz_rtf", "seed" + std::to_string(i++), std::vector<uint8_t>(s.begin(), s.end()));
  }
  return 0;
}
