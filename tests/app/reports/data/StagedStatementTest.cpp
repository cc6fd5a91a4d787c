// The staged income statement.
#include <optional>
#include <string>
#include <vector>

#include "app/data/services/Texts.h"
#include "tests/app/reports/ReportsFixture.h"

using namespace quvtest;

namespace {

class StagedStatementTest : public StatementTest {
protected:
  StagedStatementTest() {
    // Function 022 has one account each for staff, interest and fees. The others test the
    // selection: 022.9000 has a kind that enters no stage, 023.3100 belongs to another function,
    // and 0221.3600 is inactive. Their odd amounts of 5, 999 and 77 would show up in any sum they
    // slipped into.
    Chart({{"022.3010", "022.3010.00", "3", "1", "Löhne", 0, 1000},
           {"022.3400", "022.3400.00", "3", "1", "Zinsen", 0, 50},
           {"022.4200", "022.4200.00", "4", "1", "Gebühren", 0, -1200},
           {"022.9000", "022.9000.00", "3", "1", "Abschluss", 0, 5},
           {"023.3100", "023.3100.00", "3", "1", "Material", 0, 999},
           {"0221.3600", "0221.3600.00", "3", "0", "Inaktiv", 0, 77}});
    prf->f1 = "Betre";
    prf->f2 = "Betrb";
    prf->f3 = "Betrvj";
  }
  // Returns nullopt both when the line is missing and when its amount is null; a test that needs
  // to tell these apart has to call Locate itself. On success the cursor stays on the line found.
  std::optional<double> Line(const std::string& Bezeichnung) {
    if (!prf->aKtoX->Locate("Bezeichnung", plat::os::Variant(Bezeichnung), 0)) return std::nullopt;
    return Amount("Betr1SH");
  }
};

}  // namespace

TEST_F(StagedStatementTest, StagesSumTheKindsOfOneFunction) {
  prf->CreaKtoErSt("022");
  const struct {
    const char* Bezeichnung;
    std::optional<double> Betr1SH;
  } cases[] = {
      {"Personalaufwand", 1000.00},
      {"Total betrieblicher Aufwand", 1000.00},
      {"Entgelte", 1200.00},
      {"Total betrieblicher Ertrag", 1200.00},
      {"Ergebnis aus betrieblicher Tätigkeit", 200.00},
      {"Finanzaufwand", 50.00},
      {"Ergebnis aus Finanzierung", -50.00},
      {"Operatives Ergebnis", 150.00},
      {"Ausserordentliches Ergebnis", 0.00},
      {"Gesamtergebnis Erfolgsrechnung", 150.00},
      {"Ertragsüberschuss (+) / Aufwandüberschuss (-)", Null()},
      // kind lines without an account are gone; function 023 is not 022
      {"Rüstungsaufwand", Null()},
      {"Sach- und übriger Betriebsaufwand", Null()},
  };
  // The stages build on each other: 1200 - 1000 = 200 from operations, less 50 of interest gives
  // 150, and with nothing extraordinary the overall result is 150 too. Revenue is stored as -1200
  // but shown as positive.
  for (const auto& c : cases) EXPECT_EQ(Line(c.Bezeichnung), c.Betr1SH) << c.Bezeichnung;
  EXPECT_FALSE(prf->aKtoX->Locate("Bezeichnung", plat::os::Variant("Rüstungsaufwand"), 0));
  // the layout's numbering: the first line after the header is 101
  ASSERT_TRUE(prf->aKtoX->Locate("Bezeichnung", plat::os::Variant("Personalaufwand"), 0));
  EXPECT_EQ(Text("Id"), "102");
  EXPECT_EQ(Text("KtoNr"), "30");
  EXPECT_EQ(prf->aKtoX->FieldByName("Anz").AsInteger(), 3);
  ASSERT_TRUE(prf->aKtoX->Locate("Bezeichnung", plat::os::Variant("Total betrieblicher Aufwand"), 0));
  EXPECT_TRUE(prf->aKtoX->FieldByName("KtoNr").IsNull());
  // the twelve stage sums on the clipboard
  const quv::TStrArr lines = quv::TextToStrArr(prf->ClipboardText);
  // Four stages, A to D, for each of the three columns set in the constructor, written column by
  // column. D1 is the overall result of column 1.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.front().substr(0, 3), "A1=");
  EXPECT_EQ(lines.back().substr(0, 3), "D3=");
  std::string keys;
  for (const std::string& l : lines) keys += l.substr(0, l.find('=')) + " ";
  EXPECT_EQ(keys, "A1 B1 C1 D1 A2 B2 C2 D2 A3 B3 C3 D3 ");
  // The line break in the search text ties the match to the start of a line.
  EXPECT_NE(prf->ClipboardText.find("\r\nD1=150"), std::string::npos) << prf->ClipboardText;
}

TEST_F(StagedStatementTest, AllFunctionsTakeEveryIncomeAccount) {
  // "*" and the empty string both mean all functions. Expense is then 1000 + 999 = 1999, and the
  // result 1200 - 1999 - 50 = -849; the 5 and the 77 are in neither.
  for (const char* all : {"*", ""}) {
    prf->CreaKtoErSt(all);
    EXPECT_EQ(Line("Total betrieblicher Aufwand"), 1999.00) << all;
    EXPECT_EQ(Line("Sach- und übriger Betriebsaufwand"), 999.00) << all;
    EXPECT_EQ(Line("Gesamtergebnis Erfolgsrechnung"), -849.00) << all;
  }
  // a function of one digit takes all that begin with it
  prf->CreaKtoErSt("0");
  EXPECT_EQ(Line("Total betrieblicher Aufwand"), 1999.00);
  prf->CreaKtoErSt("1");
  // No function begins with 1. Total lines remain and show 0.00, while kind lines without an
  // account are removed, hence null for Personalaufwand.
  EXPECT_EQ(Line("Total betrieblicher Aufwand"), 0.00);
  EXPECT_EQ(Line("Personalaufwand"), Null());
}

TEST_F(StagedStatementTest, TheClipboardGoesWhereTheProgramSaysOtherwise) {
  std::string taken;
  // Once this callback is set it receives the text in place of ClipboardText, which stays empty.
  // The lambda holds taken by reference, so taken has to outlive the CreaKtoErSt call.
  prf->SetClipboardText = [&](const std::string& Text) { taken = Text; };
  prf->CreaKtoErSt("022");
  EXPECT_EQ(taken.substr(0, 3), "A1=");
  EXPECT_TRUE(prf->ClipboardText.empty());
}
