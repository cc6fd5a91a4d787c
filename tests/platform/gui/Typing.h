#pragma once
// Typing text into a control as key presses, letters outside ASCII
// included (QTest::keyClicks takes ASCII only).
#include <QString>
#include <QWidget>
#include <QtTest/QTest>

inline void TypeKeys(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80)
      QTest::keyClick(widget, static_cast<char>(ch.unicode()));
    else
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
}
