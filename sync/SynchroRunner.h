#pragma once

#include "AppSettings.h"
#include "Database.h"
#include "SynchroServ.h"

#include <QObject>
#include <QPointer>

class QProgressBar;
class QThread;
class Ui;

// The main window's "Synchro": runs the synchronisation off the interface thread with
// its own database connection, shows the panel and the progress while it runs, then
// the summary. A second start while a run is going does nothing.
class SynchroRunner : public QObject
{
    Q_OBJECT
public:
    // openConnection opens the run's connection, on the run's thread.
    SynchroRunner(Ui& ui, const AppSettings& settings, Database::Connector openConnection,
                  QWidget* panel, QProgressBar* progressBar, QObject* parent = nullptr);
    ~SynchroRunner() override;

    // False when a run is already going.
    bool start();
    bool isRunning() const { return m_thread != nullptr; }
    const SynchroSummary& summary() const { return m_summary; }

Q_SIGNALS:
    void progressChanged(int percent);
    // After the panel is hidden and the summary shown.
    void finished();

private:
    void done();

    Ui& m_ui;
    AppSettings m_settings;
    Database::Connector m_connect;
    QPointer<QWidget> m_panel;
    QPointer<QProgressBar> m_progressBar;
    QThread* m_thread = nullptr;
    SynchroSummary m_summary;
};
