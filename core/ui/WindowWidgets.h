#pragma once

#include <QApplication>
#include <QString>

class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

// The pieces the windows build their lists and buttons from, made one way everywhere.
namespace WindowWidgets
{

// A read-only list chosen by whole rows, one at a time; rowPadding >= 0 sets the row
// height to the font's height plus that many pixels.
QTableView* makeGrid(QWidget* parent, const QString& name, int rowPadding = -1);
// A button that Return in a field does not press.
QPushButton* makeButton(QWidget* parent, const QString& caption, const QString& name);

// After a refusal, once the field shows the stored value again: the focus on it, all its
// text selected, so that what is typed next replaces it. What is saved is what is shown.
void selectAfterRefusal(QLineEdit* field);

// Every typed or pasted letter of the field enters in upper case; the cursor stays after
// what was typed.
void upperCaseWhileTyping(QLineEdit* edit);

// Columns as wide as their content and their caption; with wrapHeaders the captions
// wrap at their blanks, on a header two lines high. The flexible column (-1: none)
// takes the room the others leave, at least flexibleMin and at most its content.
void fitColumns(QTableView* view, int flexible = -1, int flexibleMin = 0, bool wrapHeaders = false);

// The hourglass while an operation runs, whatever way it ends.
struct Hourglass {
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

} // namespace WindowWidgets
