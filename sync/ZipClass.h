#pragma once

#include "ZipFile.h"

#include <QThreadPool>
#include <future>
#include <memory>
#include <vector>

// Collects files and writes them as a new zip archive.
class ZipClass
{
public:
    ZipClass();
    ~ZipClass();
    ZipClass(const ZipClass&) = delete;
    ZipClass& operator=(const ZipClass&) = delete;

    // No when the source does not exist or the entry's name holds control characters
    // (ErrorText says so); otherwise the file is read at once and compressed on a worker
    // thread while the next ones are added.
    bool AddFile(const QString& FilePath, const QString& FileName = QString(),
                 const QString& Comment = QString());
    // Without Overwrite an existing file is kept and the answer is no. The entries go in
    // the order they were added, each written as soon as it and those before it are
    // compressed. The archive is written to a temporary file and renamed over the target
    // at the end.
    bool WriteZip(const QString& FilePath, bool Overwrite);

    int FileCount() const { return int(m_files.size()); }
    // Why the last AddFile or WriteZip answered no (for a failed write, the system's reason).
    QString ErrorText() const { return m_error; }
    void setComment(const QString& comment) { m_comment = comment; }

private:
    struct Entry {
        std::unique_ptr<ZipFile> file;
        std::shared_future<bool> compressed;
    };
    std::vector<Entry> m_files;
    QString m_comment;
    QString m_error;
    QThreadPool m_pool;
};
