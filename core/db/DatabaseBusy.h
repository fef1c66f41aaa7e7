#pragma once

#include <QString>
#include <functional>

// Another process (another workstation, a command) holds the write lock of the embedded
// base: SQLite asks the connection whether to go on waiting. A thread without a wait of
// its own waits 5 s, as a command does; the interface thread installs one that keeps the
// windows drawn and offers "Annuler".
namespace DatabaseBusy
{

// What the user is told when the wait ends without the base: never SQLite's English.
QString text();

// elapsedMs since the wait began; the answer false gives up.
using Wait = std::function<bool(qint64 elapsedMs)>;

// For the connections of the calling thread; an empty wait restores the 5 s.
void setWait(Wait wait);

// From a connection's busy handler: waits a moment, true to try again.
bool keepWaiting(qint64 elapsedMs);

// Whether the calling thread is inside a wait. The interface's wait keeps the windows
// drawn: anything the event loop starts meanwhile must not use a connection, whose
// statement is still waiting (it would run a second operation inside the first).
bool waiting();

} // namespace DatabaseBusy
