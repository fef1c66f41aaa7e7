#pragma once

#include <QList>
#include <QStringList>
#include <QVariantList>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

class QThread;

// A SheetReader run on a thread of its own: the child's stream is read and decoded there
// while the caller writes the rows already handed over, so that the reading and the
// writing each have a core. Rows come in blocks, a few blocks ahead at most; a failure of
// the reader reaches the caller after the blocks handed over before it (the rows of an
// unfinished block are dropped: the caller gives up the whole file), as SheetReader
// throws it.
class SheetFeed
{
public:
    // program and idle: as SheetReader's.
    SheetFeed(QString program, int idleMilliseconds);
    // Stops the reader (its child is killed) and waits for its thread.
    ~SheetFeed();
    SheetFeed(const SheetFeed&) = delete;
    SheetFeed& operator=(const SheetFeed&) = delete;

    // Starts the reader and waits for the sheet's header. Throws as SheetReader::open.
    void open(const QString& path, const QString& sheet);
    const QStringList& columns() const { return m_columns; }
    int lineCount() const { return m_lines; }
    // The next line's cells; false after the last. Throws as SheetReader::next.
    bool next(QVariantList& cells);

    static constexpr int BlockLines = 256;
    static constexpr int BlocksAhead = 8;

private:
    void read(const QString& path, const QString& sheet);
    // Reader side: hands a block over, waiting while the caller is far behind; false
    // when the caller stopped.
    bool handOver(QList<QVariantList>&& block);

    QString m_program;
    int m_idle;
    QStringList m_columns;
    int m_lines = 0;
    QList<QVariantList> m_block;
    qsizetype m_at = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QList<QVariantList>> m_queue;
    bool m_headerRead = false;
    bool m_ended = false;
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::unique_ptr<QThread> m_thread;
};
