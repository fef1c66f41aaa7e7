// The machines' workbooks against the spreadsheet their senders check them with: every
// workbook of the corpus written by LibreOffice (tests/formats/data/libreoffice, see its
// generate.py) is read as the synchronisation reads it (the child reader), and each value,
// and each value as its sales column stores it, is LibreOffice's own reading of the file
// (its headless conversion to CSV, raw values), or the file is refused whole, which it
// must be exactly when LibreOffice shows an error or a date no column holds.
#include "core/AppException.h"
#include "formats/SheetStream.h"
#include "sync/SynchroServ.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace
{

QString corpusFolder()
{
    return QStringLiteral(AUTOMAT_TEST_DATA "/../../formats/data/libreoffice");
}

// RFC 4180 as LibreOffice writes it: quotes doubled, fields quoted when needed.
QList<QStringList> parseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            row << field;
            field.clear();
            rows << row;
            row.clear();
        } else if (c != u'\r') {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// LibreOffice's raw text of a date or a time (en-US): "MM/DD/YYYY", with " HH:MM:SS"
// when the value has a time or its format shows one, "H:MM:SS AM" for a time alone.
// Invalid when the text is none.
QDateTime csvMoment(const QString& t, bool* timeOnly)
{
    static const QRegularExpression date(
        QStringLiteral("^(\\d\\d)/(\\d\\d)/(\\d{4,5})(?: (\\d\\d):(\\d\\d):(\\d\\d))?$"));
    static const QRegularExpression time(QStringLiteral("^(\\d{1,2}):(\\d\\d):(\\d\\d) (AM|PM)$"));
    *timeOnly = false;
    QRegularExpressionMatch m = date.match(t);
    if (m.hasMatch())
        return QDateTime(QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt()),
                         QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()),
                         Qt::UTC);
    m = time.match(t);
    if (!m.hasMatch())
        return QDateTime();
    *timeOnly = true;
    const int h = m.captured(1).toInt() % 12 + (m.captured(4) == QLatin1String("PM") ? 12 : 0);
    return QDateTime(QDate(2000, 1, 1), QTime(h, m.captured(2).toInt(), m.captured(3).toInt()),
                     Qt::UTC);
}

// What LibreOffice shows for a value it cannot give, or a date past the year 9999.
bool unholdable(const QString& t)
{
    static const QRegularExpression error(
        QStringLiteral("^(#(NULL!|DIV/0!|VALUE!|REF!|NAME\\?|NUM!|N/A)|Err:\\d+)$"));
    static const QRegularExpression farDate(QStringLiteral("^\\d\\d/\\d\\d/\\d{5}"));
    return error.match(t).hasMatch() || farDate.match(t).hasMatch();
}

// Numbers as LibreOffice writes them raw: at most 15 significant digits.
bool sameNumber(double got, const QString& t)
{
    bool ok = false;
    const double expected = t.toDouble(&ok);
    return ok && std::fabs(got - expected) <= 1e-14 * std::max(1.0, std::fabs(expected));
}

// The cell the reader gave against LibreOffice's text of it; empty when they agree.
QString differs(const QVariant& v, const QString& t)
{
    const auto why = [&](const QString& got) {
        return QStringLiteral("%1 au lieu de « %2 »").arg(got, t);
    };
    bool timeOnly = false;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return t.isEmpty() ? QString() : why(QStringLiteral("vide"));
    case QMetaType::QString:
        return v.toString() == t ? QString() : why(QStringLiteral("« %1 »").arg(v.toString()));
    case QMetaType::LongLong:
    case QMetaType::Double:
        return sameNumber(v.toDouble(), t) ? QString() : why(v.toString());
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        const QDateTime got = v.typeId() == QMetaType::QDate
                                  ? QDateTime(v.toDate(), QTime(0, 0), Qt::UTC)
                                  : v.toDateTime();
        const QDateTime expected = csvMoment(t, &timeOnly);
        return expected.isValid() && !timeOnly && got == expected ? QString()
                                                                  : why(got.toString(Qt::ISODate));
    }
    case QMetaType::QTime: {
        const QDateTime expected = csvMoment(t, &timeOnly);
        return expected.isValid() && timeOnly && expected.time() == v.toTime()
                   ? QString()
                   : why(v.toTime().toString());
    }
    default:
        return why(QString::fromLatin1(v.typeName()));
    }
}

// The sales columns of the corpus, as the tables declare them.
SynchroServ::Kind kindOf(const QString& column, bool* known)
{
    using K = SynchroServ::Kind;
    static const QHash<QString, K> kinds = {
        {QStringLiteral("NumVente"), K::Integer},
        {QStringLiteral("LaDate"), K::Date},
        {QStringLiteral("DateTelecollecte"), K::Date},
        {QStringLiteral("Quantite"), K::Integer},
        {QStringLiteral("Montant"), K::Money},
        {QStringLiteral("EcoTaxe"), K::Money},
        {QStringLiteral("TVA"), K::Real},
        {QStringLiteral("IdentMachine"), K::Text},
        {QStringLiteral("Designation"), K::Text},
        {QStringLiteral("Nom"), K::Text},
        {QStringLiteral("Prenom"), K::Text},
        {QStringLiteral("NoCBClient"), K::Text},
    };
    *known = kinds.contains(column);
    return kinds.value(column, K::Other);
}

// The value as its column stores it against LibreOffice's text; empty when they agree or
// when the column refuses a value LibreOffice does not give as that column's type (the
// file is then refused whole).
QString storedDiffers(const QVariant& cell, SynchroServ::Kind kind, const QString& t)
{
    using K = SynchroServ::Kind;
    QVariant stored;
    try {
        stored = SynchroServ::convert(cell, kind);
    } catch (const AppException& e) {
        bool ok = false;
        const double n = t.toDouble(&ok);
        bool timeOnly = false;
        const bool fits =
            (kind == K::Integer && ok && std::floor(n) == n && std::fabs(n) <= 2147483647.0) ||
            ((kind == K::Money || kind == K::Real) && ok) ||
            (kind == K::Date && csvMoment(t, &timeOnly).isValid() && !timeOnly);
        return fits ? QStringLiteral("refusé (%1) : « %2 »").arg(e.description(), t) : QString();
    }
    if (stored.isNull())
        return t.isEmpty() ? QString() : QStringLiteral("vide au lieu de « %1 »").arg(t);
    switch (kind) {
    case K::Money: {
        bool ok = false;
        const double n = t.toDouble(&ok);
        // Four decimals kept, half away from zero.
        return ok && std::fabs(stored.toDouble() - n) <= 0.00005 + 1e-9
                   ? QString()
                   : QStringLiteral("%1 au lieu de « %2 »").arg(stored.toString(), t);
    }
    case K::Integer:
    case K::Real:
        return differs(stored.toDouble(), t);
    case K::Date:
        return differs(stored, t);
    default:
        return differs(stored, t);
    }
}

} // namespace

class TstLibreOffice : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_csv;
    QStringList m_files;
    QStringList m_copies;

    QList<QStringList> csvOf(const QString& workbook)
    {
        QFile f(QDir(m_csv).filePath(QFileInfo(workbook).completeBaseName() +
                                     QStringLiteral("-Detail.csv")));
        return f.open(QIODevice::ReadOnly) ? parseCsv(QString::fromUtf8(f.readAll()))
                                           : QList<QStringList>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir corpus(corpusFolder());
        for (const QString& f :
             corpus.entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name))
            m_files << corpus.filePath(f);
        QVERIFY2(m_files.size() >= 200, qPrintable(QString::number(m_files.size())));
        // Copies of the six-line workbook with one byte changed at random, which
        // LibreOffice reads too.
        QFile f(corpus.filePath(QStringLiteral("lo-base.xls")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray base = f.readAll();
        QDir(m_dir.path()).mkpath(QStringLiteral("copies"));
        // Spread over the whole file by a fixed stride, each with another change.
        for (int i = 0; i < 200; ++i) {
            QByteArray b = base;
            const qsizetype where = (qsizetype(i) * 7919 + 13) % base.size();
            b[where] = char(b.at(where) ^ (1 + (i * 37) % 255));
            const QString path =
                m_dir.filePath(QStringLiteral("copies/octet-%1-%2.xls").arg(i).arg(where));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(b) == b.size());
            m_copies << path;
        }
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty()) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("soffice (LibreOffice) introuvable");
            QSKIP("soffice (LibreOffice) introuvable");
        }
        // The corpus, then the damaged copies, each in one conversion (a longer list of
        // files is cut short by soffice): raw values (not as shown), UTF-8, every sheet to
        // a file of its own.
        m_csv = m_dir.filePath(QStringLiteral("csv"));
        for (const QStringList& files : {m_files, m_copies}) {
            QProcess p;
            // Its raw texts in its default locale: US dates, a point before decimals.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
            env.remove(QStringLiteral("LANGUAGE"));
            p.setProcessEnvironment(env);
            p.setStandardOutputFile(QProcess::nullDevice());
            p.setStandardErrorFile(QProcess::nullDevice());
            p.start(soffice,
                    QStringList{QStringLiteral("--headless"),
                                QStringLiteral("-env:UserInstallation=file://") +
                                    m_dir.filePath(QStringLiteral("profil")),
                                QStringLiteral("--convert-to"),
                                QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,"
                                               "false,true,false,false,false,-1"),
                                QStringLiteral("--outdir"), m_csv} +
                        files);
            QVERIFY(p.waitForFinished(300000));
            QCOMPARE(p.exitCode(), 0);
        }
        // Every workbook of the corpus was converted.
        for (const QString& workbook : std::as_const(m_files))
            QVERIFY2(!csvOf(workbook).isEmpty(), qPrintable(workbook));
    }

    void sameAsLibreOffice_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString& f : std::as_const(m_files))
            QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
    }
    void sameAsLibreOffice()
    {
        QFETCH(QString, path);
        QFile csvFile(QDir(m_csv).filePath(QFileInfo(path).completeBaseName() +
                                           QStringLiteral("-Detail.csv")));
        QVERIFY2(csvFile.open(QIODevice::ReadOnly), qPrintable(csvFile.fileName()));
        const QList<QStringList> csv = parseCsv(QString::fromUtf8(csvFile.readAll()));
        QVERIFY(!csv.isEmpty());
        bool refuse = false;
        for (const QStringList& row : csv)
            for (const QString& t : row)
                refuse = refuse || unholdable(t);

        SheetReader reader(QStringLiteral(AUTOMAT_CMD));
        try {
            reader.open(path, SynchroServ::sheetName());
        } catch (const AppException& e) {
            QVERIFY2(refuse, qPrintable(e.description()));
            QVERIFY2(e.description().startsWith(QStringLiteral("Classeur refusé")),
                     qPrintable(e.description()));
            return;
        }
        QVERIFY2(!refuse, "classeur lu malgré une valeur que LibreOffice ne donne pas");
        QStringList heading = csv.first();
        for (QString& h : heading)
            h = h.trimmed();
        QCOMPARE(reader.columns(), heading);
        QVariantList cells;
        int line = 0;
        for (; reader.next(cells); ++line) {
            const QStringList row = line + 1 < csv.size() ? csv.at(line + 1) : QStringList();
            for (int c = 0; c < cells.size(); ++c) {
                const QString t = c < row.size() ? row.at(c) : QString();
                QString fault = differs(cells.at(c), t);
                bool known = false;
                const SynchroServ::Kind kind = kindOf(heading.at(c), &known);
                if (fault.isEmpty() && known)
                    fault = storedDiffers(cells.at(c), kind, t);
                if (!fault.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("ligne %1, colonne « %2 » : %3")
                                         .arg(line + 2)
                                         .arg(heading.at(c), fault)));
            }
        }
        // LibreOffice writes no line after the last one holding a value.
        QVERIFY(line >= csv.size() - 1);
    }

    // The damaged copies of a six-line workbook: each of the 16 bits of the record id of
    // every cell flipped; each copy is refused, or read with exactly LibreOffice's values
    // of the intact workbook (nothing lost on the way).
    void flippedCellIds()
    {
        QFile f(QDir(corpusFolder()).filePath(QStringLiteral("lo-base.xls")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray base = f.readAll();
        QFile csvFile(QDir(m_csv).filePath(QStringLiteral("lo-base-Detail.csv")));
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QList<QStringList> csv = parseCsv(QString::fromUtf8(csvFile.readAll()));
        QCOMPARE(csv.size(), 7);
        // The sheet's records, walked from its BOF: so small a stream lies in one piece.
        const qsizetype sheet = base.indexOf(QByteArray::fromHex("0908100000061000"));
        QVERIFY(sheet > 0);
        const auto u16 = [&](qsizetype at) {
            return quint16(quint8(base.at(at)) | quint8(base.at(at + 1)) << 8);
        };
        const QList<quint16> cellIds = {0x0006, 0x00BD, 0x00BE, 0x00D6, 0x00FD,
                                        0x0201, 0x0203, 0x0204, 0x0205, 0x027E};
        QList<qsizetype> cells;
        qsizetype at = sheet;
        for (; at + 4 <= base.size(); at += 4 + u16(at + 2)) {
            if (cellIds.contains(u16(at)))
                cells << at;
            if (u16(at) == 0x000A)
                break;
        }
        QVERIFY(at + 4 <= base.size());
        QVERIFY(cells.size() >= 7); // MULRK records hold several cells
        QList<std::pair<QString, QByteArray>> copies;
        for (const qsizetype cell : std::as_const(cells)) {
            for (int bit = 0; bit < 16; ++bit) {
                QByteArray b = base;
                b[cell + bit / 8] = char(b.at(cell + bit / 8) ^ (1 << (bit % 8)));
                copies.append({QStringLiteral("octet %1, bit %2").arg(cell).arg(bit), b});
            }
        }
        int refused = 0;
        int read = 0;
        const QString path = m_dir.filePath(QStringLiteral("copie.xls"));
        for (const auto& [what, bytes] : std::as_const(copies)) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(out.write(bytes), bytes.size());
            out.close();
            SheetReader reader(QStringLiteral(AUTOMAT_CMD));
            try {
                reader.open(path, SynchroServ::sheetName());
                QCOMPARE(reader.columns(), csv.first());
                QVariantList values;
                int line = 1;
                for (; reader.next(values); ++line) {
                    QVERIFY2(line < csv.size(), qPrintable(what));
                    for (int c = 0; c < values.size(); ++c) {
                        const QString fault = differs(values.at(c), csv.at(line).at(c));
                        QVERIFY2(fault.isEmpty(),
                                 qPrintable(QStringLiteral("%1 : ligne %2, colonne %3 : %4")
                                                .arg(what)
                                                .arg(line + 1)
                                                .arg(c + 1)
                                                .arg(fault)));
                    }
                }
                QVERIFY2(line == csv.size(), qPrintable(what));
                ++read;
            } catch (const AppException& e) {
                QVERIFY2(e.description().startsWith(QStringLiteral("Classeur ")),
                         qPrintable(e.description()));
                ++refused;
            }
        }
        qInfo("%d copies abîmées : %d refusées, %d lues sans perte", int(copies.size()), refused,
              read);
        QVERIFY(refused > 0);
    }

    // One byte changed at random: the copy is refused, or read as LibreOffice reads that
    // very copy (a changed value is a value for it too).
    void changedBytes_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString& f : std::as_const(m_copies))
            QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
    }
    void changedBytes()
    {
        QFETCH(QString, path);
        const QList<QStringList> csv = csvOf(path);
        SheetReader reader(QStringLiteral(AUTOMAT_CMD));
        try {
            reader.open(path, SynchroServ::sheetName());
        } catch (const AppException& e) {
            QVERIFY(!e.description().isEmpty());
            return;
        }
        QVERIFY2(!csv.isEmpty(), "classeur lu que LibreOffice ne lit pas");
        QCOMPARE(reader.columns(), csv.first());
        QVariantList values;
        int line = 1;
        for (; reader.next(values); ++line) {
            QVERIFY(line < csv.size());
            for (int c = 0; c < values.size(); ++c) {
                const QString fault = differs(values.at(c), csv.at(line).value(c));
                QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("ligne %1, colonne %2 : %3")
                                                         .arg(line + 1)
                                                         .arg(c + 1)
                                                         .arg(fault)));
            }
        }
        QCOMPARE(line, int(csv.size()));
    }
};

QTEST_GUILESS_MAIN(TstLibreOffice)
#include "tst_libreoffice.moc"
