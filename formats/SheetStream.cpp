/*
 * Carries one worksheet from a child process to its parent as a binary stream on standard output.
 * On the child side, writeSheet() reads the sheet with BiffSheet or SalesWorkbook and writes it
 * through Out's buffer: the magic line, then the 'H', 'R' and 'Z' records, or a single 'E' record.
 * On the parent side, SheetReader starts the child under resource limits and decodes the same
 * layout. need() pulls bytes with an inactivity limit, and the typed readers consume them at m_at.
 * Every integer is little-endian and every text is UTF-8 after a 32-bit byte count.
 */
#include "SheetStream.h"

#include "BiffSheet.h"
#include "SalesWorkbook.h"
#include "core/AppException.h"
#include "core/ErrorNumbers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// Written first by the child and compared byte for byte by open().
const QByteArray kMagic = QByteArrayLiteral("AUTOMAT-FEUILLE 1\n");

// One tag byte precedes each cell; cell() and next() must use the same values.
enum Tag : quint8 { Null = 0, Integer = 1, Real = 2, Text = 3, Date = 4, DateTime = 5, Time = 6 };

// Standard output in large writes; the parent reads as fast as it integrates.
class Out
{
public:
    // Flushing on destruction sends the tail when writeSheet() returns.
    ~Out() { flush(); }
    void bytes(const char* data, qsizetype n)
    {
        m_buffer.append(data, n);
        // Writes are issued once 65,536 bytes have gathered.
        if (m_buffer.size() >= 1 << 16)
            flush();
    }
    void bytes(const QByteArray& b) { bytes(b.constData(), b.size()); }
    // Appends without the size check; the byte goes out with the next bytes() call or the final
    // flush.
    void u8(quint8 v) { m_buffer.append(char(v)); }
    void u16(quint16 v)
    {
        // Little-endian on any host, matching qFromLittleEndian in SheetReader.
        v = qToLittleEndian(v);
        bytes(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void u32(quint32 v)
    {
        v = qToLittleEndian(v);
        bytes(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void i64(qint64 v)
    {
        v = qToLittleEndian(v);
        bytes(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void text(const QString& s)
    {
        const QByteArray utf8 = s.toUtf8();
        // The prefix counts UTF-8 bytes, not characters: "é" counts 2.
        u32(quint32(utf8.size()));
        bytes(utf8);
    }
    void flush()
    {
        const char* p = m_buffer.constData();
        qsizetype left = m_buffer.size();
        while (left > 0) {
            // Loops because a pipe write may take only part of the buffer.
            const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
            if (n <= 0)
                break; // the parent is gone: nothing more to tell
            p += n;
            left -= n;
        }
        m_buffer.clear();
    }

private:
    QByteArray m_buffer;
};

void cell(Out& out, const QVariant& v)
{
    // Int and LongLong share Integer. A double goes as its raw 64-bit pattern, so the exact value
    // survives. Dates go as a Julian day, date-times as milliseconds since the epoch and times as
    // milliseconds since midnight. Any other type, null included, is the Null tag alone.
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        out.u8(Integer);
        out.i64(v.toLongLong());
        return;
    case QMetaType::Double: {
        out.u8(Real);
        const double d = v.toDouble();
        qint64 bits = 0;
        // Copies the bits, so next() can rebuild the same double with the reverse memcpy.
        std::memcpy(&bits, &d, sizeof d);
        out.i64(bits);
        return;
    }
    case QMetaType::QString:
        out.u8(Text);
        out.text(v.toString());
        return;
    case QMetaType::QDate:
        out.u8(Date);
        out.i64(v.toDate().toJulianDay());
        return;
    case QMetaType::QDateTime:
        out.u8(DateTime);
        out.i64(v.toDateTime().toMSecsSinceEpoch());
        return;
    case QMetaType::QTime:
        out.u8(Time);
        out.u32(quint32(v.toTime().msecsSinceStartOfDay()));
        return;
    default:
        out.u8(Null);
    }
}

// The header and the lines of a sheet read by either reader.
template <typename Sheet> void writeLines(Out& out, const Sheet& book)
{
    // Works with either reader, since each offers columns(), lineCount() and value().
    const QStringList& columns = book.columns();
    out.u8('H');
    // The column count is sent in 16 bits, and SheetReader reads it back with u16().
    out.u16(quint16(columns.size()));
    for (const QString& c : columns)
        out.text(c);
    const int lines = book.lineCount();
    out.u32(quint32(lines));
    for (int line = 0; line < lines; ++line) {
        out.u8('R');
        // One cell per header column on every line, which is what SheetReader::next() expects.
        for (int c = 0; c < columns.size(); ++c)
            cell(out, book.value(line, c));
    }
    out.u8('Z');
    // The count is repeated so that the parent can detect a stream cut short.
    out.u32(quint32(lines));
}

} // namespace

// Always returns 0: every refusal travels as an 'E' record, so a nonzero exit or a crash means the
// child failed.
int SheetStream::writeSheet(const QString& path, const QString& sheet)
{
    Out out;
    out.bytes(kMagic);
    // A BIFF8 workbook is read from its own records, as the spreadsheet reads it, or
    // refused; an older one, or a file that is no compound file, goes through FreeXL.
    QFile f(path);
    // If the file cannot be opened, bytes stays empty and BiffSheet is skipped; the FreeXL path
    // then re-reads the file through verify().
    const bool read = f.open(QIODevice::ReadOnly);
    const QByteArray bytes = read ? f.readAll() : QByteArray();
    f.close();
    QString refusal;
    if (const std::unique_ptr<BiffSheet> own =
            read ? BiffSheet::read(bytes, sheet, &refusal) : nullptr) {
        writeLines(out, *own);
        return 0;
    }
    // Refused by the reader (damaged, or a cell the spreadsheet gives no value): FreeXL
    // would read it otherwise, so the file is refused whole.
    if (!refusal.isEmpty()) {
        out.u8('E');
        out.i64(SalesWorkbook::NotAWorkbook);
        out.text(refusal);
        return 0;
    }
    SalesWorkbook book;
    try {
        book.open(path, sheet);
        // A machine's file is damaged on the way more often than a template: a sheet
        // read in part would be integrated in part. The bytes already read are checked.
        if (read)
            SalesWorkbook::verifyBytes(bytes, sheet, book.rowCount(), book.columnCount());
        else
            book.verify();
    } catch (const AppException& e) {
        // An AppException from open() or from verification becomes the 'E' record, with its number
        // and text.
        out.u8('E');
        out.i64(e.number());
        out.text(e.description());
        return 0;
    }
    writeLines(out, book);
    return 0;
}

SheetReader::SheetReader(QString program) : m_program(std::move(program)) {}

SheetReader::~SheetReader()
{
    stop();
}

void SheetReader::stop()
{
    // Nothing happens when no child is running; otherwise the child is killed and up to 5 s are
    // allowed for it to exit.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SheetReader::defaultProgram()
{
    // AUTOMAT_CMD comes first, then a file beside the application, then ../bin, and then PATH;
    // findExecutable() returns empty when nothing matches.
    const QString named = qEnvironmentVariable("AUTOMAT_CMD");
    if (!named.isEmpty())
        return named;
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {QDir(here).filePath(QStringLiteral("automat-cmd")),
                                     QDir(here).filePath(QStringLiteral("../bin/automat-cmd"))}) {
        const QFileInfo fi(candidate);
        if (fi.isFile() && fi.isExecutable())
            return fi.canonicalFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("automat-cmd"));
}

void SheetReader::fail(const QString& why)
{
    // The child is killed before the throw, so it never outlives a failure.
    stop();
    throw AppException(SalesWorkbook::NotAWorkbook,
                       QStringLiteral("Classeur illisible : %1").arg(why));
}

void SheetReader::open(const QString& path, const QString& sheet)
{
    m_path = path;
    // Refused before any child starts when no usable program was given.
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable())
        throw AppException(ErrorNumbers::FileNotFound,
                           QStringLiteral("Le lecteur de classeurs « automat-cmd » est introuvable "
                                          "à côté du programme : aucun fichier n'est intégré."));
    m_process.setProgram(m_program);
    m_process.setArguments(
        {QStringLiteral("lire-classeur"), path, QStringLiteral("--feuille"), sheet});
    // Only standard output is read; input and errors go to the null device.
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.setChildProcessModifier([] {
        // Runs in the forked child: only calls that are safe there.
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        rlimit cpu{CpuSeconds, CpuSeconds + 5};
        ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves far more address space than this.
        rlimit memory{rlim_t(MemoryBytes), rlim_t(MemoryBytes)};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
    });
    m_process.start(QIODevice::ReadOnly);
    // Starting is bounded by the same inactivity limit as reading.
    if (!m_process.waitForStarted(m_idle))
        throw AppException(ErrorNumbers::FileNotFound,
                           QStringLiteral("Le lecteur de classeurs « %1 » ne démarre pas : %2")
                               .arg(m_program, m_process.errorString()));
    need(kMagic.size());
    // Anything other than the magic line means the child is not speaking this stream.
    if (m_buffer.mid(m_at, kMagic.size()) != kMagic)
        fail(QStringLiteral("réponse inattendue du lecteur"));
    m_at += kMagic.size();
    const quint8 kind = u8();
    if (kind == 'E') {
        const qint64 number = i64();
        const QString why = text();
        stop();
        // The child's own number and text reach the caller unchanged.
        throw AppException(long(number), why);
    }
    if (kind != 'H')
        fail(QStringLiteral("réponse inattendue du lecteur"));
    const int count = u16();
    m_columns.clear();
    for (int c = 0; c < count; ++c)
        m_columns << text();
    const quint32 lines = u32();
    // A BIFF8 sheet holds at most 65,536 rows.
    if (lines > 65536)
        fail(QStringLiteral("nombre de lignes impossible (%1)").arg(lines));
    m_lines = int(lines);
    m_read = 0;
    m_ended = false;
}

bool SheetReader::next(QVariantList& cells)
{
    // Once 'Z' has been read, further calls return false without touching the pipe.
    if (m_ended)
        return false;
    const quint8 kind = u8();
    if (kind == 'Z') {
        // The 'Z' count must equal both the rows read and the header's count. For example, with a
        // header of 100, 98 rows followed by Z 98 fail with "98 ligne(s) sur 100".
        if (u32() != quint32(m_read) || m_read != m_lines)
            fail(
                QStringLiteral("lecture incomplète (%1 ligne(s) sur %2)").arg(m_read).arg(m_lines));
        m_ended = true;
        // Even after a complete stream, the child must exit normally with status 0.
        m_process.waitForFinished(m_idle);
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            fail(QStringLiteral("le lecteur s'est arrêté en erreur"));
        return false;
    }
    // A row beyond the announced count is refused.
    if (kind != 'R' || m_read >= m_lines)
        fail(QStringLiteral("réponse inattendue du lecteur"));
    // Always one cell per column name.
    cells.resize(m_columns.size());
    for (QVariant& v : cells) {
        switch (u8()) {
        case Null:
            v = QVariant();
            break;
        case Integer:
            v = QVariant(qlonglong(i64()));
            break;
        case Real: {
            const qint64 bits = i64();
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            v = QVariant(d);
            break;
        }
        case Text:
            v = QVariant(text());
            break;
        case Date:
            v = QVariant(QDate::fromJulianDay(i64()));
            break;
        case DateTime:
            v = QVariant(QDateTime::fromMSecsSinceEpoch(i64(), Qt::UTC));
            break;
        case Time:
            // The modulo keeps the time within one day of 86,400,000 ms.
            v = QVariant(QTime::fromMSecsSinceStartOfDay(int(u32() % 86400000u)));
            break;
        default:
            fail(QStringLiteral("réponse inattendue du lecteur"));
        }
    }
    ++m_read;
    return true;
}

void SheetReader::need(qsizetype bytes)
{
    // Loops until the requested bytes lie beyond m_at.
    while (m_buffer.size() - m_at < bytes) {
        // Once more than 64 KiB has been consumed, that part is dropped, so the buffer does not
        // grow with the whole sheet.
        if (m_at > (1 << 16)) {
            m_buffer.remove(0, m_at);
            m_at = 0;
        }
        // Waits at most m_idle for new data when none is buffered in the QProcess.
        if (m_process.bytesAvailable() == 0 && !m_process.waitForReadyRead(m_idle)) {
            // Still running yet silent for the whole limit counts as a hang.
            if (m_process.state() != QProcess::NotRunning) {
                fail(QStringLiteral("le lecteur ne répond plus après %1 s").arg(m_idle / 1000.0));
            }
            // If the child has exited but left bytes, the loop appends them and checks again.
            if (m_process.bytesAvailable() == 0) {
                if (m_process.exitStatus() == QProcess::CrashExit)
                    fail(QStringLiteral("le lecteur s'est arrêté brutalement (classeur "
                                        "endommagé)"));
                // A clean exit without the promised bytes means the stream was cut short.
                fail(QStringLiteral("réponse du lecteur incomplète"));
            }
        }
        m_buffer += m_process.readAllStandardOutput();
    }
}

quint8 SheetReader::u8()
{
    need(1);
    // need(1) ensures that m_at is in range.
    return quint8(m_buffer.at(m_at++));
}

quint16 SheetReader::u16()
{
    need(2);
    const quint16 v = qFromLittleEndian<quint16>(m_buffer.constData() + m_at);
    m_at += 2;
    return v;
}

quint32 SheetReader::u32()
{
    need(4);
    const quint32 v = qFromLittleEndian<quint32>(m_buffer.constData() + m_at);
    m_at += 4;
    return v;
}

qint64 SheetReader::i64()
{
    need(8);
    const qint64 v = qFromLittleEndian<qint64>(m_buffer.constData() + m_at);
    m_at += 8;
    return v;
}

QString SheetReader::text()
{
    const quint32 n = u32();
    // No cell or name of a BIFF8 sheet is that long: a garbled length.
    if (n > (1u << 20))
        fail(QStringLiteral("réponse inattendue du lecteur"));
    need(qsizetype(n));
    const QString s = QString::fromUtf8(m_buffer.constData() + m_at, qsizetype(n));
    m_at += n;
    return s;
}
