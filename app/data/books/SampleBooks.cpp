/*
 * Builds a small set of books and posts journal entries into it. MakeSampleBooks opens the
 * database file and writes the client, then the accounts and VAT codes while a TRulesOff holds
 * back their tables' BeforePost handlers. The handlers are back once it returns. PostRandomEntries
 * relies on those accounts and codes and sends its entries through PostEntry, which cancels a
 * failed row and passes the error on.
 */
#include "app/data/books/SampleBooks.h"

#include <random>
#include <utility>

#include "platform/os/Locale.h"
#include "platform/os/Variant.h"

namespace quv {

using plat::os::Variant;

namespace {

void AddAccount(Tdbm& Dbm, const char* KtoNr, const char* Kat, double Opening, const char* Name) {
  vlm::TVLMTable& k = *Dbm.aKonto;
  k.Append();
  k.FieldByName("Id").SetAsString(KtoNr);
  k.FieldByName("KtoNr").SetAsString(KtoNr);
  k.FieldByName("Kat").SetAsString(Kat);
  k.FieldByName("Art").SetAsString("1");
  k.FieldByName("Bezeichnung").SetAsString(Name);
  // The signed opening amount goes into all three fields alike: 5000 for the bank and -5000 for
  // its counterpart, so the sample's openings add up to 0.
  for (const char* f : {"Betra", "Betre", "Betrvj"}) k.FieldByName(f).SetAsCurrency(Opening);
  k.Post();
}

void AddVatCode(Tdbm& Dbm, const char* Code, const char* Kat, const char* Typ, double Satz) {
  vlm::TVLMTable& m = *Dbm.aMwst;
  m.Append();
  m.FieldByName("Code").SetAsString(Code);
  m.FieldByName("Text").SetAsString(Code);
  m.FieldByName("Kat").SetAsString(Kat);
  m.FieldByName("Typ").SetAsString(Typ);
  m.FieldByName("Satz").SetAsFloat(Satz);
  m.FieldByName("Kto").SetAsString(kKtoVat);
  m.Post();
}

}  // namespace

// Swapping with the still empty members saves the handlers and leaves the tables without them. A
// second object on the same tables would save empty handlers, so such objects must end in reverse
// order.
TRulesOff::TRulesOff(Tdbm& Dbm) : FKonto(*Dbm.aKonto), FMwst(*Dbm.aMwst) {
  std::swap(FKontoPost, FKonto.BeforePost);
  std::swap(FMwstPost, FMwst.BeforePost);
}

TRulesOff::~TRulesOff() {
  FKonto.BeforePost = std::move(FKontoPost);
  FMwst.BeforePost = std::move(FMwstPost);
}

void MakeSampleBooks(Tdbm& Dbm, const std::string& FileName) {
  Dbm.VlmDatabase1->Close();
  Dbm.VlmDatabase1->SetDatabaseFileName(FileName);
  if (!Dbm.DBOpen(false)) throw plat::os::Exception("cannot open " + FileName);
  vlm::TVLMTable& man = *Dbm.aMan;
  man.Append();
  man.FieldByName("Name").SetAsString("Gemeinde Muster");
  man.FieldByName("Ort").SetAsString("Musterdorf");
  man.FieldByName("Datum").SetAsDateTime(plat::os::EncodeDate(2024, 1, 1));
  man.FieldByName("Date").SetAsDateTime(plat::os::EncodeDate(2024, 12, 31));
  man.FieldByName("Beleg").SetAsInteger(1);
  man.FieldByName("Rund").SetAsInteger(0);
  man.Post();
  const TRulesOff rulesOff(Dbm);
  AddAccount(Dbm, kKtoBank, "1", 5000.00, "Bank");
  AddAccount(Dbm, kKtoCapital, "2", -5000.00, "Eigenkapital");
  AddAccount(Dbm, kKtoVat, "2", 0, "Mehrwertsteuer");
  AddAccount(Dbm, kKtoExpense, "3", 0, "Aufwand");
  AddAccount(Dbm, kKtoRevenue, "4", 0, "Ertrag");
  AddAccount(Dbm, "*", "9", 0, "Sammelkonto");
  AddVatCode(Dbm, "V19", "V", "B", 19);
  AddVatCode(Dbm, "V9N", "V", "N", 19);
  AddVatCode(Dbm, "U19", "U", "a", 19);
  AddVatCode(Dbm, "S61", "S", "a", 6.1);
  Dbm.aKto1->Refresh();
  Dbm.aSKto->Refresh();
  Dbm.aHKto->Refresh();
}

void PostEntry(Tdbm& Dbm, double Datum, const std::string& SKto, const std::string& HKto, double Betrag,
               const std::string& Text, const std::string& MwSt, const std::string& Beleg) {
  vlm::TVLMTable& j = *Dbm.aJournal;
  j.Append();
  try {
    j.FieldByName("Datum").SetAsDateTime(Datum);
    j.FieldByName("SKto").SetAsString(SKto);
    j.FieldByName("HKto").SetAsString(HKto);
    j.FieldByName("Betrag").SetAsCurrency(Betrag);
    j.FieldByName("Text").SetAsString(Text);
    if (!MwSt.empty()) j.FieldByName("MwSt").SetAsString(MwSt);
    if (!Beleg.empty()) j.FieldByName("Beleg").SetAsString(Beleg);
    j.Post();
  } catch (...) {
    // Takes the table out of insert state before the error goes on, so that a later entry starts
    // with its own row.
    j.Cancel();
    throw;
  }
}

void PostRandomEntries(Tdbm& Dbm, int32_t Count, uint32_t Seed) {
  std::mt19937 rng(Seed);
  auto pick = [&](uint32_t n) { return rng() % n; };
  const char* const accounts[] = {kKtoBank, kKtoCapital, kKtoExpense, kKtoRevenue, kKtoVat};
  const char* const texts[] = {"Miete", "Material", "Verkauf", "Zins", "Gebühr"};
  const double start = plat::os::EncodeDate(2024, 1, 1);
  for (int32_t i = 0; i < Count; ++i) {
    // Whole days in date order: with Count 100, i = 50 gives 18300 / 100 = 183, which is 2 July.
    // As i stays below Count, the last offset is 365, 31 December. The product is taken in 64
    // bits, as i * 366 can exceed 32.
    const double day = start + static_cast<double>(static_cast<int64_t>(i) * 366 / Count);
    const uint32_t kind = pick(4);
    std::string s, h, code;
    if (kind == 0) {
      s = kKtoExpense, h = kKtoBank, code = pick(2) ? "V19" : "V9N";
    } else if (kind == 1) {
      s = kKtoBank, h = kKtoRevenue, code = pick(3) ? "U19" : "S61";
    } else {
      s = accounts[pick(5)];
      // Draws again until the two accounts differ.
      do h = accounts[pick(5)];
      while (h == s);
    }
    // The amount is 1 to 500000 cents, so 0.01 to 5000.00.
    PostEntry(Dbm, day, s, h, static_cast<double>(1 + pick(500000)) / 100.0, texts[pick(5)], code);
  }
}

}  // namespace quv
