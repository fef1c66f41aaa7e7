/*
 * Runs a SheetReader on a worker QThread and passes its rows to the caller in blocks. open()
 * starts the thread and blocks until the header is read or the reader fails. read() fills blocks
 * of BlockLines rows into a queue of at most BlocksAhead blocks. next() serves the current block
 * and takes the next one from the queue. Every shared field is guarded by m_mutex, and each change
 * is announced on the single m_changed. The destructor sets m_stop to release a waiting handOver()
 * and then joins the thread.
 */
#include "SheetFeed.h"

#include "SheetStream.h"

#include <QThread>

SheetFeed::SheetFeed(QString program, int idleMilliseconds)
    : m_program(std::move(program)), m_idle(idleMilliseconds)
{
}

SheetFeed::~SheetFeed()
{
    // No thread exists if open() was never called.
    if (!m_thread)
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // Wakes a handOver() blocked on a full queue so that read() returns and its reader is
    // destroyed.
    m_changed.notify_all();
    m_thread->wait();
}

void SheetFeed::open(const QString& path, const QString& sheet)
{
    // A QThread, not a bare thread: the reader's QProcess needs the thread's event
    // dispatcher for its notifiers.
    m_thread.reset(QThread::create([this, path, sheet] { read(path, sheet); }));
    m_thread->start();
    std::unique_lock lock(m_mutex);
    // Ending without a header happens only in the catch of read(), so m_failure is then set.
    m_changed.wait(lock, [this] { return m_headerRead || m_ended; });
    if (!m_headerRead)
        std::rethrow_exception(m_failure);
}

void SheetFeed::read(const QString& path, const QString& sheet)
{
    try {
        // Made, used and destroyed on this thread, as its QProcess must be.
        SheetReader reader(m_program);
        reader.setIdleLimit(m_idle);
        reader.open(path, sheet);
        {
            const std::lock_guard lock(m_mutex);
            // These are written only here, before m_headerRead, so the caller reads them without
            // the lock afterwards.
            m_columns = reader.columns();
            m_lines = reader.lineCount();
            m_headerRead = true;
        }
        m_changed.notify_all();
        QList<QVariantList> block;
        block.reserve(BlockLines);
        QVariantList cells;
        while (reader.next(cells)) {
            block.append(cells);
            if (block.size() >= BlockLines) {
                // False means the destructor asked to stop; read() returns without marking the
                // end.
                if (!handOver(std::move(block)))
                    return;
                // The moved-from list is reset and reserved again for the next block.
                block = {};
                block.reserve(BlockLines);
            }
        }
        // Hands over the last, partial block.
        if (!block.isEmpty() && !handOver(std::move(block)))
            return;
        const std::lock_guard lock(m_mutex);
        m_ended = true;
    } catch (...) {
        const std::lock_guard lock(m_mutex);
        // Stored for next() or open(), whichever is waiting; m_ended wakes both.
        m_failure = std::current_exception();
        m_ended = true;
    }
    m_changed.notify_all();
}

bool SheetFeed::handOver(QList<QVariantList>&& block)
{
    {
        std::unique_lock lock(m_mutex);
        // The queue holds at most 8 blocks of 256 rows (2,048 rows) beyond the caller's current
        // block.
        m_changed.wait(lock, [this] { return m_stop || m_queue.size() < BlocksAhead; });
        if (m_stop)
            return false;
        m_queue.push_back(std::move(block));
    }
    m_changed.notify_all();
    return true;
}

bool SheetFeed::next(QVariantList& cells)
{
    // The queue is touched only when the current block is used up.
    if (m_at >= m_block.size()) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_ended; });
            if (m_queue.empty()) {
                // Told once: the rows before it were all handed over.
                if (m_failure)
                    std::rethrow_exception(std::exchange(m_failure, nullptr));
                return false;
            }
            m_block = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Frees a place in the queue for a handOver() that is waiting.
        m_changed.notify_all();
        m_at = 0;
    }
    // The cells are moved out, leaving that entry of the block empty.
    cells = std::move(m_block[m_at++]);
    return true;
}
