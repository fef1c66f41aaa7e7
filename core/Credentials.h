#pragma once

#include <QString>

struct AppSettings;
struct Secrets;

// What only the connections and the mailer see: the server's password and the
// connection text that carries it, the SMTP account. Built once at start-up from the
// settings and the protected file; the windows never hold it. Never logged or shown.
struct Credentials {
    QString DatabasePassword;
    QString ConnectionString;
    QString MailAccount;
    QString MailPassword;

    static Credentials from(const AppSettings& settings, const Secrets& secrets);
    static QString BuildConnectionString(int sa, const QString& password, const QString& server,
                                         const QString& database);

    // ConnectionString with the password replaced by "****", for printing.
    QString maskedConnectionString() const;
};
