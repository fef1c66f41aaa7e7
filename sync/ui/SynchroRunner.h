#pragma once

#include "core/AppSettings.h"
#include "core/BackgroundTask.h"
#include "core/db/Database.h"
#include "sync/SynchroServ.h"

#include <QObject>
#include <QPointer>

class QProgressBar;

// The main window's "Synchro": runs the synchronisation off the interface thread with
// its own database connection, and shows the panel and the progress while it runs. The
// window shows the outcome once finished() is emitted. A second start while a run is
// going does nothing.
class SynchroRunner : public QObject
{
    Q_OBJECT
public:
    // openConnection opens the run's connection, on the run's thread.
    SynchroRunner(const AppSettings& settings, Database::Connector openConnection, QWidget* panel,
                  QProgressBar* progressBar, QObject* parent = nullptr);
    ~SynchroRunner() override;

    // False when a run is already going.
    bool start();
    bool isRunning() const { return m_run.isRunning(); }
    // The run stops after the file it is on, that file whole.
    void requestStop() { m_run.requestStop(); }
    bool stopRequested() const { return m_run.stopRequested(); }
    const SynchroSummary& summary() const { return m_summary; }
    // The last run's outcome: throws AppException when it could not run, else its summary.
    const SynchroSummary& result() const;

Q_SIGNALS:
    void progressChanged(int percent);
    // After the panel is hidden.
    void finished();

private:
    void done();

    AppSettings m_settings;
    Database::Connector m_connect;
    QPointer<QWidget> m_panel;
    QPointer<QProgressBar> m_progressBar;
    SynchroSummary m_summary;
    BackgroundTask<SynchroSummary> m_run;
};
