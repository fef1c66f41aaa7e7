#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QVariant>

// A machine's workbook comes from an untrusted server and FreeXL may crash on a damaged
// one, so it is read in a child process ("automat-cmd lire-classeur FICHIER") that sends
// the sheet down a pipe as rows. A crash, a hang or a garbled answer of the child costs
// that file only.
//
// The stream: the magic line, then records. 'H' the column names and the line count;
// 'R' one line's cells; 'Z' the end with the count again; 'E' a refusal (number, text).
namespace SheetStream
{

// Child side: writes the sheet of the workbook to standard output; answers the exit status.
int writeSheet(const QString& path, const QString& sheet);

} // namespace SheetStream

// Parent side: runs the reader on one file and hands its rows over as they come.
class SheetReader
{
public:
    // Inactivity limit while waiting for the child, and its memory and CPU limits.
    static constexpr int IdleMilliseconds = 30000;
    static constexpr qint64 MemoryBytes = qint64(1024) * 1024 * 1024;
    static constexpr int CpuSeconds = 120;

    // program: the reader (automat-cmd); see defaultProgram().
    explicit SheetReader(QString program);
    ~SheetReader();
    SheetReader(const SheetReader&) = delete;
    SheetReader& operator=(const SheetReader&) = delete;

    // Starts the child and reads the header. Throws AppException: the workbook is not
    // readable (the child refused it, crashed, hung or answered garbage), or the reader
    // could not be started (ReaderMissing).
    void open(const QString& path, const QString& sheet);
    void setIdleLimit(int milliseconds) { m_idle = milliseconds; }
    const QStringList& columns() const { return m_columns; }
    int lineCount() const { return m_lines; }
    // The next line's cells (one per column); false after the last. Throws as open().
    bool next(QVariantList& cells);

    // The reader beside this program (or in ../bin for the build tree), the environment's
    // AUTOMAT_CMD when set; empty when none is found.
    static QString defaultProgram();

    static constexpr long ReaderMissing = 53; // "file not found", for the program itself

private:
    [[noreturn]] void fail(const QString& why);
    void need(qsizetype bytes);
    quint8 u8();
    quint16 u16();
    quint32 u32();
    qint64 i64();
    QString text();
    void stop();

    QString m_program;
    QString m_path;
    int m_idle = IdleMilliseconds;
    QProcess m_process;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    QStringList m_columns;
    int m_lines = 0;
    int m_read = 0;
    bool m_ended = false;
};
