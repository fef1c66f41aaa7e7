#include "core/BackgroundTask.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <stdexcept>

// The one way work leaves the interface thread: the work on its own thread, its progress
// and end back on the task's thread, its stop, its failure, and a task that goes first.
class TstBackgroundTask : public QObject
{
    Q_OBJECT

    using Control = BackgroundTaskBase::Control;

    // What reaches the task's thread, in order, and from which thread.
    struct Log {
        QStringList events;
        bool elsewhere = false;
        void watch(BackgroundTaskBase& task, QObject* context)
        {
            QObject::connect(&task, &BackgroundTaskBase::progressChanged, context, [this](int p) {
                events << QString::number(p);
                elsewhere |= QThread::currentThread() != QCoreApplication::instance()->thread();
            });
            QObject::connect(&task, &BackgroundTaskBase::finished, context, [this] {
                events << QStringLiteral("fin");
                elsewhere |= QThread::currentThread() != QCoreApplication::instance()->thread();
            });
        }
    };

    // Reports its progress until asked to stop; says when it has ended.
    static std::function<int(Control&)> untilStopped(std::atomic_bool& ended)
    {
        return [&ended](Control& control) {
            int rounds = 0;
            while (!control.stopFlag()) {
                control.progress(++rounds);
                QThread::msleep(1);
            }
            ended = true;
            return rounds;
        };
    }

private Q_SLOTS:
    // The work runs on a thread of its own; its progress, then its end, come on the task's
    // thread, waited for by the signal, by result() or with events processed meanwhile.
    void valueComesBackOnTheTasksThread_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addRow("signal") << QStringLiteral("signal");
        QTest::addRow("result") << QStringLiteral("result");
        QTest::addRow("events") << QStringLiteral("events");
    }
    void valueComesBackOnTheTasksThread()
    {
        QFETCH(QString, how);
        BackgroundTask<QString> task;
        Log log;
        QObject context;
        log.watch(task, &context);
        QSignalSpy finished(&task, &BackgroundTaskBase::finished);
        // With events processed while waiting, the work waits for a timer of this thread.
        std::atomic_bool go = how != QLatin1String("events");
        QTimer::singleShot(0, &context, [&go] { go = true; });
        std::atomic<QThread*> worker = nullptr;
        task.start([&](Control& control) {
            worker = QThread::currentThread();
            while (!go)
                QThread::msleep(1);
            for (int p : {10, 50, 100})
                control.progress(p);
            return QStringLiteral("3 ligne(s)");
        });
        QVERIFY(task.isRunning());
        if (how == QLatin1String("signal")) {
            QVERIFY(finished.wait(10000));
        } else if (how == QLatin1String("result")) {
            QCOMPARE(task.result(), QStringLiteral("3 ligne(s)"));
            QVERIFY(task.isRunning()); // until finished() has come
            QVERIFY(finished.wait(10000));
        } else {
            task.waitProcessingEvents();
        }
        QCOMPARE(finished.count(), 1);
        QVERIFY(!task.isRunning());
        QCOMPARE(task.result(), QStringLiteral("3 ligne(s)"));
        QVERIFY(worker.load() && worker.load() != QThread::currentThread());
        QCOMPARE(log.events, QStringList({"10", "50", "100", "fin"}));
        QVERIFY(!log.elsewhere);
    }

    // The exception that ends the work ends it like a value: finished() comes, and result()
    // throws it; the next run starts clean.
    void failureIsThrownByResult()
    {
        BackgroundTask<int> task;
        QSignalSpy finished(&task, &BackgroundTaskBase::finished);
        task.start([](Control&) -> int { throw std::runtime_error("disque plein"); });
        QVERIFY(finished.wait(10000));
        QVERIFY(!task.isRunning());
        try {
            task.result();
            QFAIL("no failure");
        } catch (const std::runtime_error& e) {
            QCOMPARE(e.what(), "disque plein");
        }
        task.start([](Control&) { return 7; });
        QVERIFY(finished.wait(10000));
        QCOMPARE(task.result(), 7);
    }

    // requestStop() lets the work end its own way and finished() comes; cancel() waits for
    // the work and nothing of it comes afterwards.
    void stopEndsTheWork_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addRow("requestStop") << false;
        QTest::addRow("cancel") << true;
    }
    void stopEndsTheWork()
    {
        QFETCH(bool, cancel);
        BackgroundTask<int> task;
        QSignalSpy finished(&task, &BackgroundTaskBase::finished);
        QSignalSpy progress(&task, &BackgroundTaskBase::progressChanged);
        std::atomic_bool ended = false;
        task.start(untilStopped(ended));
        QVERIFY(progress.wait(10000));
        if (cancel) {
            task.cancel();
            QVERIFY(ended);
            QVERIFY(!task.isRunning());
            const qsizetype seen = progress.count();
            QTest::qWait(50);
            QCOMPARE(progress.count(), seen);
            QCOMPARE(finished.count(), 0);
        } else {
            task.requestStop();
            QVERIFY(finished.wait(10000));
            QVERIFY(ended);
        }
        QVERIFY(task.stopRequested());
        QVERIFY(task.result() >= 1);
    }

    // A task destroyed while its work runs stops it and waits for it; its end, on its way,
    // reaches no one.
    void destroyedWhileRunning()
    {
        auto task = std::make_unique<BackgroundTask<int>>();
        Log log;
        QObject context;
        log.watch(*task, &context);
        QSignalSpy progress(task.get(), &BackgroundTaskBase::progressChanged);
        std::atomic_bool ended = false;
        task->start(untilStopped(ended));
        QVERIFY(progress.wait(10000));
        task.reset();
        QVERIFY(ended);
        const QStringList seen = log.events;
        QTest::qWait(50);
        QCOMPARE(log.events, seen);
        QVERIFY(!log.events.contains(QStringLiteral("fin")));
    }
};

QTEST_GUILESS_MAIN(TstBackgroundTask)
#include "tst_backgroundtask.moc"
