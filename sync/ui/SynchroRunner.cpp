#include "SynchroRunner.h"

#include "core/AppException.h"
#include "core/ErrorNumbers.h"
#include "core/db/Database.h"

#include <QProgressBar>
#include <QThread>
#include <QWidget>

SynchroRunner::SynchroRunner(const AppSettings& settings, Database::Connector openConnection,
                             QWidget* panel, QProgressBar* progressBar, QObject* parent)
    : QObject(parent), m_settings(settings), m_connect(std::move(openConnection)), m_panel(panel),
      m_progressBar(progressBar)
{
    if (m_progressBar)
        QObject::connect(this, &SynchroRunner::progressChanged, m_progressBar.data(),
                         &QProgressBar::setValue);
}

SynchroRunner::~SynchroRunner()
{
    // The run finishes its file rather than leave a transaction behind.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool SynchroRunner::start()
{
    if (m_thread)
        return false;
    m_stop = false;
    if (m_progressBar)
        m_progressBar->setValue(0);
    if (m_panel) {
        m_panel->show();
        m_panel->raise();
    }
    const SynchroSettings synchro = SynchroSettings::load(m_settings.ApplicationFolder);
    m_thread = QThread::create([this, synchro, openConnection = m_connect] {
        SynchroSummary summary;
        try {
            // A connection belongs to the thread that opens it.
            std::unique_ptr<Database> db = openConnection();
            SynchroServ serv(synchro, *db);
            serv.setProgress([this](int percent) { Q_EMIT progressChanged(percent); });
            serv.setStopRequest([this] { return bool(m_stop); });
            summary = serv.IntegrationSynchroServ();
        } catch (const AppException& e) {
            summary.failureNumber = e.number();
            summary.failure = e.description();
        } catch (const std::exception& e) {
            summary.failureNumber = ErrorNumbers::AutomationError;
            summary.failure = QString::fromLocal8Bit(e.what());
        }
        m_summary = summary;
    });
    QObject::connect(m_thread, &QThread::finished, this, &SynchroRunner::done);
    m_thread->start();
    return true;
}

void SynchroRunner::done()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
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
