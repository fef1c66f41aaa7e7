/*
 * Runs the synchronisation as a background task and reports on it to the window. start() resets
 * the bar, shows the panel and hands the task a closure; the closure opens its own database
 * connection, runs SynchroServ, passes on its percentages and asks the task whether a stop was
 * requested. Percentages travel from the task's signal through progressChanged to the bar. When
 * the task ends, done() turns its summary or its exception into m_summary, hides the panel and
 * emits finished; result() then returns that summary or throws the failure again.
 */
#include "SynchroRunner.h"

#include "core/AppException.h"
#include "core/ErrorNumbers.h"
#include "core/db/Database.h"

#include <QProgressBar>
#include <QWidget>

SynchroRunner::SynchroRunner(const AppSettings& settings, Database::Connector openConnection,
                             QWidget* panel, QProgressBar* progressBar, QObject* parent)
    : QObject(parent), m_settings(settings), m_connect(std::move(openConnection)), m_panel(panel),
      m_progressBar(progressBar)
{
    QObject::connect(&m_run, &BackgroundTaskBase::progressChanged, this,
                     &SynchroRunner::progressChanged);
    // done() runs once the task ends, whether its closure returned a summary or threw.
    QObject::connect(&m_run, &BackgroundTaskBase::finished, this, &SynchroRunner::done);
    // The bar is optional: without one, progressChanged still reaches other listeners.
    if (m_progressBar)
        QObject::connect(this, &SynchroRunner::progressChanged, m_progressBar.data(),
                         &QProgressBar::setValue);
}

SynchroRunner::~SynchroRunner()
{
    // The run finishes its file rather than leave a transaction behind; only " Quitter"
    // asks it to stop.
    m_run.wait();
}

bool SynchroRunner::start()
{
    if (m_run.isRunning())
        return false;
    if (m_progressBar)
        m_progressBar->setValue(0);
    if (m_panel) {
        m_panel->show();
        m_panel->raise();
    }
    // The synchronisation settings are read from the folder at each start, on this thread, and
    // copied into the closure.
    const SynchroSettings synchro = SynchroSettings::load(m_settings.ApplicationFolder);
    m_run.start([synchro, openConnection = m_connect](BackgroundTaskBase::Control& control) {
        // A connection belongs to the thread that opens it.
        std::unique_ptr<Database> db = openConnection();
        SynchroServ serv(synchro, *db);
        serv.setProgress([&control](int percent) { control.progress(percent); });
        serv.setStopRequest([&control] { return control.stopRequested(); });
        return serv.IntegrationSynchroServ();
    });
    return true;
}

void SynchroRunner::done()
{
    // A thrown AppException keeps its number and text, and any other std::exception is filed under
    // AutomationError; result() throws these back when the summary does not count as started.
    SynchroSummary summary;
    try {
        summary = m_run.result();
    } catch (const AppException& e) {
        summary.failureNumber = e.number();
        summary.failure = e.description();
    } catch (const std::exception& e) {
        summary.failureNumber = ErrorNumbers::AutomationError;
        summary.failure = QString::fromLocal8Bit(e.what());
    }
    m_summary = summary;
    if (m_panel)
        m_panel->hide();
    Q_EMIT finished();
}

const SynchroSummary& SynchroRunner::result() const
{
    if (!m_summary.started())
        throw AppException(m_summary.failureNumber, m_summary.failure);
    return m_summary;
}
