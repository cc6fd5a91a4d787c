// The tool window's pages for one large field, the text document, the
// field choice and the column mapping, driven as a user would.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/data/books/RecordHelpers.h"
#include "app/data/services/Pictures.h"
#include "platform/gui/base/RecordingLinePrinter.h"
#include "tests/app/reports/datatool/DataToolFixture.h"

namespace quvtest {
namespace {

std::vector<std::string> Items(const QListWidget* List) {
  std::vector<std::string> items;
  for (int i = 0; i < List->count(); ++i) items.push_back(List->item(i)->text().toStdString());
  return items;
}

using MemoPage = DataToolTest;

// The field starts with text, so the empty value at the end can only come from the page. What is
// typed is two blanks, a line break and another blank, and that counts as nothing.
TEST_F(MemoPage, BlanksAndLineBreaksAreStoredAsEmpty) {
  Ds.First();
  Ds.Edit();
  Ds.FieldByName("Notiz").SetAsString("alt");
  Ds.Post();
  Then([&] {
    // Selecting everything first makes the typed blanks replace the old text instead of joining
    // it.
    QTest::keyClick(Tool.dbMemo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Tool.dbMemo, "  ");
    QTest::keyClick(Tool.dbMemo, Qt::Key_Return);
    QTest::keyClicks(Tool.dbMemo, " ");
    Click(Tool.tsMemo, "OK");
  });
  EXPECT_TRUE(Tool.Memo(&Ds, "Notiz", false));
  EXPECT_EQ(Ds.FieldByName("Notiz").AsString(), "");
  // The page changes the field but does not post; the record is left for the caller to post or
  // cancel.
  EXPECT_TRUE(Ds.Modified() || Ds.State() == plat::db::dsEdit);
}

TEST_F(MemoPage, TypedTextReachesTheFieldOnOk) {
  Ds.First();
  Then([&] {
    QTest::keyClicks(Tool.dbMemo, "erste");
    QTest::keyClick(Tool.dbMemo, Qt::Key_Return);
    QTest::keyClicks(Tool.dbMemo, "zweite");
    Click(Tool.tsMemo, "OK");
  });
  EXPECT_TRUE(Tool.Memo(&Ds, "Notiz", false));
  Ds.Post();
  // The Return key's line break is stored as carriage return and line feed.
  EXPECT_EQ(Ds.FieldByName("Notiz").AsString(), "erste\r\nzweite");
}

TEST_F(MemoPage, ClosingByTheFrameUndoesWhatThePageBegan) {
  Ds.First();
  Ds.Edit();
  Ds.FieldByName("Notiz").SetAsString("alt");
  Ds.Post();
  Then([&] {
    QTest::keyClicks(Tool.dbMemo, "verworfen ");
    // Typing alone already puts the dataset into edit state, before OK is clicked.
    EXPECT_EQ(Ds.State(), plat::db::dsEdit);
    Tool.close();
  });
  EXPECT_FALSE(Tool.Memo(&Ds, "Notiz", false));
  // The page began this edit, so closing by the frame cancels it and brings back both the browse
  // state and the posted text.
  EXPECT_EQ(Ds.State(), plat::db::dsBrowse);
  EXPECT_EQ(Ds.FieldByName("Notiz").AsString(), "alt");
}

TEST_F(MemoPage, ARecordAlreadyInInsertKeepsItsOtherFields) {
  // The caller began this insert, so the page may put back its own field but must not cancel the
  // record, or the account number would be lost with it.
  Ds.Append();
  Ds.FieldByName("KtoNr").SetAsString("9999");
  Then([&] {
    QTest::keyClicks(Tool.dbMemo, "verworfen");
    Tool.close();
  });
  EXPECT_FALSE(Tool.Memo(&Ds, "Notiz", false));
  EXPECT_EQ(Ds.State(), plat::db::dsInsert);
  EXPECT_EQ(Ds.FieldByName("KtoNr").AsString(), "9999");
  // Null and an empty text are both accepted here; what matters is that the typed word is gone.
  EXPECT_TRUE(Ds.FieldByName("Notiz").IsNull() || Ds.FieldByName("Notiz").AsString().empty());
  Ds.Post();
  // The fixture's four records and the new one, which can still be posted after the page was
  // closed.
  EXPECT_EQ(Ds.RecordCount(), 5);
}

TEST_F(MemoPage, ReadOnlyOffersNoLoadingAndGivesFalse) {
  Ds.First();
  Then([&] {
    EXPECT_TRUE(Tool.dbMemo->isReadOnly());
    EXPECT_FALSE(Tool.PageButton(Tool.tsMemo, "&Laden..")->isEnabled());
    EXPECT_FALSE(Tool.PageButton(Tool.tsMemo, "&Löschen")->isEnabled());
    Click(Tool.tsMemo, "OK");
  });
  // Even OK gives false, as nothing can have changed, and the record was never put into edit
  // state.
  EXPECT_FALSE(Tool.Memo(&Ds, "Notiz", true));
  EXPECT_EQ(Ds.State(), plat::db::dsBrowse);
}

TEST_F(MemoPage, LoadAndSaveGoThroughTextFiles) {
  std::ofstream(Dir.File("in.txt"), std::ios::binary) << "aus\r\nDatei";
  Ds.First();
  // The answers serve the dialogs in order: the first is for loading, the second for saving.
  Files.Answer(Dir.File("in.txt")).Answer(Dir.File("out"));
  Then([&] {
    Click(Tool.tsMemo, "&Laden..");
    Click(Tool.tsMemo, "&Speichern..");
    Click(Tool.tsMemo, "OK");
  });
  EXPECT_TRUE(Tool.Memo(&Ds, "Notiz", false));
  EXPECT_EQ(Ds.FieldByName("Notiz").AsString(), "aus\r\nDatei");
  // FileName keeps the file that was loaded; saving to another name does not change it.
  EXPECT_EQ(Tool.FileName, Dir.File("in.txt"));
  // The name was given as "out", and saving added the extension txt.
  EXPECT_EQ(FileBytes(Dir.File("out.txt")), "aus\r\nDatei");
  EXPECT_EQ(Ui.Last().Text(), "\"" + Dir.File("out.txt") + "\" gesichert");
}

struct PicturePages : DataToolTest {
  std::string Png() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const std::string file = Dir.File("bild.png");
    // The function returns a value, so it must use EXPECT here; ASSERT returns without one and
    // works in void functions only.
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG"));
    return file;
  }
};

// Loading brings a PNG into the page, and ticking the box makes OK store it as JPEG.
TEST_F(PicturePages, APngIsStoredAsJpegWhenAsked) {
  Ds.First();
  Files.Answer(Png());
  Then([&] {
    Click(Tool.tsImage, "&Laden..");
    EXPECT_EQ(Tool.lImgName->text().toStdString(), "bild.png");
    QTest::mouseClick(Tool.edImgJpg, Qt::LeftButton);
    Click(Tool.tsImage, "OK");
  });
  EXPECT_TRUE(Tool.Image(&Ds, "Data"));
  Ds.Post();
  // These three bytes begin a JPEG file, so the stored content was converted and not merely
  // renamed.
  EXPECT_EQ(Ds.FieldByName("Data").AsString().substr(0, 3), "\xFF\xD8\xFF");
}

TEST_F(PicturePages, AnUnchangedJpegIsNotRewritten) {
  plat::gui::TPicture picture;
  picture.LoadFromFile(Png());
  ASSERT_TRUE(quv::SaveJpeg(picture, Dir.File("bild.jpg"), 80));
  Ds.First();
  // The file goes into the field directly, so the page finds a JPEG when it opens and nothing has
  // been loaded in it.
  quv::DBFileToBlob(&Ds, "Data", Dir.File("bild.jpg"));
  Ds.Post();
  const std::string before = Ds.FieldByName("Data").AsString();
  Then([&] {
    QTest::mouseClick(Tool.edImgJpg, Qt::LeftButton);
    Click(Tool.tsImage, "OK");
  });
  // The box is ticked, but the content already is a JPEG, so there is nothing to convert. Encoding
  // it again would lose quality and change the bytes compared below.
  EXPECT_FALSE(Tool.Image(&Ds, "Data"));
  EXPECT_EQ(Ds.State(), plat::db::dsBrowse);
  EXPECT_EQ(Ds.FieldByName("Data").AsString(), before);
}

TEST_F(PicturePages, ContentThatIsNoPictureOpensTheBlobPage) {
  Ds.First();
  Ds.Edit();
  Ds.FieldByName("Data").SetAsString(std::string(1234, 'x'));
  Ds.Post();
  Then([&] {
    EXPECT_EQ(Tool.Pages->currentWidget(), Tool.tsBlob);
    // The point groups the thousands, so 1234 bytes are shown as 1.234.
    EXPECT_EQ(Tool.lBlobSize->text().toStdString(), "Size: 1.234 byte");
    Click(Tool.tsBlob, "OK");
  });
  // False means that nothing was changed. The size is still reported for the content found.
  EXPECT_FALSE(Tool.Image(&Ds, "Data"));
  EXPECT_EQ(Tool.Size, 1234);
}

TEST_F(PicturePages, BlobLoadsSavesAndClears) {
  std::ofstream(Dir.File("beleg.pdf"), std::ios::binary) << "%PDF-1.4 beleg";
  Ds.First();
  Files.Answer(Dir.File("beleg.pdf")).Answer(Dir.File("kopie.pdf"));
  Then([&] {
    Click(Tool.tsBlob, "&Laden..");
    // The text written to beleg.pdf has 14 characters, and the type is its extension without the
    // point.
    EXPECT_EQ(Tool.lBlobSize->text().toStdString(), "Size: 14 byte");
    EXPECT_EQ(Tool.lBlobTyp->text().toStdString(), "pdf");
    Click(Tool.tsBlob, "&Speichern..");
    Click(Tool.tsBlob, "OK");
  });
  EXPECT_TRUE(Tool.Blob(&Ds, "Data"));
  EXPECT_EQ(Tool.FileName, Dir.File("beleg.pdf"));
  EXPECT_EQ(Tool.FileExt, "pdf");
  EXPECT_EQ(FileBytes(Dir.File("kopie.pdf")), "%PDF-1.4 beleg");
  Ds.Post();
  // Drops the messages of the first half, so that front() below finds the question about deleting.
  Ui.Clear();
  // After No the 14 bytes stay, after Yes the size goes to 0.
  Ui.No().Yes();
  Then([&] {
    Click(Tool.tsBlob, "&Löschen");
    EXPECT_EQ(Tool.Size, 14);
    Click(Tool.tsBlob, "&Löschen");
    EXPECT_EQ(Tool.lBlobSize->text().toStdString(), "Size: 0 byte");
    Click(Tool.tsBlob, "OK");
  });
  EXPECT_TRUE(Tool.Blob(&Ds, "Data", "x/beleg.pdf"));
  EXPECT_EQ(Ui.Shown().front().Text(), "Löschen?");
  // The call passed in a file name, but clearing the content clears the name as well.
  EXPECT_EQ(Tool.FileName, "");
  // A cleared blob is stored as null and not as an empty value.
  EXPECT_TRUE(Ds.FieldByName("Data").IsNull());
}

using DocumentPage = DataToolTest;

TEST_F(DocumentPage, ShowsTheRecordsAndCopiesThem) {
  Then([&] {
    ASSERT_GT(Tool.lDok->count(), 8);
    EXPECT_EQ(Tool.lDok->font().family().toStdString(), "Courier New");
    Click(Tool.tsDok, "&Copy");
    Click(Tool.tsDok, "Abbrechen");
  });
  Tool.Dok(&Ds, "l", "KtoNr,Name");
  const std::string copied = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_NE(copied.find("Privat Bank"), std::string::npos);
  // The copy holds the fields named in the call, so the memo does not appear in it.
  EXPECT_EQ(copied.find("Notiz"), std::string::npos);
  EXPECT_EQ(Ui.Last().Text(), "Kopiert");
}

TEST_F(DocumentPage, PrintsAfterTheQuestionAndSaves) {
  plat::gui::TRecordingLinePrinter printer;
  // The printer is a local object and the setter takes its address, so the previous one must be
  // put back before this test ends.
  plat::gui::TLinePrinter* previous = plat::gui::SetLinePrinter(&printer);
  const std::vector<std::string> lines{"erste Zeile", "zweite Zeile"};
  Files.Answer(Dir.File("dok"));
  Ui.No().Yes();
  Then([&] {
    QTest::keyClicks(Tool.eDokTit, "Liste");
    Click(Tool.tsDok, "&Drucken");
    // The first question was answered with No, so nothing has been printed up to here.
    EXPECT_EQ(printer.Jobs, 0);
    Click(Tool.tsDok, "&Drucken");
    Click(Tool.tsDok, "&Speichern..");
    Click(Tool.tsDok, "Abbrechen");
  });
  Tool.Dok(lines);
  plat::gui::SetLinePrinter(previous);
  EXPECT_EQ(Ui.Shown().front().Text(), "2 Zeilen drucken?");
  ASSERT_EQ(printer.Jobs, 1);
  EXPECT_EQ(printer.FontName, "Courier new");
  const std::vector<std::string>& page = printer.Pages.at(0);
  // On paper the title and the lines are indented by a margin of blanks. The saved file below has
  // neither margin nor title, and no line break after its last line.
  EXPECT_NE(std::find(page.begin(), page.end(), "        Liste"), page.end());
  EXPECT_NE(std::find(page.begin(), page.end(), "        zweite Zeile"), page.end());
  EXPECT_EQ(FileBytes(Dir.File("dok.txt")), "erste Zeile\r\nzweite Zeile");
}

using FieldChoice = DataToolTest;

TEST_F(FieldChoice, UpAndDownMoveTheCheckMarksWithTheirItems) {
  std::string fields = "A,B,C";
  Then([&] {
    Tool.ListField->setCurrentRow(0);
    Tool.ListField->item(0)->setCheckState(Qt::Unchecked);  // A
    // The selection has to follow the moved item. Going down twice then takes A from the first
    // place to the last; if the selection stayed on row 0, the second click would move B instead.
    QTest::mouseClick(Tool.tsFields->findChild<QPushButton*>("btDown"), Qt::LeftButton);
    QTest::mouseClick(Tool.tsFields->findChild<QPushButton*>("btDown"), Qt::LeftButton);
    EXPECT_EQ(Items(Tool.ListField), (std::vector<std::string>{"B", "C", "A"}));
    Tool.ListField->setCurrentRow(1);
    QTest::mouseClick(Tool.tsFields->findChild<QPushButton*>("btUp"), Qt::LeftButton);
    // C already reached the top with the first click, so this one changes nothing.
    QTest::mouseClick(Tool.tsFields->findChild<QPushButton*>("btUp"), Qt::LeftButton);
    EXPECT_EQ(Items(Tool.ListField), (std::vector<std::string>{"C", "B", "A"}));
    Click(Tool.tsFields, "OK");
  });
  ASSERT_TRUE(Tool.selField(fields));
  // A is missing although it was moved twice, so its cleared check mark went along with it.
  EXPECT_EQ(fields, "C,B");
}

TEST_F(FieldChoice, NoneCheckedGivesAnEmptyListAndAbortFalse) {
  std::string fields = "A,B";
  Then([&] {
    Click(Tool.tsFields, "keine");
    Click(Tool.tsFields, "OK");
  });
  // Choosing no field and clicking OK is a valid answer: it gives true and an empty text.
  ASSERT_TRUE(Tool.selField(fields));
  EXPECT_EQ(fields, "");
  // The first call emptied the text, so it is filled again to show that aborting leaves it alone.
  fields = "A,B";
  Then([&] {
    Click(Tool.tsFields, "keine");
    Click(Tool.tsFields, "alle");
    Click(Tool.tsFields, "Abbrechen");
  });
  EXPECT_FALSE(Tool.selField(fields));
  EXPECT_EQ(fields, "A,B");
}

using ColumnMapping = DataToolTest;

TEST_F(ColumnMapping, AutoPairsOnOpeningAndTheButtonsPairByHand) {
  Then([&] {
    EXPECT_EQ(Items(Tool.ListX), (std::vector<std::string>{"KtoNr->KtoNr", "Name->Name"}));
    // List1 shows the file's columns without a partner, List2 the fields without one.
    EXPECT_EQ(Items(Tool.List1), (std::vector<std::string>{"Extra"}));
    EXPECT_EQ(Items(Tool.List2), (std::vector<std::string>{"Anz"}));
    Click(Tool.tsMapping, "OK");
  });
  ASSERT_TRUE(Tool.selFields("KtoNr;Name;Extra", &Ds, "KtoNr,Name,Anz"));
  EXPECT_EQ(Tool.Fields, "KtoNr->KtoNr;Name->Name;");
  Then([&] {
    // The page has paired the names anew on this second opening, so row 1 is Name->Name. Splitting
    // it puts Name behind Extra in List1 and behind Anz in List2, which is why the rows 0 and 1
    // are chosen next.
    Tool.ListX->setCurrentRow(1);
    Click(Tool.tsMapping, "<-- | -->");
    Tool.List1->setCurrentRow(0);  // Extra
    Tool.List2->setCurrentRow(1);  // Name
    Click(Tool.tsMapping, "--><--");
    // The list on the page is sorted by text, so Extra comes first. The result below goes by the
    // header instead, where Extra is the third column and Name's place stays empty.
    EXPECT_EQ(Items(Tool.ListX), (std::vector<std::string>{"Extra->Name", "KtoNr->KtoNr"}));
    Click(Tool.tsMapping, "OK");
  });
  ASSERT_TRUE(Tool.selFields("KtoNr;Name;Extra", &Ds, "KtoNr,Name,Anz"));
  EXPECT_EQ(Tool.Fields, "KtoNr->KtoNr;;Extra->Name");
  Then([&] { Click(Tool.tsMapping, "Abbrechen"); });
  EXPECT_FALSE(Tool.selFields("KtoNr", &Ds, ""));
}

}  // namespace
}  // namespace quvtest
