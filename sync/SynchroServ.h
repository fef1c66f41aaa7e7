#pragma once

#include "SalesSource.h"
#include "SynchroSettings.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class Database;
class SalesWorkbook;

// What a synchronisation did, for "Synchro Terminé" and the command's summary.
struct SynchroSummary {
    struct Skipped {
        QString name;
        QString reason;
    };
    // Empty when the run went through; otherwise why it could not start.
    QString failure;
    long failureNumber = 0;
    int listed = 0;
    int fetched = 0;
    int integrated = 0;
    qint64 lines = 0;
    int purged = 0;
    // Files left for the next run, with the reason.
    QList<Skipped> skipped;
    // Files that failed for good, moved to the folder "rejetés", with the reason.
    QList<Skipped> rejected;
    // Other troubles that lose nothing (a name refused, a purge that failed).
    QStringList warnings;
    // Stopped on request after a whole file: the others wait for the next run.
    bool stopped = false;

    bool started() const { return failure.isEmpty(); }
    bool allWell() const
    {
        return started() && !stopped && skipped.isEmpty() && rejected.isEmpty() &&
               warnings.isEmpty();
    }
    // "Synchro Terminé", then the counts and the files skipped or rejected, one per line,
    // at most MessageFiles of them (the error log has them all).
    QString message() const;
    static constexpr int MessageFiles = 10;
};

// What the last run of an application folder recorded at its end.
struct LastSynchro {
    QDateTime when;  // invalid: no run recorded
    QString failure; // why it could not start, empty when it ran
    int integrated = 0;
    int left = 0;     // files left for the next run
    int rejected = 0; // files moved to "rejetés"
    qint64 lines = 0;
    bool recorded() const { return when.isValid(); }
};

// The sales synchronisation: fetches the machines' files into the local folder
// "SyncrhoServ", purges the old ones, and integrates each workbook's sheet "Detail"
// into Ventes and DetailVente. Each file is integrated in one transaction with its
// FichierTransfer row, so that a file is integrated whole and once, or not at all.
// Runs without a display; the caller shows the summary.
class SynchroServ
{
public:
    SynchroServ(const SynchroSettings& settings, Database& db);
    ~SynchroServ();

    // Percent of the run done (fetch: 0 to 50, integration: 50 to 100).
    void setProgress(std::function<void(int)> progress) { m_progress = std::move(progress); }
    // One line per step worth telling (a file fetched, integrated, skipped).
    void setLog(std::function<void(const QString&)> log) { m_log = std::move(log); }
    // Asked before each file: true stops the run there, the file before it whole.
    void setStopRequest(std::function<bool()> stop) { m_stop = std::move(stop); }
    // How long to wait for another run on the same folder to end.
    void setLockWait(int milliseconds) { m_lockWait = milliseconds; }
    // The program that reads each workbook in a child process (automat-cmd).
    void setReaderProgram(const QString& program) { m_readerProgram = program; }
    // How long the reader may stay silent before it is stopped and its file set aside.
    void setReaderIdleLimit(int milliseconds) { m_readerIdle = milliseconds; }

    // The whole run against the settings' server (or shared folder).
    SynchroSummary IntegrationSynchroServ();
    // The whole run against a given source.
    SynchroSummary run(SalesSource& source);
    // The integration phase alone, over the local folder.
    void integrateFolder(SynchroSummary& summary);

    // The names of the plain files of the server's last listing.
    QStringList RemoteFiles;

    // The record of the last run of the folder, kept beside the local folder; written at
    // the end of each run through IntegrationSynchroServ, whatever its outcome.
    static LastSynchro lastRun(const QString& applicationFolder);
    static void recordRun(const QString& applicationFolder, const SynchroSummary& summary,
                          const QDateTime& when);

    // The date of a name "xxxxxxxddmmyyyy...": 30/12/1899 when it holds no valid date.
    static QDate DateFichier(const QString& NomFichier);
    // The date that decides purges and order: the name's, else the file's own.
    static QDate fileDate(const QString& name, const QString& path);
    // A name that can be written in the local folder: no "/", "\", "..", control
    // character. Empty when acceptable, else the reason.
    static QString refusedName(const QString& name);
    // A name as it may be shown or logged: its control and format characters escaped
    // ("\x1B", "\u202E"), so that a crafted one cannot act on a terminal.
    static QString shownName(const QString& name);
    static QString sheetName() { return QStringLiteral("Detail"); }
    static constexpr int PurgeDays = 30;
    // A file whose server time is older than this is no longer being uploaded: no pause
    // to list it again. An upload touches the file at every write, so its time is seconds
    // old; two minutes also cover an upload that stalls a while and a server clock a
    // little behind this one. A file that still grows past that (a server clock far
    // behind) is kept out all the same: the download checks the listed size, the reader
    // the workbook's whole structure, and an unreadable copy is listed again.
    static constexpr int RecentSeconds = 120;
    // Runs a file may fail before it is moved to "rejetés".
    static constexpr int MaxFailures = 3;

    // A cell's value for a column of the given declared type; throws AppException with
    // the reason when it cannot be stored as such.
    // Integer: the 32-bit whole numbers of the server's int columns; Money: four decimals,
    // rounded half away from zero, as the server's numeric(19,4) keeps them.
    enum class Kind { Text, Integer, Real, Date, Other, Money };
    static QVariant convert(const QVariant& cell, Kind kind);

private:
    struct Column {
        QString name;
        Kind kind = Kind::Other;
    };
    struct Table;
    // Writes a workbook's lines into Ventes and DetailVente.
    class LineWriter;
    void loadColumns();
    Table describe(const QString& table);
    void fetch(SalesSource& source, SynchroSummary& summary);
    // The server's files by name, those whose name can be written here (RemoteFiles).
    using Listing = QHash<QString, SalesSource::Entry>;
    Listing listRemote(SalesSource& source, SynchroSummary& summary);
    // The files to download, with the local path each goes to; on the way, purges what is
    // integrated and old, and sets aside what never was.
    using Wanted = QList<std::pair<QString, QString>>;
    Wanted toFetch(SalesSource& source, const Listing& listed, SynchroSummary& summary);
    // The server's time of a file, from the listing or asked once per run.
    QDateTime serverTime(SalesSource& source, const SalesSource::Entry& entry);
    // Leaves out the files still being uploaded.
    void settle(SalesSource& source, const Listing& listed, Wanted& wanted,
                SynchroSummary& summary);
    // A failed download is skipped, for the next run.
    void download(SalesSource& source, const QString& name, const SalesSource::Entry& entry,
                  const QString& path, SynchroSummary& summary);
    // Integrates one file in one transaction; answers the lines written, or -1 when
    // another workstation recorded it first.
    qint64 integrateFile(const QString& path, const QString& name, int index, int count);
    void progress(int percent);
    // Moves a file that failed for good to "rejetés" and names it in the summary and the log.
    void reject(const QString& path, const QString& name, const QString& reason,
                SynchroSummary& summary);
    void loadFailures();
    // False when the file could not be written (the old one kept).
    bool saveFailures() const;
    QString failuresFile() const;
    void log(const QString& line);
    bool stopRequested(SynchroSummary& summary);

    SynchroSettings m_settings;
    Database& m_db;
    std::function<void(int)> m_progress;
    std::function<void(const QString&)> m_log;
    std::function<bool()> m_stop;
    QString m_readerProgram;
    int m_readerIdle = 0; // the reader's own limit
    int m_lockWait = 5 * 60 * 1000;
    int m_lastPercent = -1;
    // Lower-case names recorded in FichierTransfer.
    QSet<QString> m_integrated;
    // Per lower-case name: the runs it failed, and whether it could not be read at all
    // (then it is fetched again, a copy taken during its upload being cut short).
    struct Failure {
        int runs = 0;
        bool unreadable = false;
    };
    QHash<QString, Failure> m_failures;
    // Whether a copy that could not be read was taken while the machine was still
    // sending it: changed since an earlier copy, or since fetched in this run.
    bool stillArriving(const QString& localName);
    SalesSource* m_source = nullptr;
    Listing m_listed;
    Listing m_listedLater;
    bool m_listedAgain = false;
    // Local lower-case name of each file fetched in this run, to its server name.
    QHash<QString, QString> m_fetchedNow;
    // Lower-case names of files the server holds anew since their copy was taken.
    QSet<QString> m_sentAnew;
    // The server's times asked during this run, by name.
    QHash<QString, QDateTime> m_serverTimes;
    std::unique_ptr<Table> m_ventes;
    std::unique_ptr<Table> m_detail;
};
