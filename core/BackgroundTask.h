#pragma once

#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QThread;

// Work off the interface thread, one way for the whole program: the work runs on a thread
// of its own, may report its progress and heed a stop request; its end comes back as
// finished() on the thread the task belongs to (the one that made it), where result()
// gives the work's value or throws again the exception that ended it. A task runs one work
// at a time. Destroying a task whose work runs asks it to stop and waits for it.
class BackgroundTaskBase : public QObject
{
    Q_OBJECT
public:
    // What the work sees of its task, on the work's thread.
    class Control
    {
    public:
        bool stopRequested() const { return m_task.m_stop; }
        // For the routines that poll a flag of their own.
        const std::atomic_bool& stopFlag() const { return m_task.m_stop; }
        // Comes as progressChanged() on the task's thread.
        void progress(int percent) const;

    private:
        friend class BackgroundTaskBase;
        Control(BackgroundTaskBase& task, quint64 run) : m_task(task), m_run(run) {}
        BackgroundTaskBase& m_task;
        const quint64 m_run;
    };

    explicit BackgroundTaskBase(QObject* parent = nullptr);
    ~BackgroundTaskBase() override;

    // From start() until finished() (or cancel()).
    bool isRunning() const { return m_running; }
    // From any thread; the work decides when it stops. Cleared by the next start().
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    // Asks the work to stop and waits for it; its end is dropped: finished() does not come.
    void cancel();
    // Blocks until the work has ended; finished() still comes through the event loop.
    void wait();
    // Runs a local event loop until finished() (or cancel()): the windows keep drawing and
    // their buttons answer meanwhile.
    void waitProcessingEvents();

Q_SIGNALS:
    void progressChanged(int percent);
    void finished();

protected:
    void run(std::function<void(Control&)> work);
    void waitAndRethrow();

private:
    void deliver(quint64 run);

    std::unique_ptr<QThread> m_thread;
    std::atomic_bool m_stop = false;
    std::exception_ptr m_failure; // written by the work's thread before it ends
    bool m_running = false;
    // Tells the progress and the end of a cancelled run from those of the current one.
    quint64 m_run = 0;
    QEventLoop* m_loop = nullptr;
};

template <typename T> class BackgroundTask : public BackgroundTaskBase
{
public:
    using BackgroundTaskBase::BackgroundTaskBase;
    // The work writes the value: it ends before the value goes.
    ~BackgroundTask() override { cancel(); }

    void start(std::function<T(Control&)> work)
    {
        run([this, work = std::move(work)](Control& control) { m_value.emplace(work(control)); });
    }
    // The work's value, once it has ended (waits for it); throws what ended it.
    T& result()
    {
        waitAndRethrow();
        Q_ASSERT(m_value);
        return *m_value;
    }

private:
    std::optional<T> m_value;
};

template <> class BackgroundTask<void> : public BackgroundTaskBase
{
public:
    using BackgroundTaskBase::BackgroundTaskBase;

    void start(std::function<void(Control&)> work) { run(std::move(work)); }
    // Once the work has ended (waits for it): throws what ended it.
    void result() { waitAndRethrow(); }
};
