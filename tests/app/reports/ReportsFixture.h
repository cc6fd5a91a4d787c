#pragma once
// Books for the statements: the sample books S0 with a chart of accounts of
// the test's own in place of S0's, and the statement engine over them.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/reports/data/DataSetDump.h"
#include "app/reports/data/Tprf.h"
#include "tests/app/data/books/SampleBooksFixture.h"

namespace quvtest {

struct ChartRow {
  const char* Id;
  const char* KtoNr;
  const char* Kat;
  const char* Art;
  const char* Bezeichnung;
  double Betra = 0, Betre = 0, Betrvj = 0, Betrb = 0;
};

class StatementTest : public SampleBooksTest {
protected:
  StatementTest() { prf = std::make_unique<quv::Tprf>(*dbm); }
  ~StatementTest() override { prf.reset(); }

  // Replaces S0's chart by Accounts (S0's VAT codes keep account 2200).
  void Chart(const std::vector<ChartRow>& Accounts) {
    dbm->exec("delete from Konto");
    const quv::TRulesOff rulesOff(*dbm);
    vlm::TVLMTable& k = *dbm->aKonto;
    k.Refresh();
    for (const ChartRow& a : Accounts) {
      k.Append();
      k.FieldByName("Id").SetAsString(a.Id);
      k.FieldByName("KtoNr").SetAsString(a.KtoNr);
      k.FieldByName("Kat").SetAsString(a.Kat);
      k.FieldByName("Art").SetAsString(a.Art);
      k.FieldByName("Bezeichnung").SetAsString(a.Bezeichnung);
      k.FieldByName("Betra").SetAsCurrency(a.Betra);
      k.FieldByName("Betre").SetAsCurrency(a.Betre);
      k.FieldByName("Betrvj").SetAsCurrency(a.Betrvj);
      k.FieldByName("Betrb").SetAsCurrency(a.Betrb);
      k.Post();
    }
    dbm->aKto1->Refresh();
    dbm->aSKto->Refresh();
    dbm->aHKto->Refresh();
  }

  // The row of aKtoX with that Id (the dataset's filter as it stands).
  bool Row(const std::string& Id) { return prf->aKtoX->Locate("Id", plat::os::Variant(Id), 0); }
  bool RowNr(const std::string& KtoNr) { return prf->aKtoX->Locate("KtoNr", plat::os::Variant(KtoNr), 0); }
  // A field of the current row: nullopt when null.
  std::optional<double> Amount(const char* Field) {
    const plat::db::TField& f = prf->aKtoX->FieldByName(Field);
    if (f.IsNull()) return std::nullopt;
    return f.AsCurrency();
  }
  std::string Text(const char* Field) { return prf->aKtoX->FieldByName(Field).AsString(); }
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (prf->aKtoX->First(); !prf->aKtoX->Eof(); prf->aKtoX->Next()) ids.push_back(Text("Id"));
    return ids;
  }

  // Compares Text with the golden file Name under tests/app/reports/golden;
  // with QUV_UPDATE_GOLDEN set the file is written instead.
  static void Golden(const std::string& Name, const std::string& Text) {
    const std::string path = std::string(QUV_TEST_DATA_DIR) + "/golden/" + Name;
    if (std::getenv("QUV_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << Text;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(Text, want.str()) << Name;
  }

  std::unique_ptr<quv::Tprf> prf;
};

inline std::optional<double> Null() { return std::nullopt; }

}  // namespace quvtest
