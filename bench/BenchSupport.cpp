/*
 * Helpers shared by the benches: a median of timings, the processor time that getrusage reports,
 * and a generated sales workbook. makeSalesWorkbook writes a CSV, closes it, and then runs a
 * headless soffice in the same folder to convert it to .xls. Each failure along that path gives an
 * empty string, so callers only need to test one value.
 */
#include "BenchSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <sys/resource.h>

// The list is taken by value, so sorting does not reorder the caller's list. Example: {3, 1, 2, 4}
// sorts to 1, 2, 3, 4; n = 4 is even, so the result is (2 + 3) / 2 = 2.5. With {5, 1, 9}, n = 3 is
// odd, so the result is values[1] = 5.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    if (n == 0)
        return 0;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    // Seconds times 1000 plus microseconds divided by 1000 gives milliseconds, once for user time
    // and once for system time. For example, 2 s and 500,000 µs give 2500 ms.
    return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 +
           u.ru_stime.tv_usec / 1e3;
}

QString makeSalesWorkbook(const QString& folder, int lines, qint64 firstNumber)
{
    const QString csv = QDir(folder).filePath(QStringLiteral("Detail.csv"));
    QFile f(csv);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QTextStream out(&f);
    out << "NumVente,LaDate,TypeMouvement,IdentMachine,Utilisateur,Nom,Prenom,Total,NoCBClient,"
           "Reference,"
           "Designation,Quantite,Montant,NomFamille,Taille,NomSite\n";
    const QDateTime start(QDate(2026, 11, 1), QTime(6, 0));
    for (int r = 1; r <= lines; ++r)
        out << firstNumber + r << ','
            << start.addSecs(r * 41).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ",1,DA-0"
            << r % 8 << ',' << 100000 + r % 500 << ",NOM" << r % 500 << ",Prenom,0,,"
            << 1000 + r % 150 << ",Gant nitrile taille " << 6 + r % 6 << ',' << 1 + r % 3
            << ",0,GANTS," << 6 + r % 6 << ",LYON\n";
    // The CSV is closed before soffice starts, so the converter reads it whole.
    f.close();
    QProcess soffice;
    soffice.setWorkingDirectory(folder);
    // The user installation under the folder's "lo" gives this run its own LibreOffice profile
    // instead of the user's usual one.
    soffice.start(QStringLiteral("soffice"),
                  {QStringLiteral("-env:UserInstallation=file://") +
                       QDir(folder).filePath(QStringLiteral("lo")),
                   QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                   QStringLiteral("xls"),
                   QStringLiteral("--infilter=CSV:44,34,76,1,,1036,false,true"), csv});
    // The wait is at most 600,000 ms, which is ten minutes. A timeout or a non-zero exit code
    // gives an empty result.
    if (!soffice.waitForFinished(600000) || soffice.exitCode() != 0)
        return QString();
    const QString xls = QDir(folder).filePath(QStringLiteral("Detail.xls"));
    // soffice writes the converted file, named after the input, into its working directory. That
    // is the folder, which is why the path is built here and then checked.
    return QFile::exists(xls) ? xls : QString();
}
