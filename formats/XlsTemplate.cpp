#include "XlsTemplate.h"

#include "AppException.h"
#include "SalesWorkbook.h"
#include "XlsWorkbook.h"

#include <QDateTime>

namespace XlsTemplate
{

bool readRows(const QString& path, const QString& sheet, int rowCount, QList<QVariantList>* rows,
              QString* error)
{
    rows->clear();
    SalesWorkbook book;
    try {
        book.open(path, sheet);
    } catch (const AppException& e) {
        if (error)
            *error = e.number() == SalesWorkbook::NoSuchSheet
                         ? QStringLiteral("La feuille « %1 » est absente du modèle « %2 ».")
                               .arg(sheet, path)
                         : QStringLiteral("Le modèle « %1 » ne peut pas être lu.").arg(path);
        return false;
    }
    for (unsigned r = 0; r < book.rowCount() && int(r) < rowCount; ++r) {
        QVariantList row;
        for (unsigned short c = 0; c < book.columnCount(); ++c) {
            const QVariant v = book.cellAt(r, c);
            // A template's cells as the site's program wrote them: whole numbers as int,
            // date-times on the local clock, times as their text.
            switch (v.typeId()) {
            case QMetaType::LongLong:
                row << QVariant(int(v.toLongLong()));
                break;
            case QMetaType::QDateTime:
                row << QVariant(QDateTime(v.toDateTime().date(), v.toDateTime().time()));
                break;
            case QMetaType::QTime:
                row << QVariant(v.toTime().toString(QStringLiteral("HH:mm:ss")));
                break;
            default:
                row << v;
                break;
            }
        }
        rows->append(row);
    }
    return true;
}

void copyRows(XlsWorkbook& workbook, const QList<QVariantList>& rows, int style)
{
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isNull())
                workbook.setCell(r, c, rows[r][c], style);
}

} // namespace XlsTemplate
