#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QProgressDialog;
class QWidget;

// The interface thread's wait for a base another workstation holds: the hourglass at
// once, then a window that says so with "Annuler", while the windows keep drawing. The
// wait ends when the base is free, at "Annuler", or after a minute; then the operation
// fails with DatabaseBusy::text().
class BusyWait : public QObject
{
    Q_OBJECT

public:
    // Installs the wait for the connections of the calling (interface) thread, for the
    // life of the object.
    BusyWait();
    ~BusyWait() override;

    static constexpr qint64 kShowAfterMs = 400;
    static constexpr qint64 kLimitMs = 60000;

protected:
    // While the base is awaited, the user's input goes nowhere but the wait's own window:
    // a second press would start a second operation inside the first one.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keepWaiting(qint64 elapsedMs);
    void finish();

    QPointer<QProgressDialog> m_dialog;
    // The window that was in front when the wait began: it takes no input until the end.
    QPointer<QWidget> m_modalAtStart;
    // When the connection last asked: once it stops asking, the base was free.
    QElapsedTimer m_lastAsked;
    QTimer m_endCheck;
    bool m_waiting = false;
    bool m_cancelled = false;
};
