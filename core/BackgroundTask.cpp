/*
 * Runs each work on a fresh QThread and brings its progress and its end back to the task's thread
 * as queued calls. Each call is tagged with the run number, so that those of a cancelled run are
 * dropped.
 */
#include "BackgroundTask.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <utility>

void BackgroundTaskBase::Control::progress(int percent) const
{
    BackgroundTaskBase* task = &m_task;
    QMetaObject::invokeMethod(
        task,
        [task, run = m_run, percent] {
            // A report from a cancelled or replaced run arrives with an old number and is dropped.
            if (run == task->m_run && task->m_running)
                Q_EMIT task->progressChanged(percent);
        },
        Qt::QueuedConnection);
}

BackgroundTaskBase::BackgroundTaskBase(QObject* parent) : QObject(parent) {}

BackgroundTaskBase::~BackgroundTaskBase()
{
    cancel();
}

void BackgroundTaskBase::run(std::function<void(Control&)> work)
{
    Q_ASSERT(!m_running);
    // Joins the thread of a cancelled run before its QThread is replaced; the stop flag is cleared
    // only afterwards, so that run still saw it.
    wait();
    m_stop = false;
    m_failure = nullptr;
    m_running = true;
    const quint64 run = ++m_run;
    m_thread.reset(QThread::create([this, run, work = std::move(work)] {
        Control control(*this, run);
        try {
            work(control);
        } catch (...) {
            m_failure = std::current_exception();
        }
        // Posted to this object: a task destroyed meanwhile takes it away unseen.
        QMetaObject::invokeMethod(
            this, [this, run] { deliver(run); }, Qt::QueuedConnection);
    }));
    m_thread->start();
}

void BackgroundTaskBase::deliver(quint64 run)
{
    if (run != m_run || !m_running)
        return;       // cancelled
    // Joins the thread so that m_failure and the value are complete before anyone reads them.
    m_thread->wait(); // it ends right after posting this
    m_running = false;
    if (m_loop)
        std::exchange(m_loop, nullptr)->quit();
    // Last: a receiver may destroy the task.
    Q_EMIT finished();
}

void BackgroundTaskBase::cancel()
{
    requestStop();
    wait();
    m_running = false;
    if (m_loop)
        std::exchange(m_loop, nullptr)->quit();
}

void BackgroundTaskBase::wait()
{
    if (m_thread)
        m_thread->wait();
}

void BackgroundTaskBase::waitProcessingEvents()
{
    if (!m_running)
        return;
    Q_ASSERT(!m_loop);
    QEventLoop loop;
    m_loop = &loop;
    // The task may go while its end is waited for.
    const QPointer<BackgroundTaskBase> self(this);
    loop.exec();
    // After the loop the task may be gone, and a nested cancel may already have cleared m_loop.
    if (self && m_loop == &loop)
        m_loop = nullptr;
}

void BackgroundTaskBase::waitAndRethrow()
{
    wait();
    if (m_failure)
        std::rethrow_exception(m_failure);
}
