#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

// The place the machines leave their sales files: the FTP server, or a mounted share.
// Every call throws AppException on failure.
class SalesSource
{
public:
    struct Entry {
        QString name;
        qint64 size = -1;   // -1 when the listing does not tell
        QDateTime modified; // invalid when the listing does not tell
    };

    virtual ~SalesSource() = default;
    // The plain files of the folder (folders and links left out).
    virtual QList<Entry> list() = 0;
    // Writes the file's bytes to the device; the caller checks the size and commits.
    virtual void download(const QString& name, QIODevice& out) = 0;
    virtual void remove(const QString& name) = 0;
    // The file's time when the listing did not give it; invalid when unknown.
    virtual QDateTime modified(const QString&) { return QDateTime(); }
};
