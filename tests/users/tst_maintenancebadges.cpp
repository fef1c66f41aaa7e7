/*
 * Drives MaintenanceBadges in badge modes 1, 2 and 3 against a fresh test database per case and a
 * scripted UI, covering adding, changing, deleting and reader input of maintenance badges. Each
 * case seeds BadgeMaintenance, queues the dialog answers it expects, and runs the method the way
 * the window does, through FailureBoundary. It then compares the edit field, the stored badges
 * read back in NoBadge order and the last message shown. A refusal is expected to leave the field
 * as typed and to show an Ok box titled Erreur.
 */
#include "core/FailureBoundary.h"
#include "core/db/Recordset.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "users/MaintenanceBadges.h"

#include <QtTest>

namespace
{
// Returns the stored badges as text in NoBadge order, so each expected list below is written in
// string order, e.g. {"555", "900"}.
QStringList badges(Database& db)
{
    QStringList out;
    for (const auto& row :
         db.queryNative(QStringLiteral("SELECT NoBadge FROM BadgeMaintenance ORDER BY NoBadge"))
             .rows)
        out << row.value(0).toString();
    return out;
}

// Copies the fixture's settings with only BadgeMode changed, so a row picks its mode without
// touching the fixture.
AppSettings inMode(const DbFixture& f, int mode)
{
    AppSettings s = f.settings();
    s.BadgeMode = mode;
    return s;
}
} // namespace

class TstMaintenanceBadges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void adding_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("message");
        // Each row gives the mode, the text typed, the field expected after the call, the stored
        // badges, and the refusal message or an empty one. Two stored badges mean the typed one
        // was added next to the seeded 900.
        QTest::addRow("sequential") << 1 << "555"
                                    << "555" << QStringList{"555", "900"} << "";
        QTest::addRow("reader") << 2 << "0123"
                                << "0123" << QStringList{"0123", "900"} << "";
        // Typing a badge that is already listed adds nothing, shows nothing and clears the field.
        QTest::addRow("listed") << 1 << "900"
                                << "" << QStringList{"900"} << "";
        // 100001 is refused as an employee's badge, and the field keeps what was typed.
        QTest::addRow("employee") << 1 << "100001"
                                  << "100001" << QStringList{"900"}
                                  << "Badge déjà utilisé par un salarié!";
        // Mode 3 stores 13 digits: the 12 typed plus the EAN-13 check digit. With weights 1,3,1,3…
        // the digits 4 0 0 6 3 8 1 3 3 3 9 3 sum to 89, so the check digit is 10 - 9 = 1.
        QTest::addRow("EAN-13, 12 digits")
            << 3 << "400638133393"
            << "400638133393" << QStringList{"4006381333931", "900"} << "";
        // Fewer than 12 digits are padded with zeros in the field, so 12345 becomes 123450000000.
        // Its weighted sum of 27 gives check digit 3.
        QTest::addRow("EAN-13, completed")
            << 3 << "12345"
            << "123450000000" << QStringList{"1234500000003", "900"} << "";
        QTest::addRow("empty") << 1 << ""
                               << "" << QStringList{"900"} << "";
    }

    void adding()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(QString, field);
        QFETCH(QStringList, listed);
        QFETCH(QString, message);
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO BadgeMaintenance (NoBadge) VALUES ('900')"));
        ScriptedUi ui;
        // The refusal box waits for an Ok, so an answer is queued only for rows that expect a
        // message.
        if (!message.isEmpty())
            ui.queueAnswer(Ui::Answer::Ok);
        MaintenanceBadges b(*f.db, ui, inMode(f, mode));
        // Mode 3 limits the field to 12 characters, because the check digit is added on storage;
        // the other modes report 0.
        QCOMPARE(b.maxLength(), mode == 3 ? 12 : 0);
        QString champ = typed;
        bool added = false;
        // As the window runs it: a refusal is shown by the boundary, the field kept.
        FailureBoundary::run(ui, QStringLiteral("Ajouter"),
                             [&] { added = b.AjouterBadgeMaintenance(champ); });
        // AjouterBadgeMaintenance must report true exactly when a second badge was stored.
        QCOMPARE(added, listed.size() == 2);
        QCOMPARE(champ, field);
        QCOMPARE(badges(*f.db), listed);
        QCOMPARE(ui.lastMessage(), message);
        if (!message.isEmpty()) {
            QCOMPARE(ui.shown().last().title, QStringLiteral("Erreur"));
            QCOMPARE(ui.shown().last().buttons, Ui::Buttons::Ok);
        }
        // Each badge added here sorts before 900, so the added one is listed.first() and must have
        // become the current badge.
        if (listed.size() == 2)
            QCOMPARE(b.badgeCourant(), listed.first());
    }

    void changing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("message");
        QTest::addRow("new number") << 1 << "555"
                                    << "555" << QStringList{"555", "901"} << "";
        QTest::addRow("empty") << 1 << ""
                               << "" << QStringList{"900", "901"} << "";
        QTest::addRow("empty, EAN-13") << 3 << ""
                                       << "" << QStringList{"900", "901"} << "";
        // Changing to a number that another row already holds clears the field and changes
        // nothing.
        QTest::addRow("another listed badge") << 1 << "901"
                                              << "" << QStringList{"900", "901"} << "";
        QTest::addRow("employee") << 1 << "100002"
                                  << "100002" << QStringList{"900", "901"}
                                  << "Badge déjà utilisé par un salarié!";
        QTest::addRow("EAN-13") << 3 << "12345"
                                << "123450000000" << QStringList{"1234500000003", "901"} << "";
        // Retyping the current number keeps the field and leaves the table as it was.
        QTest::addRow("same number") << 1 << "900"
                                     << "900" << QStringList{"900", "901"} << "";
    }

    void changing()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(QString, field);
        QFETCH(QStringList, listed);
        QFETCH(QString, message);
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO BadgeMaintenance (NoBadge) VALUES ('900'), ('901')"));
        ScriptedUi ui;
        if (!message.isEmpty())
            ui.queueAnswer(Ui::Answer::Ok);
        MaintenanceBadges b(*f.db, ui, inMode(f, mode));
        // Row 0 of the list, badge 900, is made current, and ModifierBadgeMaintenance replaces
        // that one.
        b.list().setPosition(0);
        QCOMPARE(b.badgeCourant(), QStringLiteral("900"));
        QString champ = typed;
        FailureBoundary::run(ui, QStringLiteral("Modifier"),
                             [&] { b.ModifierBadgeMaintenance(champ); });
        QCOMPARE(champ, field);
        QCOMPARE(badges(*f.db), listed);
        QCOMPARE(ui.lastMessage(), message);
    }

    void deleting()
    {
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO BadgeMaintenance (NoBadge) VALUES ('900'), ('901')"));
        ScriptedUi ui;
        MaintenanceBadges b(*f.db, ui, inMode(f, 1));
        b.list().setPosition(1);
        // Answers are consumed in order. No keeps 901 and makes the call return false; the Yes
        // below deletes it.
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(!b.SupprimerBadgeMaintenance());
        QCOMPARE(ui.lastMessage(), QStringLiteral("Confirmer la suppression de: 901 !"));
        QCOMPARE(ui.shown().last().title, QStringLiteral("Confirmation"));
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(b.SupprimerBadgeMaintenance());
        QCOMPARE(badges(*f.db), QStringList{"900"});
        // After the deletion the remaining badge 900 becomes current.
        QCOMPARE(b.badgeCourant(), QStringLiteral("900"));
    }

    void reading_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QStringList>("listed");
        QTest::addRow("badge") << "77001234" << QStringList{"77001234"};
        // In reader mode a read of ERREUR, like an empty read, stores nothing, keeps the field at
        // 12 and shows no message.
        QTest::addRow("silent reader") << "ERREUR" << QStringList{};
        QTest::addRow("no badge") << "" << QStringList{};
    }

    void reading()
    {
        QFETCH(QString, read);
        QFETCH(QStringList, listed);
        DbFixture f;
        ScriptedUi ui;
        MaintenanceBadges b(*f.db, ui, inMode(f, 2));
        QString champ = QStringLiteral("12");
        QCOMPARE(b.LireBadgeMaintenance(read, champ), !listed.isEmpty());
        QCOMPARE(champ, listed.isEmpty() ? QStringLiteral("12") : read);
        QCOMPARE(badges(*f.db), listed);
        QVERIFY(ui.messages().isEmpty());
    }

    void badgeKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enters");
        // Only digits and backspace pass. badgeKey returns the key as text when it is accepted and
        // an empty string otherwise.
        QTest::addRow("digit") << "7" << true;
        QTest::addRow("letter") << "a" << false;
        QTest::addRow("blank") << " " << false;
        QTest::addRow("apostrophe") << "'" << false;
        QTest::addRow("backspace") << "\b" << true;
    }

    void badgeKeys()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enters);
        QCOMPARE(MaintenanceBadges::badgeKey(typed.at(0)), enters ? typed : QString());
    }
};

QTEST_GUILESS_MAIN(TstMaintenanceBadges)
#include "tst_maintenancebadges.moc"
