/*
 * Checks the Calendrier dialog built from a Periode: the day count its label shows, and closing it
 * from the keyboard. Each data function feeds one row per case, and each test builds its own
 * dialog with a fixed start of 2 March 2026, so only the end date varies.
 */
#include "core/Periode.h"
#include "core/ui/Calendrier.h"
#include "tests/common/WidgetSteps.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

// The date picker by the keyboard: the days counted in French, and "Fermer" reached by
// Tab closes it with Enter as with its letter.
class TstCalendrier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void daysCounted_data()
    {
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("shown");
        // Both ends are counted: a period from 2 March to 2 March shows one day, in the singular.
        QTest::newRow("un jour") << QDate(2026, 3, 2) << "1 Jour";
        // By hand: 2 to 4 March.
        QTest::newRow("trois jours") << QDate(2026, 3, 4) << "3 Jours";
    }
    void daysCounted()
    {
        QFETCH(QDate, end);
        QFETCH(QString, shown);
        Calendrier c(Periode(QDate(2026, 3, 2), end));
        QCOMPARE(c.findChild<QLabel*>(QStringLiteral("joursLabel"))->text(), shown);
    }

    void fermerByKeys_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("Tab puis Entrée") << true;
        QTest::newRow("Alt+F") << false;
    }
    void fermerByKeys()
    {
        QFETCH(bool, byTab);
        Calendrier c(Periode(QDate(2026, 3, 2), QDate(2026, 3, 4)));
        c.show();
        // Key clicks go to the focused widget, so the dialog must be the active window before any
        // key is sent.
        QApplication::setActiveWindow(&c);
        QVERIFY(QTest::qWaitForWindowActive(&c));
        QCOMPARE(mnemonicFaults(&c), QStringList());
        auto* fermer = c.findChild<QPushButton*>(QStringLiteral("fermerPushButton"));
        if (byTab) {
            // Capped at 30 presses, so a focus chain that never reaches Fermer ends the loop and
            // the comparison below reports it.
            for (int i = 0; i < 30 && QApplication::focusWidget() != fermer; ++i)
                key(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), fermer);
            key(Qt::Key_Return);
        } else {
            QTest::keyClick(c.windowHandle(), Qt::Key_F, Qt::AltModifier);
        }
        // Polled, because the dialog may close only after later event processing.
        QTRY_VERIFY(!c.isVisible());
        QCOMPARE(c.result(), int(QDialog::Accepted));
        // Closing must leave the period's end as it was built.
        QCOMPARE(c.PeriodEnd(), QDate(2026, 3, 4));
    }
};

QTEST_MAIN(TstCalendrier)
#include "tst_calendrier.moc"
