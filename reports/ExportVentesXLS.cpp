/*
 * Writes one period's sale lines to an Excel 97-2003 workbook. Exporter first refuses a target
 * that a LibreOffice lock file marks as open. It then runs one native query whose rows follow the
 * order of kColumns, converts each value to the kind of cell the sheet wants, and saves the
 * workbook, throwing AppException on any failure. Destination picks where the file goes, and
 * Colonnes gives the column names handed to the writer.
 */
#include "ExportVentesXLS.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "core/FnZidurad.h"
#include "core/db/Database.h"
#include "formats/XlsTableWriter.h"
#include "formats/XlsWorkbook.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{

// This order is the order of the sheet's columns and of the values Exporter passes to addRow. The
// query's first 19 columns follow it too; its last two only sort.
const char* const kColumns[] = {
    "IdentMachine",     "NumVente",        "LaDate",     "NoCBClient", "NoRemiseTelecollecte",
    "DateTelecollecte", "Ticket",          "Montant",    "EcoTaxe",    "TVA",
    "RefProduit",       "Designation",     "NoIMEI",     "NoSIM",      "Quantite",
    "EAN13recharge",    "NoSerieRecharge", "NoCommande", "NomFamille"};

// Every line of the period, joined to its sale by nove, or by NumVente for lines
// without nove; ordered by date, sale and line. %1 is the remittance number read as its
// digits (a server's decimal column would come back as a double).
const char* kQuery = R"SQL(
SELECT V.IdentMachine, V.NumVente, V.LaDate, V.NoCBClient, %1,
       V.DateTelecollecte, V.Ticket, D.Montant, D.EcoTaxe, D.TVA, D.RefProduit, D.Designation,
       D.NoIMEI, D.NoSIM, D.Quantite, D.EAN13recharge, D.NoSerieRecharge, D.NoCommande,
       F.NomFamille, V.No AS NoVenteTri, D.NoLigne AS NoLigneTri
FROM Ventes V
INNER JOIN DetailVente D ON D.nove = V.No
LEFT OUTER JOIN Familles F ON D.NoFamille = F.NoFamille
WHERE V.LaDate >= ? AND V.LaDate < ?
UNION ALL
SELECT V.IdentMachine, V.NumVente, V.LaDate, V.NoCBClient, %1,
       V.DateTelecollecte, V.Ticket, D.Montant, D.EcoTaxe, D.TVA, D.RefProduit, D.Designation,
       D.NoIMEI, D.NoSIM, D.Quantite, D.EAN13recharge, D.NoSerieRecharge, D.NoCommande,
       F.NomFamille, V.No AS NoVenteTri, D.NoLigne AS NoLigneTri
FROM Ventes V
INNER JOIN DetailVente D ON D.nove IS NULL AND D.NumVente = V.NumVente
LEFT OUTER JOIN Familles F ON D.NoFamille = F.NoFamille
WHERE V.LaDate >= ? AND V.LaDate < ?
ORDER BY 3, 20, 21
)SQL";

// A whole number as a number cell while a double holds it exactly; longer ones as text.
QVariant wholeNumber(const QVariant& v)
{
    if (v.isNull())
        return v;
    bool ok = false;
    // A double holds every integer below 2^53 exactly, so under the 10^15 bound a number cell
    // stays exact with room to spare. 123456 becomes 123456.0, while a 16-digit card or remittance
    // number becomes text and loses no digit.
    const qlonglong n = v.toLongLong(&ok);
    if (ok && qAbs(n) < 1000000000000000LL)
        return double(n);
    if (ok)
        return QString::number(n);
    // For a value that is not an integer, text of 16 characters or more stays text. Shorter text
    // such as "12.5" becomes the number 12.5, or 0 when it does not parse.
    const QString s = v.toString().trimmed();
    return s.size() >= 16 ? QVariant(s) : QVariant(v.toDouble());
}

// Dates of a compound query may come back as their stored text.
QVariant dateTime(const QVariant& v)
{
    if (v.isNull() || v.typeId() == QMetaType::QDateTime)
        return v;
    // Only the first 19 characters, date and time to the second, are parsed; text in any other
    // form is kept as it came.
    const QDateTime d =
        QDateTime::fromString(v.toString().left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return d.isValid() ? QVariant(d) : v;
}

// Null stays null, giving an empty cell rather than a zero.
QVariant number(const QVariant& v)
{
    return v.isNull() ? v : QVariant(v.toDouble());
}

QVariant text(const QVariant& v, int max)
{
    return v.isNull() ? v : QVariant(v.toString().left(max));
}

} // namespace

namespace ExportVentesXLS
{

QStringList Colonnes()
{
    QStringList c;
    for (const char* n : kColumns)
        c << QString::fromLatin1(n);
    return c;
}

QString Destination(const AppSettings& settings, bool* inDocuments)
{
    const QString app = settings.ApplicationFolder;
    // An empty setting counts as not writable. The file then goes to the documents folder, or to
    // the home folder when the platform names none, and mkpath makes sure that folder exists.
    const bool writable = !app.isEmpty() && FnZidurad::FolderIsWritable(app);
    if (inDocuments)
        *inDocuments = !writable;
    if (writable)
        return QDir(app).filePath(QStringLiteral("exportventes.xls"));
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    QDir().mkpath(docs);
    return QDir(docs).filePath(QStringLiteral("exportventes.xls"));
}

Result Exporter(Database& db, const Periode& periode, const QString& path)
{
    const QFileInfo target(path);
    // A workbook open in LibreOffice keeps a lock file beside it: not replaced under it.
    if (QFileInfo::exists(
            target.absoluteDir().filePath(QStringLiteral(".~lock.") + target.fileName() + u'#')))
        throw AppException(
            ErrorNumbers::PermissionDenied,
            QStringLiteral("Permission refusée : « %1 » est ouvert dans un autre programme")
                .arg(path));
    const QVariantList bounds = periode.bornes();
    // The query has four placeholders, two in each half of the UNION, so the period's bounds are
    // passed twice in that order.
    const ResultTable rows = db.queryNative(QString::fromUtf8(kQuery).arg(QStringLiteral(
                                                "CAST(V.NoRemiseTelecollecte AS varchar(20))")),
                                            bounds + bounds);

    XlsWorkbook wb;
    XlsWorkbook::Style money;
    money.numberFormat = QStringLiteral("#,##0.00");
    const int moneyStyle = wb.style(money);
    // One style per column, 19 in all; only Montant and EcoTaxe, columns 7 and 8, get the money
    // format.
    QList<int> styles(19, -1);
    styles[7] = styles[8] = moneyStyle;
    XlsTableWriter table(wb, QStringLiteral("Ventes"), Colonnes(), styles);
    for (const auto& r : rows.rows) {
        // Designation is cut or padded to exactly 20 characters: "Gants" gets 15 spaces after it.
        QString designation = r[11].toString().left(20);
        designation += QString(20 - designation.size(), u' ');
        QVariant ticket = text(r[6], XlsWorkbook::MaxTextLength);
        // The query's last two columns, used only for ordering, are not written.
        table.addRow({text(r[0], 50), wholeNumber(r[1]), dateTime(r[2]), text(r[3], 20),
                      wholeNumber(r[4]), dateTime(r[5]), ticket, number(r[7]), number(r[8]),
                      number(r[9]), number(r[10]), designation, text(r[12], 50), text(r[13], 50),
                      r[14].isNull() ? QVariant() : QVariant(r[14].toLongLong()), text(r[15], 50),
                      text(r[16], 50), text(r[17], 100), text(r[18], 250)});
    }
    // Whole card numbers go into the workbook: its owner's only.
    QString error;
    if (!wb.save(path, &error, true))
        throw AppException(ErrorNumbers::PathFileAccess, error);
    return {table.rowCount(), table.sheetCount()};
}

} // namespace ExportVentesXLS
