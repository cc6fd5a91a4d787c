// The staged income statement: kind lines of one function (or of all),
// filled from the income accounts, and the stage results under them, laid
// out by the built-in list "kto_quv_er_st.txt".
#include "app/data/books/CommandWords.h"
#include "app/data/services/Files.h"
#include "app/data/services/Texts.h"
#include "app/reports/data/Tprf.h"
#include "platform/os/Charset.h"

namespace quv {

namespace {

const char* const kSigned[] = {"Betr1SH", "Betr2SH", "Betr3SH"};

}  // namespace

// Builds the statement in three steps: lay out the lines, add the accounts to the kind lines, then
// compute the stages from top to bottom. Function is a prefix of the account number; empty or "*"
// takes all accounts.
void Tprf::CreaKtoErSt(std::string Function) {
  plat::db::TClientDataSet& x = *aKtoX;
  x.SetFiltered(false);
  x.EmptyDataSet();
  FKtoNr.clear();
  if (Function == "*") Function.clear();

  const TStrArr layout = TextToStrArr(plat::os::AnsiToUtf8(LoadResText("kto_quv_er_st.txt")));
  x.DisableControls();
  for (size_t i = 1; i < layout.size(); ++i) {
    if (layout[i].compare(0, 2, "//") == 0) continue;
    const TStrArr cols = SplitStr(layout[i], "\t");
    auto col = [&](size_t n) { return n < cols.size() ? cols[n] : std::string(); };
    x.Append();
    // The offset keeps Ids at three digits so that they sort as text in layout order: "102" comes
    // before "110", while "2" would follow "10".
    x.FieldByName("Id").SetAsString(std::to_string(i + 100));
    if (col(2) == "1") x.FieldByName("KtoNr").SetAsString(col(0));
    if (!col(1).empty()) x.FieldByName("Kat").SetAsString(col(1));
    if (!col(2).empty()) x.FieldByName("Art").SetAsString(col(2));
    if (!col(3).empty()) x.FieldByName("Bezeichnung").SetAsString(col(3));
    x.Post();
  }
  x.EnableControls();
  IndexKtoX();

  const std::string sources[] = {f1, f2, f3};
  RunTab("select * from Konto where Art=1 and Kat in ('3','4') order by Id");
  vlm::TVLMQuery& q = *FDbm.qTab;
  x.DisableControls();
  for (q.First(); !q.Eof(); q.Next()) {
    if (DBGetStr(&q, "Art") != "1") continue;
    const std::string nr = DBGetStr(&q, "KtoNr");
    if (!Function.empty()) {
      std::string head = nr.substr(0, Function.size());
      // Padding makes a number shorter than Function fail to match.
      head.resize(Function.size(), ' ');
      if (head != Function) continue;
    }
    const TStrArr parts = SplitStr(nr, ".");
    std::string kind = parts.size() > 1 ? parts[1] : std::string();
    // The kind is the first two characters after the dot, so "120.361.01" goes to "36"; a number
    // without a dot gives two blanks.
    kind.resize(2, ' ');
    if (!FindKtoNr(kind)) continue;
    x.Edit();
    int32_t anz = DBGetInt(&x, "Anz");
    for (int c = 0; c < 3; ++c) {
      if (sources[c].empty()) continue;
      TCurrency v = FieldCurr(q, sources[c]);
      if (kind[0] == '4') v = -v;
      SetCurr(x, kSigned[c], FieldCurr(x, kSigned[c]) + v);
      // Counts accounts and not amounts, so a line whose accounts are all zero still survives the
      // removal below.
      ++anz;
    }
    x.FieldByName("Anz").SetAsInteger(anz);
    x.Post();
  }
  q.Close();

  // The stages, walked from the first line: kind lines without an account
  // go, the others add to the sums of every level, stage lines take theirs.
  betr.Clear();
  x.First();
  while (!x.Eof()) {
    const std::string art = DBGetStr(&x, "Art");
    if (art == "1") {
      if (DBGetInt(&x, "Anz") == 0) {
        x.Delete();
        // Delete already brings up the following line, so Next would skip one.
        continue;
      }
      const bool expense = DBGetStr(&x, "Kat") == "3";
      for (int c = 0; c < 3; ++c) {
        const std::string d = std::to_string(c + 1);
        const TCurrency v = FieldCurr(x, kSigned[c]);
        const TCurrency w = expense ? -v : v;
        // Level A sums plain amounts, the others income less expense: expenses of 700 and income
        // of 1000 leave 300 in B.
        betr.a("A" + d, v);
        for (const char* level : {"B", "C", "D"}) betr.a(level + d, w);
      }
    } else if (art.size() == 1 && art[0] >= 'A' && art[0] <= 'D') {
      x.Edit();
      for (int c = 0; c < 3; ++c) SetCurr(x, kSigned[c], betr.r(art + std::to_string(c + 1)));
      x.Post();
      for (char level = 'A'; level <= 'C'; ++level) {
        // A stage line resets its own level and those before it. After a "B" line, A and B restart
        // at zero while C runs on; D is never reset and carries the overall result.
        if (level != 'A' && art[0] < level) continue;
        for (int c = 1; c <= 3; ++c) betr.w(std::string(1, level) + std::to_string(c), {});
      }
    }
    x.Next();
  }
  x.EnableControls();
  x.First();
  std::string text;
  betr.exp(text);
  if (SetClipboardText) SetClipboardText(text);
  else ClipboardText = text;
}

}  // namespace quv
