// Stock entries and their journal, without the window.
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/db/Recordset.h"
#include "core/db/ResultTable.h"
#include "stock/ArticleCatalogue.h"
#include "stock/StockEntry.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"

#include <QtTest>

class TstStockEntry : public QObject
{
    Q_OBJECT

    static QVariant stock(Database& db, int reference)
    {
        return db
            .queryNative(
                QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE Reference = ?"),
                {reference})
            .rows[0][0];
    }
    static qint64 journalRows(Database& db)
    {
        return db.queryNative(QStringLiteral("SELECT COUNT(*) FROM MouvementStock"))
            .rows[0][0]
            .toLongLong();
    }
    static void setPerPack(Database& db, int reference, const QVariant& units)
    {
        db.executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET QteParPaket = ? WHERE Reference = ?"),
            {units, reference});
    }

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    void totalLabel_data()
    {
        QTest::addColumn<QString>("packs");
        QTest::addColumn<QVariant>("perPack");
        QTest::addColumn<QString>("expected");
        QTest::addRow("4 x 5") << "4" << QVariant(5) << "TOTAL: 4 x 5 = 20";
        QTest::addRow("negative") << "-2" << QVariant(10) << "TOTAL: -2 x 10 = -20";
        QTest::addRow("empty") << "" << QVariant(5) << "";
        QTest::addRow("lone minus keeps the label") << "-" << QVariant(5) << "avant";
        QTest::addRow("1-2") << "1-2" << QVariant(5) << "13 Incompatibilité de type";
        QTest::addRow("beyond 32 bits")
            << "99999999999" << QVariant(5) << "6 Dépassement de capacité";
        QTest::addRow("no units per pack") << "3" << QVariant() << "TOTAL: 3 x 0 = 0";
    }
    void totalLabel()
    {
        QFETCH(QString, packs);
        QFETCH(QVariant, perPack);
        QFETCH(QString, expected);
        QCOMPARE(StockEntry::TexteTotal(packs, perPack, QStringLiteral("avant")), expected);
    }

    void sixPacksOfTenIntoAnEmptyReserve()
    {
        DbFixture f;
        ScriptedUi ui;
        setPerPack(*f.db, 1002, 10);
        QVERIFY(stock(*f.db, 1002).isNull());
        const auto added = StockEntry::EntrerStock(*f.db, 1002, QStringLiteral("6"),
                                                   QStringLiteral("Livraison"), QDate(2026, 3, 4));
        QCOMPARE(added, 60);
        QCOMPARE(stock(*f.db, 1002).toInt(), 60);
        const ResultTable j = f.db->queryNative(
            QStringLiteral("SELECT Qte, RefProduit, Designation, Commentaire, NomFournisseur, "
                           "DateEntree FROM MouvementStock"));
        QCOMPARE(j.rows.size(), 1);
        QCOMPARE(j.rows[0][0].toInt(), 60);
        QCOMPARE(j.rows[0][1].toInt(), 1002);
        QCOMPARE(j.rows[0][2].toString(), QStringLiteral("Bouchons d'oreille"));
        QCOMPARE(j.rows[0][3].toString(), QStringLiteral("Livraison"));
        QVERIFY(j.rows[0][4].isNull()); // the article has no supplier
        // A date, not the text of a locale.
        QCOMPARE(j.rows[0][5].toDateTime(), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
        const ResultTable a = f.db->queryNative(QStringLiteral(
            "SELECT DateDernierMouvement FROM ArticleEnStock WHERE Reference = 1002"));
        QCOMPARE(a.rows[0][0].toDateTime(), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
        QVERIFY(ui.shown().isEmpty());
    }

    void withdrawalKeepsItsSign()
    {
        DbFixture f;
        ScriptedUi ui;
        setPerPack(*f.db, 1000, 10);
        QCOMPARE(StockEntry::EntrerStock(*f.db, 1000, QStringLiteral("-2"), QString()), -20);
        QCOMPARE(stock(*f.db, 1000).toInt(), 20);
        QCOMPARE(
            f.db->queryNative(QStringLiteral("SELECT Qte FROM MouvementStock")).rows[0][0].toInt(),
            -20);
    }

    void journalTakesTheArticlesOwnValues()
    {
        DbFixture f;
        ScriptedUi ui;
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteParPaket = 5, "
                                           "RefFournisseur = 'GN-8' WHERE Reference = 1000"));
        QVERIFY(StockEntry::EntrerStock(*f.db, 1000, QStringLiteral("1"), QString(60, u'x')));
        const ResultTable j = f.db->queryNative(
            QStringLiteral("SELECT NomFournisseur, RefFournisseur, Designation, Commentaire "
                           "FROM MouvementStock"));
        QCOMPARE(j.rows[0][0].toString(), QStringLiteral("EPI DIFFUSION"));
        QCOMPARE(j.rows[0][1].toString(), QStringLiteral("GN-8"));
        QCOMPARE(j.rows[0][2].toString(), QStringLiteral("Gant nitrile"));
        QCOMPARE(j.rows[0][3].toString(), QString(50, u'x')); // cut as the field cuts it
    }

    void refusalsWriteNothing_data()
    {
        QTest::addColumn<QString>("packs");
        QTest::addColumn<QVariant>("perPack");
        QTest::addColumn<QString>("refusal");
        const QString noUnits = QStringLiteral("Le nombre d'unités par pack de l'article 1000 "
                                               "n'est pas renseigné : entrée impossible !");
        QTest::addRow("lone minus")
            << "-" << QVariant(10) << QStringLiteral("Nombre de packs incorrect : « - » !");
        QTest::addRow("1-2") << "1-2" << QVariant(10)
                             << QStringLiteral("Nombre de packs incorrect : « 1-2 » !");
        QTest::addRow("letters") << "2a" << QVariant(10)
                                 << QStringLiteral("Nombre de packs incorrect : « 2a » !");
        QTest::addRow("beyond 32 bits")
            << "4294967296" << QVariant(10)
            << QStringLiteral("Nombre de packs trop grand : 4294967296 !");
        QTest::addRow("beyond 32 bits once multiplied")
            << "300000000" << QVariant(10)
            << QStringLiteral("Nombre de packs trop grand : 300000000 !");
        QTest::addRow("zero packs")
            << "0" << QVariant(10)
            << QStringLiteral("Le nombre de packs doit être différent de 0 !");
        QTest::addRow("minus zero")
            << "-0" << QVariant(10)
            << QStringLiteral("Le nombre de packs doit être différent de 0 !");
        QTest::addRow("no units per pack") << "3" << QVariant() << noUnits;
        QTest::addRow("zero units per pack") << "3" << QVariant(0) << noUnits;
    }
    void refusalsWriteNothing()
    {
        QFETCH(QString, packs);
        QFETCH(QVariant, perPack);
        QFETCH(QString, refusal);
        DbFixture f;
        setPerPack(*f.db, 1000, perPack);
        try {
            StockEntry::EntrerStock(*f.db, 1000, packs, QString());
            QFAIL("not refused");
        } catch (const Refusal& r) {
            QCOMPARE(r.description(), refusal);
            QCOMPARE(r.icon(), Ui::Icon::Warning);
            QCOMPARE(r.title(), QStringLiteral("Entrée de stock"));
        }
        QCOMPARE(stock(*f.db, 1000).toInt(), 40);
        QCOMPARE(journalRows(*f.db), 0);
        QVERIFY(f.db->queryNative(QStringLiteral("SELECT DateDernierMouvement FROM "
                                                 "ArticleEnStock WHERE Reference = 1000"))
                    .rows[0][0]
                    .isNull());
    }

    void refusedJournalRowLeavesTheStockUnchanged()
    {
        DbFixture f;
        ScriptedUi ui;
        setPerPack(*f.db, 1000, 10);
        if (onPostgreSql())
            f.db->executeNative(QStringLiteral("ALTER TABLE MouvementStock ADD CONSTRAINT "
                                               "journal_plein CHECK (Qte < 0)"));
        else
            f.db->executeNative(
                QStringLiteral("CREATE TRIGGER panne BEFORE INSERT ON MouvementStock "
                               "BEGIN SELECT RAISE(ABORT, 'journal_plein'); END"));
        try {
            StockEntry::EntrerStock(*f.db, 1000, QStringLiteral("6"), QString());
            QFAIL("the refused journal row was not thrown");
        } catch (const Refusal&) {
            QFAIL("a database failure is not a refusal");
        } catch (const AppException& e) {
            QVERIFY2(e.description().contains(QStringLiteral("journal_plein")),
                     qPrintable(e.description()));
        }
        QCOMPARE(stock(*f.db, 1000).toInt(), 40);
        QCOMPARE(journalRows(*f.db), 0);
        QVERIFY(!f.db->inTransaction());
    }

    void concurrentDecrementSurvives()
    {
        DbFixture f;
        setPerPack(*f.db, 1000, 10);
        ScriptedUi ui;
        // This workstation shows 40 in reserve ...
        AppSettings s = f.settings();
        ArticleCatalogue here(*f.db, ui, s);
        here.FenetreActivee = true;
        here.AppliquerModeRecherche(1);
        QCOMPARE(here.card().value(QStringLiteral("QteEnStock")).toInt(), 40);
        // ... while the counter of another one hands out 3 units.
        auto other = f.connect();
        other->executeNative(QStringLiteral(
            "UPDATE ArticleEnStock SET QteEnStock = QteEnStock - 3 WHERE Reference = 1000"));
        QVERIFY(StockEntry::EntrerStock(*f.db, 1000, QStringLiteral("6"), QString()));
        QCOMPARE(stock(*other, 1000).toInt(), 97);
    }

    void journalNewestFirst()
    {
        DbFixture f;
        ScriptedUi ui;
        setPerPack(*f.db, 1000, 1);
        setPerPack(*f.db, 1001, 1);
        StockEntry::EntrerStock(*f.db, 1000, QStringLiteral("1"), QStringLiteral("a"),
                                QDate(2026, 1, 10));
        StockEntry::EntrerStock(*f.db, 1001, QStringLiteral("2"), QStringLiteral("b"),
                                QDate(2026, 2, 10));
        StockEntry::EntrerStock(*f.db, 1000, QStringLiteral("3"), QStringLiteral("c"),
                                QDate(2026, 2, 10));
        Recordset j(*f.db, StockEntry::JournalSource());
        QStringList order;
        for (j.MoveFirst(); !j.isEOF(); j.MoveNext())
            order << j.value(QStringLiteral("Commentaire")).toString();
        QCOMPARE(order.join(u','), QStringLiteral("c,b,a"));
    }
};

QTEST_GUILESS_MAIN(TstStockEntry)
#include "tst_stockentry.moc"
