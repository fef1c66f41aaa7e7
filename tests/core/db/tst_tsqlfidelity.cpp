/*
 * Runs a corpus of T-SQL texts on the fixture database and checks that each gives the rows, the
 * changed-row count or the refusal a site's server would give. Every outcome is turned into one
 * string by format, so a query, a write followed by its check query, and an exception number are
 * all compared as text. fill adds the rows that the collation, order and date cases rely on. It
 * runs only in the tests that call it; refusals, columnNames and machinePlanUsesKeys use the bare
 * DbFixture. Where onPostgreSql() is true, corpus adapts one catalogue query and the unordered
 * join, and machinePlanUsesKeys looks up the server's indexes instead of reading a query plan.
 */
#include "core/AppException.h"
#include "core/db/Recordset.h"
#include "core/db/SqlDialect.h"
#include "tests/common/DbFixture.h"

#include <QtTest>

// On the embedded engine, each T-SQL text means what it means on the site's server: the
// rows it returns, the rows it changes, or its refusal.
class TstTsqlFidelity : public QObject
{
    Q_OBJECT

    // Rows joined by "|", cells by ","; NULL as "NULL", dates as dd/mm/yyyy hh:mm:ss
    // (a date stored as text would show as yyyy-mm-dd).
    static QString format(const ResultTable& r)
    {
        // Rows and cells are kept in the result's own order, so a test that needs a stable order
        // must give ORDER BY itself.
        QStringList rows;
        for (const auto& row : r.rows) {
            QStringList cells;
            for (const QVariant& v : row) {
                // NULL is tested before the type, so a NULL date shows as "NULL" and not as an
                // empty formatted date.
                if (v.isNull())
                    cells << QStringLiteral("NULL");
                else if (v.typeId() == QMetaType::QDateTime)
                    cells << v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
                else
                    cells << v.toString();
            }
            // Cell values are joined bare, so a text holding a comma or "|" would be
            // indistinguishable from a split; the corpus avoids such values.
            rows << cells.join(u',');
        }
        return rows.join(u'|');
    }

    // The fixture, plus names with accents, floors in another order than the articles,
    // and a few rows the forms below change.
    static void fill(DbFixture& f)
    {
        // These rows go through executeNative, so they skip the T-SQL rewrite. The third site, the
        // seven 2000xx badges, the PROMO family, the GANTS line of 10, floors 3 to 5 of machine 1
        // and the one InfoEtat row are what the expected strings below count on.
        f.db->executeNative(QStringLiteral(R"SQL(
INSERT INTO Sites (NoSite, NomSite) VALUES (3, 'VÉNISSIEUX');
INSERT INTO Utilisateurs (NoBadge, Nom, Prenom) VALUES ('200001', 'BOYER', 'Luc'), ('200002', 'BÉRANGER', 'Anne'),
    ('200003', 'ANDRÉ', 'Paul'), ('200004', 'BERNARD', 'Marc'), ('200005', 'CHEVALIER', 'Léa'),
    ('200006', 'CHÂTEAU', 'Jules'), ('200007', 'éric', 'Dupont');
INSERT INTO Familles (NoFamille, NomFamille, Libele) VALUES (3, 'PROMO', '100% coton');
INSERT INTO DetailVente (NumVente, Reference, Designation, Quantite, NomFamille) VALUES (0, 1000, 'Gant nitrile', 10, 'GANTS');
INSERT INTO ConfigMachines (NoMachine, Etage, ReferenceArticle) VALUES (1, 3, 1003), (1, 4, 1001), (1, 5, 1002);
INSERT INTO InfoEtat (Titre) VALUES ('Titre');
)SQL"));
        // A sale ten days ago, written as a window writes it.
        f.db->execute(
            QStringLiteral("INSERT INTO Ventes (NumVente, LaDate) VALUES (600, GETDATE() - 10)"));
    }

private Q_SLOTS:
    // Every test here needs a working engine; the macro decides what happens when there is none.
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    // Each row gives a text, how to run it, an optional check and the expected string. An expected
    // string starting with "!" is an exception number, and "=>" then joins it to the check's rows.
    void corpus_data()
    {
        QTest::addColumn<QString>("tsql");
        // 0 or more means the text goes through execute and must report that count; -1 is the
        // count expected from the EXEC row.
        QTest::addColumn<int>("changed");   // rows changed; -2: a query, its rows are compared
        QTest::addColumn<QString>("check"); // run after a write, its rows compared
        QTest::addColumn<QString>("expected");

        // Named so that rows read as queries rather than as a count of -2.
        const int query = -2;
        // "+" between texts, numbers, dates.
        QTest::addRow("text + text")
            << "SELECT Nom + Prenom FROM Utilisateurs WHERE NoBadge = '100001'" << query << ""
            << "MARTINJean";
        // The N prefix on literals must not stop "+" from concatenating a literal with two text
        // columns.
        QTest::addRow("literal + text column + text column")
            << "SELECT N'Badge ' + NoBadge + Nom FROM Utilisateurs WHERE NoBadge = N'100001'"
            << query << ""
            << "Badge 100001MARTIN";
        // Once cast to varchar, NumVente 502 and TypeMouvement 3 join as texts: "502" + "3" gives
        // "5023", not 505.
        QTest::addRow("numbers cast to texts concatenate")
            << "SELECT CAST(NumVente AS varchar) + CAST(TypeMouvement AS varchar) FROM Ventes "
               "WHERE NumVente = 502"
            << query << ""
            << "5023";
        // The same two columns left as numbers add up: 502 + 3 = 505.
        QTest::addRow("numbers add")
            << "SELECT NumVente + TypeMouvement FROM Ventes WHERE NumVente = 502" << query << ""
            << "505";
        // Sites.Adresse for site 1 is NULL here, and T-SQL makes the whole concatenation NULL
        // rather than dropping the NULL part.
        QTest::addRow("NULL + text is NULL") << "SELECT Nom + Adresse FROM Utilisateurs U, Sites S "
                                                "WHERE U.NoBadge = '100001' AND S.NoSite = 1"
                                             << query << ""
                                             << "NULL";
        // A text that reads as a number is converted to one when added to a number, so '5' + 3 is
        // 8, not "53".
        QTest::addRow("text that is a number + number") << "SELECT '5' + 3" << query << ""
                                                        << "8";
        // The conversion fails instead of yielding 0 or concatenating; only the exception number
        // is compared.
        QTest::addRow("text that is no number + number fails") << "SELECT N'abc' + 3" << query << ""
                                                               << "!-2147217900";
        // 2 + 3*4 - 1 = 13; 10 - 2 - 3 = 5 only if the subtractions group from the left; 2*3 + 1 =
        // 7, then cast and appended to the text.
        QTest::addRow("precedence: * before +, + and - left to right")
            << "SELECT 2 + 3 * 4 - 1, 10 - 2 - 3, N'n° ' + CAST(2 * 3 + 1 AS varchar(5))" << query
            << ""
            << "13,5,n° 7";
        // The inner sum is numeric (1000 + 1 = 1001) while the "+" between the casts and ' / '
        // concatenate.
        QTest::addRow("concatenation around a sum")
            << "SELECT CAST(Reference AS varchar) + ' / ' + CAST(Reference + 1 AS varchar) FROM "
               "ArticleEnStock WHERE Reference = 1000"
            << query << ""
            << "1000 / 1001";
        // CHAR(13) and CHAR(10) must give the actual CR and LF characters; the check reads the
        // stored ticket back.
        QTest::addRow("ticket with line breaks")
            << "UPDATE Ventes SET Ticket = N'A' + CHAR(13) + CHAR(10) + N'B' WHERE NumVente = 500"
            << 1 << "SELECT Ticket FROM Ventes WHERE NumVente = 500"
            << "A\r\nB";
        // Adding a number to a date counts days: 15/02 10:30 + 1 gives 16/02 10:30, and - 0.5
        // takes off 12 hours, giving 14/02 22:30.
        QTest::addRow("date + days")
            << "SELECT LaDate + 1, LaDate - 0.5 FROM Ventes WHERE NumVente = 502" << query << ""
            << "16/02/2026 10:30:00,14/02/2026 22:30:00";
        // Sale 600 was written ten days before now by fill, so it is the one row inside a 30-day
        // window.
        QTest::addRow("GETDATE() - 30")
            << "SELECT NumVente FROM Ventes WHERE LaDate >= GETDATE() - 30" << query << ""
            << "600";

        // The French collation: case ignored, accents kept.
        QTest::addRow("= ignores case, not accents")
            << "SELECT NomSite FROM Sites WHERE NomSite = N'vénissieux' UNION ALL SELECT "
               "CAST(COUNT(*) AS varchar(10)) FROM Sites WHERE NomSite = N'venissieux'"
            << query << ""
            << "VÉNISSIEUX|0";
        // With trailing blanks ignored in the comparison, 'lyon   ' finds LYON.
        QTest::addRow("= ignores trailing blanks")
            << "SELECT NomSite FROM Sites WHERE NomSite = 'lyon   '" << query << ""
            << "LYON";
        // LIKE ignores case but keeps the accent, so 'bér%' finds BÉRANGER and not BERNARD.
        QTest::addRow("LIKE with accents")
            << "SELECT Nom FROM Utilisateurs WHERE Nom LIKE N'bér%'" << query << ""
            << "BÉRANGER";
        // The unique index uses the same collation, so 'vénissieux' duplicates VÉNISSIEUX. The
        // insert throws 3022, and the check still counts 3 sites: the fixture's 2 plus the one
        // from fill.
        QTest::addRow("unique name refuses another case")
            << "INSERT INTO Sites (NomSite) VALUES (N'vénissieux')" << 0
            << "SELECT COUNT(*) FROM Sites"
            << "!3022=>3";
        // An unaccented spelling is a different name for the collation, so the insert succeeds and
        // the count goes from 3 to 4.
        QTest::addRow("unique name takes another accent")
            << "INSERT INTO Sites (NomSite) VALUES (N'venissieux')" << 1
            << "SELECT COUNT(*) FROM Sites"
            << "4";
        // Accented letters must change case too, also through the ODBC escape { fn UCASE }.
        QTest::addRow("UPPER of every letter")
            << "SELECT UPPER(N'hygiène'), { fn UCASE(N'éric') }, LOWER(N'ÉTÉ')" << query << ""
            << "HYGIÈNE,ÉRIC,été";
        // Case and accents count only after the base letters: ANDRÉ first, BÉRANGER before
        // BERNARD, CHÂTEAU before CHEVALIER, and lower-case "éric" after every C.
        QTest::addRow("French order")
            << "SELECT Nom FROM Utilisateurs WHERE NoBadge LIKE '2%' ORDER BY Nom" << query << ""
            << "ANDRÉ|BÉRANGER|BERNARD|BOYER|CHÂTEAU|CHEVALIER|éric";
        // The fixture's lower-case spelling and fill's "GANTS" fall into one group: its 16
        // includes the 10 from fill.
        QTest::addRow("GROUP BY folds case")
            << "SELECT UPPER(NomFamille), SUM(Quantite) FROM DetailVente GROUP BY NomFamille ORDER "
               "BY NomFamille"
            << query << ""
            << "DIVERS,3|GANTS,16";
        // DISTINCT folds case the same way, leaving two families where the exact spellings would
        // give more.
        QTest::addRow("DISTINCT folds case")
            << "SELECT COUNT(DISTINCT NomFamille) FROM DetailVente" << query << ""
            << "2";

        // Joins and row order.
        QTest::addRow("right join: the plan's rows in floor order")
            << "SELECT      ConfigMachines.Etage,  ConfigMachines.ReferenceArticle,  "
               "ArticleEnStock.Designation FROM          ArticleEnStock"
               " RIGHT OUTER JOIN  ConfigMachines ON  ArticleEnStock.Reference =  "
               "ConfigMachines.ReferenceArticle Where ( ConfigMachines.NoMachine =1)"
            << query << ""
            << "1,1000,Gant nitrile|2,NULL,NULL|3,1003,Article nu|4,1001,Gant "
               "nitrile|5,1002,Bouchons d'oreille";
        // The INNER JOIN ... INNER JOIN ... ON ... ON form nests the second join inside the first,
        // all within a derived table that is itself joined.
        QTest::addRow("nested join inside a joined derived table")
            << "SELECT X.Reference, M.Location FROM (SELECT A.Reference, C.NoMachine AS Machine "
               "FROM ArticleEnStock A INNER JOIN"
               " ConfigMachines C INNER JOIN Machines M2 ON M2.NoMachine = C.NoMachine ON "
               "C.ReferenceArticle = A.Reference) X"
               " INNER JOIN Machines M ON M.NoMachine = X.Machine ORDER BY X.Reference"
            << query << ""
            << "1000,Atelier|1001,Atelier|1002,Atelier|1003,Atelier";

        // Dates outside CONVERT(DATETIME, ..., 103).
        QTest::addRow("yyyymmdd")
            << "SELECT COUNT(*) FROM Ventes WHERE LaDate >= '20260215' AND NumVente < 600" << query
            << ""
            << "3";
        // A dd/mm/yyyy literal on the left of the comparison is read as a date, as with yyyymmdd
        // above.
        QTest::addRow("dd/mm/yyyy")
            << "SELECT COUNT(*) FROM Ventes WHERE '15/02/2026' <= LaDate AND NumVente < 600"
            << query << ""
            << "3";
        // The dbo. prefix and the table-qualified column must resolve; the time part of the
        // literal counts.
        QTest::addRow("yyyy-mm-dd with time")
            << "SELECT COUNT(*) FROM dbo.Ventes WHERE Ventes.LaDate < '2026-02-01 00:00:01'"
            << query << ""
            << "1";
        // '01/02/2026' is read day first, as 1 February; read month first it would be 2 January
        // and change the count.
        QTest::addRow("between")
            << "SELECT COUNT(*) FROM Ventes WHERE LaDate BETWEEN '01/02/2026' AND '14/02/2026'"
            << query << ""
            << "2";
        // The stored value must come back as a date: format shows it as dd/mm/yyyy hh:mm:ss, where
        // text would show yyyy-mm-dd.
        QTest::addRow("a date stored from dd/mm/yyyy")
            << "INSERT INTO Ventes (NumVente, LaDate) VALUES (700, '12/12/2026')" << 1
            << "SELECT LaDate FROM Ventes WHERE NumVente = 700 AND LaDate > '20261201'"
            << "12/12/2026 00:00:00";
        // 31 February is refused with an exception, and the check confirms no row 701 was written.
        QTest::addRow("an impossible date is refused")
            << "INSERT INTO Ventes (NumVente, LaDate) VALUES (701, '31/02/2026')" << 0
            << "SELECT COUNT(*) FROM Ventes WHERE NumVente = 701"
            << "!-2147217900=>0";
        // Style 108 gives hh:mm:ss, 112 yyyymmdd, 120 yyyy-mm-dd hh:mm:ss and 103 dd/mm/yyyy, each
        // cut to the varchar length given.
        QTest::addRow("CONVERT styles")
            << "SELECT CONVERT(varchar(8), LaDate, 108), CONVERT(varchar(8), LaDate, 112), "
               "CONVERT(varchar(19), LaDate, 120),"
               " CONVERT(varchar(10), LaDate, 103) FROM Ventes WHERE NumVente = 502"
            << query << ""
            << "10:30:00,20260215,2026-02-15 10:30:00,15/02/2026";
        // The result is still a date value, with its time set to midnight.
        QTest::addRow("CAST AS date drops the time")
            << "SELECT CAST(LaDate AS date) FROM Ventes WHERE NumVente = 502" << query << ""
            << "15/02/2026 00:00:00";
        // DATEADD(month) keeps day and time; 1 to 15 February is 14 days; a Sunday is weekday 7;
        // December to February crosses 2 month boundaries; 15/02 minus 15 days is 31/01.
        QTest::addRow("date functions")
            << "SELECT DATEADD(month, 1, LaDate), DATEDIFF(day, '01/02/2026', LaDate), "
               "DATEPART(weekday, LaDate), YEAR(LaDate),"
               " MONTH(LaDate), DAY(LaDate), DATEDIFF(month, '31/12/2025', LaDate), DATEADD(dd, "
               "-15, LaDate) FROM Ventes WHERE NumVente = 502"
            << query << ""
            << "15/03/2026 10:30:00,14,7,2026,2,15,2,31/01/2026 10:30:00";
        // DATENAME answers in French, so 15/02/2026 gives "dimanche" and "février".
        QTest::addRow("DATENAME parts")
            << "SELECT DATENAME(day, LaDate), DATENAME(weekday, LaDate), DATENAME(quarter, LaDate),"
               " DATENAME(month, LaDate) FROM Ventes WHERE NumVente = 502"
            << query << ""
            << "15,dimanche,1,février";
        // The aggregates must keep the date type, so format prints them as dates rather than as
        // stored text.
        QTest::addRow("MIN and MAX of dates are dates")
            << "SELECT MIN(LaDate), MAX(LaDate) FROM Ventes WHERE NumVente < 600" << query << ""
            << "01/02/2026 00:00:00,28/02/2026 23:59:59";

        // Other forms.
        QTest::addRow("TOP n PERCENT rounds up")
            << "SELECT TOP 50 PERCENT NumVente FROM Ventes WHERE NumVente < 600 ORDER BY NumVente"
            << query << ""
            << "500|501|502";
        // TOP written with parentheses; DESC gives the two highest numbers below 600.
        QTest::addRow("TOP (n)")
            << "SELECT TOP (2) NumVente FROM Ventes WHERE NumVente < 600 ORDER BY NumVente DESC"
            << query << ""
            << "504|503";
        // Each branch keeps its own TOP: 1 + 2 = 3 rows before COUNT.
        QTest::addRow("TOP in each branch of a UNION")
            << "SELECT COUNT(*) FROM (SELECT TOP 1 NomSite FROM Sites UNION ALL SELECT TOP 2 "
               "NomFamille FROM Familles) U"
            << query << ""
            << "3";
        // A bracket class matches one character from the set.
        QTest::addRow("LIKE classes")
            << "SELECT NomFamille FROM Familles WHERE NomFamille LIKE '[GD]%' ORDER BY NomFamille"
            << query << ""
            << "DIVERS|GANTS";
        // With "^" the class is negated, leaving only the family that starts with neither G nor D.
        QTest::addRow("LIKE negated class")
            << "SELECT NomFamille FROM Familles WHERE NomFamille LIKE '[^GD]%'" << query << ""
            << "PROMO";
        // Sql::LikeText turns the "%" of "0%" into a literal character, so only the PROMO family,
        // with '100% coton', matches.
        QTest::addRow("LIKE escaped percent sign")
            << "SELECT NomFamille FROM Familles WHERE Libele LIKE '%" + Sql::LikeText("0%") + " %'"
            << query << ""
            << "PROMO";
        // Given in the other order: swapped, the period would be empty. Every line of the
        // month counts, the first second and the last included.
        QTest::addRow("EXEC with named parameters")
            << "EXEC EtatCA @DateFin = '28/02/2026 23:59:59', @DateDebut = '01/02/2026 00:00:00'"
            << -1 << "SELECT COUNT(*), MIN(LaDate) FROM CA"
            << "6,01/02/2026 00:00:00";
        // Both forms of "alias = expression" set the column name instead of comparing; 'n' =
        // COUNT(*) gives the 3 sites.
        QTest::addRow("'name' = expression")
            << "SELECT 'n' = COUNT(*), Total = 2 FROM Sites" << query << ""
            << "3,2";
        // CHARINDEX is case-insensitive and 1-based ('tin' in MARTIN is at 4), gives 0 when there
        // is no match, and LEN ignores trailing blanks ('ab  ' is 2).
        QTest::addRow("LEFT, RIGHT, CHARINDEX, LEN")
            << "SELECT LEFT(Nom, 3), RIGHT(Nom, 2), CHARINDEX('tin', Nom), CHARINDEX('x', Nom), "
               "LEN('ab  '), LEN(Nom) FROM Utilisateurs WHERE NoBadge = '100001'"
            << query << ""
            << "MAR,IN,4,0,2,6";
        // FROM is optional after DELETE; fill's family 3 goes, which leaves 2.
        QTest::addRow("DELETE without FROM")
            << "DELETE Familles WHERE NoFamille = 3" << 1 << "SELECT COUNT(*) FROM Familles"
            << "2";
        // TRUNCATE reports the one row it removed, not 0.
        QTest::addRow("TRUNCATE TABLE")
            << "TRUNCATE TABLE InfoEtat" << 1 << "SELECT COUNT(*) FROM InfoEtat"
            << "0";
        // The alias after UPDATE refers to the DetailVente joined in FROM; only sale 502's line is
        // changed.
        QTest::addRow("UPDATE alias SET ... FROM T alias JOIN")
            << "UPDATE d SET d.Designation = a.Designation + N' (maj)' FROM DetailVente d INNER "
               "JOIN ArticleEnStock a ON a.Reference = d.Reference"
               " WHERE d.NumVente = 502"
            << 1 << "SELECT Designation FROM DetailVente WHERE NumVente = 502"
            << "Bouchons d'oreille (maj)";
        // The view is created and then dropped; the check finds nothing in the catalogue. The
        // expected 0 is the batch's count of changed rows.
        QTest::addRow("IF EXISTS ... DROP VIEW")
            << "CREATE VIEW Essai AS SELECT 1 AS x; IF EXISTS (SELECT * FROM sysobjects WHERE name "
               "= 'Essai') DROP VIEW Essai"
            << 0 << "SELECT COUNT(*) FROM sqlite_master WHERE name = 'Essai'"
            << "0";
        // With no such view, the IF does nothing, and the batch must still run without error.
        QTest::addRow("IF OBJECT_ID(...) IS NOT NULL DROP VIEW, no view")
            << "IF OBJECT_ID('dbo.Consomations') IS NOT NULL DROP VIEW dbo.Consomations" << 0
            << "SELECT 1"
            << "1";
        // Several statements in one text: the last SELECT's rows are the result, after the DELETE
        // has taken effect.
        QTest::addRow("SET NOCOUNT ON and several statements")
            << "SET NOCOUNT ON; DELETE FROM InfoEtat; SELECT COUNT(*) FROM InfoEtat" << query << ""
            << "0";
        // The unknown table fails the batch and the DELETE is rolled back, so fill's one InfoEtat
        // row remains.
        QTest::addRow("a failing statement undoes the others")
            << "DELETE FROM InfoEtat; UPDATE Nope SET x = 1" << 0 << "SELECT COUNT(*) FROM InfoEtat"
            << "!-2147217900=>1";
        // The DELETE after the SELECT still runs, and its single row is the count reported.
        QTest::addRow("a SELECT does not drop the DELETE after it")
            << "SELECT COUNT(*) FROM InfoEtat; DELETE FROM InfoEtat" << 1
            << "SELECT COUNT(*) FROM InfoEtat"
            << "0";
        // The average of an integer column stays a whole number, whether the column is written
        // plain or qualified.
        QTest::addRow("AVG of whole numbers") << "SELECT AVG(Quantite), AVG(DetailVente.Quantite) "
                                                 "FROM DetailVente WHERE Quantite < 10"
                                              << query << ""
                                              << "1,1";

        // Comments and names.
        QTest::addRow("trailing comment keeps TOP")
            << "SELECT TOP 2 Reference FROM ArticleEnStock ORDER BY Reference -- les deux premiers"
            << query << ""
            << "1000|1001";
        // Block and line comments in the middle must not hide TOP or end the statement early.
        QTest::addRow("comments anywhere") << "SELECT /* un */ TOP 1 Reference -- deux\nFROM "
                                              "ArticleEnStock ORDER BY Reference DESC"
                                           << query << ""
                                           << "1003";
        // "]]" inside brackets stands for one "]", so [a]]b] names the column a]b.
        QTest::addRow("]] in a name")
            << "SELECT x FROM (SELECT 1 AS [a]]b], 2 AS x) T WHERE [a]]b] = 1" << query << ""
            << "2";
        // An unknown bracketed name is an error and must not be taken as a text equal to the
        // literal.
        QTest::addRow("a misspelt [name] is an error, not a text")
            << "SELECT COUNT(*) FROM ArticleEnStock WHERE [Designatoin] = 'Designatoin'" << query
            << ""
            << "!-2147217900";
        // A double-quoted name follows the same rule as a bracketed one.
        QTest::addRow("a misspelt \"name\" too")
            << "SELECT COUNT(*) FROM ArticleEnStock WHERE \"Designatoin\" = 'x'" << query << ""
            << "!-2147217900";
        // An unclosed bracket must fail, not swallow the rest of the text.
        QTest::addRow("unclosed [") << "SELECT [Designation FROM ArticleEnStock" << query << ""
                                    << "!-2147217900";

        // Rows changed: the statement's own, not its trigger's.
        QTest::addRow("rows changed without the trigger's")
            << "INSERT INTO Ventes (LaDate) VALUES ('01/03/2026')" << 1
            << "SELECT NumVente FROM Ventes WHERE LaDate = '20260301'"
            << "601";
    }
    // Runs one corpus row on a fresh DbFixture with fill's rows, so earlier rows' writes do not
    // affect its counts.
    void corpus()
    {
        QFETCH(QString, tsql);
        QFETCH(int, changed);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        DbFixture f;
        fill(f);
        QString actual;
        try {
            if (changed == -2) {
                actual = format(f.db->query(tsql));
            } else {
                // The count is compared inside the try, so a throwing row keeps only its "!"
                // number and moves on to the check.
                const qint64 n = f.db->execute(tsql);
                QCOMPARE(n, qint64(changed));
            }
        } catch (const AppException& e) {
            // Only the number is compared; the description goes to the log to show which construct
            // failed.
            actual = u'!' + QString::number(e.number());
            qDebug() << e.description();
        }
        // The server has no sqlite_master and stores an unquoted view name in lower case, so the
        // IF ... DROP VIEW check is rewritten for it.
        if (onPostgreSql())
            check.replace(QStringLiteral("sqlite_master WHERE name = 'Essai'"),
                          QStringLiteral("information_schema.views WHERE table_name = 'essai'"));
        // The check runs even after an exception: that is how a refused write proves the table is
        // unchanged.
        if (!check.isEmpty())
            actual +=
                (actual.isEmpty() ? QString() : QStringLiteral("=>")) + format(f.db->query(check));
        // Without ORDER BY a server returns a join's rows in the order of its plan.
        if (onPostgreSql() && QByteArray(QTest::currentDataTag()).startsWith("right join")) {
            // Both sides are sorted row by row, so only the set of rows is compared, not their
            // order.
            QStringList a = actual.split(u'|'), e = expected.split(u'|');
            a.sort();
            e.sort();
            actual = a.join(u'|');
            expected = e.join(u'|');
        }
        QCOMPARE(actual, expected);
    }

    // A text that cannot be given its meaning is refused, naming what it could not take.
    void refusals_data()
    {
        // Each row gives an unsupported text and the part of it the refusal must name.
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("named");
        // The refusal is checked to contain "TOP (expression)", so TOP stays accepted with a
        // constant, as in the corpus.
        QTest::addRow("TOP (expression)") << "SELECT TOP (SELECT 1) NomSite FROM Sites"
                                          << "TOP (expression)";
        QTest::addRow("WITH TIES") << "SELECT TOP 1 WITH TIES NomSite FROM Sites ORDER BY NomSite"
                                   << "TIES";
        QTest::addRow("SELECT INTO") << "SELECT NomSite INTO Copie FROM Sites"
                                     << "SELECT ... INTO";
        QTest::addRow("DECLARE") << "DECLARE @n int"
                                 << "DECLARE";
        // Style 103 is the one taken by CONVERT(DATETIME, ...); the message must name 101 as
        // refused.
        QTest::addRow("CONVERT style") << "SELECT CONVERT(DATETIME, '02/01/2026', 101)"
                                       << "CONVERT(datetime, ..., 101)";
        QTest::addRow("unknown date part") << "SELECT DATEPART(fortnight, LaDate) FROM Ventes"
                                           << "DATEPART(fortnight, ...)";
        // The IF form is accepted only for a DROP, as in the corpus.
        QTest::addRow("IF without a DROP") << "IF EXISTS (SELECT 1 FROM Sites) DELETE FROM Sites"
                                           << "IF";
        // UPDATE ... FROM passes with an inner join in the corpus, but an outer join is refused.
        QTest::addRow("UPDATE FROM an outer join")
            << "UPDATE s SET Info = 'x' FROM Sites s LEFT JOIN Services v ON v.Site = s.NoSite"
            << "jointure externe";
        QTest::addRow("@@ROWCOUNT") << "SELECT @@ROWCOUNT"
                                    << "@@ROWCOUNT";
    }
    // Every text here goes through query, even a DELETE, and must throw before it runs.
    void refusals()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, named);
        DbFixture f;
        try {
            f.db->query(tsql);
            QFAIL("the text ran");
        } catch (const AppException& e) {
            // Every refusal carries the same number, Database::RefusedWrite, whatever the
            // construct.
            QCOMPARE(e.number(), Database::RefusedWrite);
            QVERIFY2(e.description().contains(named), qPrintable(e.description()));
        }
        // Sites keeps the fixture's 2 rows, so nothing ran, not even the IF's DELETE.
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM Sites")).rows[0][0].toInt(), 2);
    }

    void columnNames()
    {
        DbFixture f;
        const ResultTable r =
            f.db->query(QStringLiteral("SELECT 'Nombre' = COUNT(*), [a]]b] = 1 FROM Sites"));
        QCOMPARE(r.columns.size(), 2);
        QCOMPARE(r.columns[0].name, QStringLiteral("Nombre"));
        QCOMPARE(r.columns[1].name, QStringLiteral("a]b"));
    }

    // The machine plan reads the articles by their key, not by scanning them.
    void machinePlanUsesKeys()
    {
        // Without fill, only the fixture's rows are planned.
        DbFixture f;
        if (onPostgreSql()) {
            // The server plans by its statistics (a few rows are scanned): the keys exist.
            QStringList names;
            for (const auto& row :
                 f.db->queryNative(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE "
                                                  "schemaname = current_schema()"))
                     .rows)
                names << row.value(0).toString().toLower();
            // Each expected index is matched as a piece of its lower-cased definition; the LaDate
            // one also has to show NULLS FIRST.
            for (const char* wanted :
                 {"configmachines using btree (referencearticle)", "detailvente using btree (nove)",
                  "detailvente using btree (novente)", "detailvente using btree (numvente)",
                  "ventes using btree (utilisateur)", "ventes using btree (ladate nulls first"})
                QVERIFY2(names.join(u'\n').contains(QLatin1String(wanted)), wanted);
            return;
        }
        // rewrite gives the native SQL for the right join in the corpus, so the plan is the one
        // the program would use.
        const QString sql = f.db->rewrite(
            QStringLiteral("SELECT ConfigMachines.Etage, ArticleEnStock.Designation FROM "
                           "ArticleEnStock RIGHT OUTER JOIN ConfigMachines"
                           " ON ArticleEnStock.Reference = ConfigMachines.ReferenceArticle WHERE "
                           "ConfigMachines.NoMachine = 1"));
        QStringList plan;
        // The fourth column of EXPLAIN QUERY PLAN holds each step's text, where a full read shows
        // as "SCAN".
        for (const auto& row : f.db->queryNative(QStringLiteral("EXPLAIN QUERY PLAN ") + sql).rows)
            plan << row.value(3).toString();
        QVERIFY2(!plan.join(u'\n').contains(QLatin1String("SCAN")), qPrintable(plan.join(u'\n')));
        // Indexes with no sql are SQLite's automatic ones, so only declared indexes are listed,
        // each as Table(col, ...).
        const ResultTable indexes = f.db->queryNative(
            QStringLiteral("SELECT tbl_name || '(' || (SELECT group_concat(name) FROM "
                           "pragma_index_info(m.name)) || ')' FROM sqlite_master m"
                           " WHERE type = 'index' AND sql IS NOT NULL"));
        QStringList names;
        for (const auto& row : indexes.rows)
            names << row.value(0).toString();
        for (const char* wanted :
             {"ConfigMachines(ReferenceArticle)", "DetailVente(nove)", "DetailVente(NoVente)",
              "DetailVente(NumVente)", "Ventes(Utilisateur)", "Ventes(LaDate)"})
            QVERIFY2(names.contains(QLatin1String(wanted)), wanted);
    }

    // The result set's finds and sorts follow the same collation.
    void recordsetFindsAndSorts()
    {
        DbFixture f;
        fill(f);
        // The source is a table name followed by a filter, not a full SELECT.
        Recordset rs(*f.db, QStringLiteral("Utilisateurs where NoBadge like '2%'"));
        rs.setSort(QStringLiteral("Nom"));
        QStringList names;
        // The sort set on the recordset uses the French order of the corpus, with "éric" last.
        for (rs.MoveFirst(); !rs.isEOF(); rs.MoveNext())
            names << rs.value(QStringLiteral("Nom")).toString();
        QCOMPARE(names.join(u','),
                 QStringLiteral("ANDRÉ,BÉRANGER,BERNARD,BOYER,CHÂTEAU,CHEVALIER,éric"));
        // Each Find starts from the first record, so one find's position does not hide the next
        // one's match.
        rs.MoveFirst();
        QVERIFY(rs.Find(QStringLiteral("Nom = 'béranger'")));
        QCOMPARE(rs.value(QStringLiteral("NoBadge")).toString(), QStringLiteral("200002"));
        rs.MoveFirst();
        // The accent still counts in a find: 'beranger' matches nobody.
        QVERIFY(!rs.Find(QStringLiteral("Nom = 'beranger'")));
        rs.MoveFirst();
        // "*" is the find's wildcard; 'ÉR*' matches "éric" because case is ignored.
        QVERIFY(rs.Find(QStringLiteral("Nom like 'ÉR*'")));
        QCOMPARE(rs.value(QStringLiteral("NoBadge")).toString(), QStringLiteral("200007"));
        rs.MoveFirst();
        QVERIFY(rs.Find(QStringLiteral("Nom like 'ch_teau'")) == false); // "_" is itself in a find
    }

    // A "FROM" inside a literal names no table: the row is deleted from its own table.
    void recordsetBaseTable()
    {
        // Sites 9 and 10 are the only ones above 8, so the recordset holds exactly these two.
        DbFixture f;
        f.db->execute(QStringLiteral(
            "INSERT INTO Sites (NoSite, NomSite) VALUES (9, 'LIBRE'), (10, 'AUTRE')"));
        // "FROM" appears both in a literal and after "--"; neither is the base table, which stays
        // Sites.
        Recordset rs(*f.db,
                     QStringLiteral(
                         "SELECT NoSite, NomSite FROM Sites WHERE NomSite <> 'x FROM Utilisateurs' "
                         "AND NoSite > 8 -- FROM Ventes\nORDER BY NoSite"));
        QCOMPARE(rs.RecordCount(), 2);
        // Delete removes the current record, the first by NoSite (9, LIBRE), so AUTRE is left.
        rs.Delete();
        QCOMPARE(format(f.db->query(QStringLiteral("SELECT NomSite FROM Sites WHERE NoSite > 8"))),
                 QStringLiteral("AUTRE"));
    }
};

QTEST_GUILESS_MAIN(TstTsqlFidelity)
#include "tst_tsqlfidelity.moc"
