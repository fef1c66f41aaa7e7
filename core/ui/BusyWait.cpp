#include "BusyWait.h"

#include "core/db/DatabaseBusy.h"

#include <QApplication>
#include <QProgressDialog>
#include <QThread>

BusyWait::BusyWait()
{
    // The connection asks every few milliseconds while it waits: a silence means the
    // statement went through.
    m_endCheck.setInterval(100);
    connect(&m_endCheck, &QTimer::timeout, this, [this] {
        if (m_waiting && m_lastAsked.isValid() && m_lastAsked.elapsed() > 300)
            finish();
    });
    DatabaseBusy::setWait([this](qint64 elapsedMs) { return keepWaiting(elapsedMs); });
}

BusyWait::~BusyWait()
{
    DatabaseBusy::setWait({});
    finish();
    delete m_dialog;
}

bool BusyWait::keepWaiting(qint64 elapsedMs)
{
    m_lastAsked.start();
    if (!m_waiting) {
        m_waiting = true;
        m_cancelled = false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_endCheck.start();
    }
    if (m_cancelled || elapsedMs >= kLimitMs) {
        finish();
        return false;
    }
    if (elapsedMs >= kShowAfterMs && !(m_dialog && m_dialog->isVisible())) {
        if (!m_dialog) {
            m_dialog = new QProgressDialog(QApplication::activeWindow());
            m_dialog->setObjectName(QStringLiteral("baseOccupeeProgressDialog"));
            m_dialog->setWindowTitle(QStringLiteral("Base occupée"));
            m_dialog->setLabelText(
                QStringLiteral("La base est occupée par un autre poste : attente de sa "
                               "libération…"));
            m_dialog->setCancelButtonText(QStringLiteral("Annuler"));
            m_dialog->setRange(0, 0);
            m_dialog->setAutoClose(false);
            m_dialog->setAutoReset(false);
            m_dialog->setMinimumDuration(0);
            // Nothing else of the program is used meanwhile: its connection is busy.
            m_dialog->setWindowModality(Qt::ApplicationModal);
            connect(m_dialog, &QProgressDialog::canceled, this, [this] { m_cancelled = true; });
        }
        m_dialog->show();
    }
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (m_cancelled) {
        finish();
        return false;
    }
    QThread::msleep(20);
    return true;
}

void BusyWait::finish()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_endCheck.stop();
    if (m_dialog)
        m_dialog->hide();
    QApplication::restoreOverrideCursor();
}
