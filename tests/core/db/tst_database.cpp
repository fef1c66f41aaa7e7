/*
 * Tests the database layer and the automat-cmd program, which is started as a child process, on
 * both the embedded file engine and a PostgreSQL server. The program's init-db builds a schema,
 * with demo data if asked, and must leave either nothing or a whole file. Its sql command reads
 * settings from a folder's automat.ini. Write refusals come back as AppException numbers, nested
 * transactions map to savepoints, inserted rows get counters, the stored procedures are checked,
 * and so are files that are missing, corrupt, locked, deleted or replaced. Each test builds its
 * own fixture or temporary folder, and a test tied to one engine skips itself on the other.
 */
#include "core/AppException.h"
#include "tests/common/DbFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

// Every test slot builds its own DbFixture or temporary folder, so QtTest may run them in any
// subset without one test's rows reaching another.
class TstDatabase : public QObject
{
    Q_OBJECT

    static long failureOf(Database& db, const QString& sql)
    {
        // The leading :: reaches the free failureOf that takes a callable; inside the class this
        // static member of the same name would hide it. The answer is the number of the
        // AppException that execute throws, and lockedDatabase compares it with 0L for a write
        // that goes through.
        return ::failureOf([&] { db.execute(sql); });
    }

private Q_SLOTS:
    // QtTest calls initTestCase once before the test slots, so whatever the macro requires is
    // checked before any of them runs.
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    // Builds a demo database with the program itself, checks that every table and view has its
    // columns and that the demo rows are there, then checks that a second init refuses to
    // overwrite the result.
    void everyTableAndColumnInTheDemoDatabase()
    {
        QTemporaryDir dir;
        // On the server: an empty database, given its schema by init-db --serveur.
        const QString file = onPostgreSql() ? PgServer::shared(nullptr)->newEmptyDatabase()
                                            : dir.filePath(QStringLiteral("demo.sqlite"));
        // The same argument list serves both runs below: "--serveur" and the connection text on a
        // server, or only the file path on the embedded engine.
        const QStringList target =
            onPostgreSql() ? QStringList{QStringLiteral("--serveur"), file} : QStringList{file};
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                QStringList{QStringLiteral("init-db")} + target + QStringList{"--demo"});
        // Two minutes, because the demo data written here holds at least 20000 sale lines, as
        // checked further down.
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        // The database is opened the way the engine needs: through ODBC with the connection text,
        // or directly as a file.
        auto db = onPostgreSql() ? Database::openOdbc(file) : Database::openFile(file);
        // Each value lists column names separated by single spaces. Only their presence is
        // checked, so extra columns and any order pass, except for CA, which is checked for order
        // below.
        const QMap<QString, QString> expected = {
            {"InfoSociete", "Nom Adresse CodePostal Ville Tel Fax MotPasse AdEmail"},
            {"ArticleEnStock",
             "No Reference CodeArticle CodeBar RefFournisseur Designation DesignationEN Famille "
             "Taille Prix PrixAchatUnit PrixAchatGlobal QteParPaket QteEnStock StockAlert "
             "DelaiLivraison DateCreation DateDernierMouvement Image NoFournisseur Marque Norme "
             "Descriptif FicheTech"},
            {"CodeArticle", "CodeArticle Reference"},
            {"MouvementStock",
             "No DateEntree RefProduit RefFournisseur Designation Qte NomFournisseur Commentaire"},
            {"Familles", "NoFamille NomFamille Libele Fonction"},
            {"Tailles", "NoTaille Taille NoFamille Ordre"},
            {"Fournisseur",
             "Nauto No CodeFournisseur Societe Adresse CodePostal Ville NomContact Tel Fax"},
            {"Machines", "NoMachine Type Chargement NbEmplacement NbPorte Location Service"},
            {"ConfigMachines", "NoMachine Etage ReferenceArticle CodeArticle Designation"},
            {"EmplacementsMachine1", "NoEmpl NoMachine Etage Colonne Reference"},
            {"TRemplissageMachine", "Etage Reference CodeArticle NbUnite Aremplir NumMach"},
            {"ARemplissageMachine",
             "Image CodeArticle Etage Picture NumMach Reference NbUnite Aremplir Designation"},
            {"Ventes", "No NumVente LaDate TypeMouvement IdentMachine Utilisateur Nom Prenom Total "
                       "NoCBClient "
                       "NoRemiseTelecollecte DateTelecollecte Ticket"},
            {"DetailVente",
             "nove NoVente NumVente Reference RefProduit RefFournisseur CodeArticle Designation "
             "Quantite Montant EcoTaxe TVA PrixAchatUnit Marque NoIMEI NoSIM EAN13recharge "
             "NoSerieRecharge NoCommande NoFamille NomFamille Taille NoSite NomSite NoService "
             "NomService Profile CodeFournisseur Societe"},
            {"FichierTransfer", "NomFichier"},
            {"Utilisateurs",
             "NoBadge NoUtilisateur Nom Prenom MatriculeSalarie Site Service Quota TailleChaussure "
             "TailleMain MachineAutorise"},
            {"Sites", "NoSite NomSite Adresse Info"},
            {"Services", "NoService NomService Site Info"},
            {"ProfileQuota", "NoQuota Profile"},
            {"Quota", "NoLigne NoQota RefArticle QtePermise Periodicite"},
            {"DotationEnCours", "NoSite NomSite NoService NomService NoQuota Profile"},
            {"BadgeMaintenance", "NoBadge"},
            {"InfoEtat", "Titre Periode"},
            {"StockGlobal",
             "Reference RefFournisseur Designation Taille CodeArticle NomFamille PrixAchatUnit "
             "ValeurStock QteEnStock QteEnMachine QteGlobal StockAlert Societe Adresse CodePostal "
             "Ville Tel Fax NomContact CodeFournisseur"},
            {"Stock",
             "Reference RefFournisseur Designation Norme Descriptif FicheTech QteEnStock Image "
             "PrixAchatUnit NomFamille CodeFournisseur Societe Taille CodeArticle Famille"},
            {"GrUtilisateur",
             "NoBadge NoUtilisateur Nom Prenom MatriculeSalarie Site Service Quota TailleChaussure "
             "TailleMain MachineAutorise NoSite NomSite NoService NomService Profile TailleCh "
             "TailleM OrdreM"},
        };
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QStringList have = db->columnsOf(it.key());
            // The split is on a single space, so a doubled space in an expected list would give an
            // empty name that no table has, and the check would fail.
            for (const QString& c : it.value().split(u' '))
                QVERIFY2(have.contains(c), qPrintable(it.key() + u'.' + c));
        }
        // CA keeps the order of its columns.
        QCOMPARE(db->columnsOf(QStringLiteral("CA")).join(u' '),
                 QStringLiteral("NomMois TypeMouvement LaDate Utilisateur Nom Prenom Reference "
                                "Designation Quantite "
                                "NomFamille NomSite NomService Profile CodeFournisseur Societe "
                                "PrixAchatUnit Taille "
                                "RefFournisseur"));
        // The demo data fills what the windows need.
        for (const char* t :
             {"InfoSociete", "ArticleEnStock", "Machines", "ConfigMachines", "EmplacementsMachine1",
              "Utilisateurs", "Ventes", "DetailVente", "Quota", "Tailles"})
            QVERIFY2(db->query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t)))
                             .rows[0][0]
                             .toInt() > 0,
                     t);
        // The counts below are floors the demo must reach, not exact numbers, so a richer demo
        // still passes.
        QVERIFY(
            db->query(QStringLiteral("SELECT COUNT(*) FROM ArticleEnStock")).rows[0][0].toInt() >=
            150);
        QVERIFY(db->query(QStringLiteral("SELECT COUNT(*) FROM DetailVente")).rows[0][0].toInt() >=
                20000);
        // Exactly three distinct Chargement values among the demo machines; a fourth or a missing
        // one fails.
        QCOMPARE(db->query(QStringLiteral("SELECT COUNT(DISTINCT Chargement) FROM Machines"))
                     .rows[0][0]
                     .toInt(),
                 3);
        // At least one size is stored as 'T.U.'.
        QVERIFY(db->query(QStringLiteral("SELECT COUNT(*) FROM Tailles WHERE Taille = 'T.U.'"))
                    .rows[0][0]
                    .toInt() > 0);
        // A second init without --force refuses to overwrite.
        p.start(QStringLiteral(AUTOMAT_CMD), QStringList{QStringLiteral("init-db")} + target);
        // The same QProcess object is reused; it has finished above, so start may run it again.
        QVERIFY(p.waitForFinished(30000));
        // Exit code 1 is the refusal. A 0 would mean the demo database was written over without
        // --force.
        QCOMPARE(p.exitCode(), 1);
    }

    // A forced init on a file that already exists. When the replacement cannot finish, the old
    // rows must stay readable. When it can, the file becomes an empty database and no working file
    // is left beside it.
    void forcedInitKeepsTheOldFileUntilTheNewOneExists()
    {
        // Stops here unless the engine is the embedded one, since everything below works on files.
        AUTOMAT_EMBEDDED_ONLY();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("base.sqlite"));
        {
            // Kept in its own scope so that the connection is closed before the program works on
            // the same file.
            auto db = Database::createFile(file);
            db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('ANCIEN')"));
        }
        // Opens a new connection on each call, so every count reads the file as the last run of
        // the program left it.
        const auto sites = [&] {
            auto db = Database::openFile(file);
            return db->query(QStringLiteral("SELECT COUNT(*) FROM Sites WHERE NomSite = 'ANCIEN'"))
                .rows[0][0]
                .toInt();
        };
        // The old file's journal cannot be removed (a folder stands in its place): the
        // replacement fails and the old file stays whole.
        const QString journal = file + QStringLiteral("-wal");
        // The "-wal" path becomes a folder that holds another folder, so it is no plain file the
        // program could delete.
        QVERIFY(QDir().mkpath(journal + QStringLiteral("/garde")));
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("init-db"), file, QStringLiteral("--force")});
        QVERIFY(p.waitForFinished(30000));
        // The forced run fails with 1 while the folder is in the way.
        QCOMPARE(p.exitCode(), 1);
        // The obstacle goes before the count, so that opening the file for sites() meets a normal
        // journal path.
        QVERIFY(QDir(journal).removeRecursively());
        // The 'ANCIEN' row is still there: the failed run did not touch the old database.
        QCOMPARE(sites(), 1);
        // Without the obstacle the file is replaced by a new, empty database.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("init-db"), file, QStringLiteral("--force")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        // Zero rows: the file now holds a new database with no sites.
        QCOMPARE(sites(), 0);
        // The ".nouveau" files are the new database's working files, the same names
        // leftoversOfAKilledInitAreRemoved plants; none may be left after a successful
        // replacement.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.nouveau*")}, QDir::Files).size(), 0);
    }

    // A run killed at any moment leaves no file, or a whole database; leftovers of the
    // killed run do not stop the next one.
    void killedInitLeavesNothingOrAWholeDatabase()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QTemporaryDir dir;
        // A demo run that is never interrupted gives the line count that every file a killed run
        // leaves must match.
        const QString reference = dir.filePath(QStringLiteral("reference.sqlite"));
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("init-db"), reference, "--demo"});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        const auto lines = [](const QString& path) {
            auto db = Database::openFile(path);
            return db->query(QStringLiteral("SELECT COUNT(*) FROM DetailVente")).rows[0][0].toInt();
        };
        const int whole = lines(reference);
        QVERIFY(whole >= 20000);
        // Kills after 10 to 400 milliseconds to land at different stages of the run. Each delay
        // gets its own file name, so the runs do not meet.
        for (const int delay : {10, 40, 80, 150, 250, 400}) {
            const QString file = dir.filePath(QStringLiteral("tuee%1.sqlite").arg(delay));
            p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("init-db"), file, "--demo"});
            QVERIFY(p.waitForStarted());
            // qWait also lets the event loop run, so the child's output does not block it while it
            // waits.
            QTest::qWait(delay);
            // QProcess::kill ends the child with no chance to clean up, which is the abrupt stop
            // under test.
            p.kill();
            QVERIFY(p.waitForFinished(30000));
            // A file that exists must be a whole demo database with exactly as many sale lines as
            // the reference, never a part of one.
            if (QFileInfo::exists(file)) {
                QCOMPARE(lines(file), whole);
                continue;
            }
            // When no file was left, a plain init on the same path must still succeed, whatever
            // working files the killed run left behind, and must give an empty database.
            p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("init-db"), file});
            QVERIFY(p.waitForFinished(30000));
            // Shows the program's standard error as the failure message, so the cause of a refused
            // init is visible in the test log.
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            QCOMPARE(lines(file), 0);
        }
        // After every delay, no working file named with ".nouveau" is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.nouveau*")}, QDir::Files).size(), 0);
    }

    // Files left by a killed init, with the names of the new database and its journals, must not
    // stop the next init and must be removed by it.
    void leftoversOfAKilledInitAreRemoved()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("base.sqlite"));
        // Covers the new database's own file and both journal forms that can sit beside it.
        for (const char* suffix : {".nouveau", ".nouveau-wal", ".nouveau-journal"}) {
            QFile left(file + QLatin1String(suffix));
            QVERIFY(left.open(QIODevice::WriteOnly));
            // Any bytes that are not a database will do; the program must remove these files, not
            // open them.
            left.write("reste d'un arrêt brutal");
        }
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("init-db"), file});
        QVERIFY(p.waitForFinished(30000));
        // Exit code 0 even with the leftovers present; standard error is shown if the run fails.
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.nouveau*")}, QDir::Files).size(), 0);
        // Whole card numbers live in the database: its owner's only.
        QCOMPARE(QFileInfo(file).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                      QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    // The connection text and its password stay off the command line: read from a file
    // or from standard input.
    void serverConnectionTextFromAFileOrInput_data()
    {
        // Each row runs the same init, once with the text in a file and once with it on standard
        // input.
        QTest::addColumn<bool>("fromInput");
        QTest::addRow("fichier") << false;
        QTest::addRow("entrée standard") << true;
    }

    // Only on a server, where init-db takes a connection text that it reads from a file, or from
    // standard input when the argument is "-".
    void serverConnectionTextFromAFileOrInput()
    {
        if (!onPostgreSql())
            QSKIP("init-db --serveur-fichier : sur un serveur seulement");
        QFETCH(bool, fromInput);
        QTemporaryDir dir;
        // A new, empty database on the shared server, named by the connection text that the
        // program must read.
        const QString connection = PgServer::shared(nullptr)->newEmptyDatabase();
        const QString file = dir.filePath(QStringLiteral("connexion.txt"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Blank lines around the text check that the program reads past them rather than
            // taking an empty first line as the connection.
            f.write("\n" + connection.toUtf8() + "\n");
        }
        QProcess p;
        // "-" tells the program to read standard input instead of a file.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("init-db"), QStringLiteral("--serveur-fichier"),
                 fromInput ? QStringLiteral("-") : file});
        QVERIFY(p.waitForStarted());
        // Written only in the input case; the file case sends nothing.
        if (fromInput)
            p.write("\n" + connection.toUtf8() + "\n");
        // Closed in both cases: a program reading standard input sees its end instead of waiting
        // for more, and the test cannot hang there.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        auto db = Database::openOdbc(connection);
        // Zero sites: the database has its schema but no demo data, since --demo is not given.
        QCOMPARE(db->query(QStringLiteral("SELECT COUNT(*) FROM Sites")).rows[0][0].toInt(), 0);
    }

    // The SQL Server script and the embedded database must define the same set of objects.
    void serverScriptHasTheSameObjects()
    {
        DbFixture f(false);
        // Catches every CREATE TABLE, VIEW or PROCEDURE, with or without the dbo. prefix, and
        // takes the object's name as the second capture; case is ignored, as in SQL Server.
        const QRegularExpression created(
            QStringLiteral(R"(CREATE\s+(TABLE|VIEW|PROCEDURE)\s+(?:dbo\.)?(\w+))"),
            QRegularExpression::CaseInsensitiveOption);
        QSet<QString> server;
        // Names are lowercased, so "CA" in the script and "ca" on the embedded side count as one
        // object.
        for (auto it = created.globalMatch(Database::sqlServerSchema()); it.hasNext();)
            server.insert(it.next().captured(2).toLower());
        // These three are run elsewhere with EXEC. tablesAndViews on the embedded side lists only
        // tables and views, so they are seeded here for the two sets to match.
        QSet<QString> embedded = {QStringLiteral("etatca"), QStringLiteral("remplissagemachine"),
                                  QStringLiteral("presentationarticle")};
        for (const QString& name : f.db->tablesAndViews())
            embedded.insert(name.toLower());
        // A set comparison: order and repeated names do not matter, only that each side has the
        // same objects.
        QCOMPARE(server, embedded);
    }

    // The program's sql command is run against the fixture's database through an automat.ini in
    // the fixture's folder. Tab-separated results, the count of changed rows and the first line of
    // an error are checked as text on standard output and standard error.
    void sqlCommand()
    {
        DbFixture f;
        // The program finds this file through --dossier, so it sits in the fixture's folder beside
        // the database.
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QProcess p;
        if (onPostgreSql()) {
            // A site on PostgreSQL: its connection string names the driver "SQL Server",
            // which its odbcinst.ini maps to psqlODBC.
            QFile odbc(f.dir.filePath(QStringLiteral("odbcinst.ini")));
            QVERIFY(odbc.open(QIODevice::WriteOnly));
            // The section name is the driver name the connection uses, and its Driver line gives
            // the psqlODBC library to load in its place.
            odbc.write("[SQL Server]\nDriver=" + PgServer::odbcDriver().toUtf8() + "\n");
            odbc.close();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // ODBCSYSINI tells unixODBC which folder holds odbcinst.ini, so only the child process
            // sees this mapping.
            env.insert(QStringLiteral("ODBCSYSINI"), f.dir.path());
            p.setProcessEnvironment(env);
            // The database name is taken from the fixture's connection string, so the ini names
            // the same database that the fixture filled.
            const QString name = QRegularExpression(QStringLiteral("Database=(\\w+)"))
                                     .match(f.connectionString)
                                     .captured(1);
            // The server is given as the shared server's socket folder rather than a host name.
            ini.write(
                "[Base de donnée]\nServeur=" + PgServer::shared(nullptr)->socketFolder().toUtf8() +
                "\nNom=" + name.toUtf8() + "\n");
        } else {
            // A relative file name, which the program is expected to find in the folder given by
            // --dossier.
            ini.write("[Base de donnée]\nFichier=test.sqlite\n");
        }
        ini.close();
        // A T-SQL query with TOP and dbo. must run on both engines. The answer is a tab-separated
        // header line followed by one line per row.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("sql"), QStringLiteral("--dossier"), f.dir.path(),
                 QStringLiteral(
                     "SELECT TOP 1 NoBadge, Nom FROM dbo.Utilisateurs ORDER BY NoBadge DESC")});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // 100003 is the highest badge in the fixture, and its Nom is SANS.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
                 QStringLiteral("NoBadge\tNom\n100003\tSANS\n"));
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("sql"), QStringLiteral("--dossier"), f.dir.path(),
                 QStringLiteral("UPDATE Sites SET Info = N'ok'")});
        QVERIFY(p.waitForFinished(30000));
        // The fixture holds two sites, so the update reports two changed rows in this message.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
                 QStringLiteral("2 ligne(s) modifiée(s).\n"));
        // The command texts the windows open.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("sql"), QStringLiteral("--dossier"), f.dir.path(),
                 QStringLiteral("Sites where NomSite like 'l%' order by NomSite")});
        QVERIFY(p.waitForFinished(30000));
        // Only LYON matches 'l%', showing that like ignores case here. Its empty Adresse prints as
        // NULL, and Info shows the 'ok' that the update above wrote.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
                 QStringLiteral("NoSite\tNomSite\tAdresse\tInfo\n1\tLYON\tNULL\tok\n"));
        p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("sql"), QStringLiteral("--dossier"),
                                              f.dir.path(), QStringLiteral("DELETE FROM Sites")});
        // Deleting the sites is refused, since sites are used by services (see refusals), and the
        // program exits with 1.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        // The program's own line only, on a server too (no driver warning before it).
        const QString error = QString::fromUtf8(p.readAllStandardError());
        // The error text must begin with the program's own "N°:" line and its number, with nothing
        // printed before it.
        QVERIFY2(error.startsWith(QStringLiteral("N°: -2147217900 ")), qPrintable(error));
    }

    // Each row is a statement that the fixture's data makes the database refuse, with the number
    // of the refusal that must come back.
    void refusals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<long>("number");
        QTest::addRow("duplicate bar code")
            << "UPDATE ArticleEnStock SET CodeBar = '3760123400015' WHERE Reference = 1001"
            << Database::Duplicate;
        QTest::addRow("duplicate article code")
            << "UPDATE ArticleEnStock SET CodeArticle = 1 WHERE Reference = 1002"
            << Database::Duplicate;
        QTest::addRow("duplicate badge")
            << "INSERT INTO Utilisateurs (NoBadge, Nom) VALUES ('100001', 'X')"
            << Database::Duplicate;
        // The fixture's profile differs only in case, so uniqueness ignores case.
        QTest::addRow("duplicate profile, other case")
            << "INSERT INTO ProfileQuota (Profile) VALUES ('operateur')" << Database::Duplicate;
        QTest::addRow("duplicate size in its family")
            << "INSERT INTO Tailles (Taille, NoFamille, Ordre) VALUES ('8', 1, 3)"
            << Database::Duplicate;
        QTest::addRow("duplicate site")
            << "INSERT INTO Sites (NomSite) VALUES ('Lyon')" << Database::Duplicate;
        QTest::addRow("duplicate service in its site")
            << "INSERT INTO Services (NomService, Site) VALUES ('QUALITE', 1)"
            << Database::Duplicate;
        // Two statements in one text: the second breaks uniqueness only when case is ignored, so
        // the whole text is refused.
        QTest::addRow("file names ignore case")
            << "INSERT INTO FichierTransfer (NomFichier) VALUES ('a.xls'); INSERT INTO "
               "FichierTransfer (NomFichier) VALUES ('A.XLS')"
            << Database::Duplicate;
        QTest::addRow("family used by articles")
            << "DELETE FROM Familles WHERE NoFamille = 1" << Database::RefusedWrite;
        QTest::addRow("size used by an article")
            << "DELETE FROM Tailles WHERE NoTaille = 3" << Database::RefusedWrite;
        QTest::addRow("supplier used by articles")
            << "DELETE FROM Fournisseur WHERE Nauto = 1" << Database::RefusedWrite;
        QTest::addRow("site used by services")
            << "DELETE FROM Sites WHERE NoSite = 2" << Database::RefusedWrite;
        QTest::addRow("service used by employees")
            << "DELETE FROM Services WHERE NoService = 1" << Database::RefusedWrite;
        QTest::addRow("profile with lines")
            << "DELETE FROM ProfileQuota WHERE NoQuota = 1" << Database::RefusedWrite;
        QTest::addRow("employee with sales")
            << "DELETE FROM Utilisateurs WHERE NoBadge = '100001'" << Database::RefusedWrite;
        QTest::addRow("article in a profile")
            << "DELETE FROM ArticleEnStock WHERE Reference = 1002" << Database::RefusedWrite;
        QTest::addRow("article in a machine slot")
            << "DELETE FROM ArticleEnStock WHERE Reference = 1000" << Database::RefusedWrite;
        // 51 characters, one over the 50 that Commentaire holds.
        QTest::addRow("comment over 50 characters")
            << "INSERT INTO MouvementStock (Commentaire) VALUES ('" + QString(51, u'x') + "')"
            << Database::RefusedWrite;
        // An unknown table or column is reported with the same number as a broken rule, not with a
        // number of its own.
        QTest::addRow("unknown table") << "DELETE FROM Inconnue" << Database::RefusedWrite;
        QTest::addRow("unknown column")
            << "UPDATE Ventes SET Inconnue = 1" << Database::RefusedWrite;
        // Style 103 reads dd/mm/yyyy, so '30/02' asks for a 30th of February.
        QTest::addRow("invalid date")
            << "UPDATE Ventes SET LaDate = CONVERT(DATETIME, '30/02/2026 00:00:00', 103)"
            << Database::RefusedWrite;
    }
    void refusals()
    {
        QFETCH(QString, sql);
        QFETCH(long, number);
        DbFixture f;
        // A new fixture per row, so no earlier refusal can leave the database changed.
        QCOMPARE(failureOf(*f.db, sql), number);
    }

    // Each delete must remove exactly one row, the number execute returns.
    void allowedDeletions()
    {
        DbFixture f;
        // Unused rows go; an employee without sales goes; an article only in sales goes.
        QCOMPARE(f.db->execute(QStringLiteral("DELETE FROM ProfileQuota WHERE NoQuota = 2")), 1);
        QCOMPARE(f.db->execute(QStringLiteral("DELETE FROM Utilisateurs WHERE NoBadge = '100003'")),
                 1);
        QCOMPARE(f.db->execute(QStringLiteral("DELETE FROM ArticleEnStock WHERE Reference = 1003")),
                 1);
    }

    // Counter sales inserted without NumVente get consecutive numbers after the highest already
    // stored, 505 and then 506 with this fixture, while a row that gives its own number, 42, keeps
    // it even though it is lower.
    void counterSalesGetANewNumber()
    {
        DbFixture f;
        f.db->execute(QStringLiteral(
            "INSERT INTO Ventes (LaDate, TypeMouvement) VALUES ('2026-03-01 10:00:00', 3)"));
        f.db->execute(QStringLiteral(
            "INSERT INTO Ventes (LaDate, TypeMouvement) VALUES ('2026-03-01 10:01:00', 3)"));
        f.db->execute(QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, TypeMouvement) VALUES "
                                     "(42, '2026-03-01 10:02:00', 1)"));
        const ResultTable r = f.db->query(QStringLiteral(
            "SELECT NumVente FROM Ventes WHERE LaDate >= '2026-03-01' ORDER BY LaDate"));
        QCOMPARE(r.rows.size(), 3);
        QCOMPARE(r.rows[0][0].toInt(), 505);
        QCOMPARE(r.rows[1][0].toInt(), 506);
        QCOMPARE(r.rows[2][0].toInt(), 42);
    }

    // Rows added together: each answers the counter its row got, whatever the number of
    // rows; a refused row stops there and says how many went in before it.
    void insertRowsAnswersEachRowsCounter_data()
    {
        // Counts around 64, and refusals before and after the 64th row, cover the point where a
        // batch of 64 rows ends.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("refused"); // the row the database refuses, -1 for none
        QTest::addRow("none") << 0 << -1;
        QTest::addRow("one") << 1 << -1;
        QTest::addRow("63") << 63 << -1;
        QTest::addRow("64") << 64 << -1;
        QTest::addRow("65") << 65 << -1;
        QTest::addRow("200") << 200 << -1;
        QTest::addRow("the first row refused") << 64 << 0;
        QTest::addRow("refused among the first 64") << 200 << 10;
        QTest::addRow("refused further on") << 200 << 130;
        QTest::addRow("refused among the last rows") << 200 << 195;
        // Several statements' worth on either engine.
        QTest::addRow("600") << 600 << -1;
        QTest::addRow("refused in a later statement") << 600 << 530;
    }
    // Writes the rows with insertRows in one transaction. On success it checks each stored row and
    // each returned key in order; on a refusal it checks the count of rows written before it and
    // that nothing is left once the transaction is undone.
    void insertRowsAnswersEachRowsCounter()
    {
        QFETCH(int, count);
        QFETCH(int, refused);
        DbFixture f;
        // The highest NumVente already stored is where rows without a number continue from.
        const qlonglong highest =
            f.db->queryNative(QStringLiteral("SELECT MAX(NumVente) FROM Ventes"))
                .rows[0][0]
                .toLongLong();
        const QStringList columns{QStringLiteral("NumVente"), QStringLiteral("LaDate"),
                                  QStringLiteral("IdentMachine"), QStringLiteral("Nom"),
                                  QStringLiteral("TypeMouvement")};
        // Rows are 61 seconds apart, so each LaDate is distinct and the time check below compares
        // each row with its own value.
        const QDateTime start(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
        QList<QVariantList> rows;
        // Every seventh row, from i = 3 on (3, 10, 17…), has no NumVente; the others carry 90000 +
        // i. TypeMouvement 77 marks this test's rows.
        for (int i = 0; i < count; ++i)
            rows << QVariantList{i % 7 == 3 ? QVariant() : QVariant(qlonglong(90000 + i)),
                                 start.addSecs(61 * i),
                                 // IdentMachine holds at most 50 characters.
                                 i == refused ? QString(51, u'X') : QStringLiteral("DA-07"),
                                 QStringLiteral("LOT%1").arg(i), 77};
        // Starts at -1, so a call that never sets it fails the comparisons below.
        int written = -1;
        QVariantList keys;
        {
            // The transaction is committed only on success; leaving the scope without commit rolls
            // it back.
            Database::Transaction tx(*f.db);
            if (refused >= 0) {
                QVERIFY(::failureOf([&] {
                            f.db->insertRows(QStringLiteral("Ventes"), columns, rows, &written);
                        }) != 0);
                // The refused row's index equals the number of rows that went in before it: 10 for
                // row 10.
                QCOMPARE(written, refused);
            } else {
                keys = f.db->insertRows(QStringLiteral("Ventes"), columns, rows, &written);
                QCOMPARE(written, count);
                // Committed only when every row went in, so the keys and rows checked below are
                // all stored.
                tx.commit();
            }
        }
        const ResultTable r = f.db->queryNative(
            QStringLiteral("SELECT No, NumVente, LaDate, Nom FROM Ventes WHERE TypeMouvement = 77 "
                           "ORDER BY No"));
        if (refused >= 0) {
            QCOMPARE(r.rows.size(), 0); // the transaction undone leaves none
            return;
        }
        QCOMPARE(r.rows.size(), count);
        QCOMPARE(keys.size(), count);
        // A row without a number gets the highest one of the rows before it, plus one.
        qlonglong top = highest;
        for (int i = 0; i < count; ++i) {
            const auto& row = r.rows[i];
            QCOMPARE(row[3].toString(), QStringLiteral("LOT%1").arg(i));
            // The key returned for row i is that row's No, so the keys come back in the rows'
            // order.
            QCOMPARE(row[0].toLongLong(), keys[i].toLongLong());
            // Tracks the highest number so far. If the fixture's highest is below 90000, row 2
            // makes it 90002, and row 3, which has no number, gets 90003.
            top = i % 7 == 3 ? top + 1 : qMax<qlonglong>(top, 90000 + i);
            QCOMPARE(row[1].toLongLong(), i % 7 == 3 ? top : 90000 + i);
            // Compared as text to the second, so both sides are checked in the same form.
            QCOMPARE(row[2].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     start.addSecs(61 * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
    }

    void etatCA()
    {
        DbFixture f;
        // A row from an earlier run that the refill must remove: afterwards CA has 6 rows, not 7.
        f.db->execute(QStringLiteral("INSERT INTO CA (Nom) VALUES ('ancienne ligne')"));
        // The procedure takes dd/mm/yyyy bounds, and both the first and the last second are
        // included.
        f.db->execute(QStringLiteral("EXEC EtatCA '01/02/2026 00:00:00' ,'28/02/2026 23:59:59'"));
        const ResultTable r = f.db->query(QStringLiteral(
            "SELECT NomMois, Utilisateur, Quantite, Profile, LaDate FROM CA ORDER BY LaDate"));
        // 00:00:00 of the first day and 23:59:59 of the last are in; the two identical
        // lines of sale 501 each count.
        QCOMPARE(r.rows.size(), 6);
        // Month names come out in French: the first row, on 1 February, is "février".
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("février"));
        QCOMPARE(r.rows[0][4].toDateTime(), QDateTime(QDate(2026, 2, 1), QTime(0, 0, 0)));
        QCOMPARE(r.rows[0][3].toString(), QStringLiteral("OPERATEUR"));
        QCOMPARE(r.rows[5][4].toDateTime(), QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59)));
        // The quantities of the six lines add up to 9.
        QCOMPARE(f.db->query(QStringLiteral("SELECT SUM(Quantite) FROM CA")).rows[0][0].toInt(), 9);
        // Two of the lines have no profile, showing that sales without one are kept rather than
        // dropped.
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM CA WHERE Profile IS NULL"))
                     .rows[0][0]
                     .toInt(),
                 2);

        // An invalid date fails as on the server and leaves CA as it was.
        QCOMPARE(failureOf(*f.db, QStringLiteral(
                                      "EXEC EtatCA '31/02/2026 00:00:00' ,'28/02/2026 23:59:59'")),
                 Database::RefusedWrite);
        // Still the 6 rows of the first refill: the failed call did not empty CA.
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt(), 6);
        // Running an unknown procedure is refused with the same number as a broken rule.
        QCOMPARE(failureOf(*f.db, QStringLiteral("EXEC Inconnue 1")), Database::RefusedWrite);
    }

    // Another workstation still reading CA: the refill neither waits for it nor fails.
    void etatCAWithAReaderOfCA()
    {
        if (!onPostgreSql())
            QSKIP("le verrou de CA est celui du serveur");
        // Runs on a server only. The second connection keeps a transaction open on CA while the
        // first refills it.
        DbFixture f;
        f.db->execute(QStringLiteral("INSERT INTO CA (Nom) VALUES ('ancienne ligne')"));
        // Another connection on the same database, standing for a second workstation.
        auto other = f.connect();
        {
            Database::Transaction reading(*other);
            // The reader sees the one old row inside its open transaction.
            QCOMPARE(other->query(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt(), 1);
            // A wait would end in a failure here rather than hang the test.
            f.db->executeNative(QStringLiteral("SET lock_timeout = '20s'"));
            // The refill runs while the reader's transaction is still open, and must complete
            // within the timeout set above.
            f.db->execute(
                QStringLiteral("EXEC EtatCA '01/02/2026 00:00:00' ,'28/02/2026 23:59:59'"));
        }
        // Returns the count, the total quantity, and a sum that stays NULL while no old line is
        // left.
        const QString lines = QStringLiteral("SELECT COUNT(*), SUM(Quantite), "
                                             "SUM(CASE WHEN Nom = 'ancienne ligne' THEN 1 END) "
                                             "FROM CA");
        // Once the reader's scope has ended without a commit, both connections see the same new
        // contents: six lines, nine units, no old line.
        for (Database* db : {f.db.get(), other.get()}) {
            const ResultTable r = db->query(lines);
            QCOMPARE(r.rows[0][0].toInt(), 6);
            QCOMPARE(r.rows[0][1].toInt(), 9);
            QVERIFY(r.rows[0][2].isNull());
        }
    }

    // Inside the caller's transaction, the refill goes with it when it is rolled back.
    void etatCARolledBackByItsCaller()
    {
        DbFixture f;
        f.db->execute(QStringLiteral("INSERT INTO CA (Nom) VALUES ('ancienne ligne')"));
        {
            // The refill runs inside this transaction, which is never committed.
            Database::Transaction caller(*f.db);
            f.db->execute(
                QStringLiteral("EXEC EtatCA '01/02/2026 00:00:00' ,'28/02/2026 23:59:59'"));
            // Inside the transaction the refill is visible: six rows.
            QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt(), 6);
        }
        // A new connection, after the rollback, sees only the old line, so the refill's delete was
        // undone along with its inserts.
        const ResultTable r = f.connect()->query(QStringLiteral("SELECT Nom FROM CA"));
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("ancienne ligne"));
    }

    // Refilling CA leaves the connection's deletes as they were, after a failure too.
    void etatCAKeepsSecureDelete_data()
    {
        // Each row sets secure_delete to this value before the refill.
        QTest::addColumn<int>("mode");
        QTest::addRow("off") << 0;
        QTest::addRow("on") << 1;
    }
    void etatCAKeepsSecureDelete()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QFETCH(int, mode);
        DbFixture f;
        f.db->executeNative(QStringLiteral("PRAGMA secure_delete = %1").arg(mode));
        const auto secureDelete = [&] {
            return f.db->queryNative(QStringLiteral("PRAGMA secure_delete")).rows[0][0].toInt();
        };
        f.db->execute(QStringLiteral("EXEC EtatCA '01/02/2026 00:00:00' ,'28/02/2026 23:59:59'"));
        QCOMPARE(secureDelete(), mode);
        QCOMPARE(failureOf(*f.db, QStringLiteral(
                                      "EXEC EtatCA '31/02/2026 00:00:00' ,'28/02/2026 23:59:59'")),
                 Database::RefusedWrite);
        QCOMPARE(secureDelete(), mode);
        // Still 6 rows from the successful refill; the failed one neither added nor removed any.
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt(), 6);
    }

    // The machine refill procedures: rows for one machine only, with the article's designation,
    // and every column they return must also exist in ARemplissageMachine.
    void machineProcedures()
    {
        DbFixture f;
        // Two rows for machine 1 and one for machine 9, so the procedure's filter on the machine
        // can be seen.
        f.db->execute(QStringLiteral(
            "INSERT INTO TRemplissageMachine (Etage, Reference, CodeArticle, NbUnite, Aremplir, "
            "NumMach) "
            "VALUES (1, 1000, 1, 2, 0, 1), (2, NULL, NULL, 0, 2, 1), (1, 1001, 2, 0, 5, 9)"));
        // Machine 1 only, so the row for machine 9 is left out and two rows come back.
        ResultTable r = f.db->query(QStringLiteral("EXEC RemplissageMachine 1"));
        QCOMPARE(r.rows.size(), 2);
        // The designation comes from article 1000, which the first row references.
        QCOMPARE(r.rows[0][r.columnIndex(QStringLiteral("Designation"))].toString(),
                 QStringLiteral("Gant nitrile"));
        for (const char* c : {"Image", "CodeArticle", "Etage", "NbUnite", "Aremplir"})
            QVERIFY2(r.columnIndex(QString::fromLatin1(c)) >= 0, c);
        // Every column the procedures return has its place in ARemplissageMachine.
        const QStringList table = f.db->columnsOf(QStringLiteral("ARemplissageMachine"));
        for (const ResultColumn& c : r.columns)
            QVERIFY2(table.contains(c.name, Qt::CaseInsensitive), qPrintable(c.name));
        r = f.db->query(QStringLiteral("EXEC PresentationArticle 1"));
        QCOMPARE(r.rows.size(), 1);
        for (const ResultColumn& c : r.columns)
            QVERIFY2(table.contains(c.name, Qt::CaseInsensitive), qPrintable(c.name));
        // A non-numeric machine number is refused.
        QCOMPARE(failureOf(*f.db, QStringLiteral("EXEC RemplissageMachine 'x'")),
                 Database::RefusedWrite);
    }

    // The employee view accepts inserts and updates, and the site's name is read back through the
    // view.
    void employeeViewTakesWrites()
    {
        DbFixture f;
        // Site 1 is what the view shows as LYON below.
        f.db->execute(QStringLiteral("INSERT INTO GrUtilisateur (NoBadge, Nom, Prenom, Site) "
                                     "VALUES ('200001', 'NOUVEAU', 'Léa', 1)"));
        f.db->execute(
            QStringLiteral("UPDATE GrUtilisateur SET Prenom = 'Lou' WHERE NoBadge = '200001'"));
        const ResultTable r = f.db->query(QStringLiteral(
            "SELECT Prenom, NomSite, TailleM, OrdreM FROM GrUtilisateur WHERE NoBadge = '200001'"));
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("Lou"));
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("LYON"));
        // An existing employee's glove size and its order, read through the view.
        const ResultTable m = f.db->query(
            QStringLiteral("SELECT TailleM, OrdreM FROM GrUtilisateur WHERE NoBadge = '100001'"));
        QCOMPARE(m.rows[0][0].toString(), QStringLiteral("9"));
        QCOMPARE(m.rows[0][1].toInt(), 2);
    }

    // The stock view lists every article, even one with no family or size, and derives its global
    // quantity and value.
    void stockViews()
    {
        DbFixture f;
        const ResultTable r =
            f.db->query(QStringLiteral("SELECT Reference, QteEnMachine, QteGlobal, ValeurStock, "
                                       "NomFamille FROM StockGlobal ORDER BY Reference"));
        QCOMPARE(r.rows.size(), 4); // the article without family or size is listed too
        QCOMPARE(r.rows[0][1].toInt(), 2);
        QCOMPARE(r.rows[0][2].toInt(), 42);
        // The value is the unit purchase price, 3.2 here, times QteGlobal, not times the stock
        // alone.
        QCOMPARE(r.rows[0][3].toDouble(), 3.2 * 42);
        QVERIFY(r.rows[3][4].isNull());
    }

    void transactionRollsBack()
    {
        DbFixture f;
        {
            // No commit: leaving the scope rolls the insert back, as the count of zero below
            // shows.
            Database::Transaction tx(*f.db);
            f.db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('TEMPORAIRE')"));
        }
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT COUNT(*) FROM Sites WHERE NomSite = 'TEMPORAIRE'"))
                .rows[0][0]
                .toInt(),
            0);
        // The same kind of transaction, committed this time, so its row stays.
        Database::Transaction tx(*f.db);
        f.db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('GARDE')"));
        tx.commit();
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM Sites WHERE NomSite = 'GARDE'"))
                     .rows[0][0]
                     .toInt(),
                 1);
    }

    void nestedTransactions_data()
    {
        QTest::addColumn<QString>("steps"); // b: begin, c: commit, r: rollback, i: insert
        QTest::addColumn<QString>("kept");  // the inserted rows that remain, by their order
        // Rows are named 1, 2, 3… in the order of their inserts. Here the inner rollback removes
        // only row 2, and the outer commit keeps 1 and 3.
        QTest::addRow("inner rollback keeps the outer work") << "b i b i r i c"
                                                             << "1 3";
        QTest::addRow("outer rollback undoes a committed inner") << "b i b i c r"
                                                                 << "";
        // The innermost commit hands rows 2 and 3 to the middle level, whose rollback removes
        // them. Row 4, inserted after it, is kept with 1.
        QTest::addRow("three levels, the middle one rolled back") << "b i b i b i c r i c"
                                                                  << "1 4";
        QTest::addRow("all committed") << "b b i c b i c c"
                                       << "1 2";
    }
    // Runs the steps on one connection with begin, commit and rollback called directly, then reads
    // back which numbered rows survived.
    void nestedTransactions()
    {
        QFETCH(QString, steps);
        QFETCH(QString, kept);
        // The exact lists expected, "" among them, require that this fixture has no sites of its
        // own.
        DbFixture f(false);
        // The counter grows on every insert, even ones later rolled back, so each name in kept
        // stands for one insert step.
        int n = 0;
        for (const QString& step : steps.split(u' ')) {
            if (step == QLatin1String("b"))
                f.db->begin();
            else if (step == QLatin1String("c"))
                f.db->commit();
            else if (step == QLatin1String("r"))
                f.db->rollback();
            else
                f.db->executeNative(QStringLiteral("INSERT INTO Sites (NomSite) VALUES (?)"),
                                    {QString::number(++n)});
        }
        // The steps of each row are balanced, so no transaction may be left open.
        QVERIFY(!f.db->inTransaction());
        QStringList rows;
        for (const auto& r :
             f.db->query(QStringLiteral("SELECT NomSite FROM Sites ORDER BY NoSite")).rows)
            rows << r[0].toString();
        QCOMPARE(rows.join(u' '), kept);
    }

    void innerFailureLeavesTheOuterUsable()
    {
        DbFixture f(false);
        // The outer transaction's work must survive the inner one's failure.
        Database::Transaction outer(*f.db);
        f.db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('A')"));
        try {
            // On the exception this object leaves scope uncommitted, which must undo only the
            // inner level.
            Database::Transaction inner(*f.db);
            f.db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('B')"));
            f.db->execute(QStringLiteral(
                "INSERT INTO Sites (NomSite) VALUES ('a')")); // a duplicate, ignoring case
            inner.commit();
        } catch (const AppException& e) {
            QCOMPARE(e.number(), Database::Duplicate);
        }
        // Back at depth 1: the failed inner level was removed and the outer one stays open.
        QCOMPARE(f.db->transactionDepth(), 1);
        outer.commit();
        // Only 'A' is left: the inner 'B' went with its level, and the outer commit kept the rest.
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM Sites")).rows[0][0].toInt(), 1);
    }

    // On a server that aborts the whole transaction on a refusal, the transaction is never
    // taken as committed afterwards: the server would end it as a rollback, and the rows
    // written before the refusal would be lost without a word.
    void refusalFailsTheRestOfItsTransaction()
    {
        if (!onPostgreSql())
            QSKIP("le moteur embarqué n'annule que l'instruction refusée");
        // The server refuses the duplicate and, from then on, the rest of the transaction: the
        // next insert, and the commit itself.
        DbFixture f(false);
        const auto sites = [&] {
            return f.db->query(QStringLiteral("SELECT COUNT(*) FROM Sites")).rows[0][0].toInt();
        };
        {
            Database::Transaction tx(*f.db);
            f.db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('A')"));
            QCOMPARE(failureOf(*f.db, QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('a')")),
                     Database::Duplicate);
            // A valid insert after the refusal is refused too, with RefusedWrite, because the
            // server no longer runs statements in this transaction.
            QCOMPARE(failureOf(*f.db, QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('B')")),
                     Database::RefusedWrite);
            try {
                // commit must throw; it must not report success while the server ends the
                // transaction as a rollback.
                tx.commit();
                QFAIL("committed after a refusal");
            } catch (const AppException& e) {
                QCOMPARE(e.number(), Database::RefusedWrite);
                QVERIFY2(e.description().startsWith(QStringLiteral("Opération annulée")),
                         qPrintable(e.description()));
            }
        }
        // After the failed commit, no transaction is left open on the connection.
        QVERIFY(!f.db->inTransaction());
        // Zero sites: 'A', written before the refusal, is gone with the rest.
        QCOMPARE(sites(), 0);
        // The connection works again outside the transaction.
        f.db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('C')"));
        QCOMPARE(sites(), 1);
    }

    // The savepoint statement each engine gets for setting, keeping and undoing a savepoint named
    // "sp".
    void savepointStatements_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("sql");
        using E = Database::Engine;
        using S = Database::SavepointStep;
        QTest::addRow("SQL Server sets")
            << int(E::SqlServer) << int(S::Set) << "SAVE TRANSACTION sp";
        // SQL Server gets no statement for keeping a savepoint, so the expected text is empty.
        QTest::addRow("SQL Server keeps") << int(E::SqlServer) << int(S::Release) << "";
        QTest::addRow("SQL Server undoes")
            << int(E::SqlServer) << int(S::RollBack) << "ROLLBACK TRANSACTION sp";
        QTest::addRow("SQLite sets") << int(E::Sqlite) << int(S::Set) << "SAVEPOINT sp";
        QTest::addRow("PostgreSQL keeps")
            << int(E::PostgreSql) << int(S::Release) << "RELEASE SAVEPOINT sp";
        QTest::addRow("SQLite undoes")
            << int(E::Sqlite) << int(S::RollBack) << "ROLLBACK TO SAVEPOINT sp";
    }
    void savepointStatements()
    {
        QFETCH(int, engine);
        QFETCH(int, step);
        QFETCH(QString, sql);
        // The enums travel through the data table as ints and are cast back here.
        QCOMPARE(Database::savepointSql(Database::Engine(engine), Database::SavepointStep(step),
                                        QStringLiteral("sp")),
                 sql);
    }

    // A file made before a view gained columns gets this version's view and its triggers
    // on opening, its rows untouched; a file that cannot be written keeps its own.
    void viewsOfAnOlderFileAreMadeAgain_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addRow("writable") << true;
        QTest::addRow("read-only") << false;
    }
    void viewsOfAnOlderFileAreMadeAgain()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QFETCH(bool, writable);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("ancienne.sqlite"));
        // Counts the triggers stored on the view in the file's schema table.
        const auto triggersOn = [](Database& db) {
            return db
                .queryNative(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = "
                                            "'trigger' AND tbl_name = 'GrUtilisateur'"))
                .rows[0][0]
                .toInt();
        };
        int triggers = 0;
        {
            auto db = Database::createFile(file);
            // A new file's trigger count is the number a rebuilt view must reach again.
            triggers = triggersOn(*db);
            // A row that must survive the reopening, to show that only the views are rebuilt.
            db->executeNative(QStringLiteral("INSERT INTO Familles (NomFamille) VALUES ('GANTS')"));
            // In SQLite a view's triggers go when it is dropped, so the narrow view that replaces
            // it has none, like a file from before the view gained columns.
            db->executeNative(QStringLiteral("DROP VIEW GrUtilisateur"));
            db->executeNative(QStringLiteral(
                "CREATE VIEW GrUtilisateur AS SELECT NoBadge, Nom FROM Utilisateurs"));
        }
        if (!writable)
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
        // A process that can still write the file after its write bits are removed cannot test the
        // read-only case, so the row is skipped.
        if (!writable && ::access(QFile::encodeName(file).constData(), W_OK) == 0)
            QSKIP("root writes a read-only file");
        auto db = Database::openFile(file);
        const QStringList columns = db->columnsOf(QStringLiteral("GrUtilisateur"));
        // OrdreCh appears only when the view was rebuilt, which needs a writable file.
        QCOMPARE(columns.contains(QStringLiteral("OrdreCh")), writable);
        // A rebuilt view gets back as many triggers as a new file has; a read-only file keeps
        // none.
        QCOMPARE(triggersOn(*db), writable ? triggers : 0);
        // The GANTS row is there in both cases.
        QCOMPARE(db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Familles WHERE NomFamille = "
                                                "'GANTS'"))
                     .rows[0][0]
                     .toInt(),
                 1);
    }

    // A missing file and a file that is no database both fail to open with Unreachable; neither is
    // created or opened as an empty database.
    void unreachableFiles()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QTemporaryDir dir;
        try {
            Database::openFile(dir.filePath(QStringLiteral("absent.sqlite")));
            QFAIL("a missing file must not open");
        } catch (const AppException& e) {
            QCOMPARE(e.number(), Database::Unreachable);
        }
        const QString corrupt = dir.filePath(QStringLiteral("corrupt.sqlite"));
        QFile c(corrupt);
        QVERIFY(c.open(QIODevice::WriteOnly));
        // 4096 bytes of one repeated value, so the file exists but holds no database.
        c.write(QByteArray(4096, '\x5a'));
        c.close();
        try {
            Database::openFile(corrupt);
            QFAIL("a corrupt file must not open");
        } catch (const AppException& e) {
            QCOMPARE(e.number(), Database::Unreachable);
            // A corrupt file must come with a text that says why it failed.
            QVERIFY(!e.description().isEmpty());
        }
    }

    // A path that is no database is refused with its reason, never opened as an empty one.
    void unusableDatabasePaths_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addRow("missing") << "absent"
                                 << "n'existe pas.";
        QTest::addRow("empty file") << "vide"
                                    << "est un fichier vide (automat-cmd init-db crée une base).";
        QTest::addRow("folder") << "dossier"
                                << "est un dossier, pas un fichier.";
        // An absolute path is used as it stands instead of being placed in the temporary folder.
        QTest::addRow("device") << "/dev/null"
                                << "n'est pas un fichier ordinaire (périphérique, tube ou socket).";
    }
    void unusableDatabasePaths()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // "absent" is never created, so it stands for a missing file.
        QString path = kind.startsWith(u'/') ? kind : dir.filePath(kind);
        if (kind == QLatin1String("vide")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("dossier")) {
            QVERIFY(QDir().mkdir(path));
        }
        try {
            Database::openFile(path);
            QFAIL("the path must be refused");
        } catch (const AppException& e) {
            QCOMPARE(e.number(), Database::Unreachable);
            // The description is this sentence with the path in the quotes and the reason of the
            // row after it.
            QCOMPARE(e.description(),
                     QStringLiteral("La base de données « %1 » ").arg(path) + reason);
        }
        // The empty file must keep a size of 0 after the refused open.
        if (kind == QLatin1String("vide"))
            QCOMPARE(QFileInfo(path).size(), 0); // not turned into a database
    }

    // The file deleted or replaced under a running program: the next write says so.
    void fileDeletedOrReplacedWhileOpen_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::addRow("deleted") << false;
        QTest::addRow("replaced") << true;
    }
    void fileDeletedOrReplacedWhileOpen()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QFETCH(bool, replaced);
        DbFixture f;
        f.db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('AVANT')"));
        // In the replaced case a copy is renamed over the path, so the path names a new file while
        // the connection still has the old one.
        if (replaced) {
            const QString copy = f.dir.filePath(QStringLiteral("copie.sqlite"));
            QVERIFY(QFile::copy(f.path, copy));
            QVERIFY(std::rename(QFile::encodeName(copy).constData(),
                                QFile::encodeName(f.path).constData()) == 0);
        } else {
            // In the deleted case the file goes while the connection stays open.
            QVERIFY(QFile::remove(f.path));
        }
        try {
            f.db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('APRES')"));
            QFAIL("the write must be refused");
        } catch (const AppException& e) {
            QCOMPARE(e.number(), Database::Unreachable);
            QVERIFY2(e.description().contains(replaced ? QStringLiteral("a été remplacée")
                                                       : QStringLiteral("a été supprimée")),
                     qPrintable(e.description()));
            // The description names the file's path along with what happened to it.
            QVERIFY(e.description().contains(f.path));
        }
        try {
            // Beginning a transaction fails too, not only a write.
            Database::Transaction tx(*f.db);
            QFAIL("a transaction must not begin");
        } catch (const AppException& e) {
            QCOMPARE(e.number(), Database::Unreachable);
        }
        // The deleted file is not created again by the refused write; the replaced one is still
        // there.
        QCOMPARE(QFileInfo::exists(f.path), replaced);
    }

    void lockedDatabase()
    {
        AUTOMAT_EMBEDDED_ONLY();
        DbFixture f;
        // A second connection on the same file holds the write lock below.
        auto other = Database::openFile(f.path);
        other->begin(); // BEGIN IMMEDIATE: this connection holds the write lock
        other->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('VERROU')"));
        // While the other connection holds the lock, the write fails with Unreachable instead of
        // waiting for it.
        QCOMPARE(failureOf(*f.db, QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('ATTENTE')")),
                 Database::Unreachable);
        other->rollback();
        // Once the lock is released, the same insert goes through, and failureOf answers 0.
        QCOMPARE(failureOf(*f.db, QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('ATTENTE')")),
                 0L);
    }
};

// Runs the slots with a QCoreApplication and no GUI, which the child processes and database
// connections here are enough for.
QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
