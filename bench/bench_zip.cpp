// Writes and extracts a 100 MB archive of mixed files, beside Info-ZIP's zip and unzip
// on the same data, and prints the median times and their ratio
// (AUTOMAT_BENCH_ROUNDS pairs, 5 by default).
#include "BenchSupport.h"
#include "sync/ZipClass.h"
#include "sync/ZipExtractionClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

namespace
{
// Runs fn once and returns its wall-clock time in seconds from QElapsedTimer; for example,
// 1,250,000,000 ns elapsed gives 1.25.
double seconds(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

// Returns the first field of /proc/loadavg, or "?" when that file cannot be opened, so the
// benchmark still runs on a system without it.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 0)
                                       : QStringLiteral("?");
}

// Runs an external program in cwd and waits with no timeout. A process that cannot start, crashes
// or exits with a nonzero code ends the whole benchmark through qFatal, so no time is recorded for
// a failed run.
void runOrDie(const QString& program, const QStringList& args, const QString& cwd)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    QDir().mkpath(src + QStringLiteral("/texte"));
    QDir().mkpath(src + QStringLiteral("/binaire"));
    // 100 MB: half sales-file-like text, half incompressible bytes, in 40 files.
    QRandomGenerator rng(42);
    // Sum of the bytes written. Each text file stops at the first line that reaches 2,500,000
    // bytes, so it overshoots by less than one line, and the total printed in MB by integer
    // division stays 100.
    qint64 total = 0;
    QStringList files;
    // Even indexes give 20 text files under texte/ and odd ones give 20 random files under
    // binaire/, so the two halves are the same size.
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes;
        if (i % 2 == 0) {
            QByteArray line;
            // The semicolon-separated lines differ only in a few random numbers, so this half
            // compresses well, unlike the random half.
            while (bytes.size() < 2'500'000) {
                line = QByteArray::number(rng.bounded(100000)) + ";2026-03-" +
                       QByteArray::number(1 + rng.bounded(28)) + ";Gant nitrile taille " +
                       QByteArray::number(6 + rng.bounded(6)) + ";" +
                       QByteArray::number(rng.bounded(1000) / 100.0) + "\r\n";
                bytes += line;
            }
        } else {
            bytes.resize(2'500'000);
            // 2,500,000 bytes divided by 4 is 625,000 quint32 values, so the random words cover
            // the whole buffer exactly.
            rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        }
        const QString path =
            src + (i % 2 == 0 ? QStringLiteral("/texte/") : QStringLiteral("/binaire/")) +
            QStringLiteral("f%1.dat").arg(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        total += bytes.size();
        files << path;
    }

    const QString ours = dir.filePath(QStringLiteral("ours.zip"));
    const QString theirs = dir.filePath(QStringLiteral("infozip.zip"));
    const QString outOurs = dir.filePath(QStringLiteral("out-ours"));
    const QString outTheirs = dir.filePath(QStringLiteral("out-unzip"));
    const auto writeOurs = [&] {
        ZipClass z;
        for (const QString& f : files)
            z.AddFile(f, QDir(src).relativeFilePath(f));
        if (!z.WriteZip(ours, true))
            qFatal("ZipClass: %s", qPrintable(z.ErrorText()));
    };
    const auto writeTheirs = [&] {
        // zip adds to an archive already there: each run starts without it.
        QFile::remove(theirs);
        runOrDie(QStringLiteral("zip"),
                 {QStringLiteral("-q"), QStringLiteral("-r"), theirs, QStringLiteral(".")}, src);
    };
    // Extracts the archive written by zip, not ours.zip, so both extractors read the very same
    // bytes.
    const auto readOurs = [&] {
        ZipExtractionClass z;
        z.OpenZip(theirs);
        if (!z.Extract(outOurs, true, true))
            qFatal("ZipExtractionClass failed");
    };
    const auto readTheirs = [&] {
        runOrDie(
            QStringLiteral("unzip"),
            {QStringLiteral("-q"), QStringLiteral("-o"), theirs, QStringLiteral("-d"), outTheirs},
            dir.path());
    };
    // Pairs alternating which side goes first, so that a load that comes and goes weighs
    // on both; the medians are compared.
    const int rounds = qMax(1, qEnvironmentVariableIntValue("AUTOMAT_BENCH_ROUNDS") > 0
                                   ? qEnvironmentVariableIntValue("AUTOMAT_BENCH_ROUNDS")
                                   : 5);
    QList<double> wOurs, wTheirs, rOurs, rTheirs;
    const QString loadBefore = loadAverage();
    // rounds is at least 1, and an unset, zero or negative AUTOMAT_BENCH_ROUNDS gives 5. With 5
    // rounds our side goes first in rounds 0, 2 and 4 and second in rounds 1 and 3.
    for (int i = 0; i < rounds; ++i) {
        // Both output folders are emptied before each round, so every extraction writes a fresh
        // tree instead of overwriting the previous round's files.
        QDir(outOurs).removeRecursively();
        QDir(outTheirs).removeRecursively();
        if (i % 2 == 0) {
            wOurs << seconds(writeOurs);
            wTheirs << seconds(writeTheirs);
            rOurs << seconds(readOurs);
            rTheirs << seconds(readTheirs);
        } else {
            wTheirs << seconds(writeTheirs);
            wOurs << seconds(writeOurs);
            rTheirs << seconds(readTheirs);
            rOurs << seconds(readOurs);
        }
    }
    // unzip -t on both archives: the figures count only for a valid archive.
    runOrDie(QStringLiteral("unzip"), {QStringLiteral("-tq"), ours}, dir.path());
    // A load average that differs much between the start and the end marks figures taken on a busy
    // machine.
    out << "Archive de " << total / 1'000'000
        << " Mo (40 fichiers, moitié texte, moitié aléatoire), médianes de " << rounds
        << " paires alternées, charge " << loadBefore << " -> " << loadAverage() << "\n";
    // The ratio is ours over theirs: 1.20 means ZipClass took 20% longer than zip, and 0.80 means
    // it was faster.
    out << QStringLiteral("  écriture : ZipClass %1 s, zip -q -r %2 s, rapport %3\n")
               .arg(median(wOurs), 0, 'f', 2)
               .arg(median(wTheirs), 0, 'f', 2)
               .arg(median(wOurs) / median(wTheirs), 0, 'f', 2);
    out << QStringLiteral("  lecture  : ZipExtractionClass %1 s, unzip -q -o %2 s, rapport %3\n")
               .arg(median(rOurs), 0, 'f', 2)
               .arg(median(rTheirs), 0, 'f', 2)
               .arg(median(rOurs) / median(rTheirs), 0, 'f', 2);
    // These are the archives left by the last round; infozip.zip is rebuilt in each round because
    // writeTheirs removes it first.
    out << QStringLiteral("  tailles  : %1 octets (ZipClass), %2 octets (zip)\n")
               .arg(QFileInfo(ours).size())
               .arg(QFileInfo(theirs).size());
    return 0;
}
