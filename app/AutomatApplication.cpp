/*
 * Catches every exception that escapes event delivery in notify(), turns it into an error number
 * and text, and reports it with the receiver's class and object name as context. Reports go
 * through the Ui given to setUi(); when there is none, or a report is already showing, they go to
 * the error log and the debug output.
 */
#include "AutomatApplication.h"

#include "core/AppException.h"
#include "core/ErrorNumbers.h"
#include "core/ErrorReport.h"
#include "core/ProcessLimits.h"

#include <QDebug>

AutomatApplication::AutomatApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    ProcessLimits::writesFailPastTheFileSizeLimit();
}

bool AutomatApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const AppException& e) {
        report(receiver, e.number(), e.description());
    } catch (const std::exception& e) {
        report(receiver, ErrorNumbers::AutomationError, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(receiver, ErrorNumbers::Unexpected, QStringLiteral("Erreur inattendue"));
    }
    // Reached only after a caught exception; the event counts as not handled.
    return false;
}

void AutomatApplication::report(QObject* receiver, long number, const QString& description)
{
    QString context =
        receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString();
    if (receiver && !receiver->objectName().isEmpty())
        context += QStringLiteral(" ") + receiver->objectName();
    // A report's own dialog runs events: a failure inside it is only logged.
    if (m_ui && !m_reporting) {
        m_reporting = true;
        ErrorReport::ReportError(*m_ui, context, number, description);
        m_reporting = false;
    } else {
        ErrorReport::LogError(context, QStringLiteral("N°: %1 %2").arg(number).arg(description));
        qWarning().noquote() << context << number << description;
    }
}
