#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

// A modal window under test that nobody closes would wait for a person for ever. The
// watchdog closes every modal window after a few seconds and remembers it, so the test
// fails quickly (QVERIFY(!watchdog.fired())) instead of hanging until CTest kills it.
class ModalWatchdog
{
public:
    explicit ModalWatchdog(int milliseconds = 5000)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_fired = true;
            while (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
                if (QApplication::activeModalWidget() == modal)
                    break;
            }
        });
        m_timer.start(milliseconds);
    }

    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};
