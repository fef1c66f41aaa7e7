#pragma once

#include <QApplication>
#include <QString>

class QAbstractItemView;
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
// A list whose cells are typed in: a key typed on a line opens its editor, and Enter takes
// the number at once. The standard delegate takes it a turn of the loop later, and a click
// meanwhile commits an editor the list has already closed.
void makeTyped(QAbstractItemView* view);
// The cell being typed in, if any, gives its value and closes: every list that is filled
// again calls it first, so that no editor outlives its row.
void endEditing(QAbstractItemView* view);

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
