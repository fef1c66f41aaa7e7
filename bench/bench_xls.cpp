// Writes 65,536 rows of the 19 columns of the sales export and reports the time and
// the memory the process took (peak resident size).
#include "formats/XlsTableWriter.h"
#include "formats/XlsWorkbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <sys/resource.h>

namespace
{
// Returns the peak resident size of the whole process, in kilobytes on Linux. The peak never
// drops, so a difference between two readings shows how far the peak grew in between.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    // Read before the workbook exists, so memory taken at start-up is left out of the "+" figure.
    const long before = peakKb();
    QElapsedTimer t;
    t.start();
    XlsWorkbook wb;
    // The returned style index is given below to the eighth and ninth columns, Montant and
    // EcoTaxe. The format list names only 9 of the 19 columns.
    const int money = wb.style({QStringLiteral("Arial"), 10, false, QStringLiteral("0.00"), -1});
    const QStringList headers = {
        "IdentMachine",     "NumVente",        "LaDate",     "NoCBClient", "NoRemiseTelecollecte",
        "DateTelecollecte", "Ticket",          "Montant",    "EcoTaxe",    "TVA",
        "RefProduit",       "Designation",     "NoIMEI",     "NoSIM",      "Quantite",
        "EAN13recharge",    "NoSerieRecharge", "NoCommande", "NomFamille"};
    XlsTableWriter table(wb, QStringLiteral("Ventes"), headers,
                         {-1, -1, -1, -1, -1, -1, -1, money, money});
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    // Writes 65,535 data rows, which with the header row makes 65,536, the row limit of a .xls
    // sheet. Row r is stamped r × 317 s after start, cycles machines DA00 to DA05, and has
    // quantity 1 to 3.
    for (int r = 0; r < 65535; ++r) {
        table.addRow({QStringLiteral("DA0%1").arg(r % 6), 50000 + r, start.addSecs(r * 317),
                      QVariant(), QVariant(), QVariant(), QVariant(), 0.0, 0.0, 20.0,
                      double(1000 + r % 150), QStringLiteral("Gant nitrile T%1    ").arg(6 + r % 6),
                      QVariant(), QVariant(), 1 + r % 3, QVariant(), QVariant(), QVariant(),
                      QStringLiteral("GANTS")});
    }
    // The fill time covers creating the workbook and every row; the write time printed below is
    // total minus fill, which is the save alone.
    const double fill = t.nsecsElapsed() / 1e6;
    const QString file = dir.filePath(QStringLiteral("exportventes.xls"));
    wb.save(file);
    const double total = t.nsecsElapsed() / 1e6;
    // The file size is printed in millions of bytes, while memory is printed in 1024 kB units.
    out << QStringLiteral("65 536 lignes x 19 colonnes : %1 ms (cellules %2 ms, écriture %3 ms), "
                          "fichier %4 Mo, "
                          "mémoire de pointe +%5 Mo\n")
               .arg(total, 0, 'f', 0)
               .arg(fill, 0, 'f', 0)
               .arg(total - fill, 0, 'f', 0)
               .arg(QFileInfo(file).size() / 1e6, 0, 'f', 1)
               .arg((peakKb() - before) / 1024.0, 0, 'f', 1);
    return 0;
}
