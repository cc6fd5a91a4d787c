#pragma once
// The year-end close and new-year opening without its dialog: what the
// dialog shows before the close (the plan) and the close itself (the run).
//
// Invariants of the close:
//   1. All or nothing: the client row, the empty journal and the roll of
//      every account are one engine transaction; on any failure the books
//      stay as they were.
//   2. Exclusive: the books are changed only while no other session has
//      them open, so no posting of another session is lost with the journal.
//   3. A copy of the closed year is whole or absent, and an older copy is
//      kept once per day under a dated name. The copy is made and its
//      postings made final under a temporary name, then renamed into place;
//      the open books are never changed before their roll.
//   4. With one file per year the new year's file is made and rolled under
//      a temporary name and appears whole; the old year's postings are made
//      final only after it stands.
#include <cstdint>
#include <functional>
#include <string>

#include "app/data/books/DataModule.h"

namespace quv {

// The dialog's state before the close.
struct TNeuPlan {
  std::string Caption;
  // The open books, the file receiving the copy, and the new year's file
  // when the books are kept one file per year (else empty).
  std::string FileAkt, FileCopy, FileNeu;
  std::string JahrAlt, JahrNeu;
  // The texts of the opening date, closing date and first voucher.
  std::string Datum, Date, Beleg;
  // The warning and whether its box shows.
  std::string Msg;
  bool MsgVisible = false;
  // The copy check box.
  bool CopyEnabled = true, CopyChecked = true;
  std::string CopyCaption;
  // Postings of the old year are made final.
  bool DefBuch = true;
  // The copy's file exists already.
  bool CopyExists = false;
  bool OkEnabled = true;
};

// What the user set in the dialog.
struct TNeuInput {
  std::string Datum, Date, Beleg;
  bool Copy = true, DefBuch = true;
};

class TYearEnd {
public:
  explicit TYearEnd(Tdbm& Dbm) : FDbm(Dbm) {}

  // The dialog's state for the open books.
  TNeuPlan Plan();
  // The close after the typed confirmation, with the plan's files; messages
  // and errors through the message layer. True when the new year is open.
  bool Run(const TNeuPlan& Plan, const TNeuInput& Input);

  // Tests: called inside the close's transaction when the balance-sheet
  // accounts are rolled and the others not yet.
  std::function<void()> OnRoll;
  // Tests: called with the copy's file while it is still under its
  // temporary name, the postings marked final.
  std::function<void(const std::string& File)> OnCopied;

private:
  bool OpenBooks(bool Exclusive);
  // The close of books kept one file per year.
  bool RunYearFiles(const TNeuPlan& Plan, const TNeuInput& Input, double Start, double End, int32_t Voucher);
  void Roll(double Start, double End, int32_t Voucher);

  Tdbm& FDbm;
};

}  // namespace quv
