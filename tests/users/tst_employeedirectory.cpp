/*
 * Checks EmployeeDirectory: the next free badge number, adding and saving an employee with the
 * badge checks of each badge mode, search, deletion refused when sales exist, machine rights kept
 * as a comma list, quota lines and hand sizes, consumption over a period, and badge labels. For
 * labels, the PDF is rendered with pdftoppm and its EAN-13 bars are read back with zbarimg, then a
 * CounterDesk finds the employee from the scanned digits. Refusals run through FailureBoundary,
 * which shows them on the ScriptedUi; tests queue the needed answers before the call and then read
 * what was shown.
 */
#include "core/FailureBoundary.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"
#include "counter/CounterDesk.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "users/BadgeNumbers.h"
#include "users/EmployeeDirectory.h"

#include <QProcess>
#include <QtTest>

namespace
{
// A copy of the fixture's settings with the badge mode given (1 for sequential badges and 3 for
// EAN-13 badges in these rows) and hand-size family 1.
AppSettings inMode(const DbFixture& f, int mode)
{
    AppSettings s = f.settings();
    s.BadgeMode = mode;
    s.HandSizeFamily = 1;
    return s;
}

// The column name goes into the SQL text and the badge is bound. "<absent>" stands for a missing
// employee, so a test can check a deletion.
QVariant column(Database& db, const QString& badge, const QString& name)
{
    const ResultTable r = db.queryNative(
        QStringLiteral("SELECT %1 FROM Utilisateurs WHERE NoBadge = ?").arg(name), {badge});
    return r.rows.isEmpty() ? QVariant(QStringLiteral("<absent>")) : r.rows.first().value(0);
}

void setBadges(Database& db, const QStringList& badges)
{
    // Sale lines and sales are emptied before the employees, so no sale is left naming a removed
    // employee. Then each badge is inserted with no other field.
    db.executeNative(QStringLiteral("DELETE FROM DetailVente"));
    db.executeNative(QStringLiteral("DELETE FROM Ventes"));
    db.executeNative(QStringLiteral("DELETE FROM Utilisateurs"));
    for (const QString& b : badges)
        db.executeNative(QStringLiteral("INSERT INTO Utilisateurs (NoBadge) VALUES (?)"), {b});
}
} // namespace

class TstEmployeeDirectory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nextBadge_data()
    {
        QTest::addColumn<QStringList>("employees");
        QTest::addColumn<QStringList>("maintenance");
        QTest::addColumn<QString>("next");
        // The highest numeric badge plus one: 141 gives 142. Values compare as numbers, so "1000"
        // counts above "999".
        QTest::addRow("101 to 141") << QStringList{"101", "141", "120"} << QStringList{} << "142";
        QTest::addRow("998 and 999") << QStringList{"998", "999"} << QStringList{} << "1000";
        QTest::addRow("999 and 1000") << QStringList{"999", "1000"} << QStringList{} << "1001";
        QTest::addRow("no employee") << QStringList{} << QStringList{} << "1";
        // Maintenance badges count as taken too: with 1 and 2 in maintenance the next badge is 3,
        // while a maintenance 5 below 999 changes nothing.
        QTest::addRow("no employee, maintenance 1")
            << QStringList{} << QStringList{"1", "2"} << "3";
        QTest::addRow("maintenance above")
            << QStringList{"999"} << QStringList{"1000", "1001"} << "1002";
        QTest::addRow("maintenance below") << QStringList{"999"} << QStringList{"5"} << "1000";
        // Badges that are not all digits, and the empty one, are skipped. "00012" counts as 12,
        // giving 13.
        QTest::addRow("text badges ignored")
            << QStringList{"ABC", "12A", "7", "", "00012"} << QStringList{} << "13";
        // Twenty digits exceed a signed 64-bit integer, whose largest value has 19 digits, so that
        // badge is skipped and 40 gives 41.
        QTest::addRow("too long to be a number")
            << QStringList{"12345678901234567890", "40"} << QStringList{} << "41";
    }
    void nextBadge()
    {
        QFETCH(QStringList, employees);
        QFETCH(QStringList, maintenance);
        QFETCH(QString, next);
        DbFixture f;
        setBadges(*f.db, employees);
        for (const QString& b : maintenance)
            f.db->executeNative(QStringLiteral("INSERT INTO BadgeMaintenance (NoBadge) VALUES (?)"),
                                {b});
        ScriptedUi ui;
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        QCOMPARE(d.ProchainBadge(), next);
        // And "Ajouter" takes it.
        QVERIFY(d.AjouterSalarie(d.NouveauBadge()));
        QCOMPARE(d.badge(), next);
        QCOMPARE(column(*f.db, next, QStringLiteral("NoUtilisateur")).toString(),
                 BadgeNumbers::EAN13(next));
        QVERIFY(ui.shown().isEmpty());
    }

    void adding_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("count");
        // A count of 4 means one employee added to the fixture's 3. "ERREUR" and an empty badge
        // are refused with no message.
        QTest::addRow("new") << "555"
                             << "" << 4;
        QTest::addRow("reader error") << "ERREUR"
                                      << "" << 3;
        QTest::addRow("empty") << ""
                               << "" << 3;
        QTest::addRow("held by an employee") << "100002"
                                             << "Badge déjà utilisé !" << 3;
        QTest::addRow("maintenance badge") << "900"
                                           << "Badge déjà utilisé pour la maintenance!" << 3;
    }
    void adding()
    {
        QFETCH(QString, number);
        QFETCH(QString, message);
        QFETCH(int, count);
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO BadgeMaintenance (NoBadge) VALUES ('900')"));
        ScriptedUi ui;
        // An Ok answer is queued only when an error box is expected to be shown.
        if (!message.isEmpty())
            ui.queueAnswer(Ui::Answer::Ok);
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        bool added = false;
        // As the window runs it: a refusal is thrown and shown at the boundary.
        FailureBoundary::run(ui, QStringLiteral("AjouterSalarie"),
                             [&] { added = d.AjouterSalarie(number); });
        QCOMPARE(added, count == 4);
        QCOMPARE(ui.lastMessage(), message);
        if (!message.isEmpty()) {
            QCOMPARE(ui.shown().last().title, QStringLiteral("Erreur"));
            QCOMPARE(ui.shown().last().buttons, Ui::Buttons::Ok);
        }
        QCOMPARE(RowHelpers::count(*f.db, QStringLiteral("SELECT COUNT(*) FROM Utilisateurs"), {}),
                 qint64(count));
    }

    void savingTheBadge_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // In EAN-13 mode, "12345" is padded into the field as 12 digits and stored with its check
        // digit: 1 + 6 + 3 + 12 + 5 = 27, and (10 − 7) mod 10 = 3, giving "1234500000003".
        QTest::addRow("EAN-13 typed") << 3 << "142"
                                      << "12345" << true << "1234500000003"
                                      << "123450000000"
                                      << "";
        // An unedited badge is stored as it stands, even one that is not an EAN-13 code.
        QTest::addRow("EAN-13 untouched old badge") << 3 << "142"
                                                    << "142" << false << "142"
                                                    << "142"
                                                    << "";
        QTest::addRow("EAN-13 untouched code") << 3 << "4006381333931"
                                               << "4006381333931" << false << "4006381333931"
                                               << "4006381333931"
                                               << "";
        // Letters are refused; the stored badge stays 142 and the field keeps what was typed.
        QTest::addRow("EAN-13 letters") << 3 << "142"
                                        << "12A45" << true << "142"
                                        << "12A45"
                                        << "Le numéro de badge ne doit contenir que des chiffres !";
        // In sequential mode a typed badge is stored as it is.
        QTest::addRow("sequential typed") << 1 << "142"
                                          << "150" << true << "150"
                                          << "150"
                                          << "";
        QTest::addRow("maintenance typed") << 1 << "142"
                                           << "900" << true << "142"
                                           << "900"
                                           << "Badge déjà utilisé pour la maintenance!";
        QTest::addRow("another employee's") << 1 << "142"
                                            << "100002" << true << "142"
                                            << "100002"
                                            << "Badge déjà utilisé !";
    }
    void savingTheBadge()
    {
        QFETCH(int, mode);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, edited);
        QFETCH(QString, badge);
        QFETCH(QString, field);
        QFETCH(QString, message);
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO BadgeMaintenance (NoBadge) VALUES ('900')"));
        // The employee being edited, found below by his name.
        f.db->executeNative(
            QStringLiteral("INSERT INTO Utilisateurs (NoBadge, Nom) VALUES (?, 'NEUF')"), {stored});
        ScriptedUi ui;
        if (!message.isEmpty())
            ui.queueAnswer(Ui::Answer::Ok);
        EmployeeDirectory d(*f.db, ui, inMode(f, mode));
        // Find makes the NEUF row current; EnregistrerSalarie saves into the current row.
        QVERIFY(d.employees().Find(QStringLiteral("[Nom] like 'NEUF'"), 0, true, 0));
        EmployeeDirectory::Saisie s;
        s.badge = typed;
        s.badgeEdited = edited;
        bool saved = false;
        FailureBoundary::run(ui, QStringLiteral("EnregistrerSalarie"),
                             [&] { saved = d.EnregistrerSalarie(s); });
        QCOMPARE(saved, message.isEmpty());
        QCOMPARE(ui.lastMessage(), message);
        QCOMPARE(s.badge, field);
        // Whether saved or refused, the NEUF row is found under the expected badge.
        QCOMPARE(column(*f.db, badge, QStringLiteral("Nom")).toString(), QStringLiteral("NEUF"));
        // An edited EAN-13 badge also rewrites NoUtilisateur, as the EAN13 of the 12-digit field.
        if (mode == 3 && edited && message.isEmpty())
            QCOMPARE(column(*f.db, badge, QStringLiteral("NoUtilisateur")).toString(),
                     BadgeNumbers::EAN13(field));
    }

    void savingTheCard()
    {
        DbFixture f;
        ScriptedUi ui;
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        QVERIFY(d.employees().Find(QStringLiteral("[NoBadge] like '100001'"), 0, true, 0));
        EmployeeDirectory::Saisie s;
        s.badge = d.badge();
        s.nom = QString(); // emptied: the name stays
        s.prenom = QStringLiteral("Jean-Luc");
        s.matricule = QStringLiteral("M'01"); // an apostrophe reaches SQL as a parameter
        s.site = 2;                           // no service chosen: none
        s.hand = 1;
        // Saved into 100001, made current by the Find above.
        QVERIFY(d.EnregistrerSalarie(s));
        QCOMPARE(column(*f.db, QStringLiteral("100001"), QStringLiteral("Nom")).toString(),
                 QStringLiteral("MARTIN"));
        QCOMPARE(column(*f.db, QStringLiteral("100001"), QStringLiteral("Prenom")).toString(),
                 QStringLiteral("Jean-Luc"));
        QCOMPARE(column(*f.db, QStringLiteral("100001"), QStringLiteral("MatriculeSalarie")),
                 QVariant(QStringLiteral("M'01")));
        QCOMPARE(column(*f.db, QStringLiteral("100001"), QStringLiteral("Site")).toInt(), 2);
        QVERIFY(column(*f.db, QStringLiteral("100001"), QStringLiteral("Service")).isNull());
        QCOMPARE(column(*f.db, QStringLiteral("100001"), QStringLiteral("Quota")).toInt(), 1);
        QCOMPARE(d.badge(), QStringLiteral("100001"));
        // After saving, the joined site name is read again: site 2 is BRON.
        QCOMPARE(d.field(QStringLiteral("NomSite")).toString(), QStringLiteral("BRON"));
        QVERIFY(ui.shown().isEmpty());
    }

    void search_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found");
        // By badge, only the whole number matches; a part of it or a quote finds nothing, and
        // nothing is shown.
        QTest::addRow("badge") << 1 << "100003"
                               << "100003";
        QTest::addRow("badge, part only") << 1 << "1000"
                                          << "";
        QTest::addRow("badge with apostrophe") << 1 << "1'"
                                               << "";
        // A name matches from its start, quote included; "*" is taken as text, not as a wildcard.
        QTest::addRow("name start") << 2 << "d'al"
                                    << "100002";
        QTest::addRow("name with wildcard") << 2 << "*"
                                            << "";
        QTest::addRow("matricule") << 3 << "M7"
                                   << "100003";
    }
    void search()
    {
        QFETCH(int, option);
        QFETCH(QString, typed);
        QFETCH(QString, found);
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("UPDATE Utilisateurs SET MatriculeSalarie = 'M7' WHERE NoBadge = "
                           "'100003'"));
        ScriptedUi ui;
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        // The sort and search column is chosen first; then the first row is made current.
        d.AppliquerTriRecherche(option);
        d.employees().setPosition(0);
        const QString before = d.badge();
        QCOMPARE(d.RechercherSalarie(typed), !found.isEmpty());
        // On a miss the current employee stays where he was.
        QCOMPARE(d.badge(), found.isEmpty() ? before : found);
        QVERIFY(ui.shown().isEmpty());
    }

    void deleting()
    {
        DbFixture f;
        ScriptedUi ui;
        // Answers in order: Yes to confirm the first deletion, Ok for its refusal box, Yes to
        // confirm the second.
        ui.queueAnswer(Ui::Answer::Yes);
        ui.queueAnswer(Ui::Answer::Ok);
        ui.queueAnswer(Ui::Answer::Yes);
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        QVERIFY(d.employees().Find(QStringLiteral("[NoBadge] like '100001'"), 0, true, 0));
        // His sales name him.
        QVERIFY(!FailureBoundary::run(ui, QStringLiteral("SupprimerSalarie"),
                                      [&] { d.SupprimerSalarie(); }));
        QCOMPARE(ui.shown().at(0).text,
                 QStringLiteral("Confirmer la suppression de: MARTIN Jean !"));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Suppression non autorisée !"));
        QVERIFY(d.employees().Find(QStringLiteral("[NoBadge] like '100003'"), 0, true, 0));
        QVERIFY(d.SupprimerSalarie());
        // 100003 has no sales, and his row is gone.
        QCOMPARE(column(*f.db, QStringLiteral("100003"), QStringLiteral("Nom")).toString(),
                 QStringLiteral("<absent>"));
    }

    void machineRights_data()
    {
        QTest::addColumn<QString>("insertOrder");
        QTest::addRow("machines in order") << "1,2,3";
        QTest::addRow("machines inserted backwards") << "3,2,1";
        QTest::addRow("machines shuffled") << "2,3,1";
    }
    void machineRights()
    {
        QFETCH(QString, insertOrder);
        DbFixture f(false);
        // A table without key order: machines come back in the order they were written.
        f.db->executeNative(QStringLiteral("DROP TABLE Machines"));
        f.db->executeNative(
            QStringLiteral("CREATE TABLE Machines (NoMachine INTEGER, Type INTEGER, Chargement "
                           "TEXT, NbEmplacement INTEGER, NbPorte INTEGER, Location TEXT, Service "
                           "TEXT)"));
        for (const QString& n : insertOrder.split(u','))
            f.db->executeNative(
                QStringLiteral("INSERT INTO Machines (NoMachine, Location) VALUES (?, ?)"),
                {n.toInt(), QStringLiteral("Lieu ") + n});
        f.db->executeNative(
            QStringLiteral("INSERT INTO Utilisateurs (NoBadge, MachineAutorise) VALUES ('7', "
                           "'1,3')"));
        ScriptedUi ui;
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        QList<EmployeeDirectory::Machine> machines;
        QList<int> authorised;
        // Whatever the insertion order, machines are listed by number, and "1,3" is read into the
        // list of authorised machines.
        QVERIFY(d.AfficherMachinesAutorisees(&machines, &authorised));
        QCOMPARE(machines.size(), 3);
        QCOMPARE(machines.at(0).caption, QStringLiteral("Machine N° 1: Lieu 1"));
        QCOMPARE(machines.at(2).number, 3);
        QCOMPARE(authorised, (QList<int>{1, 3}));
        // Saving the same list writes "1,3" back; saving {2} replaces it.
        QVERIFY(d.EnregistrerMachinesAutorisees(authorised));
        QCOMPARE(column(*f.db, QStringLiteral("7"), QStringLiteral("MachineAutorise")).toString(),
                 QStringLiteral("1,3"));
        QVERIFY(d.EnregistrerMachinesAutorisees({2}));
        QCOMPARE(column(*f.db, QStringLiteral("7"), QStringLiteral("MachineAutorise")).toString(),
                 QStringLiteral("2"));
    }

    void machineRightsKeepMachinesNotListed()
    {
        DbFixture f;
        // 40 is none of the fixture's machines.
        f.db->executeNative(
            QStringLiteral("UPDATE Utilisateurs SET MachineAutorise = '1,40' WHERE NoBadge = "
                           "'100001'"));
        ScriptedUi ui;
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        QVERIFY(d.employees().Find(QStringLiteral("[NoBadge] like '100001'"), 0, true, 0));
        // Saving an empty choice removes 1 but keeps 40, which the window never offered.
        QVERIFY(d.EnregistrerMachinesAutorisees({}));
        QCOMPARE(column(*f.db, QStringLiteral("100001"), QStringLiteral("MachineAutorise")),
                 QVariant(QStringLiteral("40")));
    }

    void badMachineRights_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addRow("zero") << "0";
        QTest::addRow("text") << "1,x";
        QTest::addRow("negative") << "-3";
    }
    void badMachineRights()
    {
        QFETCH(QString, stored);
        DbFixture f;
        f.db->executeNative(QStringLiteral("UPDATE Utilisateurs SET MachineAutorise = ?"),
                            {stored});
        ScriptedUi ui;
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        QList<EmployeeDirectory::Machine> machines;
        QList<int> authorised;
        // A stored list of 0, a non-number or a negative value makes the display fail with a
        // single message shown, starting with that prefix.
        QVERIFY(!FailureBoundary::run(ui, QStringLiteral("AfficherMachinesAutorisees"), [&] {
            d.AfficherMachinesAutorisees(&machines, &authorised);
        }));
        QCOMPARE(ui.shown().size(), 1);
        QVERIFY(ui.lastMessage().startsWith(QStringLiteral("N°: 9 ")));
    }

    void quotaLinesAndSizes_data()
    {
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QVariant>("handSize");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("warning");
        QTest::addRow("hand size 9 (Ordre 2), glove 8") << "100001" << QVariant(2) << 2 << false;
        QTest::addRow("no hand size") << "100001" << QVariant() << 2 << true;
        QTest::addRow("no profile: no line") << "100002" << QVariant() << 0 << false;
    }
    void quotaLinesAndSizes()
    {
        QFETCH(QString, badge);
        QFETCH(QVariant, handSize);
        QFETCH(int, lines);
        QFETCH(bool, warning);
        DbFixture f;
        // Lines without a profile must not show for an employee without one.
        f.db->executeNative(
            QStringLiteral("INSERT INTO Quota (NoQota, RefArticle) VALUES (NULL, 1001)"));
        // Glove lines of Ordre 1 only for the employee of the profile.
        f.db->executeNative(QStringLiteral("UPDATE Utilisateurs SET TailleMain = ? WHERE NoBadge = "
                                           "'100001'"),
                            {handSize});
        ScriptedUi ui;
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        QVERIFY(d.employees().Find(QStringLiteral("[NoBadge] like '") + badge + QStringLiteral("'"),
                                   0, true, 0));
        d.AfficherDetailProfil();
        // 100001 has two lines whatever his hand size; 100002 has no profile, so the line with a
        // NULL profile must not show for him.
        QCOMPARE(d.quotaLines().RecordCount(), lines);
        // The glove line is size 8 (Ordre 1): a hand of Ordre 2 has none of its size.
        QCOMPARE(d.PasDeTaille(), warning || (!handSize.isNull() && handSize.toInt() == 2));
        QVERIFY(ui.shown().isEmpty());
    }

    void consumption_data()
    {
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QDate>("debut");
        QTest::addColumn<QDate>("fin");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("quantity");
        QTest::addRow("february, midnight and last second counted")
            << "100001" << QDate(2026, 2, 1) << QDate(2026, 2, 28) << 4 << 5;
        QTest::addRow("up to the 27th")
            << "100001" << QDate(2026, 2, 1) << QDate(2026, 2, 27) << 3 << 3;
        QTest::addRow("from the 2nd")
            << "100001" << QDate(2026, 2, 2) << QDate(2026, 2, 28) << 1 << 2;
        QTest::addRow("older lines by NumVente")
            << "100002" << QDate(2026, 2, 1) << QDate(2026, 2, 28) << 2 << 4;
        QTest::addRow("nothing") << "100003" << QDate(2026, 2, 1) << QDate(2026, 2, 28) << 0 << 0;
    }
    void consumption()
    {
        QFETCH(QString, badge);
        QFETCH(QDate, debut);
        QFETCH(QDate, fin);
        QFETCH(int, rows);
        QFETCH(int, quantity);
        DbFixture f;
        // EtatCA is first run over all of 2026; the counts below show that CA then holds only the
        // chosen employee's rows for the period.
        f.db->execute(QStringLiteral("EXEC EtatCA '01/01/2026 00:00:00' ,'31/12/2026 23:59:59'"));
        ScriptedUi ui;
        EmployeeDirectory d(*f.db, ui, inMode(f, 1));
        QVERIFY(d.employees().Find(QStringLiteral("[NoBadge] like '") + badge + QStringLiteral("'"),
                                   0, true, 0));
        bool filled = false;
        // The empty case reports through a warning, so the call runs inside the boundary.
        FailureBoundary::run(ui, QStringLiteral("ConsommationSalarie"),
                             [&] { filled = d.ConsommationSalarie(debut, fin); });
        QCOMPARE(filled, rows > 0);
        const ResultTable ca = f.db->queryNative(
            QStringLiteral("SELECT COUNT(*), SUM(Quantite), COUNT(DISTINCT Utilisateur), "
                           "MIN(Profile), MIN(NomMois), MIN(NomFamille) FROM CA"));
        QCOMPARE(ca.rows.first().value(0).toInt(), rows);
        QCOMPARE(ca.rows.first().value(1).toInt(), quantity);
        if (rows == 0) {
            // No rows: a warning is shown and the other columns are not checked.
            QCOMPARE(ui.lastMessage(),
                     QStringLiteral("Il n'y a pas eu d'opérations sur cette période"));
            QCOMPARE(ui.shown().last().icon, Ui::Icon::Warning);
            return;
        }
        QVERIFY(ui.shown().isEmpty());
        // All rows belong to one employee.
        QCOMPARE(ca.rows.first().value(2).toInt(), 1);
        if (badge == QLatin1String("100001")) {
            QCOMPARE(ca.rows.first().value(3).toString(), QStringLiteral("OPERATEUR"));
            QCOMPARE(ca.rows.first().value(4).toString(), QStringLiteral("février"));
            QCOMPARE(ca.rows.first().value(5).toString(), QStringLiteral("GANTS"));
        }
    }

    void labelSheet()
    {
        DbFixture f;
        setBadges(*f.db, {});
        // Badges of 12, 5, 1 and 12 digits, stored as completed EAN-13 codes with their EAN13
        // NoUtilisateur.
        const QStringList badges{"400638133393", "12345", "7", "990000000001"};
        for (const QString& b : badges)
            f.db->executeNative(
                QStringLiteral("INSERT INTO Utilisateurs (NoBadge, Nom, Prenom, NoUtilisateur) "
                               "VALUES (?, ?, 'X', ?)"),
                {BadgeNumbers::CompletedEAN13(b), QStringLiteral("NOM ") + b,
                 BadgeNumbers::EAN13(b)});
        // Three of the four selected.
        QStringList chosen;
        for (int i = 0; i < 3; ++i)
            chosen << BadgeNumbers::CompletedEAN13(badges.at(i));
        // The fourth entry holds a quote and SQL text and matches no employee; the source still
        // gives only the three chosen rows.
        chosen << QStringLiteral("x'); DROP TABLE Utilisateurs; --");
        const QString source = EmployeeDirectory::sourceEtiquettes(chosen);
        const ResultTable rows = f.db->query(QStringLiteral("SELECT * FROM ") + source);
        QCOMPARE(rows.rows.size(), 3);

        // The label report shipped in rpt is parsed, then laid out with the employees and the
        // InfoSociete row; three labels fit on one page.
        ReportTemplate t;
        QString error;
        QVERIFY2(
            ReportTemplate::parse(
                QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/CodeBarSalarie.RPT"), &t, &error),
            qPrintable(error));
        ReportLayout layout;
        QVERIFY2(
            ReportLayout::build(t, {rows, f.db->query(QStringLiteral("SELECT * FROM InfoSociete"))},
                                &layout, &error),
            qPrintable(error));
        QCOMPARE(layout.pages.size(), 1);
        const QString pdf = f.dir.filePath(QStringLiteral("etiquettes.pdf"));
        QVERIFY2(layout.writePdf(pdf, &error), qPrintable(error));

        // The page as a picture, its bars read back by a barcode reader.
        QProcess render;
        // The page is rendered at 300 dpi in grey, and only EAN-13 decoding is enabled, with raw
        // output of one code per line.
        render.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                      QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                      f.dir.filePath(QStringLiteral("page"))});
        QVERIFY(render.waitForFinished(60000));
        QCOMPARE(render.exitCode(), 0);
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"),
                   {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
                    QStringLiteral("-Sean13.enable"), f.dir.filePath(QStringLiteral("page.png"))});
        QVERIFY(zbar.waitForFinished(60000));
        QStringList read =
            QString::fromUtf8(zbar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Both lists are sorted, so the order in which the reader finds the bars does not matter.
        read.sort();
        QStringList expected = chosen.mid(0, 3);
        expected.sort();
        QCOMPARE(read, expected);
    }

    // A label printed from the window's source scans back, through a barcode reader, to
    // the digits computed here, and the counter finds its employee from them.
    void printedLabelScansToTheEmployee_data()
    {
        QTest::addColumn<int>("mode");       // badge mode the employee was added in
        QTest::addColumn<QString>("typed");  // badge typed in his card
        QTest::addColumn<QString>("twelve"); // the code's first twelve digits
        QTest::addRow("EAN-13 badge") << 3 << "400638133393"
                                      << "400638133393";
        // A short badge is padded on the right with zeros to 12 digits; a sequential badge is
        // padded the same way.
        QTest::addRow("short EAN-13 badge") << 3 << "7"
                                            << "700000000000";
        QTest::addRow("sequential badge") << 1 << "100201"
                                          << "100201000000";
    }

    void printedLabelScansToTheEmployee()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(QString, twelve);
        // The check digit by hand: odd places count once, even places three times.
        int sum = 0;
        // Weight 1 on the first place, 3 on the second, and so on. For "700000000000" the sum is
        // 7, and (10 − 7) mod 10 gives the check digit 3.
        for (int i = 0; i < 12; ++i)
            sum += (twelve.at(i).unicode() - u'0') * (i % 2 ? 3 : 1);
        const QString expected = twelve + QChar(u'0' + (10 - sum % 10) % 10);

        DbFixture f;
        setBadges(*f.db, {});
        ScriptedUi ui;
        {
            EmployeeDirectory d(*f.db, ui, inMode(f, mode));
            QVERIFY(d.AjouterSalarie(d.NouveauBadge()));
            EmployeeDirectory::Saisie s;
            s.badge = typed;
            s.badgeEdited = true;
            s.nom = QStringLiteral("ETIQUETTE");
            QVERIFY(d.EnregistrerSalarie(s));
        }
        QVERIFY(ui.shown().isEmpty());
        // After setBadges({}) this employee is the only one, so the first row is his badge.
        const ResultTable rows =
            f.db->query(QStringLiteral("SELECT * FROM ") +
                        EmployeeDirectory::sourceEtiquettes(
                            {f.db->queryNative(QStringLiteral("SELECT NoBadge FROM Utilisateurs"))
                                 .rows.first()
                                 .value(0)
                                 .toString()}));
        QCOMPARE(rows.rows.size(), 1);
        ReportTemplate t;
        QString error;
        QVERIFY2(
            ReportTemplate::parse(
                QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/CodeBarSalarie.RPT"), &t, &error),
            qPrintable(error));
        ReportLayout layout;
        QVERIFY2(
            ReportLayout::build(t, {rows, f.db->query(QStringLiteral("SELECT * FROM InfoSociete"))},
                                &layout, &error),
            qPrintable(error));
        const QString pdf = f.dir.filePath(QStringLiteral("etiquette.pdf"));
        QVERIFY2(layout.writePdf(pdf, &error), qPrintable(error));
        QProcess render;
        render.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                      QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                      f.dir.filePath(QStringLiteral("page"))});
        QVERIFY(render.waitForFinished(60000));
        QCOMPARE(render.exitCode(), 0);
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"),
                   {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
                    QStringLiteral("-Sean13.enable"), f.dir.filePath(QStringLiteral("page.png"))});
        QVERIFY(zbar.waitForFinished(60000));
        const QString read = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
        QCOMPARE(read, expected);

        // The counter runs in EAN-13 mode and must find the employee from the 13 scanned digits,
        // whatever mode he was added in.
        const AppSettings counterSettings = inMode(f, 3);
        CounterDesk desk(*f.db, ui, counterSettings);
        const auto found = desk.RechercherBadge(read);
        QVERIFY2(found.has_value(), "the counter finds nobody for the scanned label");
        QCOMPARE(found->Nom, QStringLiteral("ETIQUETTE"));
    }
};

QTEST_MAIN(TstEmployeeDirectory)
#include "tst_employeedirectory.moc"
