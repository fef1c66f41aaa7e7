#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMap>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>

// The steps of a window test, as a user takes them: keys where the focus is, a click on a
// row, the next modal window once it has the keyboard.

// Runs fn on the next modal window, once it is shown and has the keyboard.
inline void whenModal(std::function<void(QWidget*)> fn)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || QApplication::activeWindow() != modal ||
            !QApplication::focusWidget() || QApplication::focusWidget()->window() != modal)
            return;
        timer->stop();
        timer->deleteLater();
        fn(modal);
    });
    timer->start(50);
}

inline void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), k, m);
}

inline void clickRow(QTableView* view, int row)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 0)).center());
}

// A child the test cannot go on without.
template <typename T> T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// The texts of one column of a grid, top to bottom.
inline QStringList gridColumn(QTableView* view, int column = 0)
{
    QStringList out;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        out << view->model()->index(row, column).data().toString();
    return out;
}

// The buttons of a window out of reach of Alt: a caption without an underlined letter,
// or a letter another button of the window already has. Buttons that show only an icon
// are left out (their tooltip names them), and so are the inner buttons of Qt's own
// widgets (named "qt_…": a calendar's month and year).
inline QStringList mnemonicFaults(QWidget* window)
{
    QStringList faults;
    QMap<QChar, QString> taken;
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        const QString t = b->text();
        if (t.isEmpty() || !b->isVisibleTo(window) ||
            b->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const qsizetype amp = t.indexOf(u'&');
        if (amp < 0 || amp + 1 >= t.size()) {
            faults << QStringLiteral("sans lettre : ") + t;
            continue;
        }
        const QChar letter = t.at(amp + 1).toLower();
        if (taken.contains(letter))
            faults << QStringLiteral("même lettre : %1 / %2").arg(taken.value(letter), t);
        else
            taken.insert(letter, t);
    }
    return faults;
}
