/*
 * Derives the connection and mail credentials. The database password is either the fixed one or
 * the first five characters of the unscrambled one, and the connection text is built from it with
 * every value escaped by odbcValue.
 */
#include "Credentials.h"

#include "AppSettings.h"
#include "Crypte.h"
#include "Secrets.h"

Credentials Credentials::from(const AppSettings& settings, const Secrets& secrets)
{
    Credentials c;
    c.DatabasePassword = settings.FixedPassword
                             ? secrets.fixedPassword
                             : Crypte::Crypte(secrets.scrambledPassword, secrets.cryptKey).left(5);
    c.ConnectionString = BuildConnectionString(settings.SaLogin, c.DatabasePassword,
                                               settings.ServerName, settings.DatabaseName);
    c.MailAccount = secrets.mailAccount;
    c.MailPassword = secrets.mailPassword;
    return c;
}

QString Credentials::odbcValue(const QString& value)
{
    // ODBC ends a bare value at ";" and trims its blanks: such a value is braced, a "}"
    // inside doubled.
    const bool plain = !value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') &&
                       value.trimmed() == value;
    // For example, "ZUR" stays as it is, "a;b" becomes "{a;b}" and "x}y" becomes "{x}}y}".
    if (plain)
        return value;
    QString braced = value;
    braced.replace(u'}', QStringLiteral("}}"));
    return u'{' + braced + u'}';
}

QString Credentials::BuildConnectionString(int sa, const QString& password, const QString& server,
                                           const QString& database)
{
    if (sa == 1)
        return QStringLiteral("uid=sa;pwd=") + odbcValue(password) +
               QStringLiteral(";driver={SQL Server}; server=") + odbcValue(server) +
               QStringLiteral(";database=") + odbcValue(database) + QStringLiteral(";dsn=''");
    // Any SaLogin other than 1 sends an empty uid and pwd, leaving the password out.
    return QStringLiteral("uid=;pwd=;driver={SQL Server}; server=") + odbcValue(server) +
           QStringLiteral(";database=") + odbcValue(database) + QStringLiteral(";dsn=''");
}

QString Credentials::maskedConnectionString() const
{
    QString masked = ConnectionString;
    // The match uses the same escaped form that BuildConnectionString wrote, so it finds the
    // password only when SaLogin was 1; an empty password is skipped rather than turning "pwd=;"
    // into stars.
    if (!DatabasePassword.isEmpty())
        masked.replace(QStringLiteral("pwd=") + odbcValue(DatabasePassword) + u';',
                       QStringLiteral("pwd=****;"));
    return masked;
}
