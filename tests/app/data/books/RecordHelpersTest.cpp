// Record copies, values over many rows, search, renumbering and BLOBs.
#include "app/data/books/RecordHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/File.h"
#include "tests/app/data/books/BooksTestUtil.h"

using namespace quv;
using plat::db::TClientDataSet;
using plat::os::Variant;

namespace {

// Runs the record helpers against two datasets built from the same columns, a client dataset and
// an engine table, and expects the same results from both; the BLOB test uses the client dataset
// alone. AddRow supplies the rows: it leaves Id unset and makes Betrag seven times Nr, so row 2
// carries 14. Within a test the cursor, the filter and earlier edits carry over from one step to
// the next, so the order of the statements matters.
void AddRow(TDataSet& Ds, int32_t Nr, const char* Text, const char* Status = "0") {
  Ds.Append();
  Ds.FieldByName("Nr").SetAsInteger(Nr);
  Ds.FieldByName("Text").SetAsString(Text);
  Ds.FieldByName("Status").SetAsString(Status);
  Ds.FieldByName("Betrag").SetAsCurrency(Nr * 7);
  Ds.Post();
}

class RecordHelpers : public ::testing::Test {
protected:
  quvtest::EngineBooks books;
  // Must stay below books, whose engine creates the table; the pointer is borrowed and the table
  // is not freed here.
  vlm::TVLMTable* engineTable = &books.Table("Journal", quvtest::JournalColumns());
  std::unique_ptr<TClientDataSet> client = quvtest::MakeClient(quvtest::JournalColumns());
  std::vector<TDataSet*> Both() { return {client.get(), engineTable}; }
};

// The explicit size keeps zero bytes, at which a plain string constructor would stop.
std::string Bytes(const char* Data, size_t Size) { return std::string(Data, Size); }

}  // namespace

TEST_F(RecordHelpers, DuplicateAndCopyRecord) {
  for (TDataSet* ds : Both()) {
    SCOPED_TRACE(std::string(ds->ClassName()));
    AddRow(*ds, 1, "Miete Januar");
    AddRow(*ds, 2, "Strom");
    ds->First();
    EXPECT_EQ(DBDuplicate(ds), 10);  // every field but Id
    EXPECT_EQ(ds->State(), plat::db::dsInsert);
    // The copy has no Id until Post assigns one, which is 3 here.
    EXPECT_TRUE(ds->FieldByName("Id").IsNull());
    EXPECT_EQ(ds->FieldByName("Text").AsString(), "Miete Januar");
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 1);
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 3);

    auto target = quvtest::MakeClient(quvtest::JournalColumns());
    ds->First();
    // Three assignments are counted: Nr under its own name, Text into Kst, and the constant 9 into
    // Status. The target is left unposted.
    EXPECT_EQ(DBCopyRec(ds, target.get(), "Nr;Text->Kst;Status=9"), 3);
    EXPECT_EQ(target->FieldByName("Kst").AsString(), "Miete Januar");
    EXPECT_EQ(target->FieldByName("Status").AsString(), "9");
    EXPECT_TRUE(target->FieldByName("Text").IsNull());
    target->Post();
    ds->Next();
    target->Edit();
    EXPECT_TRUE(DBCopyField(ds, target.get(), "Text->Kst"));
    EXPECT_FALSE(DBCopyField(ds, target.get(), "Fehlt"));
    // An unknown name is skipped and not counted, so two of the three names are copied.
    EXPECT_EQ(DBCopyFields(ds, target.get(), "Text;Betrag;Fehlt"), 2);
    target->Post();
    EXPECT_EQ(target->FieldByName("Kst").AsString(), "Strom");
    EXPECT_EQ(target->FieldByName("Betrag").AsFloat(), 14);
  }
}

// Each row leaves the filter when its Status changes; every row that was in
// view is still changed, none twice.
TEST_F(RecordHelpers, SetValuesOverAFilterThatTheRowsLeave) {
  for (TDataSet* ds : Both()) {
    SCOPED_TRACE(std::string(ds->ClassName()));
    // Rows 3 and 6 get Status 2, which leaves 1, 2, 4 and 5 for the filter.
    for (int i = 1; i <= 6; ++i) AddRow(*ds, i, "x", i % 3 == 0 ? "2" : "0");
    ds->SetFilterText("[Status] = '0'");
    ds->SetFiltered(true);
    // A count of 0 sets no limit, and the result counts rows, not pairs: two pairs over four rows
    // give 4.
    EXPECT_EQ(DBSetValues(ds, "Status=1;Kst=100", 0, true), 4);
    EXPECT_EQ(ds->RecordCount(), 0);
    ds->SetFilterText("[Status] = '1' and [Kst] = '100'");
    EXPECT_EQ(quvtest::Numbers(*ds), (std::vector<int32_t>{1, 2, 4, 5}));
    ds->SetFiltered(false);
    // Without the post flag only the current row changes and stays in edit.
    ds->First();
    // Here "~" separates the pairs, and the unknown field does not keep Kst from being set.
    EXPECT_EQ(DBSetValues(ds, "Kst=7~Fehlt=1", 0, false), 1);
    EXPECT_EQ(ds->State(), plat::db::dsEdit);
    EXPECT_EQ(ds->FieldByName("Kst").AsString(), "7");
    ds->Cancel();
    // Two rows from the current one, pairs separated by lines.
    ds->First();
    ds->Next();
    // Starting on row 2 with a count of 2, it changes rows 2 and 3.
    EXPECT_EQ(DBSetValues(ds, "Text=neu\r\nBetrag=1", 2, true), 2);
    ds->SetFilterText("[Text] = 'neu'");
    ds->SetFiltered(true);
    EXPECT_EQ(quvtest::Numbers(*ds), (std::vector<int32_t>{2, 3}));
    ds->SetFiltered(false);
  }
}

TEST_F(RecordHelpers, ChangeValuesSearchAndRenumber) {
  for (TDataSet* ds : Both()) {
    SCOPED_TRACE(std::string(ds->ClassName()));
    AddRow(*ds, 1, "Miete Januar");
    AddRow(*ds, 2, "Miete");
    AddRow(*ds, 3, "Strom 1000");
    AddRow(*ds, 4, "1000");
    ds->SetFilterText("[Nr] > 1");
    ds->SetFiltered(true);
    // The filter hides row 1, "Miete Januar", so the count of 2 below shows that it was reached
    // too. Row 4 is current now and must be current again afterwards.
    ds->Last();
    // A negative count takes the filter off meanwhile and puts it back.
    EXPECT_EQ(DBChgValues(ds, "Text", "Miete", "Pacht", -1, true), 2);
    EXPECT_TRUE(ds->Filtered());
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 4);
    ds->SetFiltered(false);
    ds->First();
    EXPECT_EQ(ds->FieldByName("Text").AsString(), "Pacht Januar");
    // Only row 2 is exactly "Pacht"; "Pacht Januar" in row 1 stays as it is.
    EXPECT_EQ(DBChgValues(ds, "Text", "Pacht", "Miete"), 1);  // whole values only
    EXPECT_EQ(DBChgValues(ds, "Text", "x", "x"), 0);

    ds->First();
    ds->Next();
    EXPECT_TRUE(DBSearch(ds, "1000"));  // contains, from the first row
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 3);
    // The last argument asks for the whole value, so "Strom 1000" in row 3 is passed over for row
    // 4.
    EXPECT_TRUE(DBSearch(ds, "1000", 0, true));
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 4);
    // Several fields can be named before the "=". Row 2 matches through Betrag, 2 * 7, compared as
    // the text "14.00".
    EXPECT_TRUE(DBSearch(ds, "Betrag,Text=\"14.00\"", 0, true));
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 2);
    // With Text alone nothing contains 14, and a failed search leaves the cursor on row 2.
    EXPECT_FALSE(DBSearch(ds, "Text=14", 0));
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 2);
    ds->Last();
    // -1 searches backwards from the current row, and case is ignored in the field name and the
    // value.
    EXPECT_TRUE(DBSearch(ds, "text=STROM", -1));
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 3);
    EXPECT_FALSE(DBSearch(ds, "Strom", 1));  // nothing after it: stays
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 3);
    EXPECT_FALSE(DBSearch(ds, "Gas"));
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 3);
    EXPECT_FALSE(DBSearch(ds, ""));

    // Both the first number and the step are 10, so four rows end at 40, the value returned.
    EXPECT_EQ(DBRenumber(ds, "Nr", 10, 10), 40);
    std::vector<int32_t> nrs = quvtest::Numbers(*ds);
    EXPECT_EQ(nrs, (std::vector<int32_t>{10, 20, 30, 40}));
  }
}

TEST_F(RecordHelpers, BlobsFilesAndPictures) {
  TClientDataSet& ds = *client;
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  const std::string bmp = plat::gui::EncodeImage(image, "BMP");
  AddRow(ds, 1, "x");
  // An 8-byte signature, a 4-byte length and "IHDR" make 16 bytes: enough to recognise the kind,
  // but not a complete image.
  const std::string png = Bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  DBHexToBlob("0x" + BinToHexStr(png, png.size()), &ds, "Data");
  ds.Post();
  EXPECT_EQ(DBBlobSize(&ds, "Data"), 16);
  EXPECT_EQ(DBBlobHex(&ds, "Data"), BinToHexStr(png, png.size()));
  EXPECT_EQ(DBBlobKind(&ds, "Data"), "png");
  plat::gui::TPicture picture;
  // Loaded beforehand so that the empty picture below shows that undecodable data clears the old
  // image.
  picture.LoadFromData(bmp);
  EXPECT_EQ(DBBlobToPicture(&ds, "Data", picture), "png");
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(DBBlobSize(&ds, "Text"), 0);  // not a BLOB
  EXPECT_EQ(DBBlobKind(&ds, "Notiz"), "");  // null

  // A metafile is known by its kind, and shows empty: there is no reader.
  ds.Edit();
  // The "0x" prefix is optional; 12 digits and 20 zeros give 16 bytes.
  DBHexToBlob("D7CDC69A0000" + std::string(20, '0'), &ds, "Data");
  ds.Post();
  EXPECT_EQ(DBBlobToPicture(&ds, "Data", picture), "wmf");
  EXPECT_TRUE(picture.Empty());

  // A bitmap becomes the picture, and a picture goes back into a field.
  ds.Edit();
  static_cast<plat::db::TBlobField&>(ds.FieldByName("Data")).SetAsBytes(bmp);
  ds.Post();
  EXPECT_EQ(DBBlobToPicture(&ds, "Data", picture), "bmp");
  ASSERT_FALSE(picture.Empty());
  EXPECT_EQ(picture.Width(), 3);
  AddRow(ds, 2, "y");
  EXPECT_TRUE(DBSetPicture(picture, &ds, "Data"));
  ds.Post();
  EXPECT_EQ(DBBlobSize(&ds, "Data"), static_cast<int64_t>(bmp.size()));
  plat::gui::TPicture none;
  // An empty picture counts as success and clears the field, whereas a field that is not a BLOB
  // gives false.
  EXPECT_TRUE(DBSetPicture(none, &ds, "Data"));
  ds.Post();
  EXPECT_EQ(DBBlobSize(&ds, "Data"), 0);
  EXPECT_FALSE(DBSetPicture(picture, &ds, "Text"));

  const std::string file = books.File("blob.bin");
  // The first row still holds the bitmap, while the last row's field was cleared above.
  ds.First();
  EXPECT_TRUE(DBBlobToFile(&ds, "Data", file));
  std::string written;
  plat::os::ReadFileBytes(file, written);
  EXPECT_EQ(written, bmp);
  ds.Last();
  EXPECT_FALSE(DBBlobToFile(&ds, "Data", books.File("none.bin")));  // null: nothing saved
  EXPECT_FALSE(plat::os::FileExists(books.File("none.bin")));
  DBFileToBlob(&ds, "Data", file);
  ds.Post();
  EXPECT_EQ(DBBlobSize(&ds, "Data"), static_cast<int64_t>(bmp.size()));
  // Without a file name the field is emptied; as with loading, the change needs a Post.
  DBFileToBlob(&ds, "Data");
  ds.Post();
  EXPECT_EQ(DBBlobSize(&ds, "Data"), 0);
}
