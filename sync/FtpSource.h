#pragma once

#include "SalesSource.h"
#include "SynchroSettings.h"

#include <QByteArray>

typedef void CURL;

// The synchronisation FTP server through libcurl: passive mode, TLS when the server
// offers it, one connection kept for the whole run.
class FtpSource : public SalesSource
{
public:
    explicit FtpSource(const SynchroSettings& settings);
    ~FtpSource() override;
    FtpSource(const FtpSource&) = delete;
    FtpSource& operator=(const FtpSource&) = delete;

    QList<Entry> list() override;
    void download(const QString& name, QIODevice& out) override;
    void remove(const QString& name) override;
    // The server's time of the file (MDTM); invalid when the server does not tell.
    QDateTime modified(const QString& name) override;

    // The URL of the remote folder, ending with "/" (no account in it).
    QByteArray folderUrl() const { return m_folderUrl; }

    // What a failed transfer says: what failed, in French, and the server's own reply.
    static QString failureText(const QString& what, long code, const QByteArray& reply,
                               const QString& passwordWarning = QString());

private:
    void prepare(const QByteArray& url);
    void perform(const QString& what);
    [[noreturn]] void fail(const QString& what, long code);

    CURL* m_curl = nullptr;
    QByteArray m_folderUrl;
    QByteArray m_user;
    QByteArray m_password;
    // Why the password of the secrets file was not read, if it was not.
    QString m_passwordWarning;
    // The server's last reply line of the current transfer.
    QByteArray m_reply;
    // Whether the server answers the machine-readable listing (MLSD).
    bool m_facts = true;
};
