/*
 * Checks that SqlDialect turns T-SQL texts into the embedded engine's dialect and leaves them
 * untouched for SQL Server, and that those texts then give the expected rows. Most slots are Qt
 * data-driven pairs: each `_data` slot builds a table of named columns, and Qt runs the matching
 * slot once per row, reading the cells with QFETCH. Slots that touch a database build a DbFixture
 * and go through its `db`. In those calls, `query` and `execute` take T-SQL, while `queryNative`
 * and `executeNative` carry engine-specific text such as `?` parameters, ANALYZE or tsql_
 * functions. Some slots branch on onPostgreSql() or are limited to the embedded engine, so what
 * they check depends on the engine the build runs on.
 */
#include "core/AppException.h"
#include "core/db/SqlDialect.h"
#include "tests/common/DbFixture.h"

#include <QtTest>

// The T-SQL texts the windows build must run on the embedded engine and give what the
// site's SQL Server gives.
class TstSqlDialect : public QObject
{
    Q_OBJECT

    static QString squeeze(const QString& s) { return s.simplified(); }

private Q_SLOTS:
    // Qt runs initTestCase once, before the first test slot, so this macro applies to every slot
    // in the class.
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    void rewrites_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("expected");
        // TOP 100 PERCENT selects every row, so the rewrite drops it rather than turning it into a
        // LIMIT.
        QTest::addRow("TOP n PERCENT goes") << "SELECT TOP 100 PERCENT Etage FROM T ORDER BY Etage"
                                            << "SELECT Etage FROM T ORDER BY Etage";
        // The row cap moves to the end of the statement, after the ORDER BY, as LIMIT 500.
        QTest::addRow("TOP n becomes LIMIT")
            << "SELECT TOP 500 LaDate FROM Ventes ORDER BY LaDate DESC"
            << "SELECT LaDate FROM Ventes ORDER BY LaDate DESC LIMIT 500";
        // The dbo. prefix goes from table and column references alike, and the N before a literal
        // goes while the literal itself is kept.
        QTest::addRow("dbo. and N prefix")
            << "SELECT dbo.Ventes.LaDate FROM dbo.Ventes WHERE (dbo.Ventes.Utilisateur = N'12')"
            << "SELECT Ventes.LaDate FROM Ventes WHERE (Ventes.Utilisateur = '12')";
        // Bracketed identifiers become double-quoted ones, and the `$` inside the name is kept.
        QTest::addRow("brackets") << "SELECT [No] FROM [Detail$]"
                                  << "SELECT \"No\" FROM \"Detail$\"";
        // The braces of the escape go with it, and UCASE becomes UPPER with the same argument.
        QTest::addRow("escape function")
            << "SELECT { fn UCASE(DetailVente.NomFamille) } AS NomFamille FROM DetailVente"
            << "SELECT UPPER(DetailVente.NomFamille) AS NomFamille FROM DetailVente";
        // The style number 103 passes through as tsql_datetime's second argument, so the day-first
        // reading of the text is left to that function.
        QTest::addRow("convert 103")
            << "SELECT 1 WHERE x > CONVERT(DATETIME, '01/02/2026 00:00:00', 103)"
            << "SELECT 1 WHERE x > tsql_datetime('01/02/2026 00:00:00', 103)";
        // The datepart keyword becomes a quoted text argument; the doubled space in the input only
        // vanishes because both sides go through squeeze.
        QTest::addRow("datename")
            << "SELECT DATENAME(month,  Ventes.LaDate) AS NomMois FROM Ventes"
            << "SELECT tsql_datename('month', Ventes.LaDate) AS NomMois FROM Ventes";
        // In T-SQL `+` joins texts as well as adding numbers, so it becomes tsql_add, and char(11)
        // becomes tsql_char with the width as its second argument.
        QTest::addRow("cast char plus text")
            << "SELECT CAST(NoCBClient AS char(11)) + '*****' AS NoCBClient FROM Ventes"
            << "SELECT tsql_add(tsql_char(NoCBClient, 11), '*****') AS NoCBClient FROM Ventes";
        // The nvarchar length 1500 becomes tsql_text's second argument, followed by a literal 0.
        QTest::addRow("cast nvarchar")
            << "SELECT CAST(Ticket AS nvarchar(1500)) AS Ticket FROM Ventes"
            << "SELECT tsql_text(Ticket, 1500, 0) AS Ticket FROM Ventes";
        // Minus and plus have equal precedence and group from the left, so `a - b + c * 2` is `(a
        // - b) + (c * 2)`. Only `+` and `-` are wrapped; the `*` stays as written.
        QTest::addRow("plus and minus by the server's precedence")
            << "SELECT a - b + c * 2 FROM T"
            << "SELECT tsql_add(tsql_sub(a, b), c * 2) FROM T";
        // Nothing inside a literal is rewritten: the doubled apostrophe, `--`, `;`, TOP and dbo.
        // all stay. Only the N before the literal is removed.
        QTest::addRow("apostrophes inside texts untouched")
            << "SELECT 1 FROM T WHERE Nom = N'D''ALMEIDA -- ; TOP 5 dbo.x'"
            << "SELECT 1 FROM T WHERE Nom = 'D''ALMEIDA -- ; TOP 5 dbo.x'";
        // In T-SQL an ON may follow a later join, pairing `B INNER JOIN C` first. The rewrite
        // wraps that inner pair in parentheses, so the outer ON binds A's join.
        QTest::addRow("nested joins parenthesized")
            << "SELECT 1 FROM A INNER JOIN B INNER JOIN C ON B.x = C.x ON A.y = B.y WHERE A.z = 1"
            << "SELECT 1 FROM A INNER JOIN (B INNER JOIN C ON B.x = C.x) ON A.y = B.y WHERE A.z = "
               "1";
        // When every join is followed by its own ON, the text comes back unchanged.
        QTest::addRow("flat joins unchanged")
            << "SELECT 1 FROM A LEFT OUTER JOIN B ON A.x = B.x INNER JOIN C ON C.y = B.y"
            << "SELECT 1 FROM A LEFT OUTER JOIN B ON A.x = B.x INNER JOIN C ON C.y = B.y";
        // The two tables swap sides and the ON condition stays, so B's rows are kept as a RIGHT
        // JOIN would keep them.
        QTest::addRow("right join turned into a left join")
            << "SELECT A.x FROM A RIGHT OUTER JOIN B ON A.x = B.x WHERE B.y = 1"
            << "SELECT A.x FROM B LEFT OUTER JOIN A ON A.x = B.x WHERE B.y = 1";
    }
    void rewrites()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, expected);
        // squeeze collapses and trims whitespace on both sides, so only the spacing the rewrite
        // changes is ignored.
        QCOMPARE(squeeze(SqlDialect(SqlDialect::Engine::Sqlite).rewrite(tsql)), squeeze(expected));
        // For SQL Server the result must equal the input exactly; no squeeze is applied here.
        QCOMPARE(SqlDialect(SqlDialect::Engine::SqlServer).rewrite(tsql), tsql);
    }

    void execParsing()
    {
        SqlDialect::Exec e;
        // The procedure name is split from the quoted arguments, which come back without their
        // apostrophes; the blank before the comma is accepted.
        QVERIFY(SqlDialect::parseExec(
            QStringLiteral("EXEC EtatCA '01/02/2026 00:00:00' ,'28/02/2026 23:59:59'"), &e));
        QCOMPARE(e.procedure, QStringLiteral("EtatCA"));
        QCOMPARE(e.arguments, QStringList({QStringLiteral("01/02/2026 00:00:00"),
                                           QStringLiteral("28/02/2026 23:59:59")}));
        // A lower-case `exec` is accepted, the dbo. prefix is dropped from the name, and an
        // unquoted number comes back as the text "12".
        QVERIFY(SqlDialect::parseExec(QStringLiteral("exec dbo.RemplissageMachine 12"), &e));
        QCOMPARE(e.procedure, QStringLiteral("RemplissageMachine"));
        QCOMPARE(e.arguments, QStringList{QStringLiteral("12")});
        // EXEC inside a literal is not a call, so parseExec returns false.
        QVERIFY(!SqlDialect::parseExec(QStringLiteral("SELECT 'EXEC x'"), &e));
    }

    void quoting_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("found");
        // Only the apostrophe case expects a match; the other texts must be compared as plain
        // names and find no user.
        QTest::addRow("apostrophe") << "D'ALMEIDA" << 1;
        QTest::addRow("comment") << "x' -- " << 0;
        // If this text could close the literal, the DELETE would empty Sites, which the final
        // check of the slot would catch.
        QTest::addRow("statement") << "'; DELETE FROM Sites; --" << 0;
        QTest::addRow("star") << "*" << 0;
    }
    void quoting()
    {
        QFETCH(QString, typed);
        QFETCH(int, found);
        // Each data row builds its own fixture.
        DbFixture f;
        // The typed text reaches the SQL only through Sql::NText, so the count shows whether it
        // stayed inside one literal.
        const ResultTable r = f.db->query(
            QStringLiteral("SELECT COUNT(*) FROM Utilisateurs WHERE Nom = ") + Sql::NText(typed));
        QCOMPARE(r.rows[0][0].toInt(), found);
        // Selecting the Sql::Text literal back must give the same characters, apostrophes
        // included.
        const ResultTable same = f.db->query(QStringLiteral("SELECT ") + Sql::Text(typed));
        QCOMPARE(same.rows[0][0].toString(), typed);
        // Sites must still hold its 2 rows after every typed text.
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM Sites")).rows[0][0].toInt(), 2);
    }

    // The query texts of the windows, as they build them, with what the server returns.
    void windowQueries_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("expected"); // rows joined by "|", cells by ","

        QTest::addRow("sizes of a family")
            << "SELECT   TOP 100 PERCENT NoTaille, Taille, Ordre, NoFamille From Tailles Where "
               "(NoFamille =1) ORDER BY Ordre"
            << "1,8,1,1|2,9,2,1";
        // `NoFamille IS NULL` matches no size, and an empty expected text stands for zero rows.
        QTest::addRow("sizes of no family")
            << "SELECT   TOP 100 PERCENT NoTaille, Taille, Ordre, NoFamille From Tailles Where "
               "(NoFamille IS NULL) ORDER BY Ordre"
            << "";
        // The right outer join keeps floor 2, which has no article, so its article cells are nulls
        // printed as empty.
        QTest::addRow("machine plan")
            << "SELECT      ConfigMachines.NoMachine,  ConfigMachines.Etage,  "
               "ConfigMachines.ReferenceArticle,  ArticleEnStock.CodeArticle,"
               "  ArticleEnStock.Designation FROM          ArticleEnStock RIGHT OUTER JOIN  "
               "ConfigMachines ON  ArticleEnStock.Reference =  "
               "ConfigMachines.ReferenceArticle Where ( ConfigMachines.NoMachine =1)"
            << "1,1,1000,1,Gant nitrile|1,2,,,";
        // COUNT(Reference) counts only non-null references, so floor 2 gives 0.
        QTest::addRow("slots by floor")
            << "SELECT  TOP 100 PERCENT Etage, COUNT(Reference) AS CompteDeReference From  "
               "EmplacementsMachine1 where (NoMachine = 1)  GROUP BY Etage ORDER BY Etage"
            << "1,2|2,0";
        QTest::addRow("slots by column")
            << "SELECT     TOP 100 PERCENT  COUNT(Reference) AS CompteDeReference, Colonne From  "
               "EmplacementsMachine1 where (NoMachine = 1)  GROUP BY Colonne ORDER BY Colonne"
            << "1,1|1,2";
        // There is no ORDER BY, so on PostgreSQL both sides are sorted before the compare in
        // windowQueries.
        QTest::addRow("locker plan")
            << "SELECT TOP 100 PERCENT NoMachine, COUNT(ReferenceArticle) AS CompteReference, "
               "ReferenceArticle, CodeArticle From dbo.ConfigMachines GROUP BY NoMachine, "
               "ReferenceArticle,CodeArticle Having (NoMachine = 1)"
            << "1,0,,|1,1,1000,1";
        // Only the sale at 01/02/2026 00:00:01 lies strictly between the two bounds. Its month
        // name comes back in French, and its null cells print as empty.
        QTest::addRow("employee consumption (nested joins, upper case, period, N'')")
            << "SELECT DATENAME(month,  Ventes.LaDate) AS NomMois, Ventes.TypeMouvement,  "
               "Ventes.LaDate,  Ventes.Utilisateur,  Ventes.Nom,"
               "   Ventes.Prenom,  DetailVente.Reference,  DetailVente.Designation,  "
               "DetailVente.Quantite,  { fn UCASE(DetailVente.NomFamille) } AS NomFamille,"
               "   DetailVente.NomSite,  DetailVente.NomService,  DetailVente.Profile,  "
               "DetailVente.CodeFournisseur,  DetailVente.Societe,"
               "   DetailVente.PrixAchatUnit, Tailles.Taille, Ventes.NumVente FROM           "
               "Tailles INNER JOIN"
               "  ArticleEnStock ON  Tailles.NoTaille =  ArticleEnStock.Taille RIGHT OUTER JOIN  "
               "Ventes INNER JOIN"
               "  DetailVente ON  Ventes.NumVente =  DetailVente.NumVente ON  "
               "ArticleEnStock.Reference =  DetailVente.Reference"
               " GROUP BY   Ventes.TypeMouvement,  Ventes.LaDate,  Ventes.Utilisateur,  "
               "Ventes.Nom,  Ventes.Prenom,  DetailVente.Reference,"
               "     DetailVente.Designation,  DetailVente.Quantite,  DetailVente.NomFamille,  "
               "DetailVente.NomSite,  DetailVente.NomService,"
               "   DetailVente.Profile ,  DetailVente.CodeFournisseur,  DetailVente.Societe,  "
               "DetailVente.PrixAchatUnit, Tailles.Taille, Ventes.NumVente"
               " HAVING      ( Ventes.LaDate > CONVERT(DATETIME, '01/02/2026 00:00:00', 103)) AND "
               "( Ventes.LaDate < CONVERT(DATETIME, '28/02/2026 23:59:59', 103)) AND "
               "(Ventes.Utilisateur = N'100001')"
            << "février,1,01/02/2026 00:00:01,100001,MARTIN,Jean,1000,Gant "
               "nitrile,1,GANTS,LYON,,1,,,3.2,8,501";
        // The parenthesized left join is kept as written. Article 1002 has no CodeArticle, so that
        // cell is empty.
        QTest::addRow("profile lines (parenthesized left join, right join)")
            << "SELECT    Quota.RefArticle,  ArticleEnStock.Designation, "
               "ArticleEnStock.CodeArticle,  Quota.QtePermise,  Quota.Periodicite,  Quota.NoQota,  "
               "Quota.NoLigne,"
               "  Tailles.NoTaille ,  Tailles.Taille, Tailles.NoFamille, Tailles.Ordre FROM        "
               "  (ArticleEnStock LEFT OUTER JOIN"
               "  Tailles ON  ArticleEnStock.Taille =  Tailles.NoTaille) RIGHT OUTER JOIN  Quota "
               "ON  ArticleEnStock.Reference =  Quota.RefArticle Where  ( Quota.NoQota =1)"
            << "1000,Gant nitrile,1,2,30,1,1,1,8,1,1|1002,Bouchons d'oreille,,10,7,1,2,3,T.U.,2,1";
        // ORDER BY LaDate DESC puts the 28/02 sale before the 15/02 one, and TOP 500 then becomes
        // a trailing LIMIT.
        QTest::addRow("last 500 sales of an employee")
            << "SELECT TOP 500  dbo.Ventes.LaDate, dbo.Ventes.Utilisateur, "
               "dbo.DetailVente.Reference, dbo.DetailVente.RefFournisseur,"
               " dbo.DetailVente.Designation , dbo.DetailVente.Quantite  FROM  dbo.Ventes INNER "
               "JOIN  dbo.DetailVente ON dbo.Ventes.NumVente = dbo.DetailVente.NumVente"
               "  WHERE (dbo.Ventes.Utilisateur = N'100002') ORDER BY dbo.Ventes.LaDate DESC, "
               "dbo.DetailVente.RefFournisseur"
            << "28/02/2026 23:59:58,100002,1001,,Gant nitrile,1|15/02/2026 "
               "10:30:00,100002,1002,,Bouchons d'oreille,3";
        // `>=` keeps the sale at exactly 00:00:00 and `<` drops 00:00:01, so the window is one
        // second wide and holds one row.
        QTest::addRow("counter quota check, non-strict start")
            << "SELECT   TOP 100 PERCENT  Ventes.LaDate,  Ventes.Utilisateur,  "
               "DetailVente.Reference,  DetailVente.Quantite FROM    Ventes INNER JOIN"
               "  DetailVente ON  Ventes.NumVente =  DetailVente.NumVente GROUP BY  Ventes.LaDate, "
               " Ventes.Utilisateur,  DetailVente.Reference,  DetailVente.Quantite"
               " HAVING    ( DetailVente.Reference = 1000) AND ( Ventes.LaDate >= "
               "CONVERT(DATETIME, '01/02/2026 00:00:00', 103)) AND"
               " ( Ventes.LaDate < CONVERT(DATETIME, '01/02/2026 00:00:01', 103))AND "
               "(Ventes.Utilisateur = N'100001') ORDER BY  Ventes.LaDate"
            << "01/02/2026 00:00:00,100001,1000,1";
        // These rows are the two sales 999 inserted in windowQueries. char(11) cuts the 16-digit
        // number to 49701234567 and pads '4970' with seven blanks to 11 characters. nvarchar(3)
        // cuts 'Ticket' to 'Tic', and the NULL ticket prints as empty.
        QTest::addRow("sales journal with masked card")
            << "SELECT     TOP 100 PERCENT NumVente, CAST(NoCBClient AS char(11)) + '*****' AS "
               "NoCBClient, CAST(Ticket AS nvarchar(3)) AS Ticket From dbo.Ventes WHERE NumVente = "
               "999 ORDER BY NumVente DESC"
            << "999,49701234567*****,Tic|999,4970       *****,";
        QTest::addRow("sale details by header")
            << "SELECT     TOP 100 PERCENT NoVente, Designation, Quantite, DetailVente.nove  From "
               "dbo.DetailVente"
               " GROUP BY NoVente, Designation, Quantite, DetailVente.nove Having (nove = 2)"
            << "501,Gant nitrile,1,2";
        // ORDER BY Reference fixes the row order on every engine, so no sort is needed in the
        // compare.
        QTest::addRow("consumption view body")
            << " SELECT     TOP 100 PERCENT  DetailVente.Reference,  DetailVente.Designation, SUM( "
               "DetailVente.Quantite) AS Total"
               " FROM          DetailVente INNER JOIN   Ventes ON  DetailVente.NumVente =  "
               "Ventes.NumVente"
               " GROUP BY  DetailVente.Reference,  DetailVente.Designation,  Ventes.LaDate"
               " HAVING      ( Ventes.LaDate > CONVERT(DATETIME, '01/02/2026 00:00:00', 103)) AND "
               "( Ventes.LaDate < CONVERT(DATETIME, '28/02/2026 23:59:59', 103))"
               " ORDER BY  DetailVente.Reference"
            << "1000,Gant nitrile,2|1001,Gant nitrile,1|1002,Bouchons d'oreille,3";
        // Qte is SUM(QtePermise) * 31 / Periodicite = 2 * 31 / 30 = 62 / 30, which gives 2 under
        // integer division, as the expected row shows. The bracketed [No] sits behind a dbo.
        // prefix.
        QTest::addRow("dotation lines (joins nested three deep)")
            << "SELECT     TOP 100 PERCENT  Quota.RefArticle,  ArticleEnStock.Designation,  "
               "ArticleEnStock.Taille,  Utilisateurs.TailleMain,"
               " SUM( Quota.QtePermise) AS Quota, SUM( Quota.QtePermise) * 31 /  Quota.Periodicite "
               "AS Qte,  Quota.Periodicite,  Sites.NomSite,"
               "  Utilisateurs.Site,  Services.NomService,  Utilisateurs.Service,  "
               "Utilisateurs.NoBadge,  Utilisateurs.Nom,  Utilisateurs.Prenom,"
               "  ProfileQuota.Profile,  ArticleEnStock.PrixAchatUnit,  Familles.NomFamille,  "
               "Fournisseur.CodeFournisseur,  Fournisseur.Societe,"
               "  ProfileQuota.NoQuota ,  Familles.NoFamille,  ArticleEnStock.QteEnStock, "
               "Tailles.Taille AS NomTaille, Utilisateurs.MachineAutorise"
               " FROM           dbo.Quota INNER JOIN   dbo.Familles INNER JOIN  dbo.ArticleEnStock "
               "ON dbo.Familles.NoFamille = dbo.ArticleEnStock.Famille INNER JOIN"
               "  dbo.Fournisseur ON dbo.ArticleEnStock.NoFournisseur = dbo.Fournisseur.[No] ON  "
               "dbo.Quota.RefArticle = dbo.ArticleEnStock.Reference LEFT OUTER JOIN"
               "  dbo.Tailles ON dbo.ArticleEnStock.Taille = dbo.Tailles.NoTaille LEFT OUTER JOIN  "
               "dbo.Sites RIGHT OUTER JOIN"
               "  dbo.Services ON dbo.Sites.NoSite = dbo.Services.Site RIGHT OUTER JOIN  "
               "dbo.ProfileQuota RIGHT OUTER JOIN"
               "  dbo.Utilisateurs ON dbo.ProfileQuota.NoQuota = dbo.Utilisateurs.Quota ON "
               "dbo.Services.NoService = dbo.Utilisateurs.Service ON"
               "   dbo.Quota.NoQota = dbo.Utilisateurs.Quota"
               " GROUP BY  Quota.RefArticle,  Quota.Periodicite,  Sites.NomSite,  "
               "Services.NomService,  Utilisateurs.Service,  ArticleEnStock.Designation,"
               "  Utilisateurs.NoBadge,  ProfileQuota.Profile,  ArticleEnStock.PrixAchatUnit,  "
               "Familles.NomFamille,  Fournisseur.CodeFournisseur,"
               "  Fournisseur.Societe,  Utilisateurs.Nom,  Utilisateurs.Prenom,  "
               "ProfileQuota.NoQuota,  ArticleEnStock.Taille,"
               "  Utilisateurs.TailleMain ,  Utilisateurs.Site,  Familles.NoFamille,  "
               "ArticleEnStock.QteEnStock, Tailles.Taille, Utilisateurs.MachineAutorise"
               " HAVING (ProfileQuota.NoQuota = 1) ORDER BY  Quota.RefArticle"
            << "1000,Gant "
               "nitrile,1,2,2,2,30,LYON,1,PRODUCTION,1,100001,MARTIN,Jean,OPERATEUR,3.2,GANTS,F001,"
               "EPI DIFFUSION,1,1,40,8,";
        // A bare table with its clauses is not a row-returning statement, so windowQueries
        // prefixes it with SELECT * FROM.
        QTest::addRow("command text") << "Tailles where NoFamille=1 order by Ordre desc"
                                      << "2,9,1,2|1,8,1,1";
    }
    void windowQueries()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, expected);
        DbFixture f;
        // Both rows share NumVente 999, one with a long card number and ticket, one with a short
        // number and a NULL ticket, for the masked-card row.
        f.db->execute(
            QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, NoCBClient, Ticket) VALUES "
                           "(999, '2026-03-01 00:00:00', '4970123456789012', 'Ticket'), "
                           "(999, '2026-03-01 00:00:00', '4970', NULL)"));
        QString text = tsql;
        // returnsRows decides from the text whether it is a full query or a table command.
        if (!SqlDialect::returnsRows(text))
            text = QStringLiteral("SELECT * FROM ") + text;
        const ResultTable r = f.db->query(text);
        QStringList rows;
        for (const auto& row : r.rows) {
            QStringList cells;
            // Date-time cells are printed day-first to match the expected texts; every other cell
            // uses toString, where a null gives an empty text.
            for (const QVariant& v : row)
                cells << (v.typeId() == QMetaType::QDateTime
                              ? v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                              : v.toString());
            rows << cells.join(u',');
        }
        // Without ORDER BY a server returns the rows in the order of its plan.
        if (onPostgreSql() && !tsql.contains(QLatin1String("order by"), Qt::CaseInsensitive)) {
            // expected is a local copy, so sorting and rejoining it changes only this row's
            // comparison.
            QStringList e = expected.split(u'|');
            rows.sort();
            e.sort();
            expected = e.join(u'|');
        }
        QCOMPARE(rows.join(u'|'), expected);
        // Each column name must not contain a colon.
        for (const ResultColumn& c : r.columns)
            QVERIFY2(!c.name.contains(u':'), qPrintable(c.name)); // the names the text gave
    }

    // The month and day names of a stored date, read from its bytes, and of the other
    // forms a date may take; a date that is not one has no name.
    void monthAndDayNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("day");
        // 1 January 2026 is a Thursday, so 1 February is a Sunday and 15 February is too.
        QTest::addRow("stored") << "2026-02-15 10:30:00"
                                << "février"
                                << "dimanche";
        QTest::addRow("last second") << "2026-08-31 23:59:59"
                                     << "août"
                                     << "lundi";
        // February has no 30th, so both names are null.
        QTest::addRow("no such day") << "2026-02-30 10:00:00"
                                     << ""
                                     << "";
        // Hour 24 is outside 0–23 and is rejected rather than rolled over to the next day.
        QTest::addRow("no such hour") << "2026-12-01 24:00:00"
                                      << ""
                                      << "";
        // SQL Server's datetime range begins in 1753, so a date in 1752 has no name.
        QTest::addRow("before 1753") << "1752-12-31 00:00:00"
                                     << ""
                                     << "";
        // The `T` separator, a date with no time and the day-first form with slashes are all
        // accepted.
        QTest::addRow("with a T") << "2026-12-01T10:00:00"
                                  << "décembre"
                                  << "mardi";
        QTest::addRow("day only") << "2026-12-01"
                                  << "décembre"
                                  << "mardi";
        QTest::addRow("French form") << "01/12/2026 10:00:00"
                                     << "décembre"
                                     << "mardi";
        // A letter in the month makes the text not a date.
        QTest::addRow("letters") << "2026-1a-01 10:00:00"
                                 << ""
                                 << "";
    }
    void monthAndDayNames()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QFETCH(QString, text);
        QFETCH(QString, month);
        QFETCH(QString, day);
        DbFixture f(false);
        // The same text binds to both `?` placeholders, so the two names come from one value.
        const ResultTable r = f.db->queryNative(
            QStringLiteral("SELECT tsql_monthname(?), tsql_dayname(?)"), {text, text});
        QCOMPARE(r.rows[0][0].toString(), month);
        // A null and an empty text both print as empty, so isNull is what shows that a missing
        // name is null.
        QCOMPARE(r.rows[0][0].isNull(), month.isEmpty());
        QCOMPARE(r.rows[0][1].toString(), day);
    }

    // Texts the collation holds equal (case, trailing blanks) stay apart under exactGroup,
    // for a text column as for a number.
    // The server's estimate of a table's rows: -1 before its first statistics, then what
    // ANALYZE counted; none on the embedded engine, whose count is fast.
    void estimatedRowCount()
    {
        DbFixture f;
        const QString sql = f.db->estimatedRowCount(QStringLiteral("Ventes"));
        // On every other engine estimatedRowCount returns an empty text, and the slot stops there.
        if (!onPostgreSql()) {
            QVERIFY(sql.isEmpty());
            return;
        }
        // With autovacuum off, no background ANALYZE can update the estimate between the TRUNCATE
        // and the checks.
        f.db->executeNative(QStringLiteral("ALTER TABLE Ventes SET (autovacuum_enabled = false)"));
        f.db->executeNative(QStringLiteral("TRUNCATE Ventes"));
        // After TRUNCATE the table has no statistics yet, so the estimate reads -1.
        QCOMPARE(f.db->queryNative(sql).rows[0][0].toLongLong(), -1);
        f.db->executeNative(QStringLiteral("INSERT INTO Ventes (NumVente) SELECT i FROM "
                                           "generate_series(1, 1234) i"));
        // ANALYZE over the 1234 inserted rows makes the estimate exactly 1234.
        f.db->executeNative(QStringLiteral("ANALYZE Ventes"));
        QCOMPARE(f.db->queryNative(sql).rows[0][0].toLongLong(), 1234);
    }

    void exactGroupKeepsEveryValueApart()
    {
        DbFixture f;
        // 'LYON' appears twice, with quantities 1 and 8, beside 'Lyon' and 'LYON ', which differ
        // from it only in case or in a trailing blank.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO CA (NomSite, Reference, Quantite) VALUES ('LYON', 1000, 1), "
            "('Lyon', 1000, 2), ('LYON ', 1000, 4), ('LYON', 1000, 8), ('BRON', 1001, 16)"));
        const QString sites = QStringLiteral("SELECT NomSite, SUM(Quantite) FROM CA GROUP BY %1");
        // The column's own collation merges some of them.
        QVERIFY(f.db->queryNative(sites.arg(QStringLiteral("NomSite"))).rows.size() < 4);
        ResultTable r = f.db->queryNative(sites.arg(f.db->exactGroup(QStringLiteral("NomSite"))));
        QStringList got;
        for (const auto& row : r.rows)
            got << QStringLiteral("[%1]=%2").arg(row[0].toString(), row[1].toString());
        got.sort();
        // Sorted, the sums are BRON 16, 'LYON ' 4, LYON 1 + 8 = 9 and Lyon 2: four groups, with
        // the case and the trailing blank kept.
        QCOMPARE(got.join(u' '), QStringLiteral("[BRON]=16 [LYON ]=4 [LYON]=9 [Lyon]=2"));
        r = f.db->queryNative(
            QStringLiteral("SELECT Reference, SUM(Quantite) FROM CA GROUP BY %1 ORDER BY Reference")
                .arg(f.db->exactGroup(QStringLiteral("Reference"))));
        // On a number column exactGroup still merges equal values: reference 1000 gives 1 + 2 + 4
        // + 8 = 15.
        QCOMPARE(r.rows.size(), 2);
        QCOMPARE(r.rows[0][1].toInt(), 15);
    }

    void consumptionViewIsCreatedAndRead()
    {
        DbFixture f;
        // The view is dropped first, so CREATE VIEW does not meet one left from an earlier run.
        f.db->execute(QStringLiteral("DROP VIEW IF EXISTS Consomations"));
        // The view body keeps TOP 100 PERCENT, ORDER BY and CONVERT 103, so it is created through
        // execute's rewrite.
        f.db->execute(QStringLiteral(
            "CREATE VIEW Consomations AS  SELECT     TOP 100 PERCENT  DetailVente.Reference,  "
            "DetailVente.Designation, SUM( DetailVente.Quantite) AS Total"
            " FROM          DetailVente INNER JOIN   Ventes ON  DetailVente.NumVente =  "
            "Ventes.NumVente"
            " GROUP BY  DetailVente.Reference,  DetailVente.Designation,  Ventes.LaDate"
            " HAVING      ( Ventes.LaDate > CONVERT(DATETIME, '01/01/2026 00:00:00', 103)) AND ( "
            "Ventes.LaDate < CONVERT(DATETIME, '31/12/2026 23:59:59', 103))"
            " ORDER BY  DetailVente.Reference"));
        const ResultTable r = f.db->query(QStringLiteral(
            "SELECT     Reference, SUM(Total) AS GrTotal From Consomations GROUP BY Reference"));
        // Grouping by Reference over the view leaves one row for each of the three references.
        QCOMPARE(r.rows.size(), 3);
        QCOMPARE(r.rows[0][1].toInt(), 3); // sale 500, and the two lines of 501
    }
};

// QTEST_GUILESS_MAIN supplies main without a GUI application, and the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstSqlDialect)
#include "tst_sqldialect.moc"
