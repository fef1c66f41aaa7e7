// The days to empty of each machine and its silent machines, on figures chosen so that
// they are computed by hand here: today is Monday 16/03/2026, the window the 28 days from
// 16/02 00:00 to 16/03 00:00. On the embedded engine and on a PostgreSQL server.
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/db/Database.h"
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
    Fixture() : DbFixture(false)
    {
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
    // Weekdays only: 3 x 28 / 20 = 4.2; its last sale three days ago is no silence. 1002
    // does not sell.
    {2, QStringLiteral("20/03/2026"), 1000, 4, QString()},
    // Lockers: 1000: 1 x 28 / 4 = 7; 1003: 2 x 28 / 8 = 7 as well: the lowest reference.
    {3, QStringLiteral("23/03/2026"), 1000, 7, QString()},
    {5, QString(), 0, 0, QStringLiteral("sans identifiant")},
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
        // The round of the machines empty before 20/03: the silent one and machine 1.
        QCOMPARE(fc.emptyBefore(QDate(2026, 3, 20)), (QList<int>{4, 1}));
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
        f.db.reset();
        auto db = f.connect();
        db->executeNative(QStringLiteral(
            "INSERT INTO MachineIdent (NoMachine, IdentMachine) VALUES (1, 'DA01')"));
        QCOMPARE(
            db->queryNative(QStringLiteral("SELECT COUNT(*) FROM MachineIdent")).rows[0][0].toInt(),
            1);
        QCOMPARE(
            db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Machines")).rows[0][0].toInt(), 5);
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
        // --avant: the machines empty before that day only.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("previsions"), QStringLiteral("--le"), QStringLiteral("16/03/2026"),
                 QStringLiteral("--avant"), QStringLiteral("21/03/2026"), QStringLiteral("--jours"),
                 QStringLiteral("28"), QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QStringList machines;
        for (const QString& l :
             QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(1))
            machines << l.section(u'\t', 0, 0);
        QCOMPARE(machines, (QStringList{"4", "1", "2"}));
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("previsions"), QStringLiteral("--avant"),
                 QStringLiteral("32/01/2026"), QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 64);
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
