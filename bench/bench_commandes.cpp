// The command line beside the engine's own tools, each figure beside its anchor in the
// same run, in alternating pairs (anchor, program), medians of the pairs' times:
// - automat-cmd rapport of the monthly summary for a month and a year of 1,000,000 sales,
//   beside the sqlite3 shell's GROUP BY of the same lines by month;
// - automat-cmd alertes for 31 and 365 days, beside the sqlite3 shell's direct aggregate
//   of the period's quantities per article (and the same with temp_store = MEMORY);
// - automat-cmd synchro of the 60,000-line workbook from a folder source into an empty
//   database, beside FreeXL alone reading every cell of the file (this program's "lire"
//   mode), the file left a day before (no pause for a file still arriving).
// Wall times of whole processes; the load average is printed, since the machine may be
// shared. BENCH_PAIRS sets the pairs (5); AUTOMAT_BENCH_XLS a workbook made before (else
// LibreOffice writes it); BENCH_ONLY=rapport|alertes|synchro one part.
#include "BenchSupport.h"
#include "core/LocalZone.h"
#include "core/db/Database.h"
#include "formats/SalesWorkbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <vector>

namespace
{

// automat-cmd is found relative to this bench's own directory, one level up and then in bin.
QString cmd()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/automat-cmd");
}

// Returns the wall time in ms of one whole process, start-up included. Standard error is forwarded
// to this bench's own, and standard output is kept only for the failure message. Any failure
// (still running, crashed or non-zero exit) stops the bench through qFatal, so no median ever
// includes a failed run.
double run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    // Input is written only when some is given. The write channel is then closed in every case, so
    // a program reading stdin sees end of input instead of waiting.
    if (!input.isEmpty()) {
        p.write(input);
    }
    p.closeWriteChannel();
    // waitForFinished(-1) waits with no limit, so a slow run is never cut short and counted.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("%s %s : échec (%s)", qPrintable(program), qPrintable(args.join(u' ')),
               p.readAllStandardOutput().constData());
    // nsecsElapsed divided by 1e6 gives milliseconds with their fractions.
    return t.nsecsElapsed() / 1e6;
}

QString load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // The first three fields of /proc/loadavg are the 1, 5 and 15 minute load averages. The result
    // is empty where the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2)
                                       : QString();
}

int pairs()
{
    // An unset, non-numeric, zero or negative value all fall back to 5 pairs.
    const int n = qEnvironmentVariableIntValue("BENCH_PAIRS");
    return n > 0 ? n : 5;
}

// Anchor and program in turn, `pairs()` times; prints both medians and their ratio.
void compare(QTextStream& out, const QString& measure, const QString& anchorName,
             const std::function<double()>& anchor, const std::function<double()>& program)
{
    QList<double> a, p;
    // The anchor runs first in every pair, so a change in machine load falls on both sides alike
    // rather than on one series.
    for (int i = 0; i < pairs(); ++i) {
        a.push_back(anchor());
        p.push_back(program());
    }
    // The ratio is the program's median divided by the anchor's. For example, 1200 ms against 400
    // ms prints 3.00. With an even count of pairs, each median is the mean of the two middle
    // times.
    out << QStringLiteral("%1 : programme %2 ms, %3 %4 ms, rapport %5 (charge %6)\n")
               .arg(measure)
               .arg(median(p), 0, 'f', 0)
               .arg(anchorName)
               .arg(median(a), 0, 'f', 0)
               .arg(median(p) / median(a), 0, 'f', 2)
               .arg(load());
    out.flush();
}

// 1,000,000 sales of about a year, 31 s apart, 1,250,000 lines over 150 articles.
void fill(Database& db)
{
    // Builds the whole data set in one native call. Ventes gets i = 0 to 999999, which is
    // 1,000,000 rows: No = i + 1, NumVente cycles 1 to 50000, sales are 31 s apart, with 8
    // machines and 200 users. DetailVente gets one line per sale on reference 1000 + (No − 1) %
    // 150. Every fourth sale (No − 1 divisible by 4) gets a second line on the next reference,
    // adding 250,000 lines. ArticleEnStock gets references 1000 to 1149, with stock i % 7 × 10
    // against an alert level of 60, and no delivery delay for every third article.
    db.executeNative(QStringLiteral(R"SQL(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)
INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, IdentMachine, Utilisateur, Nom)
SELECT i + 1, i % 50000 + 1, datetime('2025-01-01', '+' || (i * 31) || ' seconds'), 1,
       'M' || (i % 8), CAST(100000 + i % 200 AS TEXT), 'NOM' || (i % 200) FROM n;
INSERT INTO DetailVente (nove, NumVente, Reference, Designation, Quantite, NomSite, PrixAchatUnit)
SELECT No, NumVente, 1000 + (No - 1) % 150, 'Gant nitrile', 1, 'LYON', 3.2 FROM Ventes;
INSERT INTO DetailVente (nove, NumVente, Reference, Designation, Quantite, NomSite, PrixAchatUnit)
SELECT No, NumVente, 1000 + No % 150, 'Gant nitrile', 1, 'LYON', 3.2 FROM Ventes
WHERE (No - 1) % 4 = 0;
WITH RECURSIVE r(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM r WHERE i < 1149)
INSERT INTO ArticleEnStock (Reference, Designation, QteEnStock, StockAlert, DelaiLivraison)
SELECT i, 'ARTICLE ' || i, i % 7 * 10, 60, CASE WHEN i % 3 = 0 THEN NULL ELSE i % 20 END FROM r;
INSERT INTO InfoSociete (Nom) VALUES ('SOCIETE BANC');
)SQL"));
}

// Midnight of the day, in the text form LaDate holds. The queries test >= from and < the day after
// to, so the last day counts whole.
QString sqlDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

void reports(QTextStream& out, const QString& folder, const QString& base)
{
    // Two periods are measured in turn: one month and a whole year.
    for (const auto& [name, from, to] :
         {std::tuple{"un mois", QDate(2025, 3, 1), QDate(2025, 3, 31)},
          std::tuple{"une année", QDate(2025, 1, 1), QDate(2025, 12, 31)}}) {
        // Mois is the year's four digits followed by the month's two, read as one integer. The
        // grouping is therefore by calendar month, the same split the report makes.
        const QString anchorSql =
            QStringLiteral("SELECT CAST(substr(V.LaDate, 1, 4) || substr(V.LaDate, 6, 2) AS "
                           "INTEGER) AS Mois, SUM(D.Quantite), SUM(D.Quantite * D.PrixAchatUnit) "
                           "FROM Ventes V JOIN DetailVente D ON D.nove = V.No "
                           "WHERE V.LaDate >= '%1' AND V.LaDate < '%2' GROUP BY Mois;")
                .arg(sqlDate(from), sqlDate(to.addDays(1)));
        // Every run of the program writes the same PDF path, overwriting the previous one.
        const QString pdf = QDir(folder).filePath(QStringLiteral("mois.pdf"));
        compare(
            out, QStringLiteral("rapport ConsParMois, %1").arg(QString::fromUtf8(name)),
            QStringLiteral("sqlite3 GROUP BY"),
            [&] {
                // The sqlite3 shell takes the database path and the statement as arguments, then
                // prints the rows to standard output.
                return run(QStringLiteral("sqlite3"), {base, anchorSql});
            },
            [&] {
                // automat-cmd takes its dates as dd/MM/yyyy. --dossier points at the temporary
                // folder where main has put automat.ini and RPT SQL/ConsParMois.RPT.
                return run(cmd(),
                           {QStringLiteral("rapport"), QStringLiteral("ConsParMois.RPT"),
                            QStringLiteral("--table"), QStringLiteral("CA"), QStringLiteral("--du"),
                            from.toString(QStringLiteral("dd/MM/yyyy")), QStringLiteral("--au"),
                            to.toString(QStringLiteral("dd/MM/yyyy")), QStringLiteral("--titre"),
                            QStringLiteral("CA Mensuel"), QStringLiteral("--pdf"), pdf,
                            QStringLiteral("--dossier"), folder});
            });
    }
}

void alerts(QTextStream& out, const QString& folder, const QString& base)
{
    const QDate first(2025, 1, 1);
    for (const int days : {31, 365}) {
        // The 31-day period starts 100 days into the year. The 365-day period starts on its first
        // day and covers the whole year of sales.
        const QDate from = first.addDays(days == 31 ? 100 : 0);
        // to is inclusive: from + days − 1. The SQL's upper bound adds the day back, so exactly
        // `days` days are read.
        const QDate to = from.addDays(days - 1);
        const QString aggregate =
            QStringLiteral("SELECT D.Reference, SUM(D.Quantite) FROM DetailVente D JOIN Ventes V "
                           "ON D.nove = V.No WHERE V.LaDate >= '%1' AND V.LaDate < '%2' GROUP BY "
                           "D.Reference;")
                .arg(sqlDate(from), sqlDate(to.addDays(1)));
        const QStringList command = {QStringLiteral("alertes"),
                                     QStringLiteral("--du"),
                                     from.toString(QStringLiteral("dd/MM/yyyy")),
                                     QStringLiteral("--au"),
                                     to.toString(QStringLiteral("dd/MM/yyyy")),
                                     QStringLiteral("--dossier"),
                                     folder};
        compare(
            out, QStringLiteral("alertes, %1 jours").arg(days),
            QStringLiteral("sqlite3 agrégat direct"),
            [&] {
                return run(QStringLiteral("sqlite3"), {base, aggregate});
            },
            [&] { return run(cmd(), command); });
        // What temp_store = MEMORY does to the same aggregate.
        compare(
            out, QStringLiteral("  agrégat avec temp_store = MEMORY, %1 jours").arg(days),
            QStringLiteral("sans"),
            [&] {
                return run(QStringLiteral("sqlite3"), {base, aggregate});
            },
            [&] {
                return run(QStringLiteral("sqlite3"),
                           {base, QStringLiteral("PRAGMA temp_store = MEMORY;") + aggregate});
            });
    }
}

void synchro(QTextStream& out, const QString& dir)
{
    const QString given = qEnvironmentVariable("AUTOMAT_BENCH_XLS");
    // A workbook given in the environment is used as is. Otherwise 60,000 lines are generated in
    // the temporary folder, which runs LibreOffice and can take minutes.
    const QString xls = given.isEmpty() ? makeSalesWorkbook(dir, 60000) : given;
    // An empty path means LibreOffice failed. Only this part is skipped, with a message; the bench
    // does not stop.
    if (xls.isEmpty()) {
        out << "LibreOffice (soffice) n'a pas pu écrire le classeur.\n";
        return;
    }
    const QString share = QDir(dir).filePath(QStringLiteral("partage"));
    // The share root goes into each automat.ini as Serveur, and the workbook is placed in its
    // Veskar/Sync folder.
    const QString folder = QDir(share).filePath(QStringLiteral("Veskar/Sync"));
    QDir().mkpath(folder);
    const QString name = QDir(folder).filePath(QStringLiteral("MACH00110122026.xls"));
    QFile::copy(xls, name);
    {
        // Left by the machine a day ago.
        QFile f(name);
        // setFileTime needs an open file, hence the ReadWrite open. Either failure stops the
        // bench.
        if (!f.open(QIODevice::ReadWrite) ||
            !f.setFileTime(QDateTime::currentDateTime().addDays(-1),
                           QFileDevice::FileModificationTime))
            qFatal("date du fichier");
    }
    const QString empty = QDir(dir).filePath(QStringLiteral("vide.sqlite"));
    // The empty database is made once. Each run copies it, so every synchro starts from an empty
    // database and not from the previous run's result.
    Database::createFile(empty);
    int n = 0;
    // n numbers the runs so each gets its own folder (poste1, poste2, …). The folder is removed
    // after run() has returned its time, so the removal is not timed.
    const auto integrate = [&] {
        const QString app = QDir(dir).filePath(QStringLiteral("poste%1").arg(++n));
        QDir().mkpath(app);
        QFile::copy(empty, QDir(app).filePath(QStringLiteral("base.sqlite")));
        QFile ini(QDir(app).filePath(QStringLiteral("automat.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            qFatal("automat.ini");
        // Fichier is relative to the run's folder, where the empty base was copied.
        ini.write(QStringLiteral("[Base de donnée]\nFichier=base.sqlite\n[Synchro]\nServeur=%1\n")
                      .arg(share)
                      .toUtf8());
        ini.close();
        const double ms = run(cmd(), {QStringLiteral("synchro"), QStringLiteral("--dossier"), app});
        QDir(app).removeRecursively();
        return ms;
    };
    compare(
        out, QStringLiteral("synchro du classeur de 60 000 lignes (dossier partagé)"),
        QStringLiteral("FreeXL seul"),
        [&] {
            // The anchor runs this same executable in its "lire" mode, so it pays process start-up
            // just as automat-cmd does.
            return run(QCoreApplication::applicationFilePath(), {QStringLiteral("lire"), xls});
        },
        integrate);
    compare(
        out, QStringLiteral("  lecteur seul (automat-cmd lire-classeur)"),
        QStringLiteral("FreeXL seul"),
        [&] {
            return run(QCoreApplication::applicationFilePath(), {QStringLiteral("lire"), xls});
        },
        [&] {
            // The shell discards the reader's output through /dev/null. $0 receives the
            // automat-cmd path and $1 the workbook, both quoted so paths with spaces survive. Only
            // this side pays the shell's start-up.
            return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                   QStringLiteral("\"$0\" lire-classeur \"$1\" "
                                                                  "--feuille Detail >/dev/null"),
                                                   cmd(), xls});
        });
}

// FreeXL alone: open, then every cell.
int readAlone(const QString& xls)
{
    // The result of open is not checked. A workbook that yields no non-null cell makes the process
    // exit with 1.
    SalesWorkbook book;
    book.open(xls, QStringLiteral("Detail"));
    qint64 cells = 0;
    for (int l = 0; l < book.lineCount(); ++l)
        for (int c = 0; c < book.columns().size(); ++c)
            cells += book.value(l, c).isNull() ? 0 : 1;
    // A non-zero exit makes run() in the parent stop the bench, so an anchor that read nothing is
    // never timed.
    return cells > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // This is the child mode used by the synchro anchor, with exactly the word "lire" and a path.
    // It is checked first so the child builds no database.
    if (args.size() == 3 && args[1] == QLatin1String("lire"))
        return readAlone(args[2]);
    QTextStream out(stdout);
    const QString only = qEnvironmentVariable("BENCH_ONLY");
    // The temporary folder and everything written into it are removed when main returns.
    QTemporaryDir dir;
    out << QStringLiteral("%1 paires alternées, médianes ; charge au départ %2\n")
               .arg(pairs())
               .arg(load());
    // True unless BENCH_ONLY is exactly "synchro". An unknown value builds the database, but then
    // none of the three parts matches.
    if (only.isEmpty() || only != QLatin1String("synchro")) {
        const QString base = dir.filePath(QStringLiteral("base.sqlite"));
        {
            // The scope ends this handle before sqlite3 and automat-cmd open the same file.
            auto db = Database::createFile(base);
            fill(*db);
        }
        QFile ini(dir.filePath(QStringLiteral("automat.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        // The database file is named relative to the folder, which every command receives through
        // --dossier.
        ini.write("[Base de donnée]\nFichier=base.sqlite\n");
        ini.close();
        QDir(dir.path()).mkdir(QStringLiteral("RPT SQL"));
        // AUTOMAT_SOURCE_DIR comes from the build. The copy's result is not checked.
        QFile::copy(QStringLiteral(AUTOMAT_SOURCE_DIR "/rpt/ConsParMois.RPT"),
                    dir.filePath(QStringLiteral("RPT SQL/ConsParMois.RPT")));
        if (only.isEmpty() || only == QLatin1String("rapport"))
            reports(out, dir.path(), base);
        if (only.isEmpty() || only == QLatin1String("alertes"))
            alerts(out, dir.path(), base);
    }
    if (only.isEmpty() || only == QLatin1String("synchro"))
        synchro(out, dir.path());
    return 0;
}
