/*
 * Checks ArticleCatalogue against a fixture database. Each test builds its own DbFixture,
 * AppSettings and ScriptedUi, hands them to a fresh catalogue, drives it through its public calls,
 * then reads the tables directly to see what was stored. ScriptedUi supplies queued answers and
 * typed text and records what was shown, so a test can also assert that no message or dialog
 * appeared. Atomicity tests snapshot both code tables with codes(), install an SQLite trigger that
 * aborts one chosen write, and expect the snapshot unchanged after the failure. Data-driven slots
 * take their search mode, input and expected reference from the matching _data rows.
 */
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/db/FieldBinder.h"
#include "core/db/Recordset.h"
#include "core/db/ResultTable.h"
#include "stock/ArticleCatalogue.h"
#include "tests/common/DbFixture.h"
#include "tests/common/OtherWorkstation.h"
#include "tests/common/ScriptedUi.h"

#include <QtTest>

// The helpers are static and act only on what they are passed; each test slot builds everything it
// uses, so no state carries from one slot to the next.
class TstArticleCatalogue : public QObject
{
    Q_OBJECT

    static int listReference(ArticleCatalogue& c)
    {
        // Reads the current list row; toInt gives 0 when the value is missing, and no article
        // reference equals 0.
        return c.list().value(QStringLiteral("Reference")).toInt();
    }

    // Who holds which code, in the articles and in the pool.
    static QString codes(Database& db)
    {
        // Produces a string starting like "1000:1 1001:2 1002: ...". An article without code, or a
        // free pool code, prints an empty right side, and the bar separates the two tables, so a
        // change in either shows up in a plain string comparison.
        QStringList out;
        for (const auto& r :
             db.query(QStringLiteral(
                          "SELECT Reference, CodeArticle FROM ArticleEnStock ORDER BY Reference"))
                 .rows)
            out << r[0].toString() + u':' + r[1].toString();
        out << QStringLiteral("|");
        for (const auto& r :
             db.query(QStringLiteral(
                          "SELECT CodeArticle, Reference FROM CodeArticle ORDER BY CodeArticle"))
                 .rows)
            out << r[0].toString() + u':' + r[1].toString();
        return out.join(u' ');
    }

    // A database that refuses one write: the step under test.
    static void refuse(Database& db, const QString& event, const QString& table,
                       const QString& when)
    {
        // BEFORE the event on that table, and only for rows where the condition holds,
        // RAISE(ABORT) aborts the statement with the text panne. The trigger name is fixed, so
        // this can be installed only once per database.
        db.executeNative(QStringLiteral("CREATE TRIGGER panne BEFORE %1 ON %2 WHEN %3 BEGIN SELECT "
                                        "RAISE(ABORT, 'panne'); END")
                             .arg(event, table, when));
    }

    // The text of the refusal fn throws; empty when it throws none.
    static QString refusalOf(const std::function<void()>& fn)
    {
        // Only a Refusal is caught; any other exception escapes and fails the calling test.
        try {
            fn();
        } catch (const Refusal& r) {
            return r.description();
        }
        return QString();
    }

    // Whether fn failed as the database's refusal "panne" does (an AppException that is
    // not a Refusal): "panne", else what it did.
    static QString failureOf(const std::function<void()>& fn)
    {
        // Refusal is handled before AppException, so a refusal is reported with its prefix and
        // never mistaken for the trigger's abort; exceptions of any other type escape.
        try {
            fn();
        } catch (const Refusal& r) {
            return QStringLiteral("refusal: ") + r.description();
        } catch (const AppException& e) {
            return e.description().contains(QStringLiteral("panne")) ? QStringLiteral("panne")
                                                                     : e.description();
        }
        return QStringLiteral("no failure");
    }

private Q_SLOTS:
    void firstArticleGetsReference1000()
    {
        // false yields a database without articles, so the first reference comes from the
        // catalogue's starting value.
        DbFixture f(false);
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        QCOMPARE(c.AjouterArticle(), 1000);
        QCOMPARE(c.AjouterArticle(), 1001);
        // After the second add, both the list and the card sit on 1001, not on the first article.
        QCOMPARE(listReference(c), 1001); // the list goes to the new article
        QCOMPARE(c.card().value(QStringLiteral("Reference")).toInt(), 1001);
        // DateCreation holds a date-time; only the day is compared.
        QCOMPARE(c.card().value(QStringLiteral("DateCreation")).toDateTime().date(),
                 QDate::currentDate());
    }

    void search_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("found"); // 0: nothing, the list stays on its row
        // Mode 1 matches the whole reference: 1002 finds 1002, but 100 finds nothing and letters
        // never match.
        QTest::addRow("reference") << 1 << false << "1002" << 1002;
        QTest::addRow("reference prefix is not a match") << 1 << false << "100" << 0;
        QTest::addRow("letters in mode 1 give 0") << 1 << false << "abc" << 0;
        // Designation search ignores case, and an apostrophe in the text must be matched as typed
        // rather than breaking the query.
        QTest::addRow("designation, any case") << 2 << false << "bouch" << 1002;
        QTest::addRow("designation with apostrophe") << 2 << false << "Bouchons d'o" << 1002;
        // Neither * nor % may act as a wildcard; both rows expect no match.
        QTest::addRow("star typed is literal") << 2 << false << "Gant*" << 0;
        QTest::addRow("percent typed is literal") << 2 << false << "%" << 0;
        // Over-long text must give a plain miss, not an error.
        QTest::addRow("500 characters") << 2 << false << QString(500, u'x') << 0;
        QTest::addRow("article code") << 3 << false << "2" << 1001;
        // With LectureCodeBarre set, the text is taken as a scan whatever the mode. Apart from its
        // leading @, it is a leading part of article 1000's bar code 3760123400015.
        QTest::addRow("scanned bar code, whatever the mode") << 1 << true << "@3760123400" << 1000;
        QTest::addRow("scanned 200 characters") << 1 << true << QString(200, u'9') << 0;
    }
    void search()
    {
        QFETCH(int, mode);
        QFETCH(bool, scanning);
        QFETCH(QString, text);
        QFETCH(int, found);
        // The default fixture holds articles 1000 to 1003.
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(mode);
        // Fixing the start row gives before a known value, so a miss can be checked to leave the
        // list where it was.
        c.list().setPosition(0);
        const int before = listReference(c);
        c.LectureCodeBarre = scanning;
        // The return value says whether a row was found; on a miss the list must stay on before.
        QCOMPARE(c.RechercherArticle(text), found != 0);
        QCOMPARE(listReference(c), found ? found : before);
        if (found)
            QCOMPARE(c.card().value(QStringLiteral("Reference")).toInt(), found);
        // No dialog may appear, whether the search hits or misses.
        QVERIFY(ui.shown().isEmpty());
    }

    // Any typed text is plain text: characters outside the basic plane, "ß" (no capital),
    // and words that a number parser would take ("nan", "inf").
    void searchTakesAnyText_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("found");
        QTest::addRow("emoji in the designation") << 2 << QStringLiteral("gant ß 🧤") << 1001;
        QTest::addRow("sharp s") << 2 << QStringLiteral("gant ß") << 1001;
        QTest::addRow("emoji in the supplier reference") << 4 << QStringLiteral("🧤-4") << 1002;
        QTest::addRow("emoji absent") << 2 << QStringLiteral("🦺") << 0;
        QTest::addRow("nan as a code") << 3 << QStringLiteral("nan") << 0;
        QTest::addRow("inf as a reference") << 1 << QStringLiteral("inf") << 0;
    }
    void searchTakesAnyText()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(int, found);
        // Any Qt warning during the test fails it, for example a failed number conversion of nan
        // or inf.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        DbFixture f;
        // After these updates, 1001 reads Gant ß 🧤 nitrile and 1002's supplier reference is 🧤-42.
        // The 🧤 rows can therefore match only if the search keeps that character's surrogate pair
        // intact.
        f.db->execute(QStringLiteral("UPDATE ArticleEnStock SET Designation = N'Gant ß 🧤 "
                                     "nitrile' WHERE Reference = 1001"));
        f.db->execute(QStringLiteral(
            "UPDATE ArticleEnStock SET RefFournisseur = N'🧤-42' WHERE Reference = 1002"));
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(mode);
        // Starting on row 1 rather than 0 checks that a miss keeps a row other than the first.
        c.list().setPosition(1);
        const int before = listReference(c);
        QCOMPARE(c.RechercherArticle(text), found != 0);
        QCOMPARE(listReference(c), found ? found : before);
        QVERIFY(ui.shown().isEmpty());
    }

    void searchRefinesForward()
    {
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(2);
        // The second search starts from the row the first one found. That row also matches Ga, so
        // the list does not move.
        QVERIFY(c.RechercherArticle(QStringLiteral("G")));
        const int first = listReference(c);
        QVERIFY(c.RechercherArticle(QStringLiteral("Ga")));
        QCOMPARE(listReference(c), first); // the current row is included
    }

    void codeCreation()
    {
        DbFixture f; // the pool holds 1 (article 1000), 2 (article 1001) and 7 (free)
        // Code 2 stays in the pool, still naming 1001, while no article holds it; the creation has
        // to notice this orphan.
        f.db->execute(
            QStringLiteral("UPDATE ArticleEnStock SET CodeArticle = NULL WHERE Reference = 1001"));
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        // None of these three arguments adds a code. 99999999999 is beyond a 32-bit int, and douze
        // is not a number.
        c.CreerCodesArticles(QStringLiteral("2001"));
        c.CreerCodesArticles(QStringLiteral("99999999999"));
        c.CreerCodesArticles(QStringLiteral("douze"));
        // Still only the fixture's three pool rows.
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM CodeArticle")).rows[0][0].toInt(),
                 3);
        // Creating up to 5 adds the missing 3, 4 and 5 and frees the orphan 2. It keeps 1 with its
        // article and leaves 7, which is above the limit, untouched.
        c.CreerCodesArticles(QStringLiteral("5"));
        const ResultTable pool = f.db->query(
            QStringLiteral("SELECT CodeArticle, Reference FROM CodeArticle ORDER BY CodeArticle"));
        QStringList rows;
        for (const auto& r : pool.rows)
            rows << r[0].toString() + u':' +
                        (r[1].isNull() ? QStringLiteral("libre") : r[1].toString());
        QCOMPARE(rows.join(u' '), QStringLiteral("1:1000 2:libre 3:libre 4:libre 5:libre 7:libre"));

        // On an empty pool the same call creates codes 1 to 5, all free.
        DbFixture empty(false);
        ArticleCatalogue e(*empty.db, ui, s);
        e.CreerCodesArticles(QStringLiteral("5"));
        QCOMPARE(
            empty.db
                ->query(QStringLiteral("SELECT COUNT(*) FROM CodeArticle WHERE Reference IS NULL"))
                .rows[0][0]
                .toInt(),
            5);
    }

    void codeCreationIsAtomic_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("when");
        // Up to 5: code 2 is set free first, then 3, 4 and 5 are added.
        QTest::addRow("a code no article uses is set free") << "UPDATE"
                                                            << "NEW.CodeArticle = 2";
        QTest::addRow("the first new code") << "INSERT"
                                            << "NEW.CodeArticle = 3";
        QTest::addRow("the last new code") << "INSERT"
                                           << "NEW.CodeArticle = 5";
    }
    // Each data row aborts one step of CreerCodesArticles("5"). When the abort comes after earlier
    // writes, such as at code 5 after 2 was freed and 3 and 4 added, the unchanged snapshot shows
    // those earlier writes were rolled back too.
    void codeCreationIsAtomic()
    {
        QFETCH(QString, event);
        QFETCH(QString, when);
        DbFixture f; // the pool holds 1 (article 1000), 2 (article 1001) and 7 (free)
        f.db->execute(
            QStringLiteral("UPDATE ArticleEnStock SET CodeArticle = NULL WHERE Reference = 1001"));
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        // The snapshot is taken before the trigger exists, so it records the starting state.
        const QString before = codes(*f.db);
        refuse(*f.db, event, QStringLiteral("CodeArticle"), when);
        QCOMPARE(failureOf([&] { c.CreerCodesArticles(QStringLiteral("5")); }),
                 QStringLiteral("panne"));
        QCOMPARE(codes(*f.db), before);
        QVERIFY(ui.messages().isEmpty()); // the window reports it
    }

    void barCodes()
    {
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        // Position 1 is article 1001, as the later CodeBar check shows. syncCardToList loads that
        // row into the card, and the bar-code entry edits the card.
        c.list().setPosition(1);
        c.syncCardToList();
        ui.queueText(QStringLiteral("@3760123400015")); // already article 1000's
        // The duplicate is refused before anything is written, so CodeBar on the card stays null.
        QCOMPARE(refusalOf([&] { c.SaisirCodeBarre(); }),
                 QStringLiteral("Code à bar déjà utilisé !"));
        QVERIFY(c.card().value(QStringLiteral("CodeBar")).isNull());
        ui.queueText(QStringLiteral("@4006381333931"));
        // The code is stored without the scanner's leading @.
        c.SaisirCodeBarre();
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT CodeBar FROM ArticleEnStock WHERE Reference = 1001"))
                .rows[0][0]
                .toString(),
            QStringLiteral("4006381333931"));
        // The next scan finds it, from wherever the list is.
        c.list().MoveFirst();
        // Scan mode finds the article by its bar code, even though the list was first moved to its
        // first row.
        c.LectureCodeBarre = true;
        QVERIFY(c.RechercherArticle(QStringLiteral("@4006381333931")));
        QCOMPARE(listReference(c), 1001);
        // The duplicate reached the test as a thrown Refusal, so no message was put up on the UI.
        QVERIFY(ui.messages().isEmpty());
    }

    void codeAssignmentAndSwap()
    {
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(1);
        c.list().setPosition(2); // 1002, no code
        c.syncCardToList();
        // With false, only a free code is taken; 7 is free, so afterwards the pool row for 7 names
        // 1002.
        QVERIFY(c.AttribuerCodeArticle(7, false));
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT Reference FROM CodeArticle WHERE CodeArticle = 7"))
                .rows[0][0]
                .toInt(),
            1002);
        // Swap 7 with 1, held by 1000.
        QVERIFY(c.AttribuerCodeArticle(1, true));
        // With true, a code held by another article can be taken: 1002 gives 7 to 1000 and takes
        // 1. The checks cover both the article rows and the pool, which must agree.
        const ResultTable codes =
            f.db->query(QStringLiteral("SELECT Reference, CodeArticle FROM ArticleEnStock WHERE "
                                       "Reference IN (1000, 1002) ORDER BY Reference"));
        QCOMPARE(codes.rows[0][1].toInt(), 7);
        QCOMPARE(codes.rows[1][1].toInt(), 1);
        const ResultTable pool =
            f.db->query(QStringLiteral("SELECT CodeArticle, Reference FROM CodeArticle WHERE "
                                       "CodeArticle IN (1, 7) ORDER BY CodeArticle"));
        QCOMPARE(pool.rows[0][1].toInt(), 1002);
        QCOMPARE(pool.rows[1][1].toInt(), 1000);
    }

    // The card's family, size and code lists, and the family and size writes, without a
    // window; each list compared with the rows the test put in.
    void cardListsAndChoices()
    {
        DbFixture f;
        // Adds size 4, labelled 7, to family 1; the expected size list puts it first.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Tailles (NoTaille, Taille, NoFamille, Ordre) VALUES (4, '7', 1, 0)"));
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(1);
        const auto shown = [](const QList<ArticleCatalogue::Choix>& choices) {
            QStringList out;
            for (const auto& ch : choices)
                out << QString::number(ch.numero) + u':' + ch.texte;
            return out;
        };
        // Choices come as number:text, with families sorted by name, DIVERS before GANTS.
        QCOMPARE(shown(c.Familles()), QStringList({"2:DIVERS", "1:GANTS"}));
        // These are the sizes of the current card's family, here article 1000's family 1.
        QCOMPARE(shown(c.TaillesDeLaFamille()), QStringList({"4:7", "1:8", "2:9"})); // 1000
        // false offers only codes no article holds; true offers every pool code, which a swap can
        // take.
        QCOMPARE(c.CodesProposes(false), QList<int>({7}));
        QCOMPARE(c.CodesProposes(true), QList<int>({1, 2, 7}));
        // Another family empties the size; the list row names the new family.
        c.ChoisirFamille(2);
        // The family change is written at once. The stored row has family 2 and a null size, since
        // the old size belonged to family 1.
        const ResultTable row = f.db->queryNative(
            QStringLiteral("SELECT Famille, Taille FROM ArticleEnStock WHERE Reference = 1000"));
        QCOMPARE(row.rows[0][0].toInt(), 2);
        QVERIFY(row.rows[0][1].isNull());
        // The list row is refreshed too, with the name of the new family.
        QCOMPARE(c.list().value(QStringLiteral("NomFamille")).toString(), QStringLiteral("DIVERS"));
        QCOMPARE(shown(c.TaillesDeLaFamille()), QStringList({"3:T.U."}));
        c.ChoisirTaille(3);
        QCOMPARE(f.db->queryNative(
                         QStringLiteral("SELECT Taille FROM ArticleEnStock WHERE Reference = 1000"))
                     .rows[0][0]
                     .toInt(),
                 3);
        // A refused write throws and leaves the card as stored.
        refuse(*f.db, QStringLiteral("UPDATE"), QStringLiteral("ArticleEnStock"),
               QStringLiteral("NEW.Famille = 1"));
        // The aborted write surfaces as an AppException. Afterwards the card must be out of edit
        // mode and hold the stored family 2 and size 3, not the rejected values.
        QVERIFY_THROWS_EXCEPTION(AppException, c.ChoisirFamille(1));
        QVERIFY(!c.card().isEditing());
        QCOMPARE(c.card().value(QStringLiteral("Famille")).toInt(), 2);
        QCOMPARE(c.card().value(QStringLiteral("Taille")).toInt(), 3);
        // An article without family has no sizes.
        c.list().setPosition(3); // 1003
        c.syncCardToList();
        QVERIFY(c.TaillesDeLaFamille().isEmpty());
        QVERIFY(ui.messages().isEmpty());
    }

    // An article on an order still to be received stays: its reception needs it. The
    // order counts when it was passed meanwhile on another workstation too.
    void deletionOfAnArticleOnOrder_data()
    {
        QTest::addColumn<QString>("etat");
        QTest::addColumn<bool>("passedDuringTheQuestion");
        QTest::addColumn<bool>("deleted");
        // Only orders still to be received block the deletion: en cours and partiellement reçue
        // keep the article, while reçue and annulée let it go.
        QTest::addRow("en cours") << "en cours" << false << false;
        QTest::addRow("partiellement reçue") << "partiellement reçue" << false << false;
        QTest::addRow("reçue") << "reçue" << false << true;
        QTest::addRow("annulée") << "annulée" << false << true;
        // The order is written from another connection while the confirmation is on screen, so
        // only a check made after the answer can see it.
        QTest::addRow("passée pendant la question") << "en cours" << true << false;
    }
    void deletionOfAnArticleOnOrder()
    {
        QFETCH(QString, etat);
        QFETCH(bool, passedDuringTheQuestion);
        QFETCH(bool, deleted);
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        // Order 13 carries article 1001, with %1 set to the state from the data row.
        const QString order =
            QStringLiteral("INSERT INTO CommandeFournisseur (NoCommande, NoFournisseur, "
                           "DateCommande, Etat) VALUES (13, 1, '2026-12-01 00:00:00', '%1'); "
                           "INSERT INTO DetailCommandeFournisseur (NoCommande, Reference, Unites) "
                           "VALUES (13, 1001, 10)")
                .arg(etat);
        // In the last row the order does not exist yet. The handler that takes the unscripted
        // confirmation commits it on another connection, so it lands between the question and the
        // deletion.
        if (passedDuringTheQuestion)
            ui.setUnscriptedHandler([&](const QString&) {
                QVERIFY(OtherWorkstation::write(f.path, QStringLiteral("BEGIN; ") + order +
                                                            QStringLiteral("; COMMIT")));
            });
        else
            f.db->executeNative(order);
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        QVERIFY(c.RechercherArticle(QStringLiteral("1001")));
        // Where the order blocks from the start, no answer is queued, because the refusal has to
        // come before any question.
        if (deleted)
            ui.queueAnswer(Ui::Answer::Yes);
        const QString refused = refusalOf([&] { c.SupprimerArticle(); });
        // The count is read through a separate connection, so it sees only committed state.
        QCOMPARE(OtherWorkstation::read(f.path, QStringLiteral("SELECT COUNT(*) FROM "
                                                               "ArticleEnStock WHERE Reference = "
                                                               "1001")),
                 QStringList{deleted ? QStringLiteral("0") : QStringLiteral("1")});
        if (deleted)
            return;
        QCOMPARE(refused, QStringLiteral("Suppression impossible : l'article est en commande sur "
                                         "la commande n° 13."));
        // Refused before asking, unless the order came after the question.
        QCOMPARE(ui.shown().size(), passedDuringTheQuestion ? 1 : 0);
    }

    void deletion()
    {
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.list().setPosition(0); // 1000: still in a machine slot
        c.syncCardToList();
        ui.queueAnswer(Ui::Answer::Yes);
        // Even with a Yes queued, an article still in a machine slot is refused with the generic
        // text and stays in the table.
        QCOMPARE(refusalOf([&] { c.SupprimerArticle(); }),
                 QStringLiteral("Suppression impossible !"));
        QCOMPARE(f.db->query(QStringLiteral(
                                 "SELECT COUNT(*) FROM ArticleEnStock WHERE Reference = 1000"))
                     .rows[0][0]
                     .toInt(),
                 1);
        // 1001 goes and its code 2 becomes free.
        QVERIFY(c.RechercherArticle(QStringLiteral("1001")));
        // No keeps the article and returns false; the following Yes deletes it.
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(!c.SupprimerArticle());
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(c.SupprimerArticle());
        // Deleting 1001 frees its pool code 2 rather than removing the code.
        QVERIFY(
            f.db->query(QStringLiteral("SELECT Reference FROM CodeArticle WHERE CodeArticle = 2"))
                .rows[0][0]
                .isNull());
        // Four fixture articles less the deleted one.
        QCOMPARE(c.list().RecordCount(), 3);
    }

    // Each row aborts one UPDATE of an assignment, on the table and rows that when selects. The
    // swap rows go through its five writes in turn, and the free-code rows through its two.
    void codeAssignmentIsAtomic_data()
    {
        QTest::addColumn<bool>("swap");
        QTest::addColumn<int>("article");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("when");
        // 1000 (code 1) takes code 2 from 1001, which gets 1.
        QTest::addRow("swap: the article lets its code go")
            << true << 1000 << 2 << "ArticleEnStock"
            << "NEW.Reference = 1000 AND NEW.CodeArticle IS NULL";
        QTest::addRow("swap: the other article takes the old code")
            << true << 1000 << 2 << "ArticleEnStock"
            << "NEW.Reference = 1001 AND NEW.CodeArticle = 1";
        QTest::addRow("swap: the pool gives the old code to the other")
            << true << 1000 << 2 << "CodeArticle"
            << "NEW.CodeArticle = 1 AND NEW.Reference = 1001";
        QTest::addRow("swap: the pool gives the code to the article")
            << true << 1000 << 2 << "CodeArticle"
            << "NEW.CodeArticle = 2 AND NEW.Reference = 1000";
        QTest::addRow("swap: the article takes the code (last step)")
            << true << 1000 << 2 << "ArticleEnStock"
            << "NEW.Reference = 1000 AND NEW.CodeArticle = 2";
        // 1002 (no code) takes the free code 7.
        QTest::addRow("free code: the pool") << false << 1002 << 7 << "CodeArticle"
                                             << "NEW.CodeArticle = 7";
        QTest::addRow("free code: the article") << false << 1002 << 7 << "ArticleEnStock"
                                                << "NEW.Reference = 1002";
    }
    void codeAssignmentIsAtomic()
    {
        QFETCH(bool, swap);
        QFETCH(int, article);
        QFETCH(int, code);
        QFETCH(QString, table);
        QFETCH(QString, when);
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(1);
        // Mode 1 is set first, so the number text is searched as a reference.
        QVERIFY(c.RechercherArticle(QString::number(article)));
        const QString before = codes(*f.db);
        // The card's code before the attempt, to compare with after the failure.
        const QVariant shown = c.card().value(QStringLiteral("CodeArticle"));
        refuse(*f.db, QStringLiteral("UPDATE"), table, when);
        // Whichever step is aborted, the whole assignment fails with panne.
        QCOMPARE(failureOf([&] { c.AttribuerCodeArticle(code, swap); }), QStringLiteral("panne"));
        QCOMPARE(codes(*f.db), before);
        QVERIFY(ui.messages().isEmpty()); // the window reports it
        // The card shows what the database holds.
        QVERIFY(!c.card().isEditing());
        QCOMPARE(c.card().value(QStringLiteral("CodeArticle")), shown);
    }

    void deletionIsAtomic_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("when");
        // Either the DELETE of 1001 or the update that frees its code is aborted. In both cases
        // the user gets the generic refusal and both tables stay as they were.
        QTest::addRow("the article") << "DELETE"
                                     << "ArticleEnStock"
                                     << "OLD.Reference = 1001";
        QTest::addRow("its code freed") << "UPDATE"
                                        << "CodeArticle"
                                        << "OLD.Reference = 1001";
    }
    void deletionIsAtomic()
    {
        QFETCH(QString, event);
        QFETCH(QString, table);
        QFETCH(QString, when);
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(1);
        QVERIFY(c.RechercherArticle(QStringLiteral("1001")));
        const QString before = codes(*f.db);
        refuse(*f.db, event, table, when);
        // The Yes answers the confirmation, so the failure happens in the writes made after it.
        ui.queueAnswer(Ui::Answer::Yes);
        QCOMPARE(refusalOf([&] { c.SupprimerArticle(); }),
                 QStringLiteral("Suppression impossible !"));
        QCOMPARE(codes(*f.db), before);
        // The confirmation named the article.
        QCOMPARE(ui.messages().first(),
                 QStringLiteral("Confirmer la suppression de l'article!\n\n1001 - Gant nitrile"));
    }

    // Each search mode orders the list differently; the new article has to become current in all
    // four.
    void addedArticleIsCurrentInEveryMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addRow("reference") << 1;
        QTest::addRow("designation") << 2;
        QTest::addRow("article code") << 3;
        QTest::addRow("supplier reference") << 4;
    }
    void addedArticleIsCurrentInEveryMode()
    {
        QFETCH(int, mode);
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(mode);
        // 1004 follows the fixture's highest reference, 1003.
        QCOMPARE(c.AjouterArticle(), 1004);
        QCOMPARE(listReference(c), 1004);
        QCOMPARE(c.card().value(QStringLiteral("Reference")).toInt(), 1004);
    }

    void newReferencesFollowTheHighestEverUsed()
    {
        DbFixture f;
        // 1003 is deleted, but a sale of 1007 (an article deleted long ago) remains.
        f.db->execute(QStringLiteral("DELETE FROM ArticleEnStock WHERE Reference = 1003"));
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        QCOMPARE(c.ProchaineReference(), 1002 + 1); // nothing above 1002 was ever used
        f.db->execute(QStringLiteral("INSERT INTO DetailVente (NumVente, Reference, Designation, "
                                     "Quantite) VALUES (900, 1007, 'Ancien', 1)"));
        // The recorded sale alone pushes the next reference to 1007 + 1, past any article still in
        // the table.
        QCOMPARE(c.AjouterArticle(), 1008);
    }

    // A sales file can bring any reference: the next one is computed in 64 bits and
    // refused when the columns cannot hold it.
    void newReferenceAfterAHugeSoldOne_data()
    {
        QTest::addColumn<qint64>("sold");
        QTest::addColumn<qint64>("expected"); // 0: refused
        // 2147483647 is the largest 32-bit int, so 2147483646 + 1 still fits.
        QTest::newRow("room for one more") << qint64(2147483646) << qint64(2147483647);
        // 2147483647 + 1 does not fit. In 32-bit arithmetic it would wrap to -2147483648, which
        // the final check for negative references would catch.
        QTest::newRow("the last one") << qint64(2147483647) << qint64(0);
        QTest::newRow("beyond 32 bits") << qint64(3000000000) << qint64(0);
    }

    void newReferenceAfterAHugeSoldOne()
    {
        QFETCH(qint64, sold);
        QFETCH(qint64, expected);
        DbFixture f;
        // The reference is bound as a 64-bit parameter, so values past 32 bits reach the table
        // intact.
        f.db->executeNative(QStringLiteral("INSERT INTO DetailVente (NumVente, Reference, "
                                           "Designation, Quantite) VALUES (900, ?, 'Vendu', 1)"),
                            {sold});
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        const auto count = [&] {
            return f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM ArticleEnStock"))
                .rows[0][0]
                .toInt();
        };
        // The row count before the attempt, to show that a refused add inserts nothing.
        const int before = count();
        if (expected != 0) {
            QCOMPARE(c.AjouterArticle(), expected);
            QCOMPARE(f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM ArticleEnStock WHERE "
                                                      "Reference = ?"),
                                       {expected})
                         .rows[0][0]
                         .toInt(),
                     1);
            return;
        }
        try {
            c.AjouterArticle();
            // Reached only if AjouterArticle returns instead of refusing.
            QFAIL("a reference the columns cannot hold was given");
        } catch (const Refusal& r) {
            QVERIFY(r.description().startsWith(QStringLiteral("Impossible de créer un article")));
            // The refusal names the sold reference that blocks the next one.
            QVERIFY(r.description().contains(QString::number(sold)));
        }
        QCOMPARE(count(), before);
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM ArticleEnStock WHERE "
                                                  "Reference < 0"))
                     .rows[0][0]
                     .toInt(),
                 0);
    }

    void searchWrapsRoundOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("found"); // 0: nothing
        // After landing on 1002, searching for 1000 has to run past the end and restart from the
        // top.
        QTest::addRow("reference before the current one") << 1 << "1002"
                                                          << "1000" << 1000;
        // bouch lands on Bouchons; art, found in Article nu, lies before it in designation order.
        QTest::addRow("designation before the current one") << 2 << "bouch"
                                                            << "art" << 1003;
        // 999 matches nothing. After one wrap round the search ends with the list still on 1002.
        QTest::addRow("nothing anywhere") << 1 << "1002"
                                          << "999" << 0;
    }
    void searchWrapsRoundOnce()
    {
        QFETCH(int, mode);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, found);
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(mode);
        QVERIFY(c.RechercherArticle(first));
        const int before = listReference(c);
        QCOMPARE(c.RechercherArticle(second), found != 0);
        QCOMPARE(listReference(c), found ? found : before);
    }

    void newModeStartsOnItsFirstArticle()
    {
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(1);
        c.list().MoveLast();
        c.AppliquerModeRecherche(2); // Article nu, Bouchons, Gant, Gant
        // Changing mode reloads the list in the new order at its first row, not at the reference
        // that was last current.
        QCOMPARE(c.list().position(), 0);
        QCOMPARE(listReference(c), 1003);
        QVERIFY(c.RechercherArticle(QStringLiteral("ga")));
        // Of the two Gant rows, 1000 comes first.
        QCOMPARE(listReference(c), 1000);
    }

    void scannerAtAloneKeepsTheCode()
    {
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(1); // 1000, code 3760123400015
        // A bare @, one padded with spaces, and empty text each count as no entry and leave 1000's
        // code as it was.
        for (const char* answer : {"@", " @ ", ""}) {
            ui.queueText(QString::fromLatin1(answer));
            c.SaisirCodeBarre();
        }
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT CodeBar FROM ArticleEnStock WHERE Reference = 1000"))
                .rows[0][0]
                .toString(),
            QStringLiteral("3760123400015"));
        QVERIFY(ui.messages().isEmpty());
        // Another article can still take a new code.
        QVERIFY(c.RechercherArticle(QStringLiteral("1001")));
        ui.queueText(QStringLiteral("@4006381333931"));
        c.SaisirCodeBarre();
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT CodeBar FROM ArticleEnStock WHERE Reference = 1001"))
                .rows[0][0]
                .toString(),
            QStringLiteral("4006381333931"));
    }

    void prices()
    {
        DbFixture f;
        // Every article gets a pack price of 32 for 10 units, which is 3.2 a unit, and an alert of
        // 63 units.
        f.db->execute(QStringLiteral("UPDATE ArticleEnStock SET PrixAchatGlobal = 32, QteParPaket "
                                     "= 10, PrixAchatUnit = 3.2, StockAlert = 63"));
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        // card is the catalogue's own record, so setValue edits exactly what RecalculerPrixAchat
        // reads.
        Recordset& card = c.card();
        // With 0 units per pack, the unit price is left alone rather than divided by zero.
        card.setValue(QStringLiteral("QteParPaket"), 0);
        c.RecalculerPrixAchat(ArticleCatalogue::PriceField::UnitsPerPack);
        QCOMPARE(card.value(QStringLiteral("PrixAchatUnit")).toDouble(),
                 3.2); // no division by zero
        card.setValue(QStringLiteral("QteParPaket"), 8);
        c.RecalculerPrixAchat(ArticleCatalogue::PriceField::UnitsPerPack);
        // 32 / 8 = 4.
        QCOMPARE(card.value(QStringLiteral("PrixAchatUnit")).toDouble(), 4.0);
        card.setValue(QStringLiteral("PrixAchatGlobal"), 12.5);
        c.RecalculerPrixAchat(ArticleCatalogue::PriceField::PackPrice);
        // Kept to the ten-thousandth, as the servers keep it: 12,50 / 8.
        QCOMPARE(card.value(QStringLiteral("PrixAchatUnit")).toDouble(), 1.5625);
        card.setValue(QStringLiteral("PrixAchatUnit"), 0.35);
        // From the unit side, the pack price is multiplied back: 0.35 * 8 = 2.8.
        c.RecalculerPrixAchat(ArticleCatalogue::PriceField::UnitPrice);
        QCOMPARE(card.value(QStringLiteral("PrixAchatGlobal")).toDouble(), 2.8);
        // Drops the unsaved edits, so QteParPaket is back to the stored 10 for what follows.
        card.CancelUpdate();
        // A pack price typed with three decimals is kept to the ten-thousandth, and the unit
        // price is shared from it: 1,005 / 10 stored units per pack is 0,1005.
        FieldBinder binder(card, QStringLiteral(","));
        // The binder reads text with a comma as decimal separator, so 1,005 is taken as 1.005.
        binder.add(QStringLiteral("PrixAchatGlobal"), FieldBinder::Kind::Money);
        QCOMPARE(binder.commit(QStringLiteral("PrixAchatGlobal"), QStringLiteral("1,005"), true),
                 FieldBinder::Outcome::Saved);
        c.RecalculerPrixAchat(ArticleCatalogue::PriceField::PackPrice);
        card.Update();
        const auto storedPrices = f.db->queryNative(
            QStringLiteral("SELECT PrixAchatGlobal, PrixAchatUnit FROM ArticleEnStock WHERE "
                           "Reference = ?"),
            {card.value(QStringLiteral("Reference"))});
        QCOMPARE(storedPrices.rows[0][0].toDouble(), 1.005);
        QCOMPARE(storedPrices.rows[0][1].toDouble(), 0.1005);
        // 63 units at 10 per pack is 6 packs and 3 units.
        QCOMPARE(c.AfficherAlertePaquets(), QStringLiteral("6 P + 3 U"));
        // decimalKey turns either separator key into the given separator and drops letters; the
        // loop below shows that digits pass unchanged.
        QCOMPARE(ArticleCatalogue::decimalKey(u'.', QStringLiteral(",")), QStringLiteral(","));
        QCOMPARE(ArticleCatalogue::decimalKey(u',', QStringLiteral(".")), QStringLiteral("."));
        QCOMPARE(ArticleCatalogue::decimalKey(u'a', QStringLiteral(",")), QString());
        QString typed;
        for (QChar k : QStringLiteral("12.5"))
            typed += ArticleCatalogue::decimalKey(k, QStringLiteral(","));
        QCOMPARE(typed, QStringLiteral("12,5"));
    }

    void stockAlert_data()
    {
        QTest::addColumn<int>("alert");
        QTest::addColumn<bool>("shown");
        QTest::addRow("equal") << 42 << false; // QteGlobal of 1000 is 40 + 2
        // The alert shows only when stock is strictly below it, as 42 is below 43.
        QTest::addRow("one below") << 43 << true;
    }
    void stockAlert()
    {
        QFETCH(int, alert);
        QFETCH(bool, shown);
        DbFixture f;
        f.db->execute(
            QStringLiteral("UPDATE ArticleEnStock SET StockAlert = %1 WHERE Reference = 1000")
                .arg(alert));
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(1);
        QCOMPARE(c.TesterAlerteStock(), shown);
    }

    void selection()
    {
        DbFixture f;
        AppSettings s;
        ScriptedUi ui;
        ArticleCatalogue c(*f.db, ui, s);
        c.FenetreActivee = true;
        c.AppliquerModeRecherche(1);
        c.list().setPosition(2); // 1002 has no code
        // With the first flag true, an article without code cannot be picked.
        QCOMPARE(refusalOf([&] { c.SelectionnerArticle(true, false); }),
                 QStringLiteral("Pas de code article attribué.\r\nOpération annulée !"));
        // With only the second flag set, the same article is accepted and returned by reference.
        ArticleCatalogue::Selection sel = c.SelectionnerArticle(false, true);
        QVERIFY(sel.accepted);
        QCOMPARE(sel.ReferenceEPI, 1002);
        c.list().setPosition(0);
        sel = c.SelectionnerArticle(true, false);
        QVERIFY(sel.accepted);
        QCOMPARE(sel.CodeArticleEPI, 1);
        QCOMPARE(sel.ReferenceEPI, 1000);
        QCOMPARE(sel.DeignationEPI, QStringLiteral("Gant nitrile"));
        // Both flags false give a selection that is not accepted.
        QVERIFY(!c.SelectionnerArticle(false, false).accepted);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstArticleCatalogue)
#include "tst_articlecatalogue.moc"
