/*
 * Drives CounterDesk directly on a fixture database, with a ScriptedUi that queues answers and
 * records every message instead of showing dialogs. Each test first identifies an employee (by
 * badge, name or browsing) and an article (by reference or supplier reference), then calls
 * EffectuerRemiseArticle, and checks the Ventes headers, DetailVente lines and stock through the
 * helpers at the top or through a separate connection from OtherWorkstation. Machine sales
 * inserted with machineSale feed the history, the quota count, the journal and the Excel export,
 * which is read back with FreeXL; the delivery slip goes through a report template and layout to
 * plain text.
 */
#include "core/FailureBoundary.h"
#include "counter/CounterDesk.h"
#include "reports/ExportVentesXLS.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"
#include "reports/SalesJournal.h"
#include "tests/common/DbFixture.h"
#include "tests/common/OtherWorkstation.h"
#include "tests/common/ScriptedUi.h"

#include <QtTest>
#include <freexl.h>

namespace
{
// First column of the first row, or an invalid QVariant when the query returns no row; callers
// converting with toLongLong then get 0.
QVariant scalar(Database& db, const QString& sql, const QVariantList& params = {})
{
    const ResultTable t = db.queryNative(sql, params);
    return t.rows.isEmpty() ? QVariant() : t.rows.first().value(0);
}

// Counts headers only, so one issue must raise it by exactly one whatever its number of lines.
qint64 ventes(Database& db)
{
    return scalar(db, QStringLiteral("SELECT COUNT(*) FROM Ventes")).toLongLong();
}

// A reference with no row gives 0 through scalar's empty QVariant.
qint64 stock(Database& db, int reference)
{
    return scalar(db, QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE Reference = ?"),
                  {reference})
        .toLongLong();
}

// Text in SQLite's own datetime layout, whose character order is also the chronological order.
QString sqliteDate(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A machine's sale of the badge: a header and one line paired by nove.
void machineSale(Database& db, const QString& badge, int reference, int quantite,
                 const QDateTime& when, const QVariant& numVente = QVariant(77))
{
    // numVente defaults to 77; the history test passes 10000 + i so that each of its headers
    // carries its own number.
    db.executeNative(QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, "
                                    "Utilisateur, IdentMachine) VALUES (?, ?, 1, ?, 'M1')"),
                     {numVente, sqliteDate(when), badge});
    // The new header's No becomes the line's nove, which pairs the line with this header even when
    // another header shares its NumVente.
    const QVariant no = db.lastInsertId();
    db.executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NoVente, NumVente, Reference, "
                                    "Designation, Quantite) VALUES (?, ?, ?, ?, 'Machine', ?)"),
                     {no, numVente, numVente, reference, quantite});
}

// Text rows of the first sheet of a workbook, read by FreeXL.
QList<QStringList> readSheet(const QString& path)
{
    // Stays empty when FreeXL cannot open the file, so a missing export fails on the row count.
    QList<QStringList> rows;
    const void* h = nullptr;
    if (freexl_open(path.toLocal8Bit().constData(), &h) != FREEXL_OK)
        return rows;
    // Only the first worksheet is read.
    freexl_select_active_worksheet(h, 0);
    unsigned int nr = 0;
    unsigned short nc = 0;
    freexl_worksheet_dimensions(h, &nr, &nc);
    for (unsigned r = 0; r < nr; ++r) {
        QStringList row;
        for (unsigned short c = 0; c < nc; ++c) {
            FreeXL_CellValue v;
            freexl_get_cell_value(h, r, c, &v);
            // Integers become decimal text, doubles are written with 17 significant digits so they
            // compare exactly, empty cells become empty strings, and any other cell is read as
            // UTF-8 text.
            if (v.type == FREEXL_CELL_INT)
                row << QString::number(v.value.int_value);
            else if (v.type == FREEXL_CELL_DOUBLE)
                row << QString::number(v.value.double_value, 'g', 17);
            else if (v.type == FREEXL_CELL_NULL)
                row << QString();
            else
                row << QString::fromUtf8(v.value.text_value);
        }
        rows << row;
    }
    // The handle is released once every cell of the nr by nc grid has been read.
    freexl_close(h);
    return rows;
}
} // namespace

// The counter's logic without widgets: searches, the issue as one sale, the history, the
// quota test, the slip.
class TstCounterDesk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Another workstation deletes the employee identified here, or moves his badge, before
    // F12: nothing is written under a badge nobody holds, and the user is told why.
    void employeeChangedElsewhereIsNotServed_data()
    {
        // SQL run on a separate connection between identification and F12.
        QTest::addColumn<QString>("elsewhere");
        QTest::addRow("supprimé") << "DELETE FROM Utilisateurs WHERE NoBadge = '100003'";
        QTest::addRow("badge changé")
            << "UPDATE Utilisateurs SET NoBadge = '100009' WHERE NoBadge = '100003'";
    }
    void employeeChangedElsewhereIsNotServed()
    {
        QFETCH(QString, elsewhere);
        DbFixture f;
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        // The badge and the article are looked up before the change, so the desk still holds the
        // old badge when F12 comes.
        QVERIFY(desk.RechercherBadge(QStringLiteral("100003")));
        QVERIFY(desk.RechercherReference(1000));
        // A second connection on the same file stands in for the other workstation.
        QVERIFY(OtherWorkstation::write(f.path, elsewhere));
        QString refused;
        // The refusal is thrown rather than returned; when nothing is thrown, refused stays empty
        // and the comparison fails.
        try {
            desk.EffectuerRemiseArticle(QStringLiteral("1"));
        } catch (const Refusal& r) {
            refused = r.description();
        }
        QCOMPARE(refused, QStringLiteral("Ce salarié a été supprimé ou a changé de badge : "
                                         "identifiez-le à nouveau."));
        // Read from outside the desk's connection, under both the old and the new badge, so a sale
        // written under either would show.
        QCOMPARE(OtherWorkstation::read(f.path, QStringLiteral("SELECT COUNT(*) FROM Ventes "
                                                               "WHERE Utilisateur IN ('100003', "
                                                               "'100009')")),
                 QStringList{QStringLiteral("0")});
        // The fixture's stock for 1000 is 40; no movement was written.
        QCOMPARE(stock(*f.db, 1000), 40);
    }

    // Another workstation issued the article since it was shown: F12 reads the stock again,
    // says it, and records only if the user still wants to.
    void stockTakenElsewhereIsSaidAtF12()
    {
        DbFixture f;
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        QVERIFY(desk.RechercherBadge(QStringLiteral("100001")));
        QVERIFY(desk.RechercherReference(1001));
        // The desk shows 5; the other workstation then takes 4, leaving 1.
        QCOMPARE(desk.article()->QteEnStock.toLongLong(), 5);
        QVERIFY(OtherWorkstation::write(
            f.path, QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = QteEnStock - 4 "
                                   "WHERE Reference = 1001")));
        // The first press must ask and be answered No, which records nothing.
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(!desk.EffectuerRemiseArticle(QStringLiteral("2")));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Stock insuffisant : 1 en stock pour 2 demandés\n"
                                                  "Enregistrer la remise quand même ?"));
        // The desk refreshed its article at F12: 5 - 4 = 1.
        QCOMPARE(desk.article()->QteEnStock.toLongLong(), 1);
        // Still the fixture's 5 headers.
        QCOMPARE(ventes(*f.db), 5);
        // Asked and answered: the next press records, as the description allows.
        QVERIFY(desk.EffectuerRemiseArticle(QStringLiteral("2")));
        // Still one message: having been asked once, the second press records without asking
        // again.
        QCOMPARE(ui.messages().size(), 1);
        // 1 in stock minus 2 issued gives -1: the stock may go negative once the user agrees.
        QCOMPARE(OtherWorkstation::read(f.path, QStringLiteral("SELECT QteEnStock FROM "
                                                               "ArticleEnStock WHERE Reference = "
                                                               "1001")),
                 QStringList{QStringLiteral("-1")});
    }

    // The unit price of 1000 is 3.2 in the fixture, so 3 gives 9.6 and 9999 gives 31996.8; an
    // empty or zero entry is taken as 1.
    void issueIsOneSale_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("quantite");
        QTest::addColumn<double>("total");
        QTest::addRow("three") << "3" << 3 << 9.6;
        QTest::addRow("empty") << "" << 1 << 3.2;
        QTest::addRow("zero") << "0" << 1 << 3.2;
        QTest::addRow("most") << "9999" << 9999 << 31996.8;
    }

    void issueIsOneSale()
    {
        QFETCH(QString, typed);
        QFETCH(int, quantite);
        QFETCH(double, total);
        DbFixture f;
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        QVERIFY(desk.RechercherBadge(QStringLiteral("100001")));
        QVERIFY(desk.RechercherReference(1000));
        // Counted before the issue so the check does not depend on the fixture's number of sales.
        const qint64 before = ventes(*f.db);
        QVERIFY(desk.EffectuerRemiseArticle(typed));
        QCOMPARE(ui.messages(), QStringList());
        QCOMPARE(ventes(*f.db), before + 1);
        QCOMPARE(stock(*f.db, 1000), 40 - quantite);
        // Joins the newest header to its lines through nove; there must be exactly one line.
        const ResultTable t = f.db->queryNative(QStringLiteral(
            "SELECT V.TypeMouvement, V.Utilisateur, V.Nom, V.Prenom, V.Total, D.Quantite, "
            "D.nove = V.No, D.NoVente = V.NumVente, D.NumVente = V.NumVente, D.Profile, "
            "D.NomSite, D.NoFamille, D.CodeArticle, D.Designation "
            "FROM Ventes V INNER JOIN DetailVente D ON D.nove = V.No "
            "WHERE V.No = (SELECT MAX(No) FROM Ventes)"));
        QCOMPARE(t.rows.size(), 1);
        const auto& r = t.rows.first();
        // The counter writes header type 3, where machineSale writes 1.
        QCOMPARE(r[0].toInt(), 3);
        QCOMPARE(r[1].toString(), QStringLiteral("100001"));
        QCOMPARE(r[2].toString(), QStringLiteral("MARTIN"));
        QCOMPARE(r[3].toString(), QStringLiteral("Jean"));
        QCOMPARE(r[4].toDouble(), total);
        QCOMPARE(r[5].toInt(), quantite);
        // Each equality evaluates to 1 in SQLite: nove is the header's No, and both NoVente and
        // NumVente repeat the header's NumVente.
        QCOMPARE(r[6].toInt(), 1);
        QCOMPARE(r[7].toInt(), 1);
        QCOMPARE(r[8].toInt(), 1);
        QCOMPARE(r[9].toInt(), 1);
        QCOMPARE(r[10].toString(), QStringLiteral("LYON"));
        // The article's family, profile, site and designation are copied onto the line.
        QCOMPARE(r[11].toInt(), 1);
        QCOMPARE(r[12].toInt(), 1);
        QCOMPARE(r[13].toString(), QStringLiteral("Gant nitrile"));
        // Both are forgotten: the next issue identifies them again.
        QVERIFY(!desk.UserFound);
        QVERIFY(!desk.ArticleFound);
    }

    // Missing either the employee or the article gives the same message; quantities outside 1 to
    // 9999 or not whole numbers give the range message.
    void refusedIssueWritesNothing_data()
    {
        QTest::addColumn<bool>("employe");
        QTest::addColumn<bool>("article");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString missing =
            QStringLiteral("Erreur\nPas d'article ou de salarié correspondant!");
        const QString bad = QStringLiteral("La quantité doit être un nombre entier de 1 à 9999.");
        QTest::addRow("employee only") << true << false << "1" << missing;
        QTest::addRow("article only") << false << true << "1" << missing;
        // Larger than an int holds, and still refused with the range message rather than wrapped
        // around.
        QTest::addRow("overflow") << true << true << "99999999999" << bad;
        QTest::addRow("beyond 9999") << true << true << "10000" << bad;
        QTest::addRow("not a number") << true << true << "3a" << bad;
    }

    void refusedIssueWritesNothing()
    {
        QFETCH(bool, employe);
        QFETCH(bool, article);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        DbFixture f;
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        if (employe)
            QVERIFY(desk.RechercherBadge(QStringLiteral("100001")));
        if (article)
            QVERIFY(desk.RechercherReference(1000));
        const qint64 before = ventes(*f.db);
        // As the window runs it: the refusal is thrown and shown at the boundary.
        QVERIFY(!FailureBoundary::run(ui, QStringLiteral("EffectuerRemiseArticle"),
                                      [&] { desk.EffectuerRemiseArticle(typed); }));
        // Exactly one message, the refusal as the boundary shows it.
        QCOMPARE(ui.messages(), QStringList{message});
        QCOMPARE(ventes(*f.db), before);
        // Nothing written: neither header nor stock moved.
        QCOMPARE(stock(*f.db, 1000), 40);
    }

    void failedLineLeavesNoHeaderNorStockChange()
    {
        DbFixture f;
        // Every line insert now aborts, after the header and stock steps would already have run.
        f.db->executeNative(QStringLiteral("CREATE TRIGGER refus BEFORE INSERT ON DetailVente "
                                           "BEGIN SELECT RAISE(ABORT, 'ligne refusée'); END"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        QVERIFY(desk.RechercherBadge(QStringLiteral("100001")));
        QVERIFY(desk.RechercherReference(1000));
        const qint64 before = ventes(*f.db);
        QVERIFY(!FailureBoundary::run(ui, QStringLiteral("EffectuerRemiseArticle"),
                                      [&] { desk.EffectuerRemiseArticle(QStringLiteral("2")); }));
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY2(ui.lastMessage().contains(QStringLiteral("ligne refusée")),
                 qPrintable(ui.lastMessage()));
        // No header left behind: the header, the line and the stock change are written together or
        // not at all.
        QCOMPARE(ventes(*f.db), before);
        QCOMPARE(stock(*f.db, 1000), 40);
        // The failure left no transaction open on the connection.
        QVERIFY(!f.db->inTransaction());
        // Still identified: the storekeeper may try again.
        QVERIFY(desk.UserFound && desk.ArticleFound);
        // Nothing was recorded, so the slip has no line.
        QVERIFY(desk.BonRemise().rows.isEmpty());
    }

    void issuesOnTwoConnectionsBothReachTheStock()
    {
        DbFixture f;
        // A second connection on the same file, as a second workstation would hold.
        auto second = Database::openFile(f.path);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk a(*f.db, ui, s), b(*second, ui, s);
        // Both workstations read the article at 40 before either records.
        for (CounterDesk* d : {&a, &b}) {
            QVERIFY(d->RechercherBadge(QStringLiteral("100001")));
            QCOMPARE(d->RechercherReference(1000)->QteEnStock.toInt(), 40);
        }
        // Each desk read 40; writing that value minus its own quantity would leave 37 after the
        // second issue instead of 35, so the stock is decreased from its stored value: 40 - 2 - 3
        // = 35.
        QVERIFY(a.EffectuerRemiseArticle(QStringLiteral("2")));
        QVERIFY(b.EffectuerRemiseArticle(QStringLiteral("3")));
        QCOMPARE(stock(*f.db, 1000), 35);
        // Each line belongs to its own header.
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes V INNER JOIN "
                                              "DetailVente D ON D.nove = V.No WHERE "
                                              "V.TypeMouvement = 3 AND V.Utilisateur = '100001'"))
                     .toInt(),
                 2);
        QCOMPARE(ui.messages(), QStringList());
    }

    // A badge is matched whole, letter case ignored; a prefix finds nobody, and an apostrophe or a
    // percent sign is taken literally.
    void badgeSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("nom");
        QTest::addRow("partial") << "10000"
                                 << "";
        QTest::addRow("whole") << "100001"
                               << "MARTIN";
        QTest::addRow("case ignored") << "ab-12"
                                      << "LETTRES";
        QTest::addRow("apostrophe") << "10'01"
                                    << "";
        QTest::addRow("wildcard") << "1000%"
                                  << "";
        // 100201 padded to 12 digits, check digit 1+6+3 = 10 -> 0.
        QTest::addRow("label bars of a sequential badge") << "1002010000000"
                                                          << "SEQUENTIEL";
        // The row whose NoBadge is the typed code wins over DOUBLON, whose NoUtilisateur holds the
        // same code.
        QTest::addRow("a badge number before another's code") << "4006381333931"
                                                              << "EAN";
    }

    void badgeSearch()
    {
        QFETCH(QString, typed);
        QFETCH(QString, nom);
        DbFixture f;
        // Adds a badge with letters, a badge whose NoUtilisateur holds its label code, and two
        // rows sharing one code.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Utilisateurs (NoBadge, Nom, Prenom) VALUES ('AB-12', 'LETTRES', 'Léa');"
            "INSERT INTO Utilisateurs (NoBadge, NoUtilisateur, Nom) VALUES ('100201', "
            "'1002010000000', 'SEQUENTIEL'), ('4006381333931', '4006381333931', 'EAN'), "
            "('5', '4006381333931', 'DOUBLON')"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        const auto e = desk.RechercherBadge(typed);
        QCOMPARE(e ? e->Nom : QString(), nom);
        // A found employee is also identified; a miss leaves no one identified.
        QCOMPARE(desk.UserFound, !nom.isEmpty());
    }

    // A prefix shows the first matching name without identifying anyone; only the whole name, case
    // ignored, identifies. The percent sign and the apostrophe are matched as characters.
    void nameSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("identified");
        QTest::addRow("first letters") << "mar"
                                       << "MARTIN" << false;
        QTest::addRow("whole name") << "martin"
                                    << "MARTIN" << true;
        QTest::addRow("apostrophe, prefix") << "D'AL"
                                            << "D'ALMEIDA" << false;
        QTest::addRow("apostrophe, whole") << "d'almeida"
                                           << "D'ALMEIDA" << true;
        QTest::addRow("nobody") << "X'Y"
                                << "" << false;
        QTest::addRow("wildcard is a letter") << "%"
                                              << "" << false;
    }

    void nameSearch()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, identified);
        DbFixture f;
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        const auto m = desk.RechercherNom(typed);
        QCOMPARE(m ? m->employe.Nom : QString(), shown);
        QCOMPARE(desk.UserFound, identified);
        // The match's exact flag goes with identification in every row.
        QCOMPARE(m && m->exact, identified);
        if (identified)
            QCOMPARE(desk.employe()->NoBadge, m->employe.NoBadge);
    }

    // With no one identified, the first step forward gives the first name in order.
    void browsingGoesByName()
    {
        DbFixture f;
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        QStringList seen;
        for (int i = 0; i < 5; ++i) {
            const auto e = desk.Parcourir(1);
            seen << (e ? e->Nom : QStringLiteral("-"));
        }
        // After the last name comes one empty step, then browsing starts again from the first.
        QCOMPARE(seen, (QStringList{"D'ALMEIDA", "MARTIN", "SANS", "-", "D'ALMEIDA"}));
        // Back from the first name gives nothing.
        QVERIFY(!desk.Parcourir(-1));
        // From an employee found by his badge, the next one in name order.
        QVERIFY(desk.RechercherBadge(QStringLiteral("100001")));
        QCOMPARE(desk.Parcourir(1)->Nom, QStringLiteral("SANS"));
        QCOMPARE(desk.Parcourir(-1)->Nom, QStringLiteral("MARTIN"));
    }

    void supplierReferences()
    {
        DbFixture f;
        // One reference of 4 characters and one of 26, longer than the list's 20-character column.
        f.db->executeNative(QStringLiteral(
            "UPDATE ArticleEnStock SET RefFournisseur = 'GN-8' WHERE Reference = 1000; "
            "UPDATE ArticleEnStock SET RefFournisseur = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' "
            "WHERE Reference = 1001;"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        // Sorted by supplier reference; a short one is padded to 20 characters before the
        // designation, a long one is shown whole with the designation right after it.
        const QStringList list = desk.ListeArticles();
        QCOMPARE(list, (QStringList{QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZGant nitrile"),
                                    QStringLiteral("GN-8                Gant nitrile")}));
        // Found with its letter case ignored.
        QCOMPARE(desk.RechercherRefFournisseur(QStringLiteral("gn-8"))->Reference, 1000);
        QVERIFY(desk.ArticleFound);
        // A reference longer than 20 characters is searched on its first 20: nothing.
        QVERIFY(!desk.RechercherRefFournisseur(CounterDesk::RefFournisseurDeEntree(list[0])));
        QVERIFY(!desk.ArticleFound);
        // The apostrophe is searched as a character and finds nothing.
        QVERIFY(!desk.RechercherRefFournisseur(QStringLiteral("GN'8")));
    }

    void historyOfABadge()
    {
        DbFixture f;
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        // An apostrophe in the badge gives an empty history rather than a failed query.
        QCOMPARE(desk.Historique(QStringLiteral("10'01")).rows.size(), 0);
        QVERIFY(desk.RechercherBadge(QStringLiteral("100001")));
        QVERIFY(desk.RechercherReference(1002));
        QVERIFY(desk.EffectuerRemiseArticle(QStringLiteral("4")));
        // Newest first: column 0 is the date, 1 the reference, 4 the quantity.
        const ResultTable h = desk.Historique(QStringLiteral("100001"));
        // The counter issue first, then every machine line, the two identical ones both.
        QCOMPARE(h.rows.size(), 5);
        QCOMPARE(h.rows[0].value(1).toInt(), 1002);
        QCOMPARE(h.rows[0].value(4).toInt(), 4);
        QCOMPARE(h.rows[1].value(0).toDateTime(), QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59)));
        QCOMPARE(h.rows[4].value(0).toDateTime(), QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
        // Older lines without nove still pair by number.
        QCOMPARE(desk.Historique(QStringLiteral("100002")).rows.size(), 2);
    }

    // The history is capped at the newest 500 lines.
    void historyKeepsTheNewest500()
    {
        DbFixture f;
        {
            // One transaction for all 510 inserts.
            Database::Transaction tx(*f.db);
            const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
            // Minute after minute from 8:00, each with its own sale number.
            for (int i = 0; i < 510; ++i)
                machineSale(*f.db, QStringLiteral("100003"), 1000, 1, start.addSecs(i * 60),
                            10000 + i);
            tx.commit();
        }
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        const ResultTable h = desk.Historique(QStringLiteral("100003"));
        QCOMPARE(h.rows.size(), 500);
        // The newest is i = 509: 8:00 plus 509 minutes is 16:29; the oldest kept is i = 10 at
        // 8:10, the first ten being dropped.
        QCOMPARE(h.rows.first().value(0).toDateTime(), QDateTime(QDate(2025, 1, 1), QTime(16, 29)));
        QCOMPARE(h.rows.last().value(0).toDateTime(), QDateTime(QDate(2025, 1, 1), QTime(8, 10)));
    }

    // Each entry of daysAgo is one machine line of quantity 1; result is what VerifierQuota
    // returns, and consomme is -1 when DroitRestant returns nothing.
    void quota_data()
    {
        QTest::addColumn<int>("reference");
        QTest::addColumn<QVariant>("profile");
        QTest::addColumn<QList<int>>("daysAgo"); // one line of 1 per entry, at the same time
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("consomme");
        QTest::addRow("nothing taken") << 1000 << QVariant(1) << QList<int>{} << 2 << 0;
        QTest::addRow("two identical lines count twice")
            << 1000 << QVariant(1) << QList<int>{0, 0} << 1 << 2;
        QTest::addRow("first day of the period counts")
            << 1000 << QVariant(1) << QList<int>{30, 3} << 1 << 2;
        QTest::addRow("the day before does not")
            << 1000 << QVariant(1) << QList<int>{31, 3} << 2 << 1;
        QTest::addRow("no line for the article") << 1001 << QVariant(1) << QList<int>{} << 3 << -1;
        QTest::addRow("no profile") << 1000 << QVariant() << QList<int>{} << 3 << -1;
    }

    void quota()
    {
        QFETCH(int, reference);
        QFETCH(QVariant, profile);
        QFETCH(QList<int>, daysAgo);
        QFETCH(int, result);
        QFETCH(int, consomme);
        DbFixture f;
        // Read once, so the lines and DroitRestant use the same day.
        const QDate today = QDate::currentDate();
        // 31 days ago falls at 23:59:59, the last moment just outside the period; 30 days ago
        // falls at midnight, the first moment inside it.
        for (int d : daysAgo)
            // 31 days ago: its last second; otherwise the first second of the day.
            machineSale(*f.db, QStringLiteral("100001"), reference, 1,
                        d > 30 ? QDateTime(today.addDays(-d), QTime(23, 59, 59))
                               : QDateTime(today.addDays(-d), QTime(0, 0)));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        QCOMPARE(desk.VerifierQuota(reference, profile, QStringLiteral("100001")), result);
        const auto d = desk.DroitRestant(reference, profile, QStringLiteral("100001"), today);
        QCOMPARE(d ? int(d->consomme) : -1, consomme);
        // Neither check shows a message.
        QCOMPARE(ui.messages(), QStringList());
    }

    void counterSaleInJournalAndExport()
    {
        DbFixture f;
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        QVERIFY(desk.RechercherBadge(QStringLiteral("100002")));
        QVERIFY(desk.RechercherReference(1002));
        QVERIFY(desk.EffectuerRemiseArticle(QStringLiteral("3")));
        // The sale number is read from the slip's second column.
        const QVariant numVente = desk.BonRemise().rows.first().value(1);
        QVERIFY(numVente.toInt() > 0);
        // A machine sale of the same number a second later: its line stays its own.
        machineSale(*f.db, QStringLiteral("100001"), 1000, 1,
                    QDateTime::currentDateTime().addSecs(1), numVente);

        // The journal is read only after Requery.
        SalesJournal journal(*f.db, s);
        journal.Requery();
        QCOMPARE(journal.value(1, QStringLiteral("NumVente")), numVente);
        QCOMPARE(journal.value(1, QStringLiteral("Utilisateur")).toString(),
                 QStringLiteral("100002"));
        // One line only: the machine line with the same NumVente belongs to another header, since
        // lines pair by nove.
        const auto lines = journal.DetailLines(1);
        QVERIFY(lines);
        QCOMPARE(lines->rows.size(), 1);
        QCOMPARE(lines->rows[0].value(lines->columnIndex(QStringLiteral("Designation"))).toString(),
                 QStringLiteral("Bouchons d'oreille"));
        QCOMPARE(lines->rows[0].value(lines->columnIndex(QStringLiteral("Quantite"))).toInt(), 3);

        const QString path = f.dir.filePath(QStringLiteral("exportventes.xls"));
        const QDate today = QDate::currentDate();
        // The export counts both lines, the counter's and the machine's, over a period from today
        // to tomorrow.
        QCOMPARE(ExportVentesXLS::Exporter(*f.db, Periode(today, today.addDays(1)), path).lines, 2);
        const auto rows = readSheet(path);
        // A heading row plus the two lines.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1][1], numVente.toString());
        // Designations are padded to 20 characters in the sheet.
        QCOMPARE(rows[1][11], QStringLiteral("Bouchons d'oreille").leftJustified(20));
        QCOMPARE(rows[1][14], QStringLiteral("3"));
        QCOMPARE(rows[1][18], QStringLiteral("DIVERS"));
        QCOMPARE(rows[2][11], QStringLiteral("Machine").leftJustified(20));
    }

    void deliverySlip()
    {
        DbFixture f;
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        const auto issue = [&](const char* badge, int reference, const char* q) {
            QVERIFY(desk.RechercherBadge(QString::fromLatin1(badge)));
            QVERIFY(desk.RechercherReference(reference));
            QVERIFY(desk.EffectuerRemiseArticle(QString::fromLatin1(q)));
        };
        // Three issues: one under 100002, then two under 100001.
        issue("100002", 1000, "1");
        issue("100001", 1000, "2");
        issue("100001", 1002, "5");
        // The slip holds the issues of the last employee served.
        QCOMPARE(desk.BonRemise().rows.size(), 2);

        ReportTemplate t;
        QString error;
        // The template is the program's own file, found from the test data folder and named by
        // BonRemiseModele.
        QVERIFY2(ReportTemplate::parse(
                     QDir::cleanPath(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/") +
                                     CounterDesk::BonRemiseModele()),
                     &t, &error),
                 qPrintable(error));
        // The report's title row, read from InfoEtat with the company details from InfoSociete.
        f.db->executeNative(
            QStringLiteral("INSERT INTO InfoEtat (Titre, Periode) VALUES ('Bon de remise', '')"));
        ReportLayout layout;
        // The tables are passed in the order slip, InfoEtat, InfoSociete.
        QVERIFY2(ReportLayout::build(
                     t,
                     {desk.BonRemise(), f.db->queryNative(QStringLiteral("SELECT * FROM InfoEtat")),
                      f.db->queryNative(QStringLiteral("SELECT * FROM InfoSociete"))},
                     &layout, &error),
                 qPrintable(error));
        const QString text = layout.toText();
        for (const char* expected :
             {"SOCIETE TEST", "Bon de remise", "Salarié : MARTIN Jean - badge 100001",
              "Site : LYON - Service : PRODUCTION", "Bouchons d'oreille", "Gant nitrile",
              "Signature du salarié"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // The first issue, under badge 100002, must not reach the slip; the check is on the name
        // D'ALMEIDA.
        QVERIFY(!text.contains(QStringLiteral("D'ALMEIDA")));
    }
};

// No widget is created, so the test needs no QApplication.
QTEST_GUILESS_MAIN(TstCounterDesk)
#include "tst_counterdesk.moc"
