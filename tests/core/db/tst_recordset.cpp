/*
 * Checks Recordset, a cursor over a query, or over a table name with clauses, opened on a
 * DbFixture database, and RecordsetModel, which shows a Recordset as a Qt item model. Each test
 * builds its own DbFixture, whose seeded rows (articles 1000 to 1003, sales, users, sites, quotas)
 * the expected values rest on. The tests cover moving and bounds, Find criteria and sorting, and
 * AddNew, setValue, Update, CancelUpdate and Delete with the failure numbers the database gives.
 * They also cover writes through joins and views, nested Database::Transaction levels, and a model
 * and selection kept in step with the cursor. The engine may be PostgreSQL or an embedded one;
 * onPostgreSql picks engine-specific setup or skips.
 */
#include "core/AppException.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "tests/common/DbFixture.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QtTest>
#include <list>
#include <optional>

class TstRecordset : public QObject
{
    Q_OBJECT

    static int salesCount(DbFixture& f)
    {
        // Counted with native SQL, independently of any Recordset, so the count shows what reached
        // the table.
        return f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Ventes")).rows[0][0].toInt();
    }

    // Sets only TypeMouvement and Utilisateur; No and NumVente are left for the save to fill, as
    // addSaveReadsCounters shows.
    static void addSale(Recordset& rs, const QString& badge)
    {
        rs.AddNew();
        rs.setValue(QStringLiteral("TypeMouvement"), 3);
        rs.setValue(QStringLiteral("Utilisateur"), badge);
        rs.Update();
    }

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    void joinUpdateIsAtomic_data()
    {
        // The test is run once with a failing write on each side of the join.
        QTest::addColumn<QString>("refused"); // the table whose write fails
        QTest::addRow("first table") << "Quota";
        QTest::addRow("second table") << "ArticleEnStock";
    }
    void joinUpdateIsAtomic()
    {
        QFETCH(QString, refused);
        DbFixture f;
        // The trigger makes every update of the chosen table fail; PostgreSQL needs a trigger
        // function, while the embedded engine raises from the trigger body.
        if (onPostgreSql())
            f.db->executeNative(
                QStringLiteral("CREATE FUNCTION panne() RETURNS trigger LANGUAGE plpgsql AS $$ "
                               "BEGIN RAISE EXCEPTION 'panne'; END $$; CREATE TRIGGER panne BEFORE "
                               "UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION panne()")
                    .arg(refused));
        else
            f.db->executeNative(QStringLiteral("CREATE TRIGGER panne BEFORE UPDATE ON %1 BEGIN "
                                               "SELECT RAISE(ABORT, 'panne'); END")
                                    .arg(refused));
        // The first row by NoLigne is article 1000 with QtePermise 2; its two edited fields come
        // from different tables, so Update has to write both.
        Recordset q(*f.db, QStringLiteral("SELECT Quota.NoLigne, Quota.QtePermise, "
                                          "ArticleEnStock.Reference, ArticleEnStock.Designation "
                                          "FROM Quota INNER JOIN ArticleEnStock ON "
                                          "ArticleEnStock.Reference = Quota.RefArticle "
                                          "ORDER BY Quota.NoLigne"));
        q.setValue(QStringLiteral("QtePermise"), 9);
        q.setValue(QStringLiteral("Designation"), QStringLiteral("Gant changé"));
        // Whichever table refuses, Update must report RefusedWrite and leave neither table
        // changed.
        QCOMPARE(failureOf([&] { q.Update(); }), Database::RefusedWrite);
        // Neither table changed; the edit is still pending, and cancelling it shows the database.
        QCOMPARE(f.db->query(QStringLiteral("SELECT QtePermise FROM Quota WHERE NoLigne = 1"))
                     .rows[0][0]
                     .toInt(),
                 2);
        QCOMPARE(f.db->query(QStringLiteral(
                                 "SELECT Designation FROM ArticleEnStock WHERE Reference = 1000"))
                     .rows[0][0]
                     .toString(),
                 QStringLiteral("Gant nitrile"));
        QVERIFY(q.isEditing());
        // The failed Update leaves no transaction open on the connection.
        QVERIFY(!f.db->inTransaction());
        q.CancelUpdate();
        // CancelUpdate brings back the values last read from the database.
        QCOMPARE(q.value(QStringLiteral("QtePermise")).toInt(), 2);
        QCOMPARE(q.value(QStringLiteral("Designation")).toString(), QStringLiteral("Gant nitrile"));
    }

    void resyncReadsTheRowAgain()
    {
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("StockGlobal order by Reference"));
        // The row is changed through the Database, not through rs, which keeps showing its own
        // copy until Resync.
        f.db->execute(QStringLiteral(
            "UPDATE ArticleEnStock SET Designation = 'Autre' WHERE Reference = 1000"));
        QCOMPARE(rs.value(QStringLiteral("Designation")).toString(),
                 QStringLiteral("Gant nitrile"));
        rs.Resync();
        QCOMPARE(rs.value(QStringLiteral("Designation")).toString(), QStringLiteral("Autre"));
        // Resync reads the current row again without moving the cursor.
        QCOMPARE(rs.position(), 0);
    }

    void browsing()
    {
        DbFixture f;
        // Family 1 has two sizes, 8 and 9, in Ordre order.
        Recordset rs(*f.db, QStringLiteral("Tailles where NoFamille=1 order by Ordre"));
        QCOMPARE(rs.RecordCount(), 2);
        QVERIFY(!rs.isBOF() && !rs.isEOF());
        // Field names match regardless of case, with or without brackets.
        QCOMPARE(rs.value(QStringLiteral("taille")).toString(), QStringLiteral("8"));
        QCOMPARE(rs.value(QStringLiteral("[Taille]")).toString(), QStringLiteral("8"));
        rs.MoveNext();
        QCOMPARE(rs.value(QStringLiteral("Taille")).toString(), QStringLiteral("9"));
        rs.MoveNext();
        QVERIFY(rs.isEOF());
        // At EOF both reading a field and moving further forward fail with NoCurrentRecord.
        QCOMPARE(failureOf([&] { rs.value(QStringLiteral("Taille")); }), Database::NoCurrentRecord);
        QCOMPARE(failureOf([&] { rs.MoveNext(); }), Database::NoCurrentRecord);
        // From EOF, MovePrevious lands on the last row.
        rs.MovePrevious();
        QCOMPARE(rs.position(), 1);
        rs.MoveFirst();
        // From the first row, MovePrevious goes to BOF.
        rs.MovePrevious();
        QVERIFY(rs.isBOF());
        // At BOF the unknown name still gives 3265 rather than NoCurrentRecord, so the name is
        // checked before the current row.
        QCOMPARE(failureOf([&] { rs.value(QStringLiteral("Inconnu")); }), 3265L);

        // A query with no rows is at BOF and EOF at once.
        Recordset empty(*f.db, QStringLiteral("Tailles where NoFamille=99"));
        QVERIFY(empty.isBOF() && empty.isEOF());
        QCOMPARE(empty.RecordCount(), 0);
        QCOMPARE(failureOf([&] { empty.value(QStringLiteral("Taille")); }),
                 Database::NoCurrentRecord);
        // An unknown table fails in the constructor itself, with RefusedWrite.
        QCOMPARE(failureOf([&] { Recordset bad(*f.db, QStringLiteral("TableInconnue")); }),
                 Database::RefusedWrite);
    }

    void datesAndNulls()
    {
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock order by Reference"));
        // DateCreation is read as a date-time at midnight.
        QCOMPARE(rs.value(QStringLiteral("DateCreation")).toDateTime(),
                 QDateTime(QDate(2026, 1, 15), QTime(0, 0)));
        // Position 2 is article 1002, whose QteEnStock and DateCreation are null.
        rs.setPosition(2);
        QVERIFY(rs.value(QStringLiteral("QteEnStock")).isNull());
        QVERIFY(rs.value(QStringLiteral("DateCreation")).isNull());
    }

    void find_data()
    {
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<int>("start");
        // A start of -2 means no move before Find and -2 passed as Find's last argument; otherwise
        // the cursor is put on that row and the same row is passed.
        QTest::addColumn<int>("found"); // Reference found, 0 for EOF
        QTest::addRow("[Col]=n") << "[Reference]=1002" << -2 << 1002;
        QTest::addRow("Col=n") << "Reference=1001" << -2 << 1001;
        // like without a * must match the whole text, ignoring case.
        QTest::addRow("whole text ignoring case")
            << "Designation like 'gant NITRILE'" << -2 << 1000;
        // * is the wildcard; "Bou*" matches 1002, "Bouchons d'oreille".
        QTest::addRow("prefix") << "Designation like 'Bou*'" << -2 << 1002;
        QTest::addRow("like without wildcard is whole") << "Designation like 'Gant'" << -2 << 0;
        QTest::addRow("apostrophe doubled")
            << "Designation like 'Bouchons d''oreille'" << -2 << 1002;
        // Sql::LikeText makes the typed * literal, so only the appended * is a wildcard, and no
        // designation starts with "Bou*".
        QTest::addRow("typed star is literal")
            << "Designation like '" + Sql::LikeText("Bou*") + "*'" << -2 << 0;
        // Dates are day/month/year: 01/02/2026 is 1 February, and article 1000 was created on 15
        // January, so the first match is 1001.
        QTest::addRow("date bound") << "(DateCreation)>=01/02/2026" << -2 << 1001;
        QTest::addRow("date bound with hashes") << "DateCreation>=#16/01/2026#" << -2 << 1001;
        QTest::addRow("text equality") << "Designation='Article nu'" << -2 << 1003;
        // From row 1 the forward search does not go back to 1000 and ends at EOF.
        QTest::addRow("forward from the current row only") << "[Reference]=1000" << 1 << 0;
        QTest::addRow("from a given row") << "Designation like 'Gant*'" << 1 << 1001;
        // 1002's QteEnStock is null and is skipped even though the bound would let any number
        // below 10 pass.
        QTest::addRow("nulls never match") << "QteEnStock<10" << -2 << 1001;
        QTest::addRow("not equal") << "Reference<>1000" << -2 << 1001;
    }
    void find()
    {
        QFETCH(QString, criteria);
        QFETCH(int, start);
        QFETCH(int, found);
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock order by Reference"));
        if (start >= 0)
            rs.setPosition(start);
        // The second argument is a skip count and the third the direction, true for forward.
        const bool hit = rs.Find(criteria, 0, true, start >= 0 ? start : -2);
        // A miss must leave the cursor at EOF.
        QCOMPARE(hit, found != 0);
        if (found)
            QCOMPARE(rs.value(QStringLiteral("Reference")).toInt(), found);
        else
            QVERIFY(rs.isEOF());
    }

    void findSkipAndBackwards()
    {
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock order by Reference"));
        QVERIFY(rs.Find(QStringLiteral("Designation like 'Gant*'")));
        QCOMPARE(rs.value(QStringLiteral("Reference")).toInt(), 1000);
        // With 1, the match on the current row, 1000, is passed over and the next one, 1001, is
        // found.
        QVERIFY(rs.Find(QStringLiteral("Designation like 'Gant*'"), 1));
        QCOMPARE(rs.value(QStringLiteral("Reference")).toInt(), 1001);
        rs.MoveLast();
        // Searching backwards from 1003, neither 1003 nor 1002 matches, so the search stops on
        // 1001.
        QVERIFY(rs.Find(QStringLiteral("Designation like 'Gant*'"), 0, false));
        QCOMPARE(rs.value(QStringLiteral("Reference")).toInt(), 1001);
        // A backward miss leaves the cursor at BOF.
        QVERIFY(!rs.Find(QStringLiteral("Reference=1"), 0, false));
        QVERIFY(rs.isBOF());
    }

    void badCriteria_data()
    {
        // Malformed criteria fail with 3001 and an unknown field with 3265.
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<long>("number");
        QTest::addRow("no operator") << "Reference 1000" << 3001L;
        QTest::addRow("unclosed text") << "Designation like 'Gant" << 3001L;
        // An apostrophe that is not doubled ends the text early, leaving ALMEIDA' unparsed.
        QTest::addRow("lone apostrophe") << "Designation like 'D'ALMEIDA'" << 3001L;
        QTest::addRow("bare word") << "Designation = Gant" << 3001L;
        // A date that does not exist, 31 February, is refused like any other malformed criterion.
        QTest::addRow("not a date") << "DateCreation >= #31/02/2026#" << 3001L;
        QTest::addRow("unknown field") << "[Inconnu]=1" << 3265L;
    }
    void badCriteria()
    {
        QFETCH(QString, criteria);
        QFETCH(long, number);
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock"));
        QCOMPARE(failureOf([&] { rs.Find(criteria); }), number);
        // A failed Find leaves the cursor where it was.
        QCOMPARE(rs.position(), 0);
    }

    void sorting()
    {
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock"));
        rs.setPosition(1);
        // setSort reorders the rows already read; ties on Designation go by Reference.
        rs.setSort(QStringLiteral("Designation Desc, Reference"));
        QCOMPARE(rs.value(QStringLiteral("Reference")).toInt(),
                 1001); // the current record stays current
        rs.MoveFirst();
        QStringList order;
        while (!rs.isEOF()) {
            order << rs.value(QStringLiteral("Reference")).toString();
            rs.MoveNext();
        }
        QCOMPARE(order.join(u','), QStringLiteral("1000,1001,1002,1003"));
        rs.setSort(QStringLiteral("QteEnStock asc"));
        rs.MoveFirst();
        QVERIFY(rs.value(QStringLiteral("QteEnStock")).isNull()); // nulls first
        // An unknown field and an unknown direction are refused with different numbers.
        QCOMPARE(failureOf([&] { rs.setSort(QStringLiteral("Inconnu")); }), 3265L);
        QCOMPARE(failureOf([&] { rs.setSort(QStringLiteral("Reference sideways")); }), 3001L);
    }

    void addSaveReadsCounters()
    {
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("Ventes order by No"));
        rs.AddNew();
        rs.setValue(QStringLiteral("LaDate"), QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
        rs.setValue(QStringLiteral("TypeMouvement"), 3);
        rs.setValue(QStringLiteral("Utilisateur"), QStringLiteral("100002"));
        // Update reads the saved row back, so the values the database fills in show up without a
        // Requery.
        rs.Update();
        QVERIFY(!rs.isEditing());
        // No 6 follows the seeded sales, whose highest No is therefore 5.
        QCOMPARE(rs.value(QStringLiteral("No")).toInt(), 6);
        QCOMPARE(rs.value(QStringLiteral("NumVente")).toInt(), 505); // given by the database
        // A second Recordset shows that the date was stored, not only kept in rs.
        Recordset again(*f.db, QStringLiteral("Ventes where No = 6"));
        QCOMPARE(again.value(QStringLiteral("LaDate")).toDateTime(),
                 QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    }

    void addedRowsReadBackAsStored_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("seul") << 0;
        QTest::newRow("dans une transaction") << 1;
    }

    // Rows added one after the other (on a server, through one prepared insert per set of
    // columns) read back the row as stored: the counter, the sale number the database
    // gives, what was typed; a number given by hand moves the counter past it.
    void addedRowsReadBackAsStored()
    {
        QFETCH(int, depth);
        DbFixture f;
        // The maxima are read before any insert, so the expected counters follow from them
        // whatever the seed holds.
        const ResultTable top =
            f.db->queryNative(QStringLiteral("SELECT MAX(No), MAX(NumVente) FROM Ventes"));
        const int no = top.rows[0][0].toInt();
        const int num = top.rows[0][1].toInt();
        // No, NumVente and badge of each row, worked out by hand from the two maxima.
        const QList<QList<int>> expected = {{no + 1, num + 1, 100001},
                                            {no + 2, num + 2, 100002},
                                            {no + 10, 9000, 100003},
                                            {no + 11, 9001, 100004},
                                            {no + 12, 9002, 100005}};
        // A std::list builds each Transaction in place and never relocates it; depth 0 runs with
        // no transaction at all.
        std::list<Database::Transaction> tx;
        for (int i = 0; i < depth; ++i)
            tx.emplace_back(*f.db);
        // The filter matches no rows, yet each added row becomes current and is read back.
        Recordset rs(*f.db, QStringLiteral("Ventes where No > 100000000"));
        for (const QList<int>& row : expected) {
            rs.AddNew();
            rs.setValue(QStringLiteral("LaDate"), QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
            rs.setValue(QStringLiteral("TypeMouvement"), 3);
            rs.setValue(QStringLiteral("Utilisateur"), QString::number(row[2]));
            // Only the third row gets No and NumVente by hand.
            if (row[1] == 9000) {
                rs.setValue(QStringLiteral("No"), row[0]);
                rs.setValue(QStringLiteral("NumVente"), row[1]);
            }
            rs.Update();
            QCOMPARE(rs.value(QStringLiteral("No")).toInt(), row[0]);
            QCOMPARE(rs.value(QStringLiteral("NumVente")).toInt(), row[1]);
            QCOMPARE(rs.value(QStringLiteral("Utilisateur")).toString(), QString::number(row[2]));
            QCOMPARE(rs.value(QStringLiteral("LaDate")).toDateTime(),
                     QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
            // Nom was never set and reads back null.
            QVERIFY(rs.value(QStringLiteral("Nom")).isNull());
        }
        // Levels are committed innermost first.
        for (auto it = tx.rbegin(); it != tx.rend(); ++it)
            it->commit();
        const ResultTable stored = f.db->queryNative(
            QStringLiteral("SELECT No, NumVente, Utilisateur FROM Ventes WHERE No > ? ORDER BY No"),
            {no});
        QCOMPARE(stored.rows.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(stored.rows[i][0].toInt(), expected[i][0]);
            QCOMPARE(stored.rows[i][1].toInt(), expected[i][1]);
            QCOMPARE(stored.rows[i][2].toString(), QString::number(expected[i][2]));
        }
    }

    void callerGoesOnAfterARefusedRow_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("seul") << 0;
        QTest::newRow("dans une transaction") << 1;
        QTest::newRow("dans une transaction imbriquée") << 2;
    }

    // A row the database refuses (a key already taken) is not added; a caller that goes on
    // after it opens its own level around the write, and its other rows are kept.
    void callerGoesOnAfterARefusedRow()
    {
        QFETCH(int, depth);
        DbFixture f;
        const int before = salesCount(f);
        std::list<Database::Transaction> tx;
        for (int i = 0; i < depth; ++i)
            tx.emplace_back(*f.db);
        Recordset rs(*f.db, QStringLiteral("Ventes order by No"));
        addSale(rs, QStringLiteral("100001"));
        rs.AddNew();
        // No 1 is already taken, so this save is refused.
        rs.setValue(QStringLiteral("No"), 1);
        rs.setValue(QStringLiteral("TypeMouvement"), 3);
        QVERIFY(failureOf([&] {
                    // own is the caller's level around the write, committed only when Update
                    // returns; the checks below show that the outer levels and the first sale
                    // outlive the refusal.
                    Database::Transaction own(*f.db);
                    rs.Update();
                    own.commit();
                }) != 0);
        QVERIFY(rs.isEditing());
        rs.CancelUpdate();
        addSale(rs, QStringLiteral("100002"));
        // No 7 follows the first sale's 6, so the refused row used up no number.
        QCOMPARE(rs.value(QStringLiteral("No")).toInt(), 7);
        // The refusal leaves exactly the levels the test opened.
        QCOMPARE(f.db->transactionDepth(), depth);
        for (auto it = tx.rbegin(); it != tx.rend(); ++it)
            it->commit();
        QCOMPARE(salesCount(f), before + 2);
        // Both sales were stored, as No 6 and No 7 with their badges.
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE No IN (6, 7) "
                                                  "AND Utilisateur IN ('100001', '100002')"))
                     .rows[0][0]
                     .toInt(),
                 2);
    }

    void refusedRowFailsTheTransaction_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("after"); // what the caller tries after the refusal
        QTest::newRow("une autre ligne") << 1 << "row";
        QTest::newRow("la validation") << 1 << "commit";
        QTest::newRow("imbriquée, une autre ligne") << 2 << "row";
        QTest::newRow("imbriquée, la validation") << 2 << "commit";
    }

    // On a server that aborts the whole transaction on a refusal, no savepoint guards each
    // row: the caller's transaction then fails loudly, and nothing of it is kept.
    void refusedRowFailsTheTransaction()
    {
        // On the embedded engine only the refused statement is undone, so there is nothing to
        // check here.
        if (!onPostgreSql())
            QSKIP("le moteur embarqué n'annule que l'instruction refusée");
        QFETCH(int, depth);
        QFETCH(QString, after);
        DbFixture f;
        const int before = salesCount(f);
        {
            std::list<Database::Transaction> tx;
            for (int i = 0; i < depth; ++i)
                tx.emplace_back(*f.db);
            Recordset rs(*f.db, QStringLiteral("Ventes order by No"));
            addSale(rs, QStringLiteral("100001"));
            rs.AddNew();
            rs.setValue(QStringLiteral("No"), 1);
            rs.setValue(QStringLiteral("TypeMouvement"), 3);
            // No level guards this write, so the refusal aborts the caller's transaction.
            QCOMPARE(failureOf([&] { rs.Update(); }), Database::Duplicate);
            rs.CancelUpdate();
            // Whichever comes next, another row or the commit, must throw RefusedWrite with the
            // description checked below; going on without an exception fails the test.
            try {
                if (after == QLatin1String("row"))
                    addSale(rs, QStringLiteral("100002"));
                else
                    tx.back().commit();
                QFAIL("the transaction went on after the refusal");
            } catch (const AppException& e) {
                QCOMPARE(e.number(), Database::RefusedWrite);
                QVERIFY2(e.description().startsWith(
                             QStringLiteral("Opération annulée : la base a refusé une écriture")),
                         qPrintable(e.description()));
            }
            // Committing again after that failure fails as well.
            QVERIFY(failureOf([&] { tx.back().commit(); }) != 0);
        }
        // Once the block has destroyed the levels, no transaction is left, and the count shows
        // that even the first sale was not kept.
        QVERIFY(!f.db->inTransaction());
        QCOMPARE(salesCount(f), before);
        // The connection is usable again.
        Recordset rs(*f.db, QStringLiteral("Ventes order by No"));
        addSale(rs, QStringLiteral("100003"));
        QCOMPARE(salesCount(f), before + 1);
    }

    void updateDeleteCancel()
    {
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock order by Reference"));
        // setValue on a current row starts an edit without any call like AddNew.
        rs.setValue(QStringLiteral("Designation"), QStringLiteral("Gant nitrile bleu"));
        rs.CancelUpdate();
        QCOMPARE(rs.value(QStringLiteral("Designation")).toString(),
                 QStringLiteral("Gant nitrile"));
        rs.setValue(QStringLiteral("Designation"), QStringLiteral("Gant nitrile bleu"));
        rs.MoveNext(); // a move saves the pending change
        QCOMPARE(f.db->query(QStringLiteral(
                                 "SELECT Designation FROM ArticleEnStock WHERE Reference = 1000"))
                     .rows[0][0]
                     .toString(),
                 QStringLiteral("Gant nitrile bleu"));
        // A duplicate is refused with its number and the row stays in edit for the caller.
        rs.setValue(QStringLiteral("CodeBar"), QStringLiteral("3760123400015"));
        QCOMPARE(failureOf([&] { rs.Update(); }), Database::Duplicate);
        QVERIFY(rs.isEditing());
        rs.CancelUpdate();
        // CancelUpdate brings back the stored null CodeBar.
        QVERIFY(rs.value(QStringLiteral("CodeBar")).isNull());
        // Delete: refused when still used, allowed otherwise; the next row becomes current.
        QCOMPARE(failureOf([&] { rs.Delete(); }), 0L); // 1001 is only in sales
        QCOMPARE(rs.RecordCount(), 3);
        QCOMPARE(rs.value(QStringLiteral("Reference")).toInt(), 1002);
        QCOMPARE(failureOf([&] { rs.Delete(); }), Database::RefusedWrite); // in a profile
        QCOMPARE(rs.RecordCount(), 3);
        // AddNew then CancelUpdate leaves nothing behind.
        rs.AddNew();
        rs.setValue(QStringLiteral("Reference"), 2000);
        rs.CancelUpdate();
        QCOMPARE(rs.RecordCount(), 3);
        QCOMPARE(rs.value(QStringLiteral("Reference")).toInt(), 1002);
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT COUNT(*) FROM ArticleEnStock")).rows[0][0].toInt(),
            3);
    }

    void rowGoneUnderneath()
    {
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("Sites order by NoSite"));
        // Dependents are cleared first so that site 1, the current row of rs, can be deleted
        // underneath it; the later Update then finds no row to write.
        f.db->execute(QStringLiteral("UPDATE Utilisateurs SET Site = NULL, Service = NULL; DELETE "
                                     "FROM Services; DELETE FROM Sites WHERE NoSite = 1"));
        rs.setValue(QStringLiteral("Adresse"), QStringLiteral("x"));
        QCOMPARE(failureOf([&] { rs.Update(); }), -2147217864L);
    }

    void bookmarkAfterRequery()
    {
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("Utilisateurs order by Nom"));
        QVERIFY(rs.Find(QStringLiteral("NoBadge='100002'")));
        // The bookmark is a list of values rather than a position, so it still finds the row after
        // the Requery has shifted positions.
        const QVariantList mark = rs.bookmark();
        f.db->execute(
            QStringLiteral("INSERT INTO Utilisateurs (NoBadge, Nom) VALUES ('000001', 'AARON')"));
        rs.Requery();
        // Requery goes back to the first row, now AARON, the first in order of Nom.
        QCOMPARE(rs.position(), 0);
        QCOMPARE(rs.RecordCount(), 4);
        QVERIFY(rs.setBookmark(mark));
        QCOMPARE(rs.value(QStringLiteral("Nom")).toString(), QStringLiteral("D'ALMEIDA"));
    }

    void writesThroughTheEmployeeView()
    {
        DbFixture f;
        // GrUtilisateur is written through: the new user lands in Utilisateurs.
        Recordset rs(*f.db, QStringLiteral("GrUtilisateur order by NoBadge"));
        rs.AddNew();
        rs.setValue(QStringLiteral("NoBadge"), QStringLiteral("300001"));
        rs.setValue(QStringLiteral("Nom"), QStringLiteral("NEUF"));
        rs.setValue(QStringLiteral("Site"), 2);
        rs.Update();
        // After Update, NomSite is read back from the site the new row points to, site 2.
        QCOMPARE(rs.value(QStringLiteral("NomSite")).toString(), QStringLiteral("BRON"));
        rs.setValue(QStringLiteral("Prenom"), QStringLiteral("Noé"));
        // A second Update on the row just added is an edit of it, not another insert.
        rs.Update();
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT Prenom FROM Utilisateurs WHERE NoBadge = '300001'"))
                .rows[0][0]
                .toString(),
            QStringLiteral("Noé"));
        rs.AddNew();
        rs.setValue(QStringLiteral("NoBadge"), QStringLiteral("100001"));
        // Badge 100001 already exists, so the write is refused as a duplicate.
        QCOMPARE(failureOf([&] { rs.Update(); }), Database::Duplicate);
    }

    void writesThroughAJoin()
    {
        // The profile window edits QtePermise and Periodicite in a query joining three tables.
        DbFixture f;
        Recordset rs(
            *f.db,
            QStringLiteral(
                "SELECT    Quota.RefArticle,  ArticleEnStock.Designation, "
                "ArticleEnStock.CodeArticle,  Quota.QtePermise,  Quota.Periodicite,  Quota.NoQota, "
                " Quota.NoLigne,"
                "  Tailles.NoTaille ,  Tailles.Taille, Tailles.NoFamille, Tailles.Ordre FROM       "
                "   (ArticleEnStock LEFT OUTER JOIN"
                "  Tailles ON  ArticleEnStock.Taille =  Tailles.NoTaille) RIGHT OUTER JOIN  Quota "
                "ON  ArticleEnStock.Reference =  Quota.RefArticle Where  ( Quota.NoQota =1)"));
        // Find picks article 1002's quota line among the rows of quota 1.
        QVERIFY(rs.Find(QStringLiteral("RefArticle=1002")));
        rs.setValue(QStringLiteral("QtePermise"), 12);
        rs.setValue(QStringLiteral("Periodicite"), 14);
        rs.Update();
        const ResultTable r = f.db->query(
            QStringLiteral("SELECT QtePermise, Periodicite FROM Quota WHERE RefArticle = 1002"));
        QCOMPARE(r.rows[0][0].toInt(), 12);
        QCOMPARE(r.rows[0][1].toInt(), 14);
        // Only the found row was written; article 1000's line keeps its 2.
        QCOMPARE(f.db->query(QStringLiteral("SELECT QtePermise FROM Quota WHERE RefArticle = 1000"))
                     .rows[0][0]
                     .toInt(),
                 2);
        // A period of four digits is refused by the database.
        rs.setValue(QStringLiteral("Periodicite"), 1000);
        QCOMPARE(failureOf([&] { rs.Update(); }), Database::RefusedWrite);
    }

    void procedureRowsAreReadOnly()
    {
        DbFixture f;
        // Rows read from a stored procedure are read-only: the edit is accepted, and the save is
        // refused.
        Recordset rs(*f.db, QStringLiteral("EXEC PresentationArticle 1"));
        QCOMPARE(rs.RecordCount(), 1);
        rs.setValue(QStringLiteral("Designation"), QStringLiteral("x"));
        QCOMPARE(failureOf([&] { rs.Update(); }), Database::RefusedWrite);
    }

    void gridModel()
    {
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock order by Reference"));
        RecordsetModel model(&rs);
        // The tester checks the model's consistency through every change below and reports through
        // QtTest.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Only the listed fields are shown, under the given headers.
        model.setColumns({QStringLiteral("Reference"), QStringLiteral("Designation")},
                         {QStringLiteral("Référence"), QStringLiteral("Désignation")});
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Désignation"));
        // Row 2 of the model is article 1002.
        QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("Bouchons d'oreille"));

        QItemSelectionModel selection(&model);
        // Binding makes the cursor and the current index follow each other both ways, as the next
        // checks show.
        model.bindSelection(&selection);
        QCOMPARE(selection.currentIndex().row(), 0);
        rs.setPosition(3);
        QCOMPARE(selection.currentIndex().row(), 3);
        selection.setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(rs.position(), 1);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // dataChanged is sent while the edit is still pending, before Update.
        rs.setValue(QStringLiteral("Designation"), QStringLiteral("Gant nitrile vert"));
        QVERIFY(changed.count() >= 1);
        rs.Update();
        // AddNew shows a new row in the model at once, and CancelUpdate takes it away.
        rs.AddNew();
        QCOMPARE(model.rowCount(), 5);
        rs.CancelUpdate();
        QCOMPARE(model.rowCount(), 4);
        // A new sort order shows up in the model; in descending order, row 0 is 1003.
        rs.setSort(QStringLiteral("Reference desc"));
        QCOMPARE(model.data(model.index(0, 0)).toInt(), 1003);
        rs.Requery();
        QCOMPARE(model.rowCount(), 4);
        QVERIFY(rs.Find(QStringLiteral("Reference=1001")));
        // Delete removes the row from the model too.
        rs.Delete();
        QCOMPARE(model.rowCount(), 3);
    }
};

QTEST_GUILESS_MAIN(TstRecordset)
#include "tst_recordset.moc"
