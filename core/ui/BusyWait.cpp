#include "BusyWait.h"

#include "core/db/DatabaseBusy.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>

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
        m_modalAtStart = QApplication::activeModalWidget();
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
    // The windows are drawn meanwhile, but only the wait's own window takes input.
    qApp->installEventFilter(this);
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    qApp->removeEventFilter(this);
    if (m_cancelled) {
        finish();
        return false;
    }
    QThread::msleep(20);
    return true;
}

bool BusyWait::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::Close:
        break;
    default:
        return false;
    }
    // A window closed by the program itself stays its own business; the close box waits.
    if (event->type() == QEvent::Close && !event->spontaneous())
        return false;
    // The platform window hands the event on to its widget, where it is judged.
    if (watched->isWindowType())
        return false;
    for (auto* o = watched; o; o = o->parent())
        if (m_dialog && o == m_dialog.data())
            return false;
    // A message opened meanwhile by something the wait let run (a timer's failure) must
    // be answerable, or the wait would never end.
    if (const auto* w = qobject_cast<const QWidget*>(watched)) {
        const QWidget* window = w->window();
        if (window->windowType() == Qt::Popup ||
            (window->isModal() && window != m_modalAtStart.data() && window->isVisible()))
            return false;
    }
    event->ignore();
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
