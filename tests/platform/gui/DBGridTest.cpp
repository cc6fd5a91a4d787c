// The data-aware grid: zebra rows, and current row and record in step.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <string>

#include "platform/db/ClientDataSet.h"
#include "platform/gui/DBGrid.h"
#include "tests/platform/gui/QtFixture.h"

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
  // The colour near the right end of a row's last cell (away from its text).
  QRgb RowColour(const QImage& Image, int Row) {
    const QRect r = Grid.visualRect(Grid.Model().index(Row, 1));
    return Image.pixel(r.right() - 3, r.center().y());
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

}  // namespace
