// The days to empty of each machine and its silent machines, on figures chosen so that
// they are computed by hand here: today is Monday 16/03/2026, the window the 28 days from
// 16/02 00:00 to 16/03 00:00. On the embedded engine and on a PostgreSQL server.
#include "core/AppSettings.h"
#include "core/Periode.h"
#include "core/Refusal.h"
#include "core/db/Database.h"
#include "dashboard/Resume.h"
#include "dashboard/TableauDeBord.h"
#include "machines/MachineIdents.h"
#include "machines/Previsions.h"
#include "tests/common/DbFixture.h"
#include "tests/common/SmtpPeer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

const QDate kToday(2026, 3, 16);

struct Fixture : DbFixture {
    int sale = 0;
    // Without the fleet: the articles alone, for a test's own machines.
    explicit Fixture(bool fleet = true) : DbFixture(false)
    {
        if (!fleet) {
            db->executeNative(QStringLiteral(
                "INSERT INTO ArticleEnStock (Reference, CodeArticle, Designation) VALUES "
                "(1000, 1, 'Gant nitrile'), (1001, 2, 'Lunettes')"));
            return;
        }
        db->executeNative(QStringLiteral(R"SQL(
INSERT INTO ArticleEnStock (Reference, CodeArticle, Designation) VALUES
    (1000, 1, 'Gant nitrile'), (1001, 2, 'Lunettes'), (1002, 3, 'Bouchons'), (1003, 4, 'Masque');
INSERT INTO Machines (NoMachine, Type, Chargement, NbEmplacement, NbPorte, Location) VALUES
    (1, 3, 'ETAGE', 6, 2, 'Atelier'), (2, 3, 'ETAGE', 6, 2, 'Semaine'),
    (3, 3, 'CASIER', 4, 1, 'Casiers'), (4, 3, 'ETAGE', 6, 2, 'Muette'),
    (5, 3, 'ETAGE', 6, 2, 'Sans ident');
INSERT INTO MachineIdent (NoMachine, IdentMachine) VALUES
    (1, 'DA01'), (2, 'DA02'), (3, 'DA03'), (4, 'DA04');
INSERT INTO ConfigMachines (NoMachine, Etage, ReferenceArticle) VALUES
    (1, 1, 1000), (1, 2, 1001), (2, 1, 1000), (2, 2, 1002),
    (3, 1, 1003), (3, 2, 1003), (3, 3, 1003), (3, 4, 1000),
    (4, 1, 1000), (4, 2, 1001), (5, 1, 1000), (5, 2, 1001);
)SQL"));
        // Floor machines: 3 slots per floor. Units present: machine 1 has 3 of 1000 and
        // none of 1001; machine 2 3 of 1000 and 2 of 1002; machine 4 3 of 1000, 3 of 1001.
        fillSlots(1, {1000, 1000, 1000}, {0, 0, 0});
        fillSlots(2, {1000, 1000, 1000}, {1002, 1002, 0});
        fillSlots(4, {1000, 1000, 1000}, {1001, 1001, 1001});
        fillSlots(5, {0, 0, 0}, {0, 0, 0});
        // The locker machine: 2 units of 1003 (3 lockers planned) and 1 of 1000.
        db->executeNative(QStringLiteral(
            "INSERT INTO EmplacementsMachine1 (NoEmpl, NoMachine, Etage, Colonne, Reference) "
            "VALUES (1, 3, 1, 1, 1003), (2, 3, 1, 2, 1003), (3, 3, 1, 3, NULL), "
            "(4, 3, 1, 4, 1000)"));

        // Machine 1: 14 of 1000 (one a day on 14 days), 2 of 1001; and two sales just
        // outside the window, which count for no rate.
        for (int d = 0; d < 14; ++d)
            sell(QStringLiteral("DA01"), QDateTime(QDate(2026, 2, 16).addDays(d), QTime(9, 0)),
                 1000, 1);
        sell(QStringLiteral("DA01"), QDateTime(QDate(2026, 3, 15), QTime(23, 59, 59)), 1001, 2);
        sell(QStringLiteral("DA01"), QDateTime(QDate(2026, 2, 15), QTime(23, 59, 59)), 1000, 50);
        sell(QStringLiteral("DA01"), QDateTime(kToday, QTime(0, 0)), 1000, 50);
        // Machine 2 sells one 1000 each weekday: 20 in the 4 weeks, last on Friday 13/03.
        for (QDate d(2026, 2, 16); d < kToday; d = d.addDays(1))
            if (d.dayOfWeek() <= 5)
                sell(QStringLiteral("da02"), QDateTime(d, QTime(12, 30)), 1000, 1);
        // The locker machine: 7 of 1003 and 4 of 1000.
        sell(QStringLiteral("DA03"), QDateTime(QDate(2026, 3, 2), QTime(8, 0)), 1003, 7);
        sell(QStringLiteral("DA03"), QDateTime(QDate(2026, 3, 3), QTime(8, 0)), 1000, 4);
        // Machine 4 sold one 1000 every day from 16/02 to 10/03 (23 days), then nothing.
        for (QDate d(2026, 2, 16); d <= QDate(2026, 3, 10); d = d.addDays(1))
            sell(QStringLiteral("DA04"), QDateTime(d, QTime(10, 0)), 1000, 1);
        // Sales of no machine of ours, and a line of an older file paired by its number.
        sell(QStringLiteral("DA99"), QDateTime(QDate(2026, 3, 1), QTime(10, 0)), 1000, 100);
        db->executeNative(
            QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, IdentMachine) "
                           "VALUES (9000, 9000, ?, 1, 'DA03')"),
            {QDateTime(QDate(2026, 3, 4), QTime(8, 0))});
        db->executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, "
                                         "Quantite) VALUES (NULL, 9000, 1003, 1)"));
        db->executeNative(QStringLiteral("INSERT INTO FichierTransfer (NomFichier) VALUES "
                                         "('VteDA0408032026.xls'), ('VteDA0410032026.xls'), "
                                         "('VteDA0109032026.xls')"));
        db->executeNative(QStringLiteral("INSERT INTO FichierMachine (NomFichier, IdentMachine) "
                                         "VALUES ('VteDA0408032026.xls', 'DA04'), "
                                         "('VteDA0410032026.xls', 'DA04'), "
                                         "('VteDA0109032026.xls', 'DA01')"));
    }

    // A floor machine of 2 floors of `perFloor` slots, floor 1 planned with 1000 and floor
    // 2 with 1001, holding the units given of each.
    void floorMachine(int no, const QString& ident, int perFloor, int units1000, int units1001)
    {
        db->executeNative(QStringLiteral("INSERT INTO Machines (NoMachine, Type, Chargement, "
                                         "NbEmplacement, NbPorte, Location) VALUES "
                                         "(?, 3, 'ETAGE', ?, 2, ?)"),
                          {no, 2 * perFloor, QStringLiteral("Machine %1").arg(no)});
        if (!ident.isEmpty())
            db->executeNative(
                QStringLiteral("INSERT INTO MachineIdent (NoMachine, IdentMachine) VALUES (?, ?)"),
                {no, ident});
        db->executeNative(QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, "
                                         "ReferenceArticle) VALUES (?, 1, 1000), (?, 2, 1001)"),
                          {no, no});
        QList<int> floor1, floor2;
        for (int i = 0; i < perFloor; ++i) {
            floor1 << (i < units1000 ? 1000 : 0);
            floor2 << (i < units1001 ? 1001 : 0);
        }
        fillSlots(no, floor1, floor2);
    }

    // Units of an article sold by an identifier over [from, to), and the days with a sale
    // over [from, to), read from the rows as written.
    qint64 soldOver(const QString& ident, int reference, const QDate& from, const QDate& to)
    {
        qint64 n = 0;
        for (const auto& r :
             db->queryNative(QStringLiteral("SELECT V.LaDate, D.Quantite FROM Ventes V INNER JOIN "
                                            "DetailVente D ON D.nove = V.No WHERE V.IdentMachine "
                                            "= ? AND D.Reference = ?"),
                             {ident, reference})
                 .rows) {
            const QDate d = r.value(0).toDateTime().date();
            if (d >= from && d < to)
                n += r.value(1).toLongLong();
        }
        return n;
    }
    int daysWithSale(const QString& ident, const QDate& from, const QDate& to)
    {
        QSet<QDate> days;
        for (const auto& r :
             db->queryNative(QStringLiteral("SELECT LaDate FROM Ventes WHERE IdentMachine = ?"),
                             {ident})
                 .rows) {
            const QDate d = r.value(0).toDateTime().date();
            if (d >= from && d < to)
                days.insert(d);
        }
        return int(days.size());
    }

    void fillSlots(int machine, const QList<int>& floor1, const QList<int>& floor2)
    {
        int no = 0;
        for (const auto& [floor, refs] : {std::pair{1, floor1}, std::pair{2, floor2}})
            for (int c = 0; c < refs.size(); ++c)
                db->executeNative(
                    QStringLiteral("INSERT INTO EmplacementsMachine1 (NoEmpl, "
                                   "NoMachine, Etage, Colonne, Reference) VALUES "
                                   "(?, ?, ?, ?, ?)"),
                    {++no, machine, floor, c + 1, refs[c] ? QVariant(refs[c]) : QVariant()});
    }

    void sell(const QString& ident, const QDateTime& when, int reference, int quantity)
    {
        ++sale;
        db->executeNative(
            QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, IdentMachine) "
                           "VALUES (?, ?, ?, 1, ?)"),
            {sale, sale, when, ident});
        db->executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, "
                                         "Quantite) VALUES (?, ?, ?, ?)"),
                          {sale, sale, reference, quantity});
    }
};

struct Expected {
    int machine;
    QString videLe; // empty: nothing runs out
    int reference;
    int jours;
    QString etat;
};

// By hand: days = present x 28 / sold, rounded down; the machine's least days.
const QList<Expected> kExpected = {
    // 23 of 1000 over 28 days, 3 present: 3 x 28 / 23 = 3.65; last sale 10/03, 6 days ago,
    // after sales on 23 of the 28 days: silent, on top.
    {4, QStringLiteral("19/03/2026"), 1000, 3, QStringLiteral("silencieuse")},
    // 1001 at 0 with 2 sold: empty today (1000: 3 x 28 / 14 = 6).
    {1, QStringLiteral("16/03/2026"), 1001, 0, QString()},
    // No sales to read, but its planned positions hold nothing: empty today, the lowest
    // reference first.
    {5, QStringLiteral("16/03/2026"), 1000, 0, QStringLiteral("sans identifiant")},
    // Weekdays only: 3 x 28 / 20 = 4.2; its last sale three days ago is no silence. 1002
    // does not sell.
    {2, QStringLiteral("20/03/2026"), 1000, 4, QString()},
    // Lockers: 1000: 1 x 28 / 4 = 7; 1003: 2 x 28 / 8 = 7 as well: the lowest reference.
    {3, QStringLiteral("23/03/2026"), 1000, 7, QString()},
};

} // namespace

class TstPrevisions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    void figuresByHand()
    {
        Fixture f;
        const Previsions::Forecast fc = Previsions::read(*f.db, kToday, Previsions::Rules{});
        QCOMPARE(fc.machines.size(), kExpected.size());
        for (int i = 0; i < kExpected.size(); ++i) {
            const Expected& e = kExpected[i];
            const Previsions::MachineForecast& m = fc.machines[i];
            QCOMPARE(m.machine.NoMachine, e.machine);
            QCOMPARE(m.videLe ? m.videLe->toString(QStringLiteral("dd/MM/yyyy")) : QString(),
                     e.videLe);
            QCOMPARE(m.reference, e.reference);
            QCOMPARE(m.jours, e.jours);
            QCOMPARE(m.etat(), e.etat);
        }
        const Previsions::MachineForecast* silent = fc.machine(4);
        QCOMPARE(silent->silenceText(), QStringLiteral("silencieuse depuis le 10/03"));
        QCOMPARE(silent->salesDays, 23);
        QCOMPARE(silent->lastFile, QStringLiteral("VteDA0410032026.xls"));
        QCOMPARE(fc.machine(2)->salesDays, 20);
        // Units sold over the window only, the line paired by its number included.
        const Previsions::MachineForecast* lockers = fc.machine(3);
        QCOMPARE(lockers->articles.size(), 2);
        QCOMPARE(lockers->articles[1].reference, 1003);
        QCOMPARE(lockers->articles[1].present, 2);
        QCOMPARE(lockers->articles[1].sold, qint64(8));
        QCOMPARE(fc.machine(1)->articles[0].sold, qint64(14));
        QCOMPARE(fc.machine(2)->articles[1].days(), std::optional<int>());
        // The round of the machines empty on 19/03 at the latest: the silent one (on that
        // very day), machines 1 and 5.
        QCOMPARE(fc.emptyBy(QDate(2026, 3, 19)), (QList<int>{4, 1, 5}));
    }

    // The dashboard's model: the same forecast, its machines in the same order.
    void dashboardModelAgrees()
    {
        Fixture f;
        const TableauDeBord::Data d = TableauDeBord::read(*f.db, f.dir.path(), kToday);
        QCOMPARE(d.machines.size(), kExpected.size());
        for (int i = 0; i < kExpected.size(); ++i) {
            const Expected& e = kExpected[i];
            QCOMPARE(d.machines[i].machine.NoMachine, e.machine);
            const Previsions::MachineForecast* m = d.forecast.machine(e.machine);
            QVERIFY(m);
            QCOMPARE(m->videLe ? m->videLe->toString(QStringLiteral("dd/MM/yyyy")) : QString(),
                     e.videLe);
            QCOMPARE(m->reference, e.reference);
            QCOMPARE(m->etat(), e.etat);
        }
    }

    // The window's length and the silence come from automat.ini.
    void rulesOfTheIni()
    {
        Fixture f;
        // On 14 days (from 02/03): machine 4 sold 9 of 1000 (02/03 to 10/03), 3 x 14 / 9 =
        // 4.67; it sold on 9 of the 14 days, and 6 days without a sale are no silence here.
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Prevision]\nJours=14\nSilence=6\n");
        ini.close();
        const Previsions::Rules r =
            Previsions::rules(AppSettings::load(f.dir.path(), QStringLiteral(",")));
        QCOMPARE(r.jours, 14);
        const Previsions::Forecast fc = Previsions::read(*f.db, kToday, r);
        const Previsions::MachineForecast* m = fc.machine(4);
        QCOMPARE(m->jours, 4);
        QVERIFY(!m->silent);
        QCOMPARE(fc.machine(1)->reference, 1001);
    }

    // An older base gets the table when it is opened; its rows are kept.
    void tableAddedToAnOlderBase()
    {
        Fixture f;
        f.db->executeNative(QStringLiteral("DROP TABLE MachineIdent"));
        f.db->executeNative(QStringLiteral("DROP TABLE FichierMachine"));
        f.db.reset();
        auto db = f.connect();
        db->executeNative(QStringLiteral(
            "INSERT INTO MachineIdent (NoMachine, IdentMachine) VALUES (1, 'DA01')"));
        QCOMPARE(
            db->queryNative(QStringLiteral("SELECT COUNT(*) FROM MachineIdent")).rows[0][0].toInt(),
            1);
        QCOMPARE(
            db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Machines")).rows[0][0].toInt(), 5);
        // The machines of each file, beside the files kept.
        db->executeNative(QStringLiteral("INSERT INTO FichierMachine (NomFichier, IdentMachine) "
                                         "VALUES ('VteDA0109032026.xls', 'DA01')"));
        QCOMPARE(db->queryNative(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer"))
                     .rows[0][0]
                     .toInt(),
                 3);
        // One identifier per machine, one machine per identifier.
        QVERIFY(failureOf([&] {
                    db->executeNative(QStringLiteral(
                        "INSERT INTO MachineIdent (NoMachine, IdentMachine) VALUES (2, 'DA01')"));
                }) != 0);
    }

    // "Identifiant des ventes": trimmed, removed when empty, one machine per identifier
    // whatever its case.
    void identifierWritten_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("stored"); // machine 5's, "-" for no row
        QTest::addRow("nouveau") << QStringLiteral(" DA05 ") << false << QStringLiteral("DA05");
        QTest::addRow("vide") << QString() << false << QStringLiteral("-");
        QTest::addRow("celui d'une autre") << QStringLiteral("da01") << true << QStringLiteral("-");
        QTest::addRow("trop long") << QString(51, u'X') << true << QStringLiteral("-");
        QTest::addRow("apostrophe") << QStringLiteral("D'A") << false << QStringLiteral("D'A");
    }

    void identifierWritten()
    {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        QFETCH(QString, stored);
        Fixture f;
        bool wasRefused = false;
        try {
            MachineIdents::write(*f.db, 5, typed);
        } catch (const Refusal&) {
            wasRefused = true;
        }
        QCOMPARE(wasRefused, refused);
        const ResultTable t = f.db->queryNative(
            QStringLiteral("SELECT IdentMachine FROM MachineIdent WHERE NoMachine = 5"));
        QCOMPARE(t.rows.isEmpty() ? QStringLiteral("-") : t.rows[0].value(0).toString(), stored);
        QCOMPARE(MachineIdents::read(*f.db, 1), QStringLiteral("DA01"));
        // Changing one machine's identifier replaces it.
        MachineIdents::write(*f.db, 1, QStringLiteral("DA11"));
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM MachineIdent WHERE "
                                                  "NoMachine = 1 AND IdentMachine = 'DA11'"))
                     .rows[0][0]
                     .toInt(),
                 1);
    }

    // The command prints the same figures, a line per machine in the same order.
    void commandPrintsTheSameFigures()
    {
        AUTOMAT_EMBEDDED_ONLY();
        Fixture f;
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donn\xc3\xa9"
                  "e]\nFichier=test.sqlite\n");
        ini.close();
        f.db.reset();
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("previsions"), QStringLiteral("--le"), QStringLiteral("16/03/2026"),
                 QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0),
                 QStringLiteral("NoMachine\tEmplacement\tVideLe\tReference\tJours\tEtat"));
        QCOMPARE(lines.size(), kExpected.size() + 1);
        const QStringList locations{QString(),
                                    QStringLiteral("Atelier"),
                                    QStringLiteral("Semaine"),
                                    QStringLiteral("Casiers"),
                                    QStringLiteral("Muette"),
                                    QStringLiteral("Sans ident")};
        for (int i = 0; i < kExpected.size(); ++i) {
            const Expected& e = kExpected[i];
            const QStringList expected{QString::number(e.machine),
                                       locations[e.machine],
                                       e.videLe,
                                       e.reference ? QString::number(e.reference) : QString(),
                                       e.videLe.isEmpty() ? QString() : QString::number(e.jours),
                                       e.etat};
            QCOMPARE(lines[i + 1], expected.join(u'\t'));
        }
        // --au: the machines empty on that day at the latest, machine 2 on that very day.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("previsions"), QStringLiteral("--le"), QStringLiteral("16/03/2026"),
                 QStringLiteral("--au"), QStringLiteral("20/03/2026"), QStringLiteral("--jours"),
                 QStringLiteral("28"), QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QStringList machines;
        for (const QString& l :
             QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(1))
            machines << l.section(u'\t', 0, 0);
        QCOMPARE(machines, (QStringList{"4", "1", "5", "2"}));
        // The earlier spelling still works: strictly before the day, the same machines.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("previsions"), QStringLiteral("--le"), QStringLiteral("16/03/2026"),
                 QStringLiteral("--avant"), QStringLiteral("21/03/2026"), QStringLiteral("--jours"),
                 QStringLiteral("28"), QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QStringList before;
        for (const QString& l :
             QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(1))
            before << l.section(u'\t', 0, 0);
        QCOMPARE(before, machines);
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("previsions"), QStringLiteral("--au"), QStringLiteral("32/01/2026"),
                 QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 64);
    }

    // The last file of a silent machine is the last one integrated with its sales, never a
    // file whose name merely holds its identifier: "DA3" is a prefix of "DA33", and "2" is
    // in every name of 2026.
    void lastFileOfTheMachinesSales()
    {
        Fixture f(false);
        const QStringList idents{QStringLiteral("DA3"), QStringLiteral("DA33"),
                                 QStringLiteral("2")};
        // Each sold one a day up to 06/03, ten days before today: silent.
        for (int i = 0; i < idents.size(); ++i) {
            f.floorMachine(i + 1, idents[i], 10, 10, 10);
            for (QDate d(2026, 2, 1); d <= QDate(2026, 3, 6); d = d.addDays(1))
                f.sell(idents[i], QDateTime(d, QTime(9, 0)), 1000, 1);
        }
        const QList<std::pair<QString, QString>> files{
            {QStringLiteral("VteDA3_04032026.xls"), QStringLiteral("DA3")},
            {QStringLiteral("VteDA3_05032026.xls"), QStringLiteral("DA3")},
            {QStringLiteral("VteDA3306032026.xls"), QStringLiteral("DA33")},
            {QStringLiteral("VteDA3302032026.xls"), QStringLiteral("DA33")}};
        for (const auto& [name, ident] : files) {
            f.db->executeNative(
                QStringLiteral("INSERT INTO FichierTransfer (NomFichier) VALUES (?)"), {name});
            f.db->executeNative(
                QStringLiteral(
                    "INSERT INTO FichierMachine (NomFichier, IdentMachine) VALUES (?, ?)"),
                {name, ident});
        }
        // A file of no machine of ours, its name full of "2".
        f.db->executeNative(QStringLiteral(
            "INSERT INTO FichierTransfer (NomFichier) VALUES ('VteDA2212032026.xls')"));
        const Previsions::Forecast fc = Previsions::read(*f.db, kToday, Previsions::Rules{});
        // By hand: the latest of each machine's own files by their dates; none for "2".
        const QStringList expected{QStringLiteral("VteDA3_05032026.xls"),
                                   QStringLiteral("VteDA3306032026.xls"), QString()};
        for (int i = 0; i < idents.size(); ++i) {
            const Previsions::MachineForecast* m = fc.machine(i + 1);
            QVERIFY(m);
            QVERIFY2(m->silent, qPrintable(idents[i]));
            QCOMPARE(m->lastFile, expected[i]);
        }
        QCOMPARE(fc.machine(1)->lastFileDate, QDate(2026, 3, 5));
        QVERIFY(!fc.machine(3)->lastFileDate.isValid());
    }

    // A machine that sold every day and stopped k days ago stays silent until it sells
    // again; its regularity and its rates are those of the 28 days up to its last sale.
    void silentUntilItSellsAgain_data()
    {
        QTest::addColumn<int>("silentFor"); // days since its last sale
        QTest::addColumn<bool>("soldToday");
        QTest::addRow("5 jours") << 5 << false;
        QTest::addRow("15 jours") << 15 << false;
        QTest::addRow("40 jours") << 40 << false;
        QTest::addRow("revendu aujourd'hui") << 40 << true;
    }

    void silentUntilItSellsAgain()
    {
        QFETCH(int, silentFor);
        QFETCH(bool, soldToday);
        Fixture f(false);
        const QString ident = QStringLiteral("DA10");
        // 10 of 1000 and 10 of 1001 present; 1000 sold every day, 1001 every other day, for
        // 60 days up to the last sale.
        f.floorMachine(10, ident, 10, 10, 10);
        const QDate last = kToday.addDays(-silentFor);
        for (QDate d = last.addDays(-59); d <= last; d = d.addDays(1)) {
            f.sell(ident, QDateTime(d, QTime(11, 0)), 1000, 1);
            if (d.toJulianDay() % 2 == 0)
                f.sell(ident, QDateTime(d, QTime(11, 30)), 1001, 1);
        }
        if (soldToday)
            f.sell(ident, QDateTime(kToday, QTime(7, 0)), 1000, 1);
        const Previsions::Forecast fc = Previsions::read(*f.db, kToday, Previsions::Rules{});
        const Previsions::MachineForecast* m = fc.machine(10);
        QVERIFY(m);
        const QDate lastDay = soldToday ? kToday : last;
        // The 28 days up to the day of the last sale.
        const QDate from = lastDay.addDays(-27), to = lastDay.addDays(1);
        QCOMPARE(m->lastSale.date(), lastDay);
        QCOMPARE(m->salesDays, f.daysWithSale(ident, from, to));
        if (soldToday) {
            QVERIFY(!m->silent);
            QCOMPARE(m->etat(), QString());
            // Its rates are the window's before today: nothing sold there, nothing runs out.
            QCOMPARE(f.soldOver(ident, 1000, kToday.addDays(-28), kToday), qint64(0));
            QVERIFY(!m->videLe);
            return;
        }
        QVERIFY(m->silent);
        QCOMPARE(m->etat(), QStringLiteral("silencieuse"));
        QCOMPARE(
            m->silenceText(),
            QStringLiteral("silencieuse depuis le %1").arg(last.toString(QStringLiteral("dd/MM"))));
        // The date at the last known rate, from today's units: 10 x 28 / sold, the lesser.
        const qint64 sold1000 = f.soldOver(ident, 1000, from, to);
        const qint64 sold1001 = f.soldOver(ident, 1001, from, to);
        const int days = int(std::min(10 * 28 / sold1000, 10 * 28 / sold1001));
        QCOMPARE(m->jours, days);
        QCOMPARE(m->reference, 10 * 28 / sold1000 <= 10 * 28 / sold1001 ? 1000 : 1001);
        QCOMPARE(m->videLe, std::optional<QDate>(kToday.addDays(days)));
        QCOMPARE(m->videLeText(),
                 QStringLiteral("%1 au rythme d'avant le %2")
                     .arg(kToday.addDays(days).toString(QStringLiteral("dd/MM/yyyy")),
                          last.toString(QStringLiteral("dd/MM"))));
    }

    // One horizon: the digest, the dashboard's round and the command take the machines
    // empty three days from today at the latest, a machine empty on that very day too.
    void oneHorizonForTheRound()
    {
        Fixture f(false);
        // Machine 20: 3 of 1000, one sold each of the 28 days; machine 21 the same with 4.
        f.floorMachine(20, QStringLiteral("DA20"), 10, 3, 10);
        f.floorMachine(21, QStringLiteral("DA21"), 10, 4, 10);
        for (QDate d = kToday.addDays(-28); d < kToday; d = d.addDays(1)) {
            f.sell(QStringLiteral("DA20"), QDateTime(d, QTime(8, 0)), 1000, 1);
            f.sell(QStringLiteral("DA21"), QDateTime(d, QTime(8, 0)), 1000, 1);
        }
        const qint64 sold = f.soldOver(QStringLiteral("DA20"), 1000, kToday.addDays(-28), kToday);
        const QDate empty20 = kToday.addDays(3 * 28 / sold);
        const QDate horizon = kToday.addDays(3);
        QCOMPARE(empty20, horizon);
        QCOMPARE(Previsions::horizon(kToday), horizon);
        const Previsions::Forecast fc = Previsions::read(*f.db, kToday, Previsions::Rules{});
        QCOMPARE(fc.machine(20)->videLe, std::optional<QDate>(empty20));
        QCOMPARE(fc.emptyBy(horizon), QList<int>{20});
        const Resume::Digest digest = Resume::make(*f.db, kToday, Previsions::Rules{});
        const Resume::Section& soon = digest.sections.value(1);
        QCOMPARE(soon.title, QStringLiteral("Machines vides au plus tard le 19/03/2026"));
        QCOMPARE(soon.lines.size(), 1);
        QVERIFY2(soon.lines[0].startsWith(
                     QStringLiteral("Machine 20 (Machine 20) : vide le 19/03/2026 (1000 ")),
                 qPrintable(soon.lines[0]));
        if (onPostgreSql())
            return;
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donn\xc3\xa9"
                  "e]\nFichier=test.sqlite\n");
        ini.close();
        f.db.reset();
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("previsions"), QStringLiteral("--le"), QStringLiteral("16/03/2026"),
                 QStringLiteral("--au"), Periode::dateText(horizon), QStringLiteral("--dossier"),
                 f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].startsWith(QStringLiteral("20\tMachine 20\t19/03/2026\t1000\t3\t")),
                 qPrintable(lines[1]));
    }

    // A planned position with no unit present is empty today, even when its article did
    // not sell in the window (it was full and slow).
    void emptySlowPositionIsEmptyToday()
    {
        Fixture f(false);
        // 10 of 1000 selling 2 a day: 10 x 28 / 56 = 5 days; none of 1001, which never sold.
        f.floorMachine(30, QStringLiteral("DA30"), 10, 10, 0);
        for (QDate d = kToday.addDays(-28); d < kToday; d = d.addDays(1))
            f.sell(QStringLiteral("DA30"), QDateTime(d, QTime(8, 0)), 1000, 2);
        QCOMPARE(f.soldOver(QStringLiteral("DA30"), 1001, QDate(2000, 1, 1), kToday), qint64(0));
        const Previsions::Forecast fc = Previsions::read(*f.db, kToday, Previsions::Rules{});
        const Previsions::MachineForecast* m = fc.machine(30);
        QCOMPARE(m->videLe, std::optional<QDate>(kToday));
        QCOMPARE(m->reference, 1001);
        QCOMPARE(m->jours, 0);
        QCOMPARE(fc.emptyBy(kToday), QList<int>{30});
    }

    // The digest of 16/03/2026 received by an SMTP server on loopback: its text in the body,
    // the same in the PDF attached; --pdf writes that PDF alone.
    void digestMailed()
    {
        AUTOMAT_EMBEDDED_ONLY();
        Fixture f;
        f.db->executeNative(QStringLiteral(
            "UPDATE ArticleEnStock SET StockAlert = 50, QteEnStock = 10 WHERE Reference = 1002"));
        // 10 in the store and the slots that hold it.
        const int global =
            10 + f.db
                     ->queryNative(QStringLiteral(
                         "SELECT COUNT(*) FROM EmplacementsMachine1 WHERE Reference = 1002"))
                     .rows[0][0]
                     .toInt();
        // One order late on the day of the digest, one still on time.
        f.db->executeNative(QStringLiteral("INSERT INTO Fournisseur (Societe) VALUES ('Protec')"));
        const auto order = [&](const QDate& prevue) {
            f.db->executeNative(
                QStringLiteral("INSERT INTO CommandeFournisseur (NoFournisseur, "
                               "DateCommande, DatePrevue, Etat) SELECT Nauto, ?, ?, "
                               "'en cours' FROM Fournisseur WHERE Societe = 'Protec'"),
                {QDate(2026, 3, 1), prevue});
            return f.db->lastInsertId().toLongLong();
        };
        const qint64 late = order(QDate(2026, 3, 10));
        const qint64 onTime = order(QDate(2026, 3, 20));
        const QString supplier = QStringLiteral("Protec");
        f.db.reset();
        QTemporaryDir maildir;
        SmtpPeer smtp;
        QVERIFY(smtp.start());
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write((QStringLiteral("[Base de donnée]\nFichier=test.sqlite\n") +
                   smtp.iniSection(QStringLiteral("automat@exemple.fr")))
                      .toUtf8());
        ini.close();
        const QStringList expected{
            QStringLiteral("Résumé automat du 16/03/2026"),
            QStringLiteral("Machine 4 (Muette) : silencieuse depuis le 10/03 (dernière vente le "
                           "10/03/2026 10:00) ; dernier fichier VteDA0410032026.xls du 10/03/2026"),
            // Floor 2 of machine 1: 3 slots, none filled.
            QStringLiteral("Machine 1 (Atelier) : vide le 16/03/2026 (1001 Lunettes) ; à "
                           "apporter : 3 x 1001 Lunettes"),
            QStringLiteral("1002 Bouchons : stock global %1, alerte 50").arg(global),
            QStringLiteral("Propositions de commande en attente"),
            QStringLiteral("n° %1 %2 : commandée le 01/03/2026, prévue le 10/03/2026 (en cours)")
                .arg(late)
                .arg(supplier)};
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("resume"), QStringLiteral("--mail"),
                 QStringLiteral("chef@exemple.fr,magasin@exemple.fr"), QStringLiteral("--le"),
                 QStringLiteral("16/03/2026"), QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QString pdf = maildir.filePath(QStringLiteral("recu.pdf"));
        const QString py =
            QStringLiteral("import sys, mailbox\n"
                           "from email.header import decode_header, make_header\n"
                           "msgs = list(mailbox.Maildir(sys.argv[1]))\n"
                           "assert len(msgs) == 1, len(msgs)\n"
                           "m = msgs[0]\n"
                           "print(str(make_header(decode_header(m['Subject']))))\n"
                           "print(m['To'])\n"
                           "for part in m.walk():\n"
                           "    if part.get_filename():\n"
                           "        open(sys.argv[2], 'wb').write(part.get_payload(decode=True))\n"
                           "    elif part.get_content_type() == 'text/plain':\n"
                           "        print(part.get_payload(decode=True).decode('utf-8'))\n");
        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), py, smtp.mailbox(), pdf});
        QVERIFY(reader.waitForFinished(30000));
        const QString mail = QString::fromUtf8(reader.readAllStandardOutput());
        QVERIFY2(mail.startsWith(QStringLiteral("Résumé automat du 16/03/2026\n"
                                                "chef@exemple.fr, magasin@exemple.fr\n")),
                 qPrintable(mail));
        const auto pdfText = [](const QString& file) {
            QProcess text;
            text.start(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), file, QStringLiteral("-")});
            text.waitForFinished(30000);
            // Lines the page cut are joined again.
            return QString::fromUtf8(text.readAllStandardOutput()).simplified();
        };
        const QString attached = pdfText(pdf);
        for (const QString& line : expected) {
            QVERIFY2(mail.contains(line), qPrintable(line + QStringLiteral("\n---\n") + mail));
            QVERIFY2(attached.contains(line.simplified()), qPrintable(line + "\n---\n" + attached));
        }
        // Machine 2 runs out on 20/03, beyond the 3 days.
        QVERIFY(!mail.contains(QLatin1String("Machine 2 (")));
        QVERIFY(!mail.contains(QStringLiteral("n° %1 ").arg(onTime)));
        smtp.stop();

        const QString written = f.dir.filePath(QStringLiteral("resume.pdf"));
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("resume"), QStringLiteral("--pdf"), written, QStringLiteral("--le"),
                 QStringLiteral("16/03/2026"), QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(pdfText(written), attached);
        // Both or neither: the usage.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("resume"), QStringLiteral("--pdf"), written,
                 QStringLiteral("--mail"), QStringLiteral("a@b.fr"), QStringLiteral("--dossier"),
                 f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 64);
    }
};

QTEST_GUILESS_MAIN(TstPrevisions)
#include "tst_previsions.moc"
