#pragma once

#include <QAbstractButton>
#include <QtTest>

// A click as a user makes it: the mouse, on a button that is shown and enabled. False
// otherwise, so that a test cannot press what nobody could reach.
[[nodiscard]] inline bool userClick(QAbstractButton* button)
{
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Typed text, accented letters included: QTest::keyClicks takes ASCII only.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
