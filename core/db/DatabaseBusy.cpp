/*
 * Per thread, an installed wait decides whether SQLite goes on waiting for a locked base; without
 * one, the thread sleeps in steps of at most 25 ms until 5 s have passed.
 */
#include "DatabaseBusy.h"

#include <QThread>
#include <algorithm>

namespace
{

constexpr qint64 kDefaultWaitMs = 5000;

thread_local DatabaseBusy::Wait threadWait;
thread_local int waitDepth = 0;

} // namespace

namespace DatabaseBusy
{

QString text()
{
    return QStringLiteral("La base est occupée par un autre poste : réessayez dans un instant.");
}

void setWait(Wait wait)
{
    threadWait = std::move(wait);
}

bool keepWaiting(qint64 elapsedMs)
{
    if (threadWait) {
        // The depth is raised here and lowered by the guard even when the wait throws, so
        // waiting() is true for exactly the span of the call.
        ++waitDepth;
        struct Leave {
            ~Leave() { --waitDepth; }
        } leave;
        return threadWait(elapsedMs);
    }
    if (elapsedMs >= kDefaultWaitMs)
        return false;
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(25, kDefaultWaitMs - elapsedMs)));
    return true;
}

bool waiting()
{
    return waitDepth > 0;
}

} // namespace DatabaseBusy
