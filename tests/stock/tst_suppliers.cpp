/*
 * Qt Test cases for the supplier file: creating suppliers, deleting them, saving their fields and
 * looking up towns by postal code. Each test builds its own DbFixture, a ScriptedUi that records
 * every message and plays back queued answers, and a SupplierFile over both. The row counts show
 * that the fixture starts with one supplier, EPI DIFFUSION, which two articles use. Rule breaks
 * come back as Refusal exceptions and are read through refusalOf; database failures come back as
 * other AppException types. Postal codes live in a separate SQLite file, and an Access file found
 * in its place is reported only once per process.
 */
#include "core/Refusal.h"
#include "core/db/Recordset.h"
#include "stock/PostalCodes.h"
#include "stock/SupplierFile.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/SqlProbe.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace
{
// Two towns share 01000 and are written in reverse alphabetical order, so the lookup test shows
// the towns come back sorted. "1000" is a separate text key, not the number 1000.
const QList<std::pair<QString, QString>> kCodes = {{"01000", "ST DENIS LES BOURG"},
                                                   {"01000", "BOURG EN BRESSE"},
                                                   {"1000", "BRUXELLES"},
                                                   {"69500", "BRON"}};
// The text of the refusal fn throws (its title in *title); empty when it throws none.
QString refusalOf(const std::function<void()>& fn, QString* title = nullptr)
{
    try {
        fn();
    } catch (const Refusal& r) {
        // The title is written only when a Refusal is caught, so the caller's string stays as it
        // was when fn throws nothing.
        if (title)
            *title = r.title();
        return r.description();
    }
    return QString();
}
} // namespace

class TstSuppliers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The report state lives in PostalCodes, not in any one instance, so it is reset before every
    // test function for the once-only report check.
    void init() { PostalCodes::resetAccessReport(); }

    void addingGivesNoItsCounter()
    {
        DbFixture f;
        ScriptedUi ui;
        SupplierFile file(*f.db, ui, f.settings());
        QVERIFY(file.AjouterFournisseur());
        QVERIFY(file.AjouterFournisseur());
        // The fixture's row plus the two new ones makes 3, and every row's No equals its Nauto
        // counter.
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Fournisseur")), 3);
        QCOMPARE(
            scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Fournisseur WHERE No IS NULL OR "
                                         "No <> Nauto")),
            0);
        const qint64 last = scalar(*f.db, QStringLiteral("SELECT MAX(Nauto) FROM Fournisseur"));
        // After an add, the list is positioned on the new row, which holds the highest counter.
        QCOMPARE(file.list().value(QStringLiteral("Nauto")).toLongLong(), last);
        QCOMPARE(file.list().value(QStringLiteral("No")).toLongLong(), last);
        QVERIFY(ui.messages().isEmpty());
    }

    void interruptedCreationLeavesNoRow()
    {
        DbFixture f;
        // The trigger aborts any update of No, so creation fails at the step that writes No after
        // the insert. The count of 1 then proves the inserted row was undone and the list reloaded
        // without it.
        f.db->executeNative(QStringLiteral(
            "CREATE TRIGGER Interrupt BEFORE UPDATE OF No ON Fournisseur BEGIN SELECT "
            "RAISE(ABORT, 'interrompu'); END;"));
        ScriptedUi ui;
        SupplierFile file(*f.db, ui, f.settings());
        try {
            file.AjouterFournisseur();
            QFAIL("the interrupted creation was not thrown");
        } catch (const Refusal&) {
            // This handler comes before the AppException one so that a refusal is told apart from
            // a database failure.
            QFAIL("a database failure is not a refusal");
        } catch (const AppException& e) {
            QVERIFY(e.description().contains(QStringLiteral("interrompu")));
        }
        QVERIFY(ui.messages().isEmpty()); // the window reports it
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Fournisseur")), 1);
        QCOMPARE(file.list().RecordCount(), 1);
    }

    void anotherRowNumberedZeroIsLeftAlone()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Fournisseur (Nauto, No, Societe) VALUES (7, 0, 'AILLEURS')"));
        ScriptedUi ui;
        SupplierFile file(*f.db, ui, f.settings());
        QVERIFY(file.AjouterFournisseur());
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Fournisseur WHERE Nauto = 7")),
                 1);
    }

    void deletingASupplier()
    {
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe) VALUES (2, 2, 'LIBRE')"));
        ScriptedUi ui;
        SupplierFile file(*f.db, ui, f.settings());
        // The fixture's supplier is at position 0, and LIBRE (Nauto 2) is at position 1.
        file.list().setPosition(0);
        QString title;
        // The supplier used by articles is refused with the title "Erreur", and the count of
        // articles is named in the text.
        QCOMPARE(refusalOf([&] { file.SupprimerFournisseur(); }, &title),
                 QStringLiteral(
                     "Suppression non autorisé !\r\nEPI DIFFUSION est utilisé par 2 articles."));
        QCOMPARE(title, QStringLiteral("Erreur"));
        QVERIFY(ui.shown().isEmpty()); // nothing asked
        file.list().setPosition(1);
        ui.queueAnswer(Ui::Answer::No);
        // Answering No to the warning returns false and deletes nothing. Answering Yes then
        // deletes LIBRE, leaving 1 row.
        QVERIFY(!file.SupprimerFournisseur());
        QCOMPARE(ui.lastMessage(), QStringLiteral("Confirmer la suppression !"));
        QCOMPARE(ui.shown().last().icon, Ui::Icon::Warning);
        QCOMPARE(ui.shown().last().buttons, Ui::Buttons::YesNo);
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(file.SupprimerFournisseur());
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Fournisseur")), 1);
        QCOMPARE(file.list().RecordCount(), 1);
    }

    // A supplier named by orders is refused before anything is asked, the orders named.
    void supplierOfOrders_data()
    {
        QTest::addColumn<QString>("orders");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("une commande")
            << "(13, 2, '2026-03-02', 'en cours')"
            << "Suppression non autorisé !\r\nLIBRE est utilisé par 1 commande (n° 13).";
        // Order 14 is inserted before 13, yet the text lists "n° 13, 14": the numbers are sorted
        // ascending, and "commande" becomes plural from two orders on.
        QTest::newRow("deux commandes")
            << "(14, 2, '2026-03-09', 'reçue'), (13, 2, '2026-03-02', 'en cours')"
            << "Suppression non autorisé !\r\nLIBRE est utilisé par 2 commandes (n° 13, 14).";
    }
    void supplierOfOrders()
    {
        QFETCH(QString, orders);
        QFETCH(QString, refusal);
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe) VALUES (2, 2, 'LIBRE')"));
        // The data row's tuples are appended after VALUES as they stand.
        f.db->executeNative(QStringLiteral("INSERT INTO CommandeFournisseur (NoCommande, "
                                           "NoFournisseur, DateCommande, Etat) VALUES ") +
                            orders);
        ScriptedUi ui;
        SupplierFile file(*f.db, ui, f.settings());
        file.list().setPosition(1);
        QCOMPARE(refusalOf([&] { file.SupprimerFournisseur(); }), refusal);
        QVERIFY(ui.shown().isEmpty()); // nothing asked
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Fournisseur")), 2);
    }

    void refusedDeletionIsShown()
    {
        DbFixture f;
        // The trigger blocks the DELETE only after the user has confirmed. The failure surfaces as
        // a Refusal carrying only the headline, and the list still holds both rows.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Fournisseur (Nauto, No, Societe) VALUES (2, 2, 'LIBRE');"
            "CREATE TRIGGER Keep BEFORE DELETE ON Fournisseur BEGIN SELECT RAISE(ABORT, 'non'); "
            "END;"));
        ScriptedUi ui;
        SupplierFile file(*f.db, ui, f.settings());
        file.list().setPosition(1);
        ui.queueAnswer(Ui::Answer::Yes);
        QCOMPARE(refusalOf([&] { file.SupprimerFournisseur(); }),
                 QStringLiteral("Suppression non autorisé !"));
        QCOMPARE(file.list().RecordCount(), 2);
    }

    void savingFields()
    {
        DbFixture f;
        ScriptedUi ui;
        SupplierFile file(*f.db, ui, f.settings());
        QVERIFY(file.AjouterFournisseur());
        const qint64 no = file.list().value(QStringLiteral("Nauto")).toLongLong();
        QVERIFY(file.EnregistrerChamp(QStringLiteral("Societe"), QStringLiteral("l'atelier")));
        QVERIFY(file.EnregistrerChamp(QStringLiteral("NomContact"), QStringLiteral("Mme Dupont")));
        // Societe is stored trimmed and uppercased, and the apostrophe survives. NomContact is
        // stored as typed.
        QCOMPARE(text(*f.db,
                      QStringLiteral("SELECT Societe || '/' || NomContact FROM Fournisseur "
                                     "WHERE Nauto = ?"),
                      {no}),
                 QStringLiteral("L'ATELIER/Mme Dupont"));
        // A company name another supplier has is refused; the row keeps its value.
        QCOMPARE(refusalOf([&] {
                     // The padded lowercase text matches EPI DIFFUSION once trimmed and
                     // uppercased, so the save is refused.
                     file.EnregistrerChamp(QStringLiteral("Societe"),
                                           QStringLiteral(" epi diffusion "));
                 }),
                 QStringLiteral("Le fournisseur EPI DIFFUSION existe déjà !"));
        QCOMPARE(file.list().value(QStringLiteral("Societe")).toString(),
                 QStringLiteral("L'ATELIER"));
        QVERIFY(file.AjouterFournisseur());
        QCOMPARE(refusalOf([&] {
                     // The second new supplier cannot take the first one's name, whatever its
                     // case.
                     file.EnregistrerChamp(QStringLiteral("Societe"), QStringLiteral("L'Atelier"));
                 }),
                 QStringLiteral("Le fournisseur L'ATELIER existe déjà !"));
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Fournisseur WHERE Societe = "
                                              "'L''ATELIER'")),
                 1);
        // Its own name again is no duplicate.
        file.list().setPosition(1);
        // Position 1 is the first added supplier, which already holds L'ATELIER. The duplicate
        // check leaves out the row being saved.
        QVERIFY(file.EnregistrerChamp(QStringLiteral("Societe"), QStringLiteral("L'ATELIER")));
    }

    void postalCodeLookup_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("towns");
        QTest::addRow("leading zero, two towns")
            << "01000" << QStringList{"BOURG EN BRESSE", "ST DENIS LES BOURG"};
        QTest::addRow("one town") << "69500" << QStringList{"BRON"};
        QTest::addRow("not a number") << "1000" << QStringList{"BRUXELLES"};
        QTest::addRow("absent") << "99999" << QStringList{};
        // An apostrophe in the code, like an absent or empty code, finds nothing and raises no
        // message.
        QTest::addRow("apostrophe") << "0'100" << QStringList{};
        QTest::addRow("empty") << "" << QStringList{};
    }

    void postalCodeLookup()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, towns);
        DbFixture f;
        // The file is written into the fixture's folder before SupplierFile is built, which is
        // where the file looks for it.
        PostalCodes::createFile(f.dir.filePath(QStringLiteral("cp.mdb")), kCodes);
        ScriptedUi ui;
        SupplierFile file(*f.db, ui, f.settings());
        QVERIFY(file.postalCodes().isAvailable());
        QCOMPARE(file.ChercherLocalites(code), towns);
        // towns.value(0) is an empty string for an empty list, so ChercherLocalite must give an
        // empty string when no town matches.
        QCOMPARE(file.ChercherLocalite(code), towns.value(0));
        QVERIFY(ui.messages().isEmpty());
    }

    void postalCodeFileHasItsIndex()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(PostalCodes::FileName);
        PostalCodes::createFile(path, PostalCodes::demoRows());
        // Written again over itself: replaced, not doubled.
        PostalCodes::createFile(path, PostalCodes::demoRows());
        // Writing goes through a ".tmp" file beside the target, and that file must not remain
        // afterwards.
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        bool indexed = false;
        qint64 rows = 0;
        {
            // A separately named connection is opened inside its own block, so db and q are
            // destroyed before removeDatabase. Otherwise Qt would report the connection as still
            // in use.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT DISTINCT Localite FROM "
                                          "CodesPostaux WHERE CodePostal = '01000'")));
            // Column 3 of SQLite's EXPLAIN QUERY PLAN is the detail text, which mentions INDEX
            // when an index serves the search.
            while (q.next())
                indexed = indexed || q.value(3).toString().contains(QStringLiteral("INDEX"));
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM CodesPostaux")));
            QVERIFY(q.next());
            rows = q.value(0).toLongLong();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        QVERIFY(indexed);
        // The row count equals one set of demo rows, proving that the second write replaced the
        // file instead of appending to it.
        QCOMPARE(rows, qint64(PostalCodes::demoRows().size()));
        ScriptedUi ui;
        PostalCodes codes(dir.path(), ui);
        QCOMPARE(codes.Localites(QStringLiteral("01000")).first(),
                 QStringLiteral("BOURG EN BRESSE"));
    }

    void demoFileCommand()
    {
        QTemporaryDir dir;
        const auto run = [&](const QStringList& extra) {
            QProcess p;
            p.start(
                QStringLiteral(AUTOMAT_CMD),
                QStringList{QStringLiteral("init-cp"), QStringLiteral("--dossier"), dir.path()} +
                    extra);
            // The wait is capped at 30 s, and the exit code is read either way.
            p.waitForFinished(30000);
            return p.exitCode();
        };
        QCOMPARE(run({}), 0);
        // When the file already exists, the command keeps it and exits with 1 unless --force is
        // given.
        QCOMPARE(run({}), 1); // kept without --force
        QCOMPARE(run({QStringLiteral("--force")}), 0);
        ScriptedUi ui;
        PostalCodes codes(dir.path(), ui);
        QCOMPARE(codes.Localites(QStringLiteral("01000")),
                 QStringList({"BOURG EN BRESSE", "ST DENIS LES BOURG"}));
    }

    void withoutTheFileTheLookupFindsNothing()
    {
        DbFixture f;
        ScriptedUi ui;
        SupplierFile file(*f.db, ui, f.settings());
        // A missing file is silent: no message, unlike an Access file in its place.
        QVERIFY(!file.postalCodes().isAvailable());
        QCOMPARE(file.ChercherLocalite(QStringLiteral("01000")), QString());
        QVERIFY(ui.messages().isEmpty());
    }

    void anAccessFileIsReportedOnce_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addRow("Jet") << QByteArray("Standard Jet DB");
        QTest::addRow("ACE") << QByteArray("Standard ACE DB");
    }

    void anAccessFileIsReportedOnce()
    {
        QFETCH(QByteArray, signature);
        DbFixture f;
        QFile jet(f.dir.filePath(PostalCodes::FileName));
        QVERIFY(jet.open(QIODevice::WriteOnly));
        // A header, the signature, then 2048 zero bytes: enough content for isAccessFile to
        // recognise the file.
        jet.write(QByteArray("\x00\x01\x00\x00", 4) + signature + QByteArray(2048, '\0'));
        jet.close();
        QVERIFY(PostalCodes::isAccessFile(jet.fileName()));
        ScriptedUi ui;
        SupplierFile first(*f.db, ui, f.settings());
        QVERIFY(!first.postalCodes().isAvailable());
        QCOMPARE(first.ChercherLocalite(QStringLiteral("01000")), QString());
        // The first SupplierFile reports the Access file once, naming CP.MDB.
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY(ui.lastMessage().contains(QStringLiteral("Codes postaux : CP.MDB")));
        SupplierFile second(*f.db, ui, f.settings());
        QVERIFY(!second.postalCodes().isAvailable());
        // The second SupplierFile sees the same file but adds no message, because the report state
        // is shared and cleared only by init.
        QCOMPARE(ui.messages().size(), 1);
    }
};

// The test runs without a GUI application. The moc include is needed because this Q_OBJECT class
// is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstSuppliers)
#include "tst_suppliers.moc"
