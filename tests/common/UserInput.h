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
