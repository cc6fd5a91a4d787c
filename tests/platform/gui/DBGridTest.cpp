// The data-aware grid: zebra rows, and current row and record in step.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/gui/DBGrid.h"
#include "tests/platform/gui/QtFixture.h"
#include "tests/platform/gui/StampedStore.h"

using namespace plat::db;
using plat::gui::TDBGrid;

namespace {

struct DBGridTest : TQtTest {
  TClientDataSet Ds;
  TDataSource Src{&Ds};
  TDBGrid Grid;
  int Scrolls = 0;

  DBGridTest() {
    Ds.FieldDefs().Add("Nr", ftInteger);
    Ds.FieldDefs().Add("Text", ftString, 40);
    Ds.CreateDataSet();
    for (int i = 1; i <= 200; ++i) Ds.AppendRecord({Variant(i), Variant("Zeile " + std::to_string(i))});
    Ds.First();
    Ds.AfterScroll = [this](TDataSet&) { ++Scrolls; };
    Grid.resize(400, 300);
    Grid.Model().SetDataSource(&Src);
    Grid.show();
  }
  // A second grid on the same records beside Grid in one window, so that
  // both are painted as active alike; Grid leaves the window at the end.
  struct TSideBySide {
    QWidget Box;
    TDBGrid& Grid;
    TDBGrid* Other = nullptr;
    TSideBySide(TDBGrid& G, TDataSource& Src) : Grid(G) {
      Grid.setParent(&Box);
      Other = new TDBGrid(&Box);
      Other->setGeometry(Grid.width(), 0, Grid.width(), Grid.height());
      Grid.move(0, 0);
      Box.resize(2 * Grid.width(), Grid.height());
      Other->Model().SetDataSource(&Src);
    }
    ~TSideBySide() { Grid.setParent(nullptr); }
  };
  // Drawn with the focus, as the grid a user works in.
  static QImage picture(TDBGrid& G) {
    G.setFocus();
    return G.grab().toImage();
  }
  // What the window shows once the events are processed, read back from it.
  QImage Shown() {
    QApplication::processEvents();
    return Grid.screen()
        ->grabWindow(Grid.winId(), 0, 0, Grid.width(), Grid.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  // The colour near the right end of a row's last cell (away from its text).
  QRgb RowColour(const QImage& Image, int Row) {
    const QRect r = Grid.visualRect(Grid.Model().index(Row, 1));
    return Image.pixel(std::min(r.right(), Image.width()) - 3, r.center().y());
  }
};

TEST_F(DBGridTest, ZebraTintsRecordsOneThreeFiveUnlessSelected) {
  const QRgb zebra = qRgb(216, 241, 254);
  Grid.clearSelection();
  Grid.SetZebra(QColor(zebra));
  QImage on = Grid.viewport()->grab().toImage();
  EXPECT_EQ(RowColour(on, 2), zebra);
  EXPECT_EQ(RowColour(on, 4), zebra);
  EXPECT_NE(RowColour(on, 1), zebra);
  EXPECT_NE(RowColour(on, 3), zebra);

  Grid.selectRow(2);
  on = Grid.viewport()->grab().toImage();
  EXPECT_NE(RowColour(on, 2), zebra);

  Grid.clearSelection();
  Grid.SetZebra(QColor());
  const QImage off = Grid.viewport()->grab().toImage();
  for (int row = 0; row < 6; ++row) EXPECT_NE(RowColour(off, row), zebra) << row;
}

TEST_F(DBGridTest, CurrentRowAndRecordFollowEachOther) {
  Ds.MoveBy(7);
  EXPECT_EQ(Grid.currentIndex().row(), 7);

  Grid.setFocus();
  QTest::keyClick(&Grid, Qt::Key_Down);
  EXPECT_EQ(Ds.RecNo(), 9);
  QTest::keyClick(&Grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Ds.RecNo(), 200);
}

TEST_F(DBGridTest, ScrollingAndPaintingDoNotMoveTheRecord) {
  Scrolls = 0;
  for (int i = 0; i < 5; ++i) {
    Grid.verticalScrollBar()->setValue(Grid.verticalScrollBar()->value() + Grid.verticalScrollBar()->pageStep());
    (void)Grid.viewport()->grab();
  }
  Grid.scrollToBottom();
  (void)Grid.viewport()->grab();
  EXPECT_EQ(Scrolls, 0);
  EXPECT_EQ(Ds.RecNo(), 1);
}

TEST_F(DBGridTest, RowSelectIsReadOnlyAndEditingEditsThroughTheDataSet) {
  EXPECT_TRUE(Grid.RowSelect());
  EXPECT_FALSE(Grid.Model().flags(Grid.Model().index(0, 1)) & Qt::ItemIsEditable);

  Grid.SetEditing(true);
  Grid.setFocus();
  Grid.OnError = [](const std::string& Message) { ADD_FAILURE() << Message; };
  Ds.MoveBy(2);
  Grid.setCurrentIndex(Grid.Model().index(2, 1));
  QTest::keyClick(&Grid, Qt::Key_F2);
  auto* editor = Grid.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "Zeile 3");
  editor->selectAll();
  QTest::keyClicks(editor, "neu");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the editor commits through a queued call
  EXPECT_EQ(Ds.State(), dsEdit);  // typed, not yet posted
  EXPECT_EQ(Grid.Model().data(Grid.Model().index(2, 1)).toString(), "neu");
  QTest::keyClick(&Grid, Qt::Key_Down);  // leaving the record posts it
  EXPECT_EQ(Ds.State(), dsBrowse);
  EXPECT_EQ(Ds.RecNo(), 4);
  Ds.SetRecNo(3);
  EXPECT_EQ(Ds.FieldByName("Text").AsString(), "neu");
}

TEST_F(DBGridTest, EscapeCancelsAnEditAndARefusedPostKeepsTheRecord) {
  Grid.SetEditing(true);
  Grid.setFocus();
  std::string error;
  Grid.OnError = [&](const std::string& Message) { error = Message; };
  Ds.BeforePost = [](TDataSet&) { throw plat::db::EDatabaseError("Nein"); };
  Grid.Model().setData(Grid.Model().index(0, 1), "x");
  EXPECT_EQ(Ds.State(), dsEdit);
  QTest::keyClick(&Grid, Qt::Key_Down);
  EXPECT_EQ(error, "Nein");
  EXPECT_EQ(Ds.RecNo(), 1);
  EXPECT_EQ(Grid.currentIndex().row(), 0);
  QTest::keyClick(&Grid, Qt::Key_Escape);
  EXPECT_EQ(Ds.State(), dsBrowse);
  EXPECT_EQ(Ds.FieldByName("Text").AsString(), "Zeile 1");
}

TEST_F(DBGridTest, ANewRecordHasARowAndLeavingTheGridDropsItUntouched) {
  // The grid and another control in one window, so the focus can leave it.
  QWidget box;
  auto* other = new QLineEdit(&box);
  Grid.setParent(&box);
  struct TGiveBack {
    TDBGrid& G;
    ~TGiveBack() { G.setParent(nullptr); }
  } giveBack{Grid};
  Grid.move(0, 30);
  box.resize(400, 330);
  box.show();
  box.activateWindow();
  QApplication::processEvents();
  Grid.SetEditing(true);
  Grid.setFocus();
  Ds.MoveBy(4);
  QTest::keyClick(&Grid, Qt::Key_Insert);
  ASSERT_EQ(Ds.State(), dsInsert);
  EXPECT_EQ(Grid.Model().rowCount(), 201);
  EXPECT_EQ(Grid.currentIndex().row(), 4);
  EXPECT_EQ(Grid.Model().data(Grid.Model().index(4, 1)).toString(), "");
  EXPECT_EQ(Grid.Model().data(Grid.Model().index(5, 1)).toString(), "Zeile 5");
  other->setFocus();  // cancel on exit
  EXPECT_EQ(Ds.State(), dsBrowse);
  EXPECT_EQ(Grid.Model().rowCount(), 200);

  Grid.setFocus();
  QTest::keyClick(&Grid, Qt::Key_Insert);
  Grid.Model().setData(Grid.Model().index(4, 1), "eingefügt");
  other->setFocus();  // typed into: stays
  EXPECT_EQ(Ds.State(), dsInsert);
  Grid.setFocus();
  Grid.setCurrentIndex(Grid.Model().index(8, 1));  // posts, then moves
  EXPECT_EQ(Ds.State(), dsBrowse);
  EXPECT_EQ(Grid.Model().rowCount(), 201);
  EXPECT_EQ(Ds.FieldByName("Text").AsString(), "Zeile 8");
}

// A new record posted keeps the rows (no reset); the view ends as a reset
// would leave it: the row's first cell current and in view, an open editor
// closed with nothing it holds written.
TEST_F(DBGridTest, APostedNewRecordKeepsTheRowsAndTheViewEndsAsAfterAReset) {
  Grid.SetEditing(true);
  Ds.MoveBy(4);
  Ds.Insert();
  ASSERT_EQ(Grid.Model().rowCount(), 201);
  int resets = 0;
  QObject::connect(&Grid.Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  Ds.FieldByName("Nr").SetAsInteger(500);
  Ds.FieldByName("Text").SetAsString("neu");
  // Scrolled away from the new row, posting it brings it back into view.
  Grid.setCurrentIndex(Grid.Model().index(4, 0));
  Grid.verticalScrollBar()->setValue(Grid.verticalScrollBar()->maximum());
  Ds.Post();
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(Grid.Model().rowCount(), 201);
  const int row = Ds.RecNo() - 1;
  EXPECT_EQ(Grid.currentIndex(), Grid.Model().index(row, 0));
  EXPECT_EQ(Grid.Model().headerData(row, Qt::Vertical).toString(), "▶");
  EXPECT_EQ(Grid.Model().data(Grid.Model().index(row, 1)).toString(), "neu");
  EXPECT_TRUE(Grid.viewport()->rect().intersects(Grid.visualRect(Grid.currentIndex())));
  // From another column the current cell goes to the first.
  Ds.Append();
  Ds.FieldByName("Nr").SetAsInteger(501);
  Grid.setCurrentIndex(Grid.Model().index(Grid.Model().CurrentRow(), 1));
  Ds.Post();
  EXPECT_EQ(Grid.currentIndex(), Grid.Model().index(Ds.RecNo() - 1, 0));
  EXPECT_EQ(resets, 0);  // the append adds its row, too

  // An open editor goes as with a reset, its text unwritten.
  Ds.Append();
  Ds.FieldByName("Nr").SetAsInteger(502);
  Grid.setCurrentIndex(Grid.Model().index(Grid.Model().CurrentRow(), 1));
  Grid.edit(Grid.currentIndex());
  const auto editors = [&] {
    int open = 0;
    for (QLineEdit* e : Grid.viewport()->findChildren<QLineEdit*>()) open += e->isVisible() ? 1 : 0;
    return open;
  };
  ASSERT_EQ(editors(), 1);
  Grid.viewport()->findChild<QLineEdit*>()->setText("getippt");
  Ds.Post();
  EXPECT_EQ(editors(), 0);
  EXPECT_EQ(Ds.State(), dsBrowse);
  EXPECT_TRUE(Ds.FieldByName("Text").IsNull());
  EXPECT_EQ(Grid.currentIndex().row(), Grid.Model().CurrentRow());
}

TEST_F(DBGridTest, ATitleClickRightAfterAColumnDragIsIgnored) {
  std::vector<int> clicks;
  Grid.OnTitleClick = [&](int Column) { clicks.push_back(Column); };
  QHeaderView* header = Grid.horizontalHeader();
  header->moveSection(0, 1);
  emit header->sectionClicked(0);
  EXPECT_TRUE(clicks.empty());
  emit header->sectionClicked(1);
  EXPECT_EQ(clicks, std::vector<int>{1});
}

TEST_F(DBGridTest, AHiddenGridCatchesUpWithTheRecordWhenShown) {
  Grid.hide();
  Ds.MoveBy(30);
  Ds.Insert();
  Ds.FieldByName("Nr").SetAsInteger(500);
  Ds.FieldByName("Text").SetAsString("neu");
  Ds.Post();
  Ds.MoveBy(-3);
  Grid.show();
  EXPECT_EQ(Grid.Model().rowCount(), 201);
  EXPECT_EQ(Grid.currentIndex().row(), Ds.RecNo() - 1);
  EXPECT_EQ(Grid.Model().headerData(Ds.RecNo() - 1, Qt::Vertical).toString(), "▶");
  const int newRow = Ds.RecNo() + 2;
  EXPECT_EQ(Grid.Model().data(Grid.Model().index(newRow, 1)).toString(), "neu");
  EXPECT_EQ(Grid.Model().data(Grid.Model().index(newRow - 1, 1)).toString(), "Zeile 30");
  EXPECT_EQ(Grid.Model().data(Grid.Model().index(newRow + 1, 1)).toString(), "Zeile 31");
  // Shown, it follows at once again.
  Ds.Last();
  EXPECT_EQ(Grid.currentIndex().row(), 200);
}

TEST_F(DBGridTest, TitlesAreAsLargeAsTheViewsOwnWouldBe) {
  // Qt's row header measures the first and last hundred rows only: the
  // width changes with where the current row stands, and must stay so.
  QHeaderView plain(Qt::Vertical);
  plain.setModel(&Grid.Model());
  const auto sameSizeAt = [&](std::initializer_list<int> recNos) {
    for (int recNo : recNos) {
      SCOPED_TRACE(recNo);
      Ds.SetRecNo(recNo);
      // Both measure afresh when the rows change: "I" on the new row, then
      // "▶" on the current one.
      Ds.Insert();
      EXPECT_EQ(Grid.verticalHeader()->sizeHint(), plain.sizeHint());
      Ds.Cancel();
      EXPECT_EQ(Grid.verticalHeader()->sizeHint(), plain.sizeHint());
    }
  };
  sameSizeAt({1, 150, 200});
  // Beyond two hundred rows a marker in the middle is not measured.
  for (int i = 201; i <= 400; ++i) Ds.AppendRecord({Variant(i), Variant("Zeile " + std::to_string(i))});
  sameSizeAt({1, 100, 101, 250, 300, 301, 400});
  // Column titles alike, also once a sort indicator shows.
  QHeaderView columns(Qt::Horizontal);
  columns.setModel(&Grid.Model());
  EXPECT_EQ(Grid.horizontalHeader()->sizeHint(), columns.sizeHint());
  Grid.horizontalHeader()->setSortIndicatorShown(true);
  columns.setSortIndicatorShown(true);
  Ds.Insert();
  EXPECT_EQ(Grid.horizontalHeader()->sizeHint(), columns.sizeHint());
  Ds.Cancel();
  for (QHeaderView* h : {Grid.verticalHeader(), Grid.horizontalHeader()}) {
    EXPECT_TRUE(h->sectionsClickable());
    EXPECT_TRUE(h->highlightSections());
  }
}

}  // namespace

// The row titles' column does not jump: as wide after a posted new record
// (rows kept) as after a reset and on first show, wherever the current row
// stands; the view measures the titles of the first and last hundred rows
// only, so a marker in the middle would otherwise not count.
TEST_F(DBGridTest, TheRowTitlesKeepOneWidthWhateverChangedTheRows) {
  for (int i = 201; i <= 400; ++i) Ds.AppendRecord({Variant(i), Variant("Zeile " + std::to_string(i))});
  Ds.First();
  const auto width = [&] {
    QApplication::processEvents();
    return Grid.verticalHeader()->width();
  };
  const int shown = width();
  ASSERT_GT(shown, 0);
  const auto reset = [&] { Grid.Model().SetDataSource(&Src); };
  const auto post = [&](int Nr) {
    Ds.Insert();
    EXPECT_EQ(width(), shown) << "inserting " << Nr;
    Ds.FieldByName("Nr").SetAsInteger(Nr);
    Ds.Post();
  };
  for (const int recNo : {200, 1, 400}) {
    SCOPED_TRACE(recNo);
    Ds.SetRecNo(recNo);
    EXPECT_EQ(width(), shown);
    post(1000 + recNo);
    EXPECT_EQ(width(), shown) << "posted";
    reset();
    EXPECT_EQ(width(), shown) << "reset";
    Ds.Cancel();
  }
  Ds.SetRecNo(200);
  Grid.hide();
  Grid.show();
  EXPECT_EQ(width(), shown) << "shown again";
}

// A posted new record moves the row marker without the model's title
// signal, on which the view would lay out all its items again; the marker
// is painted where the record now stands all the same.
TEST_F(DBGridTest, APostedNewRecordRepaintsItsMarkerWithoutALayout) {
  QApplication::processEvents();
  Ds.MoveBy(4);
  Ds.Insert();
  Ds.FieldByName("Nr").SetAsInteger(500);
  QApplication::processEvents();
  int titleSignals = 0;
  QObject::connect(&Grid.Model(), &QAbstractItemModel::headerDataChanged, [&] { ++titleSignals; });
  Ds.Post();
  EXPECT_EQ(titleSignals, 0);
  QApplication::processEvents();
  const int row = Ds.RecNo() - 1;
  QHeaderView& titles = *Grid.verticalHeader();
  const QImage image = titles.viewport()->grab().toImage();
  const auto title = [&](int Row) {
    return image.copy(QRect(0, titles.sectionViewportPosition(Row), image.width(), titles.sectionSize(Row)));
  };
  EXPECT_NE(title(row), title(row + 1));
  EXPECT_EQ(title(row + 1), title(row + 2));
  // The same picture as the model's own "▶" shown after a reset.
  Grid.Model().SetDataSource(&Src);
  QApplication::processEvents();
  EXPECT_EQ(titles.viewport()->grab().toImage().copy(
                QRect(0, titles.sectionViewportPosition(row), image.width(), titles.sectionSize(row))),
            title(row));
}

// A record appended while browsing adds its row without a reset, and the
// grid looks exactly as one that reset: the same rows in view, the new
// row's first cell current, the same titles; wherever the current row
// stood and however far the view was scrolled.
TEST_F(DBGridTest, AnAppendedRecordAddsItsRowAndLooksAsAfterAReset) {
  TSideBySide pair(Grid, Src);
  TDBGrid& reset = *pair.Other;
  bool refuse = false;
  reset.Model().CanRenewRows = [&] { return !refuse; };
  pair.Box.show();
  Grid.show();
  int resets = 0;
  QObject::connect(&Grid.Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  struct Case {
    const char* Name;
    int RecNo;
    int Scroll;  // -1: where the current row put it
    int Column;
  };
  for (const Case& c : {Case{"first", 1, -1, 0}, Case{"middle", 100, -1, 1}, Case{"last", 200, -1, 0},
                        Case{"scrolled away", 3, 120, 1}, Case{"at the end", 190, 1000, 0}}) {
    SCOPED_TRACE(c.Name);
    Ds.SetRecNo(c.RecNo);
    for (TDBGrid* g : {&Grid, &reset}) {
      g->setCurrentIndex(g->Model().index(c.RecNo - 1, c.Column));
      if (c.Scroll >= 0) g->verticalScrollBar()->setValue(c.Scroll);
    }
    QApplication::processEvents();
    resets = 0;
    refuse = true;
    Ds.Append();
    refuse = false;
    QApplication::processEvents();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(Grid.Model().rowCount(), Ds.RecordCount() + 1);
    EXPECT_EQ(Grid.currentIndex(), Grid.Model().index(Grid.Model().rowCount() - 1, 0));
    EXPECT_EQ(Grid.verticalScrollBar()->value(), reset.verticalScrollBar()->value());
    EXPECT_EQ(Grid.horizontalScrollBar()->value(), reset.horizontalScrollBar()->value());
    // Typed into, the new record stays when the focus moves.
    Ds.FieldByName("Nr").SetAsInteger(1000 + c.RecNo);
    EXPECT_EQ(picture(Grid), picture(reset));
    Ds.Post();
    QApplication::processEvents();
    EXPECT_EQ(picture(Grid), picture(reset)) << "posted";
  }
}

// An appended row scrolls the rows at most once, straight to where they
// end: never past the end the rows before it had and back.
TEST_F(DBGridTest, AnAppendedRowScrollsTheRowsAtMostOnce) {
  QScrollBar* bar = Grid.verticalScrollBar();
  struct Case {
    const char* Name;
    int Scroll;  // -1: to the end
    int Moves;
  };
  for (const Case& c : {Case{"at the end", -1, 0}, Case{"scrolled away", 10, 1}}) {
    SCOPED_TRACE(c.Name);
    Ds.Last();
    QApplication::processEvents();
    const int end = bar->maximum();
    bar->setValue(c.Scroll < 0 ? end : c.Scroll);
    QApplication::processEvents();
    std::vector<int> values;
    const auto seen = QObject::connect(bar, &QScrollBar::valueChanged, [&](int Value) { values.push_back(Value); });
    Ds.Append();
    QObject::disconnect(seen);
    EXPECT_EQ(bar->value(), end);
    EXPECT_EQ(static_cast<int>(values.size()), c.Moves);
    EXPECT_EQ(Grid.currentIndex(), Grid.Model().index(Grid.Model().rowCount() - 1, 0));
    Ds.Cancel();
  }
}

// A scroll bar that counts every value set on it, signalled or not.
class TCountingBar : public QScrollBar {
public:
  using QScrollBar::QScrollBar;
  int Sets = 0;

protected:
  void sliderChange(SliderChange Change) override {
    if (Change == SliderValueChange) ++Sets;
    QScrollBar::sliderChange(Change);
  }
};

// Where an appended row's scrolling ends is worked out without moving the
// bar anywhere else first: each value set is a move of the rows, and the
// rows end as the limited scroll leaves them.
TEST_F(DBGridTest, AnAppendedRowSetsTheScrollBarOnlyToWhereTheRowsGo) {
  auto* bar = new TCountingBar(Qt::Vertical);
  Grid.setVerticalScrollBar(bar);
  QApplication::processEvents();
  struct Case {
    const char* Name;
    int Short;  // rows short of the end, -1: scrolled to the top
    int Sets;
  };
  for (const Case& c : {Case{"at the end", 0, 0}, Case{"a row short of it", 1, 1}, Case{"at the top", -1, 1}}) {
    SCOPED_TRACE(c.Name);
    Ds.Last();
    QApplication::processEvents();
    const int end = bar->maximum();
    bar->setValue(c.Short < 0 ? 0 : end - c.Short);
    QApplication::processEvents();
    bar->Sets = 0;
    Ds.Append();
    EXPECT_EQ(bar->value(), end);
    EXPECT_EQ(bar->Sets, c.Sets);
    EXPECT_EQ(Grid.currentIndex(), Grid.Model().index(Grid.Model().rowCount() - 1, 0));
    Ds.Cancel();
  }
}

// The rows an appended row moves are not copied on the screen but painted
// anew: what the window shows (read back from it) is the grid drawn
// afresh, wherever the rows stood and whatever their heights.
TEST_F(DBGridTest, AnAppendedRowShowsInTheWindowAsDrawnAfresh) {
  QScrollBar* bar = Grid.verticalScrollBar();
  QHeaderView& rows = *Grid.verticalHeader();
  const int plain = rows.defaultSectionSize();
  struct Case {
    const char* Name;
    int Short;  // rows short of the end, -1: scrolled to the top
    std::vector<int> Heights = {};  // of the last rows, from the last one up
  };
  for (const Case& c : {Case{"at the end", 0}, Case{"a row short of it", 1}, Case{"at the top", -1},
                        Case{"taller rows at the end", 0, {plain + 9, 2 * plain, plain + 9}}}) {
    SCOPED_TRACE(c.Name);
    for (int row = 0; row < rows.count(); ++row) rows.resizeSection(row, plain);
    for (size_t i = 0; i < c.Heights.size(); ++i)
      rows.resizeSection(rows.count() - 1 - static_cast<int>(i), c.Heights[i]);
    Ds.Last();
    QApplication::processEvents();
    bar->setValue(c.Short < 0 ? 0 : bar->maximum() - c.Short);
    Grid.setFocus();
    (void)Shown();
    Ds.Append();
    EXPECT_EQ(Shown(), Grid.grab().toImage().convertToFormat(QImage::Format_RGB32));
    Ds.Cancel();
  }
}

// Posting a new record and appending the next while the grid holds its
// edits (one telling for both) leaves the grid exactly as one told of
// each at once: the same current cell, scrolled alike, the same picture.
TEST_F(DBGridTest, APostAndAnAppendWhileHeldLookAsToldOneByOne) {
  TSideBySide pair(Grid, Src);
  TDBGrid* told = pair.Other;
  pair.Box.show();
  Grid.show();
  ASSERT_TRUE(Grid.isVisible() && told->isVisible());
  struct Case {
    const char* Name;
    int Scroll;  // -1: where the new row put it
    int Column;
  };
  for (const Case& c : {Case{"at the end", -1, 0}, Case{"other column", -1, 1}, Case{"scrolled away", 10, 1}}) {
    SCOPED_TRACE(c.Name);
    Ds.Append();
    Ds.FieldByName("Nr").SetAsInteger(700);
    for (TDBGrid* g : {&Grid, told}) {
      g->setCurrentIndex(g->Model().index(g->Model().rowCount() - 1, c.Column));
      if (c.Scroll >= 0) g->verticalScrollBar()->setValue(c.Scroll);
    }
    QApplication::processEvents();
    Grid.Model().HoldEdits();
    Ds.Post();
    Ds.Append();
    Grid.Model().ReleaseEdits();
    QApplication::processEvents();
    EXPECT_EQ(Grid.currentIndex().row(), told->currentIndex().row());
    EXPECT_EQ(Grid.currentIndex().column(), told->currentIndex().column());
    EXPECT_EQ(Grid.verticalScrollBar()->value(), told->verticalScrollBar()->value());
    EXPECT_EQ(Grid.horizontalScrollBar()->value(), told->horizontalScrollBar()->value());
    EXPECT_EQ(picture(Grid), picture(*told));
    Ds.Cancel();
  }
}

// A record appended and posted that the dataset knows to stay the last one
// leaves the grid as a grid over the same records whose dataset is asked
// the record's number: the same current cell, scroll, selection and
// picture, with the edits held or not and with the next append or not.
TEST_F(DBGridTest, APostedLastRecordShowsAsWhereItsNumberIsAsked) {
  TClientDataSet asked;
  asked.FieldDefs().Add("Nr", ftInteger);
  asked.FieldDefs().Add("Text", ftString, 40);
  asked.CreateDataSet();
  for (int i = 1; i <= 200; ++i) asked.AppendRecord({Variant(i), Variant("Zeile " + std::to_string(i))});
  asked.First();
  TDataSource askedSrc(&asked);
  TSideBySide pair(Grid, askedSrc);
  TDBGrid& other = *pair.Other;
  const TStampedStore store(Ds);
  pair.Box.show();
  int nr = 700;
  for (const bool held : {false, true})
    for (const bool next : {false, true}) {
      SCOPED_TRACE(std::string(held ? "held" : "not held") + (next ? ", then appended" : ""));
      for (auto [ds, grid] : {std::pair<TDataSet*, TDBGrid*>{&Ds, &Grid}, {&asked, &other}}) {
        ds->Append();
        ds->FieldByName("Nr").SetAsInteger(nr);
        ds->FieldByName("Text").SetAsString("neu " + std::to_string(nr));
        QApplication::processEvents();
        if (held) grid->Model().HoldEdits();
        ds->Post();
        if (next) {
          // Typed into, the new record stays when the focus leaves its grid.
          ds->Append();
          ds->FieldByName("Text").SetAsString("getippt");
        }
        if (held) grid->Model().ReleaseEdits();
      }
      ++nr;
      QApplication::processEvents();
      EXPECT_EQ(Grid.Model().CurrentRow(), other.Model().CurrentRow());
      EXPECT_EQ(Grid.currentIndex(), Grid.Model().index(other.currentIndex().row(), other.currentIndex().column()));
      EXPECT_EQ(Grid.verticalScrollBar()->value(), other.verticalScrollBar()->value());
      EXPECT_EQ(Grid.verticalScrollBar()->maximum(), other.verticalScrollBar()->maximum());
      std::vector<int> selected, otherSelected;
      for (const QModelIndex& i : Grid.selectionModel()->selectedIndexes()) selected.push_back(i.row() * 2 + i.column());
      for (const QModelIndex& i : other.selectionModel()->selectedIndexes())
        otherSelected.push_back(i.row() * 2 + i.column());
      EXPECT_EQ(selected, otherSelected);
      EXPECT_EQ(picture(Grid), picture(other));
      for (TDataSet* ds : {static_cast<TDataSet*>(&Ds), static_cast<TDataSet*>(&asked)})
        if (ds->State() == dsInsert) ds->Cancel();
    }
}

// The cells a hold tells at its end are left to the whole repaint the grid
// asked for when it followed its dataset, while no paint came since and
// nothing but the view and its titles listens; otherwise the view handles
// them itself. Either way the window shows the grid as drawn afresh.
TEST_F(DBGridTest, TheCellsAHoldTellsAreLeftToAWholeRepaintStillToCome) {
  const auto postAndAppend = [&](int Nr) {
    Ds.Post();
    Ds.Append();
    Ds.FieldByName("Nr").SetAsInteger(Nr);
  };
  struct Case {
    const char* Name;
    std::function<void()> Held;
    bool Listening;  // someone else connected to the model's cell changes
    int OwnHandling;
  };
  const Case cases[] = {
      {"a post and the next append", [&] { postAndAppend(801); }, false, 0},
      {"painted before the hold ends", [&] {
         postAndAppend(802);
         (void)Grid.viewport()->grab();
       }, false, 1},
      {"someone else listening", [&] { postAndAppend(803); }, true, 1},
      {"an edit alone", [&] { Ds.FieldByName("Text").SetAsString("geändert"); }, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Ds.Last();
    Ds.Append();
    Ds.FieldByName("Nr").SetAsInteger(800);
    Grid.setFocus();
    (void)Shown();
    int heard = 0;
    QMetaObject::Connection listener;
    if (c.Listening) listener = QObject::connect(&Grid.Model(), &QAbstractItemModel::dataChanged, [&] { ++heard; });
    const int own = Grid.CellChangesHandled();
    Grid.Model().HoldEdits();
    c.Held();
    Grid.Model().ReleaseEdits();
    QObject::disconnect(listener);
    EXPECT_EQ(Grid.CellChangesHandled(), own + c.OwnHandling);
    EXPECT_EQ(heard, c.Listening ? 1 : 0);
    EXPECT_EQ(Shown(), Grid.grab().toImage().convertToFormat(QImage::Format_RGB32));
    Ds.Cancel();
  }
}

// Following its dataset in row select mode, the grid moves its current cell
// without the view's own repaints of the cells it leaves and reaches (the
// view is painted anew as a whole) and shows what the view's own move
// shows; with cells editable, or moved by the user, the view's own handling
// runs.
TEST_F(DBGridTest, FollowingInRowSelectMovesTheCurrentCellWithoutItsOwnRepaints) {
  QApplication::processEvents();
  struct Case {
    const char* Name;
    std::function<void()> Move;
    int OwnRepaints;
  };
  const Case cases[] = {
      {"the next row", [&] { Ds.Next(); }, 0},
      {"far down", [&] { Ds.MoveBy(120); }, 0},
      {"the first", [&] { Ds.First(); }, 0},
      {"an appended record", [&] {
         Ds.Append();
         Ds.FieldByName("Nr").SetAsInteger(950);
       }, 0},
      {"the record posted", [&] { Ds.Post(); }, 0},
      {"moved by the user", [&] { QTest::keyClick(&Grid, Qt::Key_Up); }, 1},
      {"editing cells", [&] {
         Grid.SetEditing(true);
         Ds.MoveBy(-5);
       }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int repaints = Grid.CurrentCellRepaints();
    c.Move();
    EXPECT_EQ(Grid.CurrentCellRepaints(), repaints + c.OwnRepaints);
    EXPECT_EQ(Grid.currentIndex().row(), Grid.Model().CurrentRow());
  }
}

// A grid on a page not shown hears of the rows appended meanwhile in one
// step when its page is shown, and then stands as a grid told of every row
// as it came: rows, current cell, selection, scroll position and pixels.
TEST_F(DBGridTest, AGridOnAHiddenPageIsToldTheRowsAppendedMeanwhileWhenShown) {
  QStackedWidget pages;
  TSideBySide pair(Grid, Src);
  TDBGrid& told = *pair.Other;
  told.Model().ViewHidden = nullptr;  // told of every row as it comes
  pages.addWidget(new QWidget);
  pages.addWidget(&pair.Box);
  pages.resize(pair.Box.size());
  pages.setCurrentWidget(&pair.Box);
  pages.show();
  ASSERT_TRUE(Grid.isVisible() && told.isVisible());
  int inserts = 0;
  int inserted = 0;
  QObject::connect(&Grid.Model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int First, int Last) {
    ++inserts;
    inserted += Last - First + 1;
  });
  // As the journal's OK: the record posted, the next one appended and
  // filled, the grids' cells held meanwhile or not.
  const auto post = [&](int Nr, bool Held) {
    if (Held)
      for (TDBGrid* g : {&Grid, &told}) g->Model().HoldEdits();
    Ds.FieldByName("Nr").SetAsInteger(Nr);
    Ds.Post();
    Ds.Append();
    Ds.FieldByName("Text").SetAsString("neu " + std::to_string(Nr));
    if (Held)
      for (TDBGrid* g : {&Grid, &told}) g->Model().ReleaseEdits();
  };
  const auto selected = [](TDBGrid& G) {
    std::vector<std::pair<int, int>> cells;
    for (const QModelIndex& i : G.selectionModel()->selectedIndexes()) cells.emplace_back(i.row(), i.column());
    std::sort(cells.begin(), cells.end());
    return cells;
  };
  struct Case {
    const char* Name;
    int Postings;
    int Scroll;  // -1: where the rows stood
    std::function<void()> After;
    int ToldWhenShown;  // the rows inserted when the page is shown
  };
  const std::vector<Case> cases{
      {"postings", 25, -1, nullptr, 25},
      {"postings while scrolled away", 3, 5, nullptr, 3},
      {"postings, then back to an earlier record", 12, -1,
       [&] {
         Ds.FieldByName("Nr").SetAsInteger(950);
         Ds.Post();
         Ds.MoveBy(-7);
       },
       12},
      {"postings, then an edit", 4, -1,
       [&] {
         Ds.Cancel();
         Ds.Edit();
         Ds.FieldByName("Text").SetAsString("geändert");
         Ds.Post();
       },
       0},
      {"postings, then a delete", 6, -1,
       [&] {
         Ds.Cancel();
         Ds.Delete();
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Typed into: leaving the grid keeps it.
    if (Ds.State() != dsInsert) {
      Ds.Append();
      Ds.FieldByName("Text").SetAsString("neu");
    }
    for (TDBGrid* g : {&Grid, &told}) {
      g->setCurrentIndex(g->Model().index(g->Model().rowCount() - 1, 1));
      if (c.Scroll >= 0) g->verticalScrollBar()->setValue(c.Scroll);
    }
    QApplication::processEvents();
    pages.setCurrentIndex(0);
    ASSERT_FALSE(Grid.isVisible());
    inserts = inserted = 0;
    for (int i = 0; i < c.Postings; ++i) post(900 + i, i % 2 == 0);
    if (c.After) c.After();
    QApplication::processEvents();
    EXPECT_EQ(inserts, 0);
    pages.setCurrentWidget(&pair.Box);
    QApplication::processEvents();
    EXPECT_EQ(inserts, c.ToldWhenShown > 0 ? 1 : 0);
    EXPECT_EQ(inserted, c.ToldWhenShown);
    EXPECT_EQ(Grid.Model().rowCount(), told.Model().rowCount());
    EXPECT_EQ(Grid.verticalHeader()->count(), told.Model().rowCount());
    EXPECT_EQ(Grid.currentIndex().row(), told.currentIndex().row());
    EXPECT_EQ(Grid.currentIndex().column(), told.currentIndex().column());
    EXPECT_EQ(selected(Grid), selected(told));
    EXPECT_EQ(Grid.verticalScrollBar()->value(), told.verticalScrollBar()->value());
    EXPECT_EQ(Grid.verticalScrollBar()->maximum(), told.verticalScrollBar()->maximum());
    EXPECT_EQ(Grid.horizontalScrollBar()->value(), told.horizontalScrollBar()->value());
    EXPECT_EQ(picture(Grid), picture(told));
  }
  // Shown again, it follows every row at once.
  Ds.Append();
  inserts = 0;
  post(999, false);
  EXPECT_EQ(inserts, 1);
  EXPECT_EQ(Grid.currentIndex().row(), told.currentIndex().row());
  EXPECT_EQ(picture(Grid), picture(told));
  Ds.Cancel();
}

// A row appended below rows that fill the view sets only the vertical
// scroll range; the grid then stands exactly as after a full layout. Rows
// read again (the view scrolled away), a column resized just before, or
// rows that do not fill the view take the full layout.
TEST_F(DBGridTest, AnAppendedRowLaysOutOnlyTheScrollRangeAsAFullLayoutWould) {
  QScrollBar* bar = Grid.verticalScrollBar();
  struct TState {
    int Min, Max, Page, Step, Value, Offset;
    QRect Viewport, Titles;
    QImage Picture;
    bool operator==(const TState&) const = default;
  };
  const auto state = [&] {
    return TState{bar->minimum(),  bar->maximum(),
                  bar->pageStep(), bar->singleStep(),
                  bar->value(),    Grid.verticalHeader()->offset(),
                  Grid.viewport()->geometry(), Grid.verticalHeader()->geometry(),
                  picture(Grid)};
  };
  struct Case {
    const char* Name;
    int Scroll;  // -1: to the end
    int Rows;    // records left before the append
    bool Posted;  // a new record posted just before, as in the OK flow
    bool ColumnResized;
    bool Full;
    // The heights of the last rows, from the last one up; the others keep
    // the default.
    std::vector<int> Heights = {};
  };
  QHeaderView& rows = *Grid.verticalHeader();
  const int plain = rows.defaultSectionSize();
  const int view = Grid.viewport()->height();
  for (const Case& c :
       {Case{"at the end", -1, 200, false, false, false}, Case{"after a post", -1, 200, true, false, false},
        Case{"scrolled away", 10, 200, false, false, true}, Case{"column resized", -1, 200, false, true, true},
        Case{"taller rows at the end", -1, 200, false, false, false, {plain + 9, plain + 9, plain + 9}},
        Case{"rows of mixed heights", -1, 200, false, false, false, {plain - 4, 2 * plain, plain - 4, plain + 1}},
        Case{"a row as high as the view", -1, 200, false, false, false, {view}},
        Case{"a row higher than the view", -1, 200, false, false, false, {plain, view + 5}},
        Case{"rows fit", 0, 3, false, false, true}}) {
    SCOPED_TRACE(c.Name);
    while (Ds.RecordCount() > c.Rows) {
      Ds.Last();
      Ds.Delete();
    }
    for (int row = 0; row < rows.count(); ++row) rows.resizeSection(row, plain);
    for (size_t i = 0; i < c.Heights.size(); ++i)
      rows.resizeSection(rows.count() - 1 - static_cast<int>(i), c.Heights[i]);
    Ds.Last();
    QApplication::processEvents();
    bar->setValue(c.Scroll < 0 ? bar->maximum() : c.Scroll);
    QApplication::processEvents();
    if (c.Posted) {
      Ds.Append();
      Ds.FieldByName("Nr").SetAsInteger(900);
      Ds.Post();
    }
    if (c.ColumnResized) Grid.horizontalHeader()->resizeSection(1, Grid.columnWidth(1) + 7);
    const int full = Grid.FullLayouts();
    Ds.Append();
    EXPECT_EQ(Grid.FullLayouts() > full, c.Full);
    const TState appended = state();
    Grid.doItemsLayout();
    EXPECT_GT(Grid.FullLayouts(), full);
    EXPECT_TRUE(appended == state());
    Ds.Cancel();
  }
}

// The column titles are measured again only when they may have changed:
// cells changing leave them as they were, while their size stays what the
// view's own titles would measure. A column sized by its cells still
// follows them.
TEST_F(DBGridTest, TheColumnTitlesAreMeasuredAgainOnlyWhenTheyMayChange) {
  QHeaderView& titles = *Grid.horizontalHeader();
  QHeaderView plain(Qt::Horizontal);
  plain.setModel(&Grid.Model());
  const auto edit = [&](const char* Text) {
    Ds.Edit();
    Ds.FieldByName("Text").SetAsString(Text);
  };
  struct Case {
    const char* Name;
    std::function<void()> Change;
    bool Again;
  };
  const Case cases[] = {
      {"a cell edited", [&] { edit("geändert"); }, false},
      {"another cell edited", [&] { Ds.FieldByName("Nr").SetAsInteger(800); }, false},
      {"the edit posted (the rows reset)", [&] { Ds.Post(); }, true},
      {"a record appended and posted",
       [&] {
         Ds.Append();
         Ds.FieldByName("Nr").SetAsInteger(900);
         Ds.Post();
       },
       false},
      {"the rows scrolled", [&] { Ds.MoveBy(-60); }, false},
      {"other columns", [&] { Grid.Model().SetFieldNames({"Text", "Nr"}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    (void)titles.sizeHint();
    const int measured = Grid.ColumnTitlesMeasured();
    c.Change();
    EXPECT_EQ(titles.sizeHint(), plain.sizeHint());
    EXPECT_EQ(Grid.ColumnTitlesMeasured() > measured, c.Again);
  }
  titles.setSectionResizeMode(0, QHeaderView::ResizeToContents);
  QApplication::processEvents();
  const int width = titles.sectionSize(0);
  edit("eine viel längere Zeile als zuvor");
  QApplication::processEvents();
  EXPECT_GT(titles.sectionSize(0), width);
  EXPECT_EQ(titles.sizeHint(), plain.sizeHint());
  Ds.Cancel();
}

// Following its dataset, the grid paints its cells and row titles anew as a
// whole instead of the rows the selection left and reached and the pixels a
// scroll moved. What the window shows (read back from it, not drawn
// afresh) is what a grid shows whose current cell the view moved on its own.
TEST_F(DBGridTest, AGridFollowingItsDataSetShowsWhatTheViewsOwnMoveShows) {
  TSideBySide pair(Grid, Src);
  TDBGrid& own = *pair.Other;
  own.Model().OnCurrentRowChanged = [&](int Row) {
    own.setCurrentIndex(own.Model().index(Row, std::max(0, own.currentIndex().column())));
  };
  // As after a reset: the first column.
  own.Model().OnRecordsRenewed = [&](int Row) { own.setCurrentIndex(own.Model().index(Row, 0)); };
  own.Model().OnRowAppended = nullptr;
  pair.Box.show();
  QApplication::processEvents();
  const auto shown = [&](TDBGrid& G) {
    QApplication::processEvents();
    const QPoint at = G.mapTo(&pair.Box, QPoint(0, 0));
    return pair.Box.screen()
        ->grabWindow(pair.Box.winId(), at.x(), at.y(), G.width(), G.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const auto drawnAfresh = [](TDBGrid& G) { return G.grab().toImage().convertToFormat(QImage::Format_RGB32); };
  const auto bothTo = [&](int Column) {
    for (TDBGrid* g : {&Grid, &own}) g->setCurrentIndex(g->Model().index(g->Model().CurrentRow(), Column));
  };
  struct Case {
    const char* Name;
    std::function<void()> Before;  // the grids' own state, set by the view
    std::function<void()> Move;
    // The current cell of Grid moved by the view itself, which the other
    // grid does not mirror.
    int ViewMoves = 0;
  };
  const Case cases[] = {
      {"the next row", nullptr, [&] { Ds.Next(); }},
      {"a page down", nullptr, [&] { Ds.MoveBy(20); }},
      {"far down", nullptr, [&] { Ds.MoveBy(120); }},
      {"a few rows up", nullptr, [&] { Ds.MoveBy(-7); }},
      {"the first", nullptr, [&] { Ds.First(); }},
      {"the last", nullptr, [&] { Ds.Last(); }},
      {"from the second column", [&] { bothTo(1); }, [&] { Ds.MoveBy(-30); }},
      {"editing cells",
       [&] {
         for (TDBGrid* g : {&Grid, &own}) g->SetEditing(true);
         bothTo(1);
       },
       [&] { Ds.MoveBy(12); }},
      {"a new record posted from the second column", [&] { bothTo(1); },
       [&] {
         Ds.Append();
         Ds.FieldByName("Nr").SetAsInteger(950);
         Ds.Post();
       }},
      // The view scrolls a page back, the refused post takes it on again.
      {"a refused post",
       [&] {
         Ds.BeforePost = [](TDataSet&) { throw plat::db::EDatabaseError("Nein"); };
         Grid.OnError = [](const std::string&) {};
         Ds.Edit();
         Ds.FieldByName("Text").SetAsString("abgelehnt");
       },
       [&] { Grid.setCurrentIndex(Grid.Model().index(Grid.Model().CurrentRow() - 30, 1)); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Before) c.Before();
    Grid.clearFocus();
    own.clearFocus();
    (void)shown(Grid);
    const int repaints = Grid.SelectionRepaints();
    const int ownRepaints = own.SelectionRepaints();
    c.Move();
    EXPECT_EQ(shown(Grid), drawnAfresh(Grid));
    EXPECT_EQ(Grid.SelectionRepaints(), repaints + c.ViewMoves);
    if (c.ViewMoves > 0) continue;
    EXPECT_EQ(Grid.currentIndex().row(), own.currentIndex().row());
    EXPECT_EQ(Grid.currentIndex().column(), own.currentIndex().column());
    EXPECT_EQ(Grid.verticalScrollBar()->value(), own.verticalScrollBar()->value());
    EXPECT_EQ(shown(Grid), shown(own));
    EXPECT_GT(own.SelectionRepaints(), ownRepaints);
  }
  EXPECT_EQ(Ds.RecNo(), Grid.currentIndex().row() + 1);
  Ds.BeforePost = nullptr;
  Ds.Cancel();
}
