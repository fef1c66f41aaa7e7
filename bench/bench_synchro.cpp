// Integrates a machine's workbook of 60,000 lines written by LibreOffice and reports, in
// lines per second: FreeXL alone reading every cell, the whole integration (copy from
// the share, reading, two rows per line, one transaction), and row by row with one
// commit per row; then the peak memory of an integration into an empty database and
// into one that already holds 500,000 sales. Times are the process's CPU time (the
// machine is shared), wall time beside them.
#include "BenchSupport.h"
#include "core/AppException.h"
#include "core/LocalZone.h"
#include "core/db/Database.h"
#include "formats/SalesWorkbook.h"
#include "sync/FolderSource.h"
#include "sync/SynchroServ.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <ctime>
#include <sys/resource.h>

namespace
{

const int kLines = 60000;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Child: one whole integration from a share into the database; prints
// "lines cpu-ms wall-ms peak-kB".
int integrate(const QString& share, const QString& app, const QString& dbPath)
{
    try {
        auto db = Database::openFile(dbPath);
        SynchroSettings s;
        s.applicationFolder = app;
        s.settleMilliseconds = 0; // the file is whole: no second listing to wait for
        SynchroServ serv(s, *db);
        FolderSource source(share);
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuMs();
        const SynchroSummary summary = serv.run(source);
        const double cpu = cpuMs() - cpu0;
        // The workbook is read by a child process (automat-cmd lire-classeur): its CPU apart.
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        const double childCpu = children.ru_utime.tv_sec * 1e3 + children.ru_utime.tv_usec / 1e3 +
                                children.ru_stime.tv_sec * 1e3 + children.ru_stime.tv_usec / 1e3;
        QTextStream(stdout) << summary.lines << ' ' << cpu << ' ' << wall.elapsed() << ' '
                            << peakKb() << ' ' << childCpu << '\n';
        return summary.allWell() ? 0 : 1;
    } catch (const AppException& e) {
        QTextStream(stderr) << e.description() << '\n';
        return 1;
    }
}

QStringList child(const QStringList& args)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

int main(int argc, char* argv[])
{
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("integrate"))
        return integrate(args[2], args[3], args[4]);

    QTextStream out(stdout);
    QTemporaryDir dir;
    // AUTOMAT_BENCH_XLS: a workbook made by an earlier run, to measure again without LibreOffice.
    const QString given = qEnvironmentVariable("AUTOMAT_BENCH_XLS");
    const QString xls = given.isEmpty() ? makeSalesWorkbook(dir.path(), kLines) : given;
    if (xls.isEmpty()) {
        out << "LibreOffice (soffice) n'a pas pu écrire le classeur.\n";
        return 1;
    }
    const QString share = dir.filePath(QStringLiteral("share"));
    QDir().mkpath(share);
    QFile::copy(xls, QDir(share).filePath(QStringLiteral("MACH00110122026.xls")));

    // FreeXL alone: open and every cell.
    double readCpu = 0;
    {
        const double c0 = cpuMs();
        SalesWorkbook book;
        book.open(xls, QStringLiteral("Detail"));
        qint64 cells = 0;
        for (int l = 0; l < book.lineCount(); ++l)
            for (int c = 0; c < book.columns().size(); ++c)
                cells += book.value(l, c).isNull() ? 0 : 1;
        readCpu = cpuMs() - c0;
        out << QStringLiteral("FreeXL seul (%1 lignes, %2 cellules) : %3 ms CPU, %4 lignes/s\n")
                   .arg(book.lineCount())
                   .arg(cells)
                   .arg(readCpu, 0, 'f', 0)
                   .arg(book.lineCount() / (readCpu / 1000), 0, 'f', 0);
    }

    // Whole integration, empty database, in a process of its own.
    const QString app1 = dir.filePath(QStringLiteral("poste1"));
    QDir().mkpath(app1);
    Database::createFile(QDir(app1).filePath(QStringLiteral("base.sqlite")));
    const QStringList r1 = child({QStringLiteral("integrate"), share, app1,
                                  QDir(app1).filePath(QStringLiteral("base.sqlite"))});
    if (r1.size() < 5) {
        out << "L'intégration a échoué.\n";
        return 1;
    }
    // The parent does the database side (and decodes the child's stream); the child reads.
    const double wholeCpu = r1[1].toDouble();
    const double childCpu = r1[4].toDouble();
    out << QStringLiteral(
               "Intégration complète : %1 lignes, %2 ms CPU dans le programme + %3 ms CPU dans le "
               "lecteur (%4 ms écoulées), %5 lignes/s ; le programme ajoute %6 % à la lecture "
               "FreeXL seule, le tout fait %7 fois la lecture seule ; mémoire de pointe %8 Mo\n")
               .arg(r1[0])
               .arg(wholeCpu, 0, 'f', 0)
               .arg(childCpu, 0, 'f', 0)
               .arg(r1[2])
               .arg(r1[0].toDouble() / ((wholeCpu + childCpu) / 1000), 0, 'f', 0)
               .arg(wholeCpu / readCpu * 100, 0, 'f', 0)
               .arg((wholeCpu + childCpu) / readCpu, 0, 'f', 2)
               .arg(r1[3].toDouble() / 1024, 0, 'f', 0);

    // Row by row, one commit per row, on the first 2,000 lines.
    {
        const QString path = dir.filePath(QStringLiteral("ligne-a-ligne.sqlite"));
        auto db = Database::createFile(path);
        SalesWorkbook book;
        book.open(xls, QStringLiteral("Detail"));
        const int n = 2000;
        const double c0 = cpuMs();
        QElapsedTimer wall;
        wall.start();
        for (int l = 0; l < n; ++l) {
            QVariantList v;
            for (int c = 0; c < 8; ++c)
                v << book.value(l, c);
            db->begin();
            db->executeNative(
                QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, IdentMachine, "
                               "Utilisateur, Nom, Prenom, Total) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                v);
            const QVariant no = db->lastInsertId();
            db->commit();
            db->begin();
            db->executeNative(
                QStringLiteral(
                    "INSERT INTO DetailVente (nove, NoVente, Reference, Designation, Quantite) "
                    "VALUES (?, ?, ?, ?, ?)"),
                {no, v[0], book.value(l, 9), book.value(l, 10), book.value(l, 11)});
            db->commit();
        }
        const double cpu = cpuMs() - c0;
        const double perSecondWall = n / (wall.elapsed() / 1000.0);
        const double wholeWall = r1[0].toDouble() / (r1[2].toDouble() / 1000);
        out << QStringLiteral("Ligne à ligne, un commit par ligne (%1 lignes) : %2 ms CPU, %3 ms "
                              "écoulées, %4 lignes/s "
                              "écoulées ; l'intégration complète va %5 fois plus vite\n")
                   .arg(n)
                   .arg(cpu, 0, 'f', 0)
                   .arg(wall.elapsed())
                   .arg(perSecondWall, 0, 'f', 0)
                   .arg(wholeWall / perSecondWall, 0, 'f', 1);
    }

    // The same file into a database that already holds 500,000 sales.
    {
        const QString app2 = dir.filePath(QStringLiteral("poste2"));
        QDir().mkpath(app2);
        const QString path = QDir(app2).filePath(QStringLiteral("base.sqlite"));
        {
            auto db = Database::createFile(path);
            db->executeNative(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500000) "
                "INSERT INTO Ventes (NumVente, LaDate, IdentMachine, Utilisateur) "
                "SELECT i, datetime('2025-01-01', '+' || (i % 300) || ' days'), 'DA-09', '1' || (i "
                "% 700) FROM n;"
                "INSERT INTO DetailVente (nove, NoVente, Reference, Designation, Quantite) "
                "SELECT No, NumVente, 1000 + No % 150, 'Gant', 1 FROM Ventes;"));
        }
        const QStringList r2 = child({QStringLiteral("integrate"), share, app2, path});
        if (r2.size() >= 5)
            out << QStringLiteral(
                       "Dans une base de 500 000 ventes : %1 ms CPU, mémoire de pointe %2 Mo\n")
                       .arg(r2[1].toDouble(), 0, 'f', 0)
                       .arg(r2[3].toDouble() / 1024, 0, 'f', 0);
    }
    return 0;
}
