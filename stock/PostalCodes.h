#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

class Ui;

// The French postal codes of "CP.MDB": an SQLite file of the application folder with
// the table CodesPostaux (CodePostal, Localite), opened read-only. Without the file the
// lookup finds nothing; an Access file left unconverted is reported once per run.
class PostalCodes
{
public:
    static const QString FileName;

    PostalCodes(const QString& folder, Ui& ui);
    ~PostalCodes();
    PostalCodes(const PostalCodes&) = delete;
    PostalCodes& operator=(const PostalCodes&) = delete;

    bool isAvailable() const { return !m_connection.isEmpty(); }
    // The towns of the code, in alphabetical order; none for a code that is not there.
    QStringList Localites(const QString& code);

    // The file starts as an Access (Jet or ACE) database does.
    static bool isAccessFile(const QString& path);
    // For tests: the next Access file is reported again.
    static void resetAccessReport();

    // Writes a new file with the table, its index and the rows (replacing `path`
    // through a temporary file). Throws AppException.
    static void createFile(const QString& path, const QList<std::pair<QString, QString>>& rows);
    // A few codes for the demo folder.
    static QList<std::pair<QString, QString>> demoRows();

private:
    QString m_connection;
};
