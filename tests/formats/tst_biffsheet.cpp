// The workbook reader of the child process against FreeXL where FreeXL reads as the
// spreadsheet does (numbers, texts), against values computed here where it does not
// (formula results, dates in the spreadsheet's calendar, errors refused); what it does
// not read (other versions, encryption, damage) left to FreeXL.
#include "core/AppException.h"
#include "formats/BiffSheet.h"
#include "formats/SalesWorkbook.h"
#include "formats/SheetStream.h"
#include "formats/XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cstring>

namespace
{

QByteArray le16(quint16 v)
{
    v = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
}

QByteArray le32(quint32 v)
{
    v = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

QByteArray f64(double d)
{
    quint64 v = 0;
    std::memcpy(&v, &d, 8);
    v = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char*>(&v), 8);
}

quint32 u32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

QByteArray rec(quint16 id, const QByteArray& data = {})
{
    return le16(id) + le16(quint16(data.size())) + data;
}

// A string of one byte (Latin-1) or two (UTF-16) per character, with its header.
QByteArray str(const QString& s, bool wide = false, quint8 extraFlags = 0)
{
    QByteArray b = le16(quint16(s.size())) + char((wide ? 1 : 0) | extraFlags);
    if (wide)
        b += QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    else
        b += s.toLatin1();
    return b;
}

QByteArray head(quint32 row, quint16 column, quint16 xf)
{
    return le16(quint16(row)) + le16(column) + le16(xf);
}

QByteArray number(quint32 row, quint16 column, quint16 xf, double v)
{
    return rec(0x0203, head(row, column, xf) + f64(v));
}

quint32 rkInt(qint32 v, bool x100 = false)
{
    return (quint32(v) << 2) | 2u | (x100 ? 1u : 0u);
}

quint32 rkReal(double v, bool x100 = false)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, 8);
    return (quint32(bits >> 32) & 0xFFFFFFFCu) | (x100 ? 1u : 0u);
}

QByteArray rk(quint32 row, quint16 column, quint16 xf, quint32 raw)
{
    return rec(0x027E, head(row, column, xf) + le32(raw));
}

QByteArray labelSst(quint32 row, quint16 column, quint32 index)
{
    return rec(0x00FD, head(row, column, 15) + le32(index));
}

QByteArray boolErr(quint32 row, quint16 column, quint8 value, bool error, quint16 xf = 15)
{
    return rec(0x0205, head(row, column, xf) + char(value) + char(error ? 1 : 0));
}

QByteArray formula(quint32 row, quint16 column, const QByteArray& result)
{
    // A formula "=1" with its cached result.
    return rec(0x0006, head(row, column, 15) + result + le16(0) + le32(0) + le16(3) +
                           QByteArray("\x1E\x01\x00", 3));
}

QByteArray sst(const QList<QByteArray>& strings, quint32 count)
{
    QByteArray body = le32(count) + le32(count);
    for (const QByteArray& s : strings)
        body += s;
    return rec(0x00FC, body);
}

// A workbook of one sheet "Detail", record by record: XF 0-15 General, then one XF per
// number format of xfFormats from 16.
struct Book {
    QByteArray globals; // DATEMODE, FORMAT... before the XFs
    QList<quint16> xfFormats;
    QByteArray strings; // the SST and its CONTINUE records
    QByteArray cells;
    quint32 rows = 0;
    quint16 columns = 0;
    quint16 version = 0x0600;

    QByteArray stream() const
    {
        const auto bof = [&](quint16 type) {
            return rec(0x0809, le16(version) + le16(type) + le16(0x0DBB) + le16(0x07CC) + le32(0) +
                                   le32(6));
        };
        const auto xf = [](quint16 format) {
            return rec(0x00E0, le16(0) + le16(format) + le16(1) + QByteArray(1, 0x20) +
                                   QByteArray(11, 0) + le16(0x20C0));
        };
        QByteArray g = bof(0x0005) + rec(0x0042, le16(1200)) + globals;
        for (int i = 0; i < 16; ++i)
            g += xf(0);
        for (const quint16 f : xfFormats)
            g += xf(f);
        const QByteArray sheetName = QByteArray(1, 6) + QByteArray(1, 0) + QByteArray("Detail");
        const qsizetype boundSheet = g.size();
        g += rec(0x0085, le32(0) + QByteArray(2, 0) + sheetName);
        g += strings + rec(0x000A);
        g.replace(boundSheet + 4, 4, le32(quint32(g.size())));
        return g + bof(0x0010) +
               rec(0x0200, le32(0) + le32(rows) + le16(0) + le16(columns) + le16(0)) + cells +
               rec(0x000A);
    }
};

// The workbook stream of a Book with a second sheet "Autres" of one row and one column.
QByteArray twoSheets(QByteArray stream, const QByteArray& cells)
{
    const QByteArray name = QByteArray(1, 6) + QByteArray(1, 0) + QByteArray("Detail");
    const qsizetype boundSheet = stream.indexOf(name) - 10;
    const qsizetype length = 4 + 14; // a BOUNDSHEET record of a six-letter name
    const qsizetype second = stream.size() + length;
    stream.insert(boundSheet + length,
                  rec(0x0085, le32(quint32(second)) + QByteArray(2, 0) + QByteArray(1, 6) +
                                  QByteArray(1, 0) + QByteArray("Autres")));
    stream.replace(boundSheet + 4, 4, le32(u32(stream, boundSheet + 4) + quint32(length)));
    return stream +
           rec(0x0809,
               le16(0x0600) + le16(0x0010) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(6)) +
           rec(0x0200, le32(0) + le32(1) + le16(0) + le16(1) + le16(0)) + cells + rec(0x000A);
}

// A compound file of 512-byte sectors around a workbook stream.
QByteArray compound(QByteArray stream)
{
    if (stream.size() < 4096)
        stream += QByteArray(4096 - stream.size(), 0);
    stream += QByteArray((512 - stream.size() % 512) % 512, 0);
    const quint32 n = quint32(stream.size() / 512);
    const quint32 nFat = (n + 2 + 127) / 128;
    Q_ASSERT(nFat <= 109);
    QByteArray h = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(16, 0) + le16(0x3E) +
                   le16(3) + le16(0xFFFE) + le16(9) + le16(6) + QByteArray(6, 0) + le32(0) +
                   le32(nFat) + le32(n) + le32(0) + le32(4096) + le32(0xFFFFFFFE) + le32(0) +
                   le32(0xFFFFFFFE) + le32(0);
    for (quint32 i = 0; i < 109; ++i)
        h += le32(i < nFat ? n + 1 + i : 0xFFFFFFFF);
    const auto entry = [](const QString& name, quint8 type, quint32 child, quint32 start,
                          quint32 size) {
        QByteArray e(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
        e += QByteArray(64 - e.size(), 0);
        e += le16(quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2)) + char(type) + char(1) +
             le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(child) + QByteArray(36, 0) + le32(start) +
             le32(size) + le32(0);
        return e;
    };
    QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0) +
                     entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, quint32(stream.size())) +
                     entry(QString(), 0, 0xFFFFFFFF, 0, 0) + entry(QString(), 0, 0xFFFFFFFF, 0, 0);
    QByteArray fat;
    for (quint32 i = 0; i < n; ++i)
        fat += le32(i + 1 < n ? i + 1 : 0xFFFFFFFE);
    fat += le32(0xFFFFFFFE);
    for (quint32 i = 0; i < nFat; ++i)
        fat += le32(0xFFFFFFFD);
    while (fat.size() < qsizetype(nFat) * 512)
        fat += le32(0xFFFFFFFF);
    return h + stream + dir + fat;
}

// A cell's value and type, for a comparison that tells NaN and -0 apart.
QString show(const QVariant& v)
{
    QString t = QString::fromLatin1(v.typeName() ? v.typeName() : "null") + QLatin1Char(' ');
    switch (v.typeId()) {
    case QMetaType::Double: {
        const double d = v.toDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &d, 8);
        return t + QString::number(bits, 16);
    }
    case QMetaType::QDateTime:
        return t + (v.toDateTime().isValid() ? v.toDateTime().toString(Qt::ISODate) +
                                                   QString::number(v.toDateTime().timeSpec())
                                             : QStringLiteral("invalid"));
    case QMetaType::QDate:
        return t + (v.toDate().isValid() ? v.toDate().toString(Qt::ISODate)
                                         : QStringLiteral("invalid"));
    case QMetaType::QTime:
        return t + (v.toTime().isValid() ? v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"))
                                         : QStringLiteral("invalid"));
    default:
        return t + v.toString();
    }
}

QString source(const QString& relative)
{
    return QDir(QStringLiteral(AUTOMAT_TEST_DATA)).filePath(relative);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What becomes of a workbook the reader does not read as such.
enum Fate { FreeXL, Refused, Read };

} // namespace

class TstBiffSheet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString save(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // Serials of every sort: the first days, half seconds, the last instants of a day, the
    // years 2100 and 9999, random ones.
    static QList<double> dateSerials(bool from1904)
    {
        QList<double> serials = {
            0,           1,           59,         60,      60.5,        61,           0.5,
            1.5,         45292,       45292.7,    45292.5, 45292.99999, 45292.999999, 45292.4999943,
            100000,      1461,        1462,       73109,   73110,       2958465,      0.999999,
            0.5 / 86400, 1.5 / 86400, 2.5 / 86400};
        QRandomGenerator random(52);
        for (int i = 0; i < 300; ++i)
            serials << random.bounded(80000.0);
        for (int i = 0; i < 100; ++i)
            serials << double(random.bounded(86400 * 2)) / 2 / 86400 + 40000;
        if (from1904)
            serials.removeIf([](double d) { return d >= 2957000; });
        return serials;
    }

    // The odd cases, built record by record.
    static QList<std::pair<const char*, Book>> builtBooks()
    {
        QList<std::pair<const char*, Book>> out;
        {
            Book b;
            b.rows = 3;
            b.columns = 8;
            b.cells =
                number(0, 0, 15, 5.0) + number(0, 1, 15, 2.5) + number(0, 2, 15, -0.0) +
                number(0, 3, 15, 1e20) + number(0, 4, 15, 1e-300) + rk(0, 5, 15, rkInt(7)) +
                rk(0, 6, 15, rkInt(-5)) + rk(0, 7, 15, rkInt(150, true)) +
                rk(1, 0, 15, rkInt(7, true)) + rk(1, 1, 15, rkInt(-3, true)) +
                rk(1, 2, 15, rkInt(123456789, true)) + rk(1, 3, 15, rkReal(2.5)) +
                rk(1, 4, 15, rkReal(2.5, true)) + boolErr(1, 5, 1, false) +
                boolErr(1, 6, 0, false) + boolErr(1, 7, 1, false) + boolErr(2, 0, 0, false) +
                rec(0x00BD, le16(2) + le16(1) + le16(15) + le32(rkInt(3)) + le16(16) +
                                le32(rkInt(45292)) + le16(15) + le32(rkInt(150, true)) + le16(3)) +
                boolErr(2, 4, 1, false, 16);
            b.xfFormats = {14};
            out.append({"numbers, RK, MULRK and booleans", b});
        }
        {
            // Every built-in date and time format, a few others, and custom strings.
            Book b;
            const QStringList custom = {QStringLiteral("dd/mm/yyyy"),
                                        QStringLiteral("hh:mm:ss"),
                                        QStringLiteral("dd/mm/yyyy hh:mm"),
                                        QStringLiteral("0.00"),
                                        QStringLiteral("[h]:mm"),
                                        QStringLiteral("mmm"),
                                        QStringLiteral("\"d\"0"),
                                        QStringLiteral("yy"),
                                        QStringLiteral("ss"),
                                        QStringLiteral("General"),
                                        QStringLiteral("d/m"),
                                        QStringLiteral("m/y"),
                                        QStringLiteral("mm:ss"),
                                        QStringLiteral("m h"),
                                        QStringLiteral("d h"),
                                        QStringLiteral("hh:mm:ss dd"),
                                        QStringLiteral("d/m/yy h:mm"),
                                        QStringLiteral("yyyy h:mm"),
                                        QStringLiteral("y/d h:m"),
                                        QStringLiteral("D/M/YY H:MM"),
                                        QStringLiteral("[Red]dd/mm/yy"),
                                        QStringLiteral("h:mm AM/PM"),
                                        QStringLiteral("d y h"),
                                        QStringLiteral("d/m/y s"),
                                        QStringLiteral("[$-40C]dddd d mmmm yyyy"),
                                        QStringLiteral("h s")};
            for (int i = 0; i < custom.size(); ++i) {
                b.globals += rec(0x041E, le16(quint16(164 + i)) + str(custom[i], i % 2 == 1));
                b.xfFormats << quint16(164 + i);
            }
            // A built-in date format given another text, a general one given a date.
            b.globals += rec(0x041E, le16(14) + str(QStringLiteral("0.00")));
            b.globals += rec(0x041E, le16(2) + str(QStringLiteral("dd/mm/yyyy")));
            for (quint16 f = 0; f < 60; ++f)
                b.xfFormats << f;
            b.rows = quint32(b.xfFormats.size()) + 1;
            b.columns = 2;
            for (int i = 0; i < b.xfFormats.size(); ++i) {
                b.cells += number(quint32(i), 0, quint16(16 + i), 45292.5);
                b.cells += rk(quint32(i), 1, quint16(16 + i), rkInt(45292));
            }
            // An XF beyond the workbook's.
            b.cells += number(quint32(b.xfFormats.size()), 0, 900, 45292.5);
            out.append({"number formats", b});
        }
        {
            // Shared strings of every form, one split across two CONTINUE records with a
            // compressed half and an uncompressed one, rich runs spilling over the next.
            Book b;
            QByteArray rich = le16(3) + char(0x08) + le16(2) + QByteArray("abc") + QByteArray(8, 1);
            QByteArray extended =
                le16(3) + char(0x04) + le32(5) + QByteArray("def") + QByteArray(5, 2);
            QByteArray both = le16(3) + char(0x0D) + le16(1) + le32(2) +
                              str(QStringLiteral("ghi"), true).mid(3) + QByteArray(6, 3);
            const QList<QByteArray> first = {str(QStringLiteral("  Nom  ")),
                                             str(QStringLiteral("é€z"), true),
                                             rich,
                                             extended,
                                             both,
                                             str(QString::fromLatin1("\x80\xe9\xff")),
                                             str(QStringLiteral("a b")),
                                             str(QString::fromUtf16(u"\U0001F600x"), true)};
            QByteArray body = le32(12) + le32(12);
            for (const QByteArray& s : first)
                body += s;
            // "HelloWorld": five compressed characters, then five wide after a flags byte.
            body += le16(10) + char(0) + QByteArray("Hello");
            QByteArray cont1 = char(1) + str(QStringLiteral("World"), true).mid(3);
            // A wide string cut in the middle going on compressed, its runs in the next.
            cont1 += le16(6) + char(0x09) + le16(2) + str(QStringLiteral("été"), true).mid(3);
            QByteArray cont2 = char(0) + QByteArray("xyz") + QByteArray(8, 4);
            // A string starting a record (no flags byte before it), then one ending it.
            cont2 += str(QStringLiteral("début"));
            QByteArray cont3 = str(QStringLiteral("fin"), true);
            b.strings =
                rec(0x00FC, body) + rec(0x003C, cont1) + rec(0x003C, cont2) + rec(0x003C, cont3);
            b.rows = 2;
            b.columns = 12;
            for (quint16 c = 0; c < 12; ++c)
                b.cells += labelSst(0, c, c);
            b.cells += rec(0x0204, head(1, 0, 15) + str(QStringLiteral(" lab "))) +
                       rec(0x0204, head(1, 1, 15) + str(QStringLiteral("€uro"), true));
            out.append({"shared strings and labels", b});
        }
        {
            // Blanks, a cell given twice, dimensions not starting at the corner (formula
            // results, which FreeXL does not read, are checked by hand below).
            Book b;
            b.strings = sst({str(QStringLiteral("x"))}, 1);
            b.rows = 3;
            b.columns = 8;
            b.cells = rec(0x0201, head(0, 6, 15)) +
                      rec(0x00BE, le16(1) + le16(0) + le16(15) + le16(15) + le16(15) + le16(2)) +
                      number(1, 3, 15, 1.0) + number(1, 3, 15, 2.0) + number(1, 4, 15, 3.0) +
                      rec(0x0201, head(1, 4, 15)) + labelSst(2, 7, 0);
            out.append({"blanks and repeated cells", b});
        }
        return out;
    }

    // A date or time as the spreadsheet reads it where FreeXL reads it otherwise: the time
    // kept under a date-only format, the date under a time-only one, a time rounded up to
    // midnight in the next day, LibreOffice's calendar before March 1900 (no 29 February
    // 1900: one day earlier). Both must be dates or times.
    static bool sameDate(const QVariant& own, const QVariant& freexl)
    {
        const auto dateish = [](const QVariant& v) {
            return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime ||
                   v.typeId() == QMetaType::QTime;
        };
        if (!dateish(own) || !dateish(freexl))
            return false;
        const QDateTime mine =
            own.typeId() == QMetaType::QTime   ? QDateTime(QDate(), own.toTime(), Qt::UTC)
            : own.typeId() == QMetaType::QDate ? QDateTime(own.toDate(), QTime(0, 0), Qt::UTC)
                                               : own.toDateTime();
        if (freexl.typeId() == QMetaType::QTime) {
            const QTime t = freexl.toTime();
            // Invalid: FreeXL's 24:00:00; FreeXL rounds the seconds where the spreadsheet
            // cuts them.
            return !t.isValid() || mine.time() == t || mine.time() == t.addSecs(-1);
        }
        QDate day =
            freexl.typeId() == QMetaType::QDate ? freexl.toDate() : freexl.toDateTime().date();
        if (!day.isValid())
            return mine.date() == QDate(1900, 2, 28); // FreeXL's 29 February 1900
        // FreeXL takes a serial below 1 as 1: its first day stands for the days before.
        if ((day == QDate(1900, 1, 1) || day == QDate(1904, 1, 2)) && mine.date() < day &&
            mine.date() >= day.addDays(-2))
            return true;
        if (day < QDate(1900, 3, 1))
            day = day.addDays(-1);
        const QDateTime carried(day.addDays(1), QTime(0, 0), Qt::UTC);
        if (freexl.typeId() == QMetaType::QDate)
            return mine.date() == day || mine == carried;
        const QDateTime exact(day, freexl.toDateTime().time(), Qt::UTC);
        return mine == exact || mine == exact.addSecs(-1) ||
               (exact.time() == QTime(0, 0) && mine == carried);
    }

    // The reader gives what FreeXL gives through SalesWorkbook, cell by cell, dates as
    // above.
    void compareWithFreeXL(const QString& path)
    {
        // The first sheet, as for a machine's file named by its position.
        SalesWorkbook freexl;
        freexl.open(path, QString());
        freexl.verify();
        const std::unique_ptr<BiffSheet> own = BiffSheet::read(fileBytes(path), QString());
        QVERIFY2(own, qPrintable(path));
        QCOMPARE(own->rowCount(), freexl.rowCount());
        QCOMPARE(own->columnCount(), freexl.columnCount());
        QCOMPARE(own->columns().size(), freexl.columns().size());
        for (unsigned short c = 0; c < freexl.columnCount(); ++c)
            if (!sameDate(own->cellAt(0, c), freexl.cellAt(0, c)))
                QCOMPARE(own->columns().at(c), freexl.columns().at(c));
        QCOMPARE(own->lineCount(), freexl.lineCount());
        for (unsigned r = 0; r < freexl.rowCount(); ++r) {
            for (unsigned short c = 0; c < freexl.columnCount(); ++c) {
                const QString expected = show(freexl.cellAt(r, c));
                const QString got = show(own->cellAt(r, c));
                if (got != expected && !sameDate(own->cellAt(r, c), freexl.cellAt(r, c)))
                    QFAIL(qPrintable(QStringLiteral("ligne %1, colonne %2 : %3 au lieu de %4")
                                         .arg(r)
                                         .arg(c)
                                         .arg(got, expected)));
            }
        }
        for (int line = 0; line < freexl.lineCount(); ++line)
            for (int c = 0; c < freexl.columnCount(); ++c)
                if (!sameDate(own->value(line, c), freexl.value(line, c)))
                    QCOMPARE(show(own->value(line, c)), show(freexl.value(line, c)));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void sameAsFreeXL_data()
    {
        QTest::addColumn<QString>("path");
        for (const auto& [name, book] : builtBooks())
            QTest::newRow(name) << save(
                QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_')) +
                    QStringLiteral(".xls"),
                compound(book.stream()));
        Book first;
        first.strings = sst({str(QStringLiteral("NumVente"))}, 1);
        first.rows = 2;
        first.columns = 1;
        first.cells = labelSst(0, 0, 0) + rk(1, 0, 15, rkInt(12));
        QTest::newRow("two sheets") << save(
            QStringLiteral("deux.xls"), compound(twoSheets(first.stream(), number(0, 0, 15, 1))));
        // The workbooks of the synchronisation tests (LibreOffice's and the writer's).
        for (const char* f :
             {"../../sync/data/normal.xls", "../../sync/data/valeurs.xls",
              "../../sync/data/entete.xls", "../../sync/data/refus.xls",
              "../../sync/data/sansdetail.xls", "../../sync/data/abimes/bon-25-lignes.xls",
              "../../sync/data/abimes/bon-25-lignes-automat.xls",
              "../../sync/data/abimes/sans-entete.xls"})
            QTest::newRow(f) << source(QString::fromLatin1(f));
        // The program's own writer, every kind of value.
        XlsWorkbook wb;
        wb.addSheet(QStringLiteral("Detail"));
        const QStringList names = {QStringLiteral(" NumVente"), QStringLiteral("LaDate "),
                                   QStringLiteral("Heure"),     QStringLiteral("Quantite"),
                                   QStringLiteral("Prix"),      QStringLiteral("Designation"),
                                   QStringLiteral("Vide"),      QStringLiteral("Oui")};
        for (int c = 0; c < names.size(); ++c)
            wb.setCell(0, c, names[c]);
        const int money =
            wb.style({QStringLiteral("Arial"), 10, false, QStringLiteral("#,##0.00 \"€\""), -1});
        const int hour =
            wb.style({QStringLiteral("Arial"), 10, false, QStringLiteral("hh:mm"), -1});
        for (int r = 1; r <= 300; ++r) {
            wb.setCell(r, 0, r * 7);
            wb.setCell(r, 1, QDate(2023, 1, 1).addDays(r * 3));
            wb.setCell(r, 2, QDateTime(QDate(2024, 2, 29), QTime(0, 0)).addSecs(r * 977));
            wb.setCell(r, 3, r % 5 - 2);
            wb.setCell(r, 4, r * 1.25, money);
            wb.setCell(r, 5, QStringLiteral("Article %1 « é »").arg(r % 17));
            wb.setCell(r, 6, QVariant());
            wb.setCell(r, 7, r % 2 == 0);
            wb.setCell(r, 8,
                       XlsWorkbook::serial(QDateTime(QDate(2024, 1, 1), QTime(0, 0))) + r / 97.0,
                       hour);
        }
        QTest::newRow("XlsWorkbook") << save(QStringLiteral("automat.xls"), wb.toBytes());
        // Workbooks written by LibreOffice are checked against its own reading of them
        // (tst_libreoffice): FreeXL reads none of their formulas.
    }
    void sameAsFreeXL()
    {
        QFETCH(QString, path);
        compareWithFreeXL(path);
    }

    // Values computed by hand: the serials of 1 January 2024 and of noon, as LibreOffice
    // shows them (day 0 the 30 December 1899, no 29 February 1900, seconds rounded).
    void handComputed_data()
    {
        QTest::addColumn<quint16>("format");
        QTest::addColumn<QString>("custom"); // the text of format 164 when not empty
        QTest::addColumn<bool>("from1904");
        QTest::addColumn<double>("serial");
        QTest::addColumn<QVariant>("expected");
        const QDate first(2024, 1, 1);
        QTest::newRow("date") << quint16(14) << QString() << false << 45292.0 << QVariant(first);
        QTest::newRow("time") << quint16(21) << QString() << false << 0.5 << QVariant(QTime(12, 0));
        QTest::newRow("time of a dated serial")
            << quint16(21) << QString() << false << 45292.5
            << QVariant(QDateTime(first, QTime(12, 0), Qt::UTC));
        QTest::newRow("date-time") << quint16(22) << QString() << false << 45292.5
                                   << QVariant(QDateTime(first, QTime(12, 0), Qt::UTC));
        QTest::newRow("date-only format, time kept")
            << quint16(14) << QString() << false << 45292.4425 // 10:37:12
            << QVariant(QDateTime(first, QTime(10, 37, 12), Qt::UTC));
        QTest::newRow("last half second, into the next day")
            << quint16(22) << QString() << false << 45292.0 + 86399.6 / 86400
            << QVariant(QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC));
        QTest::newRow("last half second, date-only format")
            << quint16(14) << QString() << false << 45292.0 + 86399.6 / 86400
            << QVariant(QDate(2024, 1, 2));
        QTest::newRow("last half second, time format")
            << quint16(21) << QString() << false << 45292.0 + 86399.6 / 86400
            << QVariant(QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC));
        QTest::newRow("1904") << quint16(14) << QString() << true << 45292.0
                              << QVariant(QDate(2028, 1, 2));
        QTest::newRow("1904, day 0")
            << quint16(14) << QString() << true << 0.0 << QVariant(QDate(1904, 1, 1));
        QTest::newRow("day 1") << quint16(14) << QString() << false << 1.0
                               << QVariant(QDate(1899, 12, 31));
        QTest::newRow("day 59") << quint16(14) << QString() << false << 59.0
                                << QVariant(QDate(1900, 2, 27));
        QTest::newRow("day 60") << quint16(14) << QString() << false << 60.0
                                << QVariant(QDate(1900, 2, 28));
        QTest::newRow("1 March 1900")
            << quint16(14) << QString() << false << 61.0 << QVariant(QDate(1900, 3, 1));
        QTest::newRow("1 March 2100")
            << quint16(14) << QString() << false << 73110.0 << QVariant(QDate(2100, 3, 1));
        QTest::newRow("31 December 9999")
            << quint16(14) << QString() << false << 2958465.0 << QVariant(QDate(9999, 12, 31));
        QTest::newRow("half a second, cut")
            << quint16(21) << QString() << false << 0.5 / 86400 << QVariant(QTime(0, 0));
        QTest::newRow("a second short of midnight, 0.2 µs under")
            << quint16(22) << QString() << false << 46356.99998842592
            << QVariant(QDateTime(QDate(2026, 11, 30), QTime(23, 59, 59), Qt::UTC));
        QTest::newRow("a microsecond short, not cut")
            << quint16(22) << QString() << false << 45292.0 + 38231.999999 / 86400
            << QVariant(QDateTime(first, QTime(10, 37, 12), Qt::UTC));
        QTest::newRow("ten microseconds short, cut")
            << quint16(22) << QString() << false << 45292.0 + 38231.99999 / 86400
            << QVariant(QDateTime(first, QTime(10, 37, 11), Qt::UTC));
        QTest::newRow("ten hours, 0.9 s, cut")
            << quint16(22) << QString() << false << 45292.0 + 36000.9 / 86400
            << QVariant(QDateTime(first, QTime(10, 0), Qt::UTC));
        QTest::newRow("general") << quint16(0) << QString() << false << 45292.5
                                 << QVariant(45292.5);
        // Quoted text, escaped characters, colours and padding hold no date code.
        for (const char* f : {"0\" mois\"", "0\\m", "[Red]0", "#,##0.00 \"€/h\"", "0_m", "0*s",
                              "0.00\" jours, h/s\""})
            QTest::newRow(f) << quint16(164) << QString::fromUtf8(f) << false << 3.0
                             << QVariant(3.0);
        QTest::newRow("quoted text beside a date")
            << quint16(164) << QStringLiteral("dd/mm/yyyy\" h\"") << false << 45292.0
            << QVariant(first);
        QTest::newRow("elapsed hours")
            << quint16(164) << QStringLiteral("[hh]:mm") << false << 0.5 << QVariant(QTime(12, 0));
    }
    void handComputed()
    {
        QFETCH(quint16, format);
        QFETCH(QString, custom);
        QFETCH(bool, from1904);
        QFETCH(double, serial);
        QFETCH(QVariant, expected);
        Book b;
        if (from1904)
            b.globals = rec(0x0022, le16(1));
        if (!custom.isEmpty())
            b.globals += rec(0x041E, le16(format) + str(custom, true));
        b.xfFormats = {format};
        b.rows = 2;
        b.columns = 1;
        b.cells = number(1, 0, 16, serial);
        const std::unique_ptr<BiffSheet> own =
            BiffSheet::read(compound(b.stream()), QStringLiteral("detail"));
        QVERIFY(own);
        QCOMPARE(show(own->value(0, 0)), show(expected));
    }

    // A formula's last result, as the spreadsheet shows it: a number, a string in the
    // STRING record after it (a shared formula's record may stand between), a boolean, an
    // empty string; a rich label's text.
    void formulaResults()
    {
        Book b;
        b.strings = sst({str(QStringLiteral("Designation"))}, 1);
        b.rows = 2;
        b.columns = 7;
        b.cells = labelSst(0, 0, 0) + formula(1, 0, QByteArray::fromHex("000000000000FFFF")) +
                  rec(0x0207, str(QStringLiteral("Gant rouge"))) + formula(1, 1, f64(2.5)) +
                  formula(1, 2, QByteArray::fromHex("010001000000FFFF")) +
                  formula(1, 3, QByteArray::fromHex("010000000000FFFF")) +
                  formula(1, 4, QByteArray::fromHex("030000000000FFFF")) +
                  formula(1, 5, QByteArray::fromHex("000000000000FFFF")) +
                  rec(0x04BC, QByteArray(10, 0)) + rec(0x0207, str(QStringLiteral("été"), true)) +
                  rec(0x00D6, head(1, 6, 15) + str(QStringLiteral("riche")) + le16(1) + le32(0));
        const std::unique_ptr<BiffSheet> own =
            BiffSheet::read(compound(b.stream()), QStringLiteral("Detail"));
        QVERIFY(own);
        const QVariantList expected = {QStringLiteral("Gant rouge"),
                                       2.5,
                                       qlonglong(1),
                                       qlonglong(0),
                                       QVariant(),
                                       QStringLiteral("été"),
                                       QStringLiteral("riche")};
        for (int c = 0; c < expected.size(); ++c)
            QCOMPARE(show(own->value(0, c)), show(expected[c]));
    }

    // A cell the spreadsheet shows as an error, a number that is none, a date no column
    // can hold: the workbook is refused, through the child too, naming line and column;
    // the same in another sheet leaves it read.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("cells");
        QTest::addColumn<QString>("expected");
        const QString where = QStringLiteral("ligne 3, colonne « Quantite » (B) : la cellule "
                                             "contient ");
        QTest::newRow("error cell") << boolErr(2, 1, 0x07, true) << where + "l'erreur #DIV/0!";
        QTest::newRow("formula error") << formula(2, 1, QByteArray::fromHex("02002A000000FFFF"))
                                       << where + "une formule en erreur (#N/A)";
        const QString impossible = where + "un nombre impossible (infini ou indéfini)";
        QTest::newRow("NaN") << number(2, 1, 15, std::nan("")) << impossible;
        QTest::newRow("infinite") << number(2, 1, 15, HUGE_VAL) << impossible;
        QTest::newRow("infinite RK") << rk(2, 1, 15, 0x7FF00000u) << impossible;
        QTest::newRow("infinite formula") << formula(2, 1, f64(-HUGE_VAL)) << impossible;
        const QString noDate =
            where + "une date hors des dates possibles (30/12/1899 à 31/12/9999)";
        QTest::newRow("beyond 9999") << number(2, 1, 16, 3e6) << noDate;
        const QString nul = where + "un caractère nul dans son texte";
        QTest::newRow("NUL in a label")
            << rec(0x0204,
                   head(2, 1, 15) + str(QStringLiteral("a") + QChar(0) + QStringLiteral("b")))
            << nul;
        QTest::newRow("NUL in a formula's string")
            << formula(2, 1, QByteArray::fromHex("000000000000FFFF")) +
                   rec(0x0207, str(QStringLiteral("x") + QChar(0), true))
            << nul;
        QTest::newRow("before the epoch") << number(2, 1, 16, -1) << noDate;
    }
    void refused()
    {
        QFETCH(QByteArray, cells);
        QFETCH(QString, expected);
        Book b;
        b.strings = sst({str(QStringLiteral("NumVente")), str(QStringLiteral(" Quantite "))}, 2);
        b.xfFormats = {14};
        b.rows = 3;
        b.columns = 2;
        b.cells = labelSst(0, 0, 0) + labelSst(0, 1, 1) + number(1, 0, 15, 1) +
                  number(1, 1, 15, 2) + number(2, 0, 15, 3) + cells;
        QString why;
        QVERIFY(!BiffSheet::read(compound(b.stream()), QStringLiteral("Detail"), &why));
        QCOMPARE(why, QStringLiteral("Classeur refusé, aucune ligne intégrée : %1. Corrigez le "
                                     "classeur puis déposez-le à nouveau.")
                          .arg(expected));
        SheetReader reader(QStringLiteral(AUTOMAT_CMD));
        try {
            reader.open(save(QStringLiteral("refus.xls"), compound(b.stream())),
                        QStringLiteral("Detail"));
            QFAIL("classeur lu");
        } catch (const AppException& e) {
            QCOMPARE(e.number(), SalesWorkbook::NotAWorkbook);
            QCOMPARE(e.description(), why);
        }
        // In a sheet that is not read, the same cell is no reason to refuse.
        Book plain = b;
        plain.cells = labelSst(0, 0, 0) + labelSst(0, 1, 1) + number(1, 0, 15, 1);
        plain.rows = 2;
        QByteArray first = cells;
        first.replace(4, 4, QByteArray(4, 0)); // its row and column: the sheet's first cell
        const std::unique_ptr<BiffSheet> other =
            BiffSheet::read(compound(twoSheets(plain.stream(), first)), QStringLiteral("Detail"));
        QVERIFY(other);
    }

    // Dates, date-times and times in both systems against LibreOffice's rule, computed
    // here on Julian days: day 0 the epoch, the seconds of the day cut, the last half
    // second of a day carried into the next; a date-only format keeps the time, a
    // time-only one the date when the serial has one.
    void dates_data()
    {
        QTest::addColumn<bool>("from1904");
        QTest::newRow("1900") << false;
        QTest::newRow("1904") << true;
    }
    void dates()
    {
        QFETCH(bool, from1904);
        const QList<double> serials = dateSerials(from1904);
        Book b;
        if (from1904)
            b.globals = rec(0x0022, le16(1));
        b.xfFormats = {14, 22, 21};
        b.rows = quint32(serials.size());
        b.columns = 4;
        for (int i = 0; i < serials.size(); ++i)
            b.cells += number(quint32(i), 0, 16, serials[i]) +
                       number(quint32(i), 1, 17, serials[i]) +
                       number(quint32(i), 2, 18, serials[i]) +
                       rk(quint32(i), 3, 16, rkInt(qint32(std::floor(serials[i]))));
        const std::unique_ptr<BiffSheet> own =
            BiffSheet::read(compound(b.stream()), QStringLiteral("Detail"));
        QVERIFY(own);
        const qint64 epoch = from1904 ? 2416481 : 2415019; // 1 January 1904, 30 December 1899
        for (int i = 0; i < serials.size(); ++i) {
            const double serial = serials[i];
            // LibreOffice's clock: the seconds to five decimals then cut, a day carried
            // when its seconds round to a whole one.
            qint64 day = qint64(std::floor(serial));
            const double inDay = (serial - double(day)) * 86400;
            qint64 second = qint64(std::floor(inDay + 5e-6));
            if (inDay + 0.5 >= 86400) {
                ++day;
                second = 0;
            }
            const QDate date = QDate::fromJulianDay(epoch + day);
            const QTime time(int(second / 3600), int(second / 60 % 60), int(second % 60));
            const QDateTime both(date, time, Qt::UTC);
            const QVariant asDate = second == 0 ? QVariant(date) : QVariant(both);
            const QVariant asTime = serial < 1 && day == 0 ? QVariant(time) : QVariant(both);
            const QVariantList expected = {
                asDate, both, asTime, QDate::fromJulianDay(epoch + qint64(std::floor(serial)))};
            for (int c = 0; c < 4; ++c)
                QVERIFY2(show(own->cellAt(unsigned(i), quint16(c))) == show(expected[c]),
                         qPrintable(QStringLiteral("%1 (colonne %2) : %3 au lieu de %4")
                                        .arg(serial, 0, 'g', 17)
                                        .arg(c)
                                        .arg(show(own->cellAt(unsigned(i), quint16(c))),
                                             show(expected[c]))));
        }
    }

    // A damaged record of the sheet read (one of another version, a length its type
    // cannot have, a cell outside the sheet or pointing past the strings) refuses the
    // workbook whole, through the child too, where FreeXL would read around it.
    void damagedRecords_data()
    {
        QTest::addColumn<QByteArray>("file");
        Book good;
        good.strings = sst({str(QStringLiteral("NumVente"))}, 1);
        good.rows = 2;
        good.columns = 2;
        good.cells = labelSst(0, 0, 0) + number(1, 0, 15, 1) + number(1, 1, 15, 2);
        Book b = good;
        b = good;
        b.cells += rec(0x0003, head(1, 1, 15) + f64(3)); // a BIFF2 NUMBER
        QTest::newRow("record of another version") << compound(b.stream());
        b = good;
        b.cells += labelSst(1, 1, 1);
        QTest::newRow("string index beyond") << compound(b.stream());
        b = good;
        b.cells += number(5, 0, 15, 1);
        QTest::newRow("cell outside the dimensions") << compound(b.stream());
        b = good;
        b.cells += rec(0x0203, head(1, 1, 15) + f64(3) + QByteArray(1, 0));
        QTest::newRow("number record a byte too long") << compound(b.stream());
        b = good;
        b.cells += rk(1, 1, 15, rkInt(3)) + QByteArray(2, 0);
        b.cells.replace(b.cells.size() - 14 + 2, 2, le16(12)); // an RK of 12 bytes
        QTest::newRow("RK of 12 bytes") << compound(b.stream());
        b = good;
        b.cells = labelSst(0, 0, 0) + rec(0x0208, le16(1) + le16(0) + le16(2) + QByteArray(10, 0));
        QTest::newRow("row announced without cells") << compound(b.stream());
        b = good;
        b.cells =
            labelSst(0, 0, 0) + rec(0x021E, head(1, 0, 15) + le32(rkInt(1))) + number(1, 1, 15, 2);
        QTest::newRow("record unknown to a sheet") << compound(b.stream());
        b = good;
        b.cells = labelSst(0, 0, 0) + number(1, 0, 15, 1) + rec(0x023E, QByteArray(18, 0)) +
                  number(1, 1, 15, 2);
        QTest::newRow("cell after the window") << compound(b.stream());
    }
    void damagedRecords()
    {
        QFETCH(QByteArray, file);
        QString why;
        QVERIFY(!BiffSheet::read(file, QStringLiteral("Detail"), &why));
        QVERIFY2(why.startsWith(QStringLiteral(
                     "Classeur illisible : la feuille « Detail » est endommagée : ")),
                 qPrintable(why));
        SheetReader reader(QStringLiteral(AUTOMAT_CMD));
        try {
            reader.open(save(QStringLiteral("abime.xls"), file), QStringLiteral("Detail"));
            QFAIL("classeur lu");
        } catch (const AppException& e) {
            QVERIFY2(e.description().contains(why), qPrintable(e.description()));
        }
    }

    // What the reader does not read: a workbook of another version, or not a compound
    // file, or without the sheet, is left to FreeXL (the child then answers as FreeXL and
    // the structure check do, refusal included); a BIFF8 one damaged, encrypted or
    // holding what the reader does not read is refused as unreadable, through the child
    // too; one whose directory is merely unusual is read.
    void otherWorkbooks_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("fate");
        Book good;
        good.strings = sst({str(QStringLiteral("NumVente"))}, 1);
        good.rows = 2;
        good.columns = 2;
        good.cells = labelSst(0, 0, 0) + number(1, 0, 15, 1) + number(1, 1, 15, 2);
        const QByteArray goodStream = good.stream();
        Book b = good;
        b.version = 0x0500;
        QTest::newRow("BIFF5") << compound(b.stream()) << int(FreeXL);
        b = good;
        b.globals = rec(0x002F, QByteArray(54, 1));
        QTest::newRow("encrypted") << compound(b.stream()) << int(Refused);
        b = good;
        b.strings = sst({str(QString())}, 1);
        QTest::newRow("empty shared string") << compound(b.stream()) << int(Refused);
        b = good;
        b.strings = sst({str(QStringLiteral("NumVente"))}, 3);
        QTest::newRow("string count lying") << compound(b.stream()) << int(Refused);
        b = good;
        b.strings = sst({str(QString(QChar(0xD800)) + QStringLiteral("x"), true)}, 1);
        QTest::newRow("lone surrogate") << compound(b.stream()) << int(Refused);
        b = good;
        b.rows = 4;
        QTest::newRow("rows announced, not filled") << compound(b.stream()) << int(Refused);
        QByteArray past = goodStream;
        past.replace(past.size() - 4 - 18 + 2, 2, le16(8000)); // the last cell's length
        QTest::newRow("record past the stream") << compound(past) << int(Refused);
        QTest::newRow("truncated") << compound(goodStream).left(3000) << int(FreeXL);
        // Compound files and records FreeXL refuses, or reads otherwise, though their
        // cells are intact.
        QByteArray misnamed = compound(goodStream);
        misnamed.replace(QByteArray("R\0o\0o\0t\0", 8), QByteArray("R\0p\0o\0t\0", 8));
        QTest::newRow("root entry misnamed") << misnamed << int(Read);
        // The stream's chain closed by the mark of a FAT sector instead of its end.
        QByteArray oddEnd = compound(goodStream);
        const qsizetype fat = oddEnd.size() - 512;
        const qsizetype end = oddEnd.indexOf(le32(0xFFFFFFFE), fat);
        oddEnd.replace(end, 4, le32(0xFFFFFFFD));
        QTest::newRow("chain ended by another mark") << oddEnd << int(Read);
        QByteArray longEnd = goodStream;
        longEnd.chop(4);
        QTest::newRow("end record with a byte")
            << compound(longEnd + rec(0x000A, QByteArray(1, 0))) << int(Refused);
        QByteArray codePage = goodStream;
        codePage.replace(rec(0x0042, le16(1200)), rec(0x0042, le16(1252)));
        QTest::newRow("code page 1252") << compound(codePage) << int(Refused);
        QTest::newRow("bytes after the last sheet")
            << compound(goodStream + rec(0x4700)) << int(Refused);
        b = good;
        b.globals = labelSst(0, 0, 0);
        QTest::newRow("cell among the globals") << compound(b.stream()) << int(Refused);
        // A second sheet with a cell outside its dimensions: FreeXL reads every sheet.
        QTest::newRow("other sheet damaged")
            << compound(twoSheets(goodStream, number(3, 3, 15, 1))) << int(Refused);
        QTest::newRow("not a workbook") << QByteArray("NumVente;LaDate\n1;2\n") << int(FreeXL);
        QTest::newRow("damaged, from the synchronisation tests")
            << fileBytes(source(QStringLiteral("../../sync/data/abimes/lignes-en-trop.xls")))
            << int(Refused);
        QTest::newRow("no such sheet")
            << compound(goodStream).replace("Detail", "Autres") << int(FreeXL);
    }
    void otherWorkbooks()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, fate);
        QString why;
        const std::unique_ptr<BiffSheet> own =
            BiffSheet::read(file, QStringLiteral("Detail"), &why);
        if (fate == Read) {
            QVERIFY(own);
            QCOMPARE(own->columns(), QStringList({QStringLiteral("NumVente"), QString()}));
            QCOMPARE(show(own->value(0, 0)), show(1.0));
            QCOMPARE(show(own->value(0, 1)), show(2.0));
            return;
        }
        QVERIFY(!own);
        if (fate == Refused) {
            QVERIFY2(why.startsWith(QStringLiteral("Classeur illisible : ")), qPrintable(why));
            SheetReader reader(QStringLiteral(AUTOMAT_CMD));
            try {
                reader.open(save(QStringLiteral("refuse.xls"), file), QStringLiteral("Detail"));
                QFAIL("classeur lu");
            } catch (const AppException& e) {
                QCOMPARE(e.number(), SalesWorkbook::NotAWorkbook);
                QCOMPARE(e.description(), why);
            }
            return;
        }
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The child's answer is FreeXL's and the structure check's.
        const QString path = save(QStringLiteral("gauche.xls"), file);
        QString expected;
        QStringList columns;
        QList<QVariantList> lines;
        try {
            SalesWorkbook book;
            book.open(path, QStringLiteral("Detail"));
            book.verify();
            columns = book.columns();
            for (int l = 0; l < book.lineCount(); ++l) {
                QVariantList cells;
                for (int c = 0; c < columns.size(); ++c)
                    cells << book.value(l, c);
                lines << cells;
            }
        } catch (const AppException& e) {
            expected = e.description();
        }
        SheetReader reader(QStringLiteral(AUTOMAT_CMD));
        try {
            reader.open(path, QStringLiteral("Detail"));
            QVERIFY2(expected.isEmpty(), qPrintable(expected));
            QCOMPARE(reader.columns(), columns);
            QVariantList cells;
            for (const QVariantList& line : lines) {
                QVERIFY(reader.next(cells));
                for (int c = 0; c < line.size(); ++c)
                    QCOMPARE(show(cells[c]), show(line[c]));
            }
            QVERIFY(!reader.next(cells));
        } catch (const AppException& e) {
            QCOMPARE(e.description(), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TstBiffSheet)
#include "tst_biffsheet.moc"
