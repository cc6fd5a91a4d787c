/*
 * Holds postings in a database file of their own until they are copied into aJournal. OpenDb works
 * out from DbFile whether to close, create or open that file; it runs whenever the window is
 * shown, and ShowConnected then switches between the grid and the prompt. qBuch carries the rows
 * for the grid and, through DataSource1, for the edits, while counting and the creating script use
 * qQuery and qExec and so leave the user's current row alone. Booking goes through mkJouBuch, and
 * its callers delete a row only after it returned true.
 */
#include "app/ui/windows/KaduBuch.h"

#include "app/data/books/DataModule.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "app/data/books/CommandWords.h"
#include "app/data/books/RecordHelpers.h"
#include "app/data/books/TableExchange.h"
#include "app/data/services/Files.h"
#include "app/data/services/Messages.h"
#include "app/ui/DBFrame.h"
#include "app/ui/DBNavi.h"
#include "app/ui/windows/FormFont.h"
#include "platform/gui/DBCtrls.h"
#include "platform/gui/Modal.h"

namespace quv {

namespace {

// These columns only shape the grid. What a booking carries into the journal is set by
// kPendingFields, which has Kst but neither Kat, Status nor Msg.
constexpr const char* kColumns = "Datum,Kat,Status,SKto,HKto,Beleg,Betrag,MwSt,Text,Msg";
// The light yellow of a refused row's status and message (BGR 13303807).
const QColor kErrColor(0xFF, 0xFF, 0xCA);

// The error_code overload reports a failure instead of throwing, so an unreachable path counts as
// no file, just like an empty name or a folder.
bool FileThere(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// The query finds its database by the name "Databuch", the same one the constructor gives VlmDb,
// so the two must change together. Live requests are for rows that get edited; the constructor
// turns them off again for qQuery, which only counts.
std::unique_ptr<vlm::TVLMQuery> MakeQuery(const char* name) {
  auto q = std::make_unique<vlm::TVLMQuery>();
  q->SetName(name);
  q->SetDatabaseName("Databuch");
  q->SetRequestLive(true);
  return q;
}

}  // namespace

// Builds the window with the file still closed. The last two calls bring the widgets into line
// with that: prompt shown, grid and edits hidden, no error colour.
TKaduBuch::TKaduBuch(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("KaduBuch"));
  setWindowTitle(QStringLiteral("Buchen"));
  setFont(FormFont());
  resize(760, 480);

  VlmDb = std::make_unique<vlm::TVLMDatabase>();
  VlmDb->SetName("VlmDb");
  VlmDb->SetDatabaseName("Databuch");
  VlmDb->SetSessionName("Default");
  VlmDb->SetMultiUser(true);
  VlmDb->SetMaxConnections(50);
  VlmDb->SetExclusive(false);
  qBuch = MakeQuery("qBuch");
  // Hooked to the opening itself, so the formats are applied again each time OpenBuch closes and
  // reopens the query.
  qBuch->AfterOpen = SetAmountFormats;
  qExec = MakeQuery("qExec");
  qQuery = MakeQuery("qQuery");
  qQuery->SetRequestLive(false);
  DataSource1.SetDataSet(qBuch.get());
  // The handler uses dStatus and dMsg, which hold no valid pointer until they are created further
  // down, so qBuch must not be opened before that.
  DataSource1.OnDataChange = [this](plat::db::TDataSource&, plat::db::TField*) { DataSource1DataChange(); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  pTitle = new QWidget(this);
  pTitle->setObjectName(QStringLiteral("pTitle"));
  auto* title = new QHBoxLayout(pTitle);
  auto* caption = new QLabel(QStringLiteral("Kadu-Buchung pendent"), pTitle);
  QFont big = FormFont();
  big.setPointSize(12);
  big.setBold(true);
  caption->setFont(big);
  caption->setStyleSheet(QStringLiteral("color: navy"));
  title->addWidget(caption);
  title->addStretch(1);
  Button1 = new QPushButton(QStringLiteral("Schliessen"), pTitle);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit could
  // then press one. The booking buttons and btPath are set the same way.
  Button1->setAutoDefault(false);
  title->addWidget(Button1);
  layout->addWidget(pTitle);

  pPath = new QWidget(this);
  pPath->setObjectName(QStringLiteral("pPath"));
  auto* path = new QHBoxLayout(pPath);
  lbPath = new QLabel(pPath);
  lbPath->setObjectName(QStringLiteral("lbPath"));
  btPath = new QPushButton(QStringLiteral("Datenbank wählen"), pPath);
  btPath->setObjectName(QStringLiteral("btPath"));
  btPath->setAutoDefault(false);
  btPathDel = new QToolButton(pPath);
  btPathDel->setObjectName(QStringLiteral("btPathDel"));
  btPathDel->setText(QStringLiteral("X"));
  btPathDel->setToolTip(QStringLiteral("Datenbankverbindung entfernen"));
  path->addWidget(lbPath, 1);
  path->addWidget(btPath);
  path->addWidget(btPathDel);
  layout->addWidget(pPath);

  pBuch = new QWidget(this);
  pBuch->setObjectName(QStringLiteral("pBuch"));
  auto* book = new QHBoxLayout(pBuch);
  const auto button = [this](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), pBuch);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
  };
  btBookAll = button("btBookAll", "Alle buchen");
  btBook = button("btBook", "Buchen");
  btImport = button("btImport", "Import");
  btBeleg = button("btBeleg", "Beleg autom.");
  for (QPushButton* b : {btBookAll, btBook, btImport, btBeleg}) book->addWidget(b);
  book->addStretch(1);
  layout->addWidget(pBuch);

  lTitel = new QLabel(QStringLiteral("Datenbank wählen"), this);
  lTitel->setObjectName(QStringLiteral("lTitel"));
  lTitel->setAlignment(Qt::AlignCenter);
  lTitel->setFont(big);
  lTitel->setStyleSheet(QStringLiteral("color: navy"));
  layout->addWidget(lTitel, 1);

  fBuch = new TDBFrame(this);
  fBuch->setObjectName(QStringLiteral("fBuch"));
  fBuch->Version = "x";
  fBuch->AutoPos(true);
  fBuch->Navi().SetAct("w+,-Prn");
  fBuch->exec(qBuch.get(), kColumns);
  layout->addWidget(fBuch, 1);

  pData = new QWidget(this);
  pData->setObjectName(QStringLiteral("pData"));
  auto* data = new QGridLayout(pData);
  const auto edit = [this](const char* name, const char* field) {
    return plat::gui::NewDBControl<plat::gui::TDBEdit>(pData, name, &DataSource1, field);
  };
  edDatum = edit("edDatum", "Datum");
  edSKto = edit("edSKto", "SKto");
  edHKto = edit("edHKto", "HKto");
  edBetrag = edit("edBetrag", "Betrag");
  edText = edit("edText", "Text");
  edBeleg = edit("edBeleg", "Beleg");
  dStatus = edit("dStatus", "Status");
  dMsg = edit("dMsg", "Msg");
  const char* labels[] = {"Datum", "SKto", "HKto", "Betrag", "Beleg"};
  plat::gui::TDBEdit* edits[] = {edDatum, edSKto, edHKto, edBetrag, edBeleg};
  // Captions and edits are paired by index, so both arrays need the same order and the bound 5
  // must follow their length. For i = 3 the caption "Betrag" lands in row 0 above edBetrag in row
  // 1.
  for (int i = 0; i < 5; ++i) {
    data->addWidget(new QLabel(QString::fromLatin1(labels[i]), pData), 0, i);
    data->addWidget(edits[i], 1, i);
  }
  data->addWidget(new QLabel(QStringLiteral("Text"), pData), 2, 0);
  data->addWidget(edText, 3, 0, 1, 5);
  data->addWidget(dStatus, 4, 0);
  data->addWidget(dMsg, 4, 1, 1, 4);
  layout->addWidget(pData);

  PathDlg = TFileDialogOnDemand([this] {
    auto* d = new QFileDialog(this, QStringLiteral("Datenbank wählen"));
    d->setObjectName(QStringLiteral("PathDlg"));
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile also accepts a name that does not exist yet, which btPathClick needs to offer
    // creating it. ExistingFile would rule that out.
    d->setFileMode(QFileDialog::AnyFile);
    d->setNameFilter(QStringLiteral("Datenbank (*%1)").arg(QString::fromLatin1(kPendingExt)));
    // The + 1 skips the dot: ".quvp" gives the suffix "quvp", while the filter above uses the
    // constant whole as "*.quvp".
    d->setDefaultSuffix(QString::fromLatin1(kPendingExt + 1));
    return d;
  });

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  layout->addWidget(StatusBar1);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(btPath, &QPushButton::clicked, this, [this] { btPathClick(); });
  connect(btPathDel, &QToolButton::clicked, this, [this] { btPathDelClick(); });
  connect(btBook, &QPushButton::clicked, this, [this] { btBookClick(); });
  connect(btBookAll, &QPushButton::clicked, this, [this] { btBookAllClick(); });
  connect(btImport, &QPushButton::clicked, this, [this] { btImportClick(); });
  connect(btBeleg, &QPushButton::clicked, this, [this] { btBelegClick(); });
  ShowConnected();
  DataSource1DataChange();
}

// Queries are closed before the database they read from. The widgets still exist here, so a data
// change raised by closing finds its edits.
TKaduBuch::~TKaduBuch() {
  qBuch->Close();
  qExec->Close();
  qQuery->Close();
  VlmDb->Close();
}

// ------------------------------------------------------------------- the file

void TKaduBuch::Ini(std::string FileName) {
  // Nothing is opened here. The new name takes effect at the next OpenDb, for example when the
  // window is shown again.
  qBuch->Close();
  VlmDb->Close();
  DbFile = std::move(FileName);
  ShowConnected();
}

// Follows the real state of VlmDb, not DbFile: a name that could not be opened also ends in the
// prompt, which then replaces the file name OpenDb wrote into lbPath.
void TKaduBuch::ShowConnected() {
  const bool connected = VlmDb->Connected();
  if (!connected) lbPath->setText(QStringLiteral("Datenbank wählen!"));
  fBuch->setVisible(connected);
  pData->setVisible(connected);
  lTitel->setVisible(!connected);
}

// An empty FileName keeps the present DbFile, so a bare OpenDb() reopens or refreshes. Calling it
// on a file already open changes nothing, as each step below first checks whether it is needed.
bool TKaduBuch::OpenDb(std::string_view FileName, bool Create) {
  if (!FileName.empty()) DbFile = std::string(FileName);
  lbPath->setText(QString::fromStdString(DbFile));
  try {
    if (DbFile.empty()) {
      qBuch->Close();
      VlmDb->Close();
    } else if (!FileThere(DbFile) && !Create) {
      // A missing file without Create is no error: the connection is closed without a message and
      // DbFile keeps its name, so a later call can try again.
      qBuch->Close();
      VlmDb->Close();
    } else {
      if (!FileThere(DbFile)) {
        qBuch->Close();
        VlmDb->Close();
        CreaDb();
      }
      // The connection may still belong to the previous file. It has to be closed before it gets
      // another name, the query first.
      if (VlmDb->DatabaseFileName() != DbFile) {
        qBuch->Close();
        VlmDb->Close();
        VlmDb->SetDatabaseFileName(DbFile);
      }
      if (!VlmDb->Connected()) VlmDb->Open();
      if (VlmDb->Connected() && !qBuch->Active()) OpenBuch();
    }
  } catch (const std::exception& e) {
    MsgError(e.what());
  }
  ShowConnected();
  // Tells whether the database is connected, also after an error was shown. It does not prove that
  // qBuch is open; ifOpen answers that.
  return VlmDb->Connected();
}

// With Open the file is opened on demand; without it the present state is only reported. The
// button handlers pass false, so a click never opens a file by itself, while getCt and importDb
// pass true.
bool TKaduBuch::ifOpen(bool Open) {
  if (Open && !qBuch->Active()) OpenDb();
  return qBuch->Active();
}

int32_t TKaduBuch::getCt() {
  if (!ifOpen(true)) return 0;
  // Counting with a query of its own leaves the cursor of qBuch where it is, which btBookAllClick
  // and the user's selection rely on.
  qQuery->Close();
  qQuery->SetSQLText("select count(*) as Ct from Buch");
  qQuery->Open();
  const int32_t n = qQuery->IsEmpty() ? 0 : qQuery->Fields()[0].AsInteger();
  qQuery->Close();
  return n;
}

// Id as second key gives postings of the same date a fixed order, so the rows come back in the
// same sequence after each reopening.
void TKaduBuch::OpenBuch() {
  qBuch->Close();
  qBuch->SetSQLText(std::string("select * from Buch") + " order by Datum, Id");
  qBuch->Open();
}

// Expects DbFile to be set and both qBuch and VlmDb to be closed, as OpenDb arranges. The file
// must exist before the script can create its tables in it. There is no false result: a
// std::exception raised here ends in the catch of OpenDb.
bool TKaduBuch::CreaDb() {
  VlmDb->SetDatabaseFileName(DbFile);
  VlmDb->CreateDatabase();
  qExec->Close();
  qExec->SetSQLText(LoadResText("buchx_crea.sql"));
  qExec->ExecSQL();
  qExec->Close();
  return true;
}

// Opens the pending file if needed, so rows can be imported while the window is not shown. A null
// Source or a file that cannot be opened gives 0.
int32_t TKaduBuch::importDb(plat::db::TDataSet* Source, std::string_view Fields, int32_t Count) {
  if (!ifOpen(true) || !Source) return 0;
  return DBCopyTable(Source, qBuch.get(), Fields, {}, Count);
}

// ------------------------------------------------------------------ booking

bool TKaduBuch::mkJouBuch() {
  // Without a journal, an open file or a row there is nothing to book, and the result is false
  // without marking anything.
  if (!aJournal || !ifOpen(false) || qBuch->IsEmpty()) return false;
  const bool booked = DBCopyTable(qBuch.get(), aJournal, kPendingFields, {}, 1) == 1;
  // Taken right after the copy, before the edit and post below can run further database calls. A
  // failure without a text leaves the row unmarked.
  const std::string error = DBLastError();
  if (!booked && !error.empty()) {
    qBuch->Edit();
    qBuch->FieldByName("Status").SetAsString("err");
    // Only the first 255 bytes are kept; a message of 300 bytes loses its last 45.
    qBuch->FieldByName("Msg").SetAsString(error.substr(0, 255));
    qBuch->Post();
  }
  return booked;
}

void TKaduBuch::btBookClick() {
  if (!ifOpen(false)) return;
  try {
    if (mkJouBuch()) {
      // The journal row is already posted at this point. Deleting first would lose the posting if
      // the journal refused it.
      qBuch->Delete();
      MsgBox("gebucht", "i");
    } else if (!DBLastError().empty()) {
      MsgBox(DBLastError(), "e");
    }
  } catch (const std::exception& e) {
    MsgError(e.what());
  }
}

void TKaduBuch::btBookAllClick() {
  if (!ifOpen(false)) return;
  int32_t booked = 0, failed = 0;
  try {
    // Each row once: deleting the last row leaves the one before it
    // current, which must not be booked a second time.
    const int32_t rows = getCt();
    qBuch->DisableControls();
    qBuch->First();
    // Delete already moves on to the following row, so only a refused row needs Next. With three
    // rows and the second refused, the passes book, skip and book; the refused row is then current
    // again, but i has reached 3 and the loop ends with 2 booked and 1 failed.
    for (int32_t i = 0; i < rows && !qBuch->Eof(); ++i) {
      if (mkJouBuch()) {
        qBuch->Delete();
        ++booked;
      } else {
        qBuch->Next();
        ++failed;
      }
    }
    qBuch->EnableControls();
  } catch (const std::exception& e) {
    // Without this the grid and edits would stay frozen after an error. The message at the end
    // still reports the counts reached up to then.
    qBuch->EnableControls();
    MsgError(e.what());
  }
  MsgBox(std::to_string(booked) + " gebucht\r\n" + std::to_string(failed) + " fehler", "i");
}

void TKaduBuch::btBelegClick() {
  if (!ifOpen(false)) return;
  DBChgValues(qBuch.get(), "Beleg", "", "*");
}

void TKaduBuch::btImportClick() {
  if (ifOpen(false)) fBuch->Navi().Act("import");
}

void TKaduBuch::btPathClick() {
  // The dialog starts at the present file, so accepting it at once picks the same one again.
  if (!DbFile.empty()) {
    const QFileInfo info(QString::fromStdString(DbFile));
    PathDlg->setDirectory(info.absolutePath());
    PathDlg->selectFile(info.fileName());
  }
  if (plat::gui::ShowModal(*PathDlg) != QDialog::Accepted) return;
  const QStringList files = PathDlg->selectedFiles();
  if (files.isEmpty()) return;
  std::string name = files.front().toStdString();
  // One type of file: a name without the extension gets it.
  if (!name.ends_with(kPendingExt)) name += kPendingExt;
  if (!FileThere(name) &&
      !Msg("Die Datei " + name + " existiert nicht./nSoll sie erstellt werden?", "c"))
    return;
  // Create does no harm to an existing file, because OpenDb runs CreaDb only when the file is
  // missing.
  OpenDb(name, true);
}

// Only the connection goes; the file stays on disk. With both the argument and DbFile empty,
// OpenDb takes its closing branch and the prompt returns.
void TKaduBuch::btPathDelClick() {
  DbFile.clear();
  OpenDb();
}

// ------------------------------------------------------------------- window

int TKaduBuch::exec() { return plat::gui::ShowModal(*this); }

// aJournal has to be set before the window is shown, since the booking buttons are shown or hidden
// only here.
void TKaduBuch::showEvent(QShowEvent* event) {
  pBuch->setVisible(aJournal != nullptr);
  OpenDb();
  QDialog::showEvent(event);
}

// True means the window may close, which includes the case that no query is open. Button1Click,
// reject and closeEvent each ask this before saving the grid's position.
bool TKaduBuch::PostPending() {
  if (!qBuch->Active()) return true;
  return DBAct(qBuch.get(), "post", dbErrorBox);
}

void TKaduBuch::Button1Click() {
  if (!PostPending()) return;
  fBuch->SavePos();
  accept();
}

// Escape arrives here without a close event, so the check is needed here as well as in closeEvent.
void TKaduBuch::reject() {
  if (!PostPending()) return;
  fBuch->SavePos();
  QDialog::reject();
}

void TKaduBuch::closeEvent(QCloseEvent* event) {
  if (!PostPending()) {
    event->ignore();
    return;
  }
  fBuch->SavePos();
  // QDialog::closeEvent calls reject on a visible dialog, so the check and SavePos run once more;
  // both must stay harmless when repeated.
  QDialog::closeEvent(event);
}

void TKaduBuch::DataSource1DataChange() {
  // Active and IsEmpty are tested first because Status can only be read from a current row. The
  // colour therefore also goes away when the file is closed or its last row deleted.
  const bool err = qBuch->Active() && !qBuch->IsEmpty() && DBGetStr(qBuch.get(), "Status") == "err";
  for (plat::gui::TDBEdit* e : {dStatus, dMsg}) {
    QPalette p = e->palette();
    p.setColor(QPalette::Base, err ? kErrColor : QColor(Qt::transparent));
    e->setPalette(p);
    e->setAutoFillBackground(err);
  }
}

}  // namespace quv
