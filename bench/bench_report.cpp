// Renders a turnover report of 20,000 CA lines to PDF beside LibreOffice writing the same
// lines as a PDF; prints the median times of AUTOMAT_BENCH_ROUNDS alternating pairs (5 by
// default), their ratio, and the peak memory of the process.
#include "BenchSupport.h"
#include "core/LocalZone.h"
#include "core/db/Database.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <sys/resource.h>

namespace
{
// CPU time of the calling thread only, in milliseconds, so soffice and any other thread are left
// out.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// User and system CPU of the children waited for (soffice and what it starts).
double childrenCpuMs()
{
    // RUSAGE_CHILDREN counts only the children already waited for, so a difference is taken after
    // waitForFinished returns.
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The first field of /proc/loadavg, the one-minute load average; "?" if the file cannot be read.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 0)
                                       : QStringLiteral("?");
}
} // namespace

int main(int argc, char* argv[])
{
    pinLocalTimeZone();
    // Must be set before the application object below, which picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    auto db = Database::createFile(dir.filePath(QStringLiteral("bench.sqlite")));
    {
        Database::Transaction tx(*db);
        const QStringList sites = {"LYON GERLAND", "VÉNISSIEUX", "SAINT-PRIEST"};
        for (int i = 0; i < 20000; ++i)
            db->executeNative(
                QStringLiteral("INSERT INTO CA (NomMois, LaDate, Nom, Designation, Quantite, "
                               "NomSite, NomService, PrixAchatUnit) "
                               "VALUES ('février', ?, ?, ?, ?, ?, 'PRODUCTION', 3.2)"),
                {QDateTime(QDate(2026, 2, 1), QTime(6, 0)).addSecs(i * 97),
                 QStringLiteral("NOM%1").arg(i % 200),
                 QStringLiteral("Gant nitrile taille %1").arg(6 + i % 6), 1 + i % 4, sites[i % 3]});
        // One title row and one company row, read with CA on each run of the report.
        db->executeNative(
            QStringLiteral("INSERT INTO InfoEtat (Titre, Periode) VALUES ('Consommations par "
                           "Sites', 'Période du 01/02/2026 au 28/02/2026')"));
        db->executeNative(
            QStringLiteral("INSERT INTO InfoSociete (Nom) VALUES ('PROTEC SERVICES INDUSTRIE')"));
        tx.commit();
    }
    ReportTemplate t;
    QString error;
    if (!ReportTemplate::parse(QStringLiteral(AUTOMAT_SOURCE_DIR "/rpt/ConsParSite.RPT"), &t,
                               &error))
        qFatal("%s", qPrintable(error));
    // The anchor: LibreOffice turning the same lines, as a CSV sheet, into a PDF.
    const QString csv = dir.filePath(QStringLiteral("CA.csv"));
    {
        // The same lines sorted by site then date, written one per line with cells joined by
        // semicolons.
        const ResultTable ca = db->query(QStringLiteral(
            "SELECT NomMois, LaDate, Nom, Designation, Quantite, NomSite, NomService, "
            "PrixAchatUnit FROM CA ORDER BY NomSite, LaDate"));
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("CSV");
        QTextStream s(&f);
        for (const QVariantList& row : ca.rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << v.toString();
            s << cells.join(u';') << '\n';
        }
    }
    // A user profile inside the temporary folder, so soffice sets one up there and not in the
    // user's home.
    const QString profile =
        QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo"));
    const QStringList sofficeArgs = {profile,
                                     QStringLiteral("--headless"),
                                     QStringLiteral("--convert-to"),
                                     QStringLiteral("pdf"),
                                     QStringLiteral("--infilter=CSV:59,34,76,1"),
                                     QStringLiteral("--outdir"),
                                     dir.filePath(QStringLiteral("lo-out")),
                                     csv};
    QList<double> loCpuMs;
    // Returns the wall time in milliseconds and appends the CPU the children used meanwhile; a
    // wait over 600,000 ms, a nonzero exit code or a missing CA.pdf ends the program.
    const auto libreOffice = [&] {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = childrenCpuMs();
        QProcess p;
        p.start(QStringLiteral("soffice"), sofficeArgs);
        if (!p.waitForFinished(600000) || p.exitCode() != 0 ||
            !QFile::exists(dir.filePath(QStringLiteral("lo-out/CA.pdf"))))
            qFatal("soffice n'a pas pu écrire le PDF");
        loCpuMs << childrenCpuMs() - cpuBefore;
        return timer.nsecsElapsed() / 1e6;
    };
    // AUTOMAT_BENCH_SEUL=1: this program alone, to profile it without soffice's samples.
    const bool alone = qEnvironmentVariableIntValue("AUTOMAT_BENCH_SEUL") > 0;
    if (!alone)
        libreOffice(); // its profile made once, outside the figures
    // The warm-up's wall time was thrown away, but its CPU was appended, so the list is cleared
    // here.
    loCpuMs.clear();

    int pageCount = 0;
    qint64 pdfSize = 0;
    QList<double> readMs, layoutMs, pdfMs, totalMs, cpuMs;
    // One timer read at three points: reading is the first span, layout and PDF are the
    // differences between the later readings.
    const auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        QList<ResultTable> tables;
        for (const char* n : {"CA", "InfoEtat", "InfoSociete"})
            tables << db->query(QStringLiteral("SELECT * FROM ") + QLatin1String(n));
        const double read = timer.nsecsElapsed() / 1e6;
        ReportLayout layout;
        if (!ReportLayout::build(t, tables, &layout, &error))
            qFatal("%s", qPrintable(error));
        const double laid = timer.nsecsElapsed() / 1e6;
        const QString pdf = dir.filePath(QStringLiteral("rapport.pdf"));
        if (!layout.writePdf(pdf, &error))
            qFatal("%s", qPrintable(error));
        const double total = timer.nsecsElapsed() / 1e6;
        readMs << read;
        layoutMs << laid - read;
        pdfMs << total - laid;
        totalMs << total;
        cpuMs << threadCpuMs() - cpuStart;
        // Page count and size are overwritten on each run, so the last run's values are printed.
        pageCount = int(layout.pages.size());
        pdfSize = QFileInfo(pdf).size();
        // AUTOMAT_BENCH_PDF=FILE keeps a copy of the PDF, to look at.
        const QString keep = qEnvironmentVariable("AUTOMAT_BENCH_PDF");
        if (!keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(pdf, keep);
        }
    };
    // Pairs alternating which side goes first; the medians are compared.
    const int rounds = qEnvironmentVariableIntValue("AUTOMAT_BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("AUTOMAT_BENCH_ROUNDS")
                           : 5;
    const QString loadBefore = loadAverage();
    QList<double> loMs;
    // Even rounds run the report first, odd ones soffice first: with 5 rounds the report leads
    // three times and soffice twice. Alone, 1 stands in for both soffice lists, so the soffice
    // lines still print.
    for (int i = 0; i < rounds; ++i) {
        if (alone) {
            ours();
            loMs << 1;
            loCpuMs << 1;
        } else if (i % 2 == 0) {
            ours();
            loMs << libreOffice();
        } else {
            loMs << libreOffice();
            ours();
        }
    }
    rusage u{};
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    getrusage(RUSAGE_SELF, &u);
    out << QStringLiteral("Rapport de 20 000 lignes : %1 pages, %2 ms (lecture %3 ms, mise en page "
                          "%4 ms, PDF %5 ms), "
                          "PDF de %6 Mo, mémoire de pointe %7 Mo, CPU %8 ms\n")
               .arg(pageCount)
               .arg(median(totalMs), 0, 'f', 0)
               .arg(median(readMs), 0, 'f', 0)
               .arg(median(layoutMs), 0, 'f', 0)
               .arg(median(pdfMs), 0, 'f', 0)
               .arg(pdfSize / 1e6, 0, 'f', 1)
               .arg(u.ru_maxrss / 1024.0, 0, 'f', 0)
               .arg(median(cpuMs), 0, 'f', 0);
    // The ratio is one of two medians, not a median of per-round ratios; the loads read before and
    // after show how busy the machine was.
    out << QStringLiteral("  soffice --headless --convert-to pdf des mêmes lignes (CSV) : %1 ms, "
                          "rapport %2 (médianes de %3 paires alternées, charge %4 -> %5)\n")
               .arg(median(loMs), 0, 'f', 0)
               .arg(median(totalMs) / median(loMs), 0, 'f', 2)
               .arg(rounds)
               .arg(loadBefore, loadAverage());
    // CPU beside CPU: what a loaded machine changes least.
    out << QStringLiteral("  CPU : rapport %1 ms, soffice (processus fils) %2 ms, rapport %3\n")
               .arg(median(cpuMs), 0, 'f', 0)
               .arg(median(loCpuMs), 0, 'f', 0)
               .arg(median(cpuMs) / median(loCpuMs), 0, 'f', 2);
    return 0;
}
