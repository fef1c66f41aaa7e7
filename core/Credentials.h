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

    // A value of a connection text as ODBC reads it back whole: braced when it holds ";",
    // a brace or outer blanks.
    static QString odbcValue(const QString& value);

    // ConnectionString with the password replaced by "****", for printing.
    QString maskedConnectionString() const;
};
