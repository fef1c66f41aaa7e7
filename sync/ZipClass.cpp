/*
 * Builds a zip archive without zip64. AddFile checks a file, stores it as an entry in m_files, and
 * starts its compression on the thread pool at once. WriteZip then walks the entries in the order
 * added, waits for each compression, and writes its local header and data, then the central
 * directory and the end record. m_error holds the reason of the last failure and is cleared at the
 * start of each call.
 */
#include "ZipClass.h"

#include "ZipNames.h"
#include "core/FnZidurad.h"
#include "core/LittleEndian.h"

#include <QFileInfo>
#include <QSaveFile>

using LittleEndian::append16;
using LittleEndian::append32;

ZipClass::ZipClass()
{
    // One compression per core: the writing thread mostly waits for them.
    m_pool.setMaxThreadCount(QThread::idealThreadCount());
}

ZipClass::~ZipClass()
{
    // The compressions still running write into the entries.
    m_pool.waitForDone();
}

bool ZipClass::AddFile(const QString& FilePath, const QString& FileName, const QString& Comment)
{
    m_error.clear();
    if (!QFileInfo(FilePath).isFile())
        return false;
    // With no FileName given, the entry is named after the last component of FilePath.
    const QString name = FileName.isEmpty() ? FnZidurad::FileNameOfPath(FilePath) : FileName;
    if (ZipNames::hasControlCharacters(name)) {
        m_error = QStringLiteral("le nom « %1 » contient des caractères de contrôle")
                      .arg(ZipNames::printable(name));
        return false;
    }
    auto entry = std::make_unique<ZipFile>(FilePath);
    if (!entry->isValid())
        return false;
    entry->FileName = name;
    if (!Comment.isEmpty())
        entry->Comment = Comment;
    // The promise is shared with the pool task, which may outlive this call; the future kept with
    // the entry lets WriteZip block until that file is compressed and learn whether it succeeded.
    auto done = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> compressed = done->get_future().share();
    ZipFile* file = entry.get();
    // The raw pointer stays valid: moving the unique_ptr into m_files keeps the object's address,
    // and the destructor waits for the pool before the entries go.
    m_pool.start([file, done] { done->set_value(file->compress()); });
    m_files.push_back({std::move(entry), std::move(compressed)});
    return true;
}

bool ZipClass::WriteZip(const QString& FilePath, bool Overwrite)
{
    m_error.clear();
    if (QFileInfo::exists(FilePath) && !Overwrite) {
        m_error = QStringLiteral("le fichier existe déjà");
        return false;
    }
    // The end record counts entries in 16 bits.
    if (m_files.size() > 0xFFFF) {
        m_error = QStringLiteral("plus de 65 535 fichiers");
        return false; // no zip64
    }
    // Written beside the target and renamed at the end: a failure keeps the old archive.
    // Unbuffered, so that a failed write is seen at once with its reason.
    QSaveFile out(FilePath);
    const auto fail = [&](const QString& why) {
        m_error = why;
        out.cancelWriting();
        return false;
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(out.errorString());
    // A short write is retried: the next one fails with the system's reason.
    const auto write = [&](const QByteArray& bytes) {
        for (qint64 done = 0; done < bytes.size();) {
            const qint64 w = out.write(bytes.constData() + done, bytes.size() - done);
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    };
    QList<quint32> offsets;
    qint64 written = 0;
    for (const Entry& e : m_files) {
        // Each entry's local header offset is stored in 32 bits, so the running total is checked
        // before the next entry starts.
        if (written > 0xFFFFFFFFLL)
            return fail(QStringLiteral("archive de plus de 4 Go"));
        // get() blocks until this entry's compression ends; a false result is reported as a lack
        // of memory.
        if (!e.compressed.get())
            return fail(QStringLiteral("mémoire insuffisante pour compresser « %1 »")
                            .arg(ZipNames::printable(e.file->FileName)));
        const ZipFile& f = *e.file;
        // The offset is taken before the header is written, because the central header points at
        // the header's start.
        offsets << quint32(written);
        const QByteArray h = f.localHeader();
        if (!write(h) || !write(f.data()))
            return fail(out.errorString());
        written += h.size() + f.data().size();
    }
    const qint64 cdStart = written;
    for (size_t i = 0; i < m_files.size(); ++i) {
        const QByteArray h = m_files[i].file->centralHeader(offsets[qsizetype(i)]);
        if (!write(h))
            return fail(out.errorString());
        written += h.size();
    }
    // The directory's start and size are 32-bit fields of the end record.
    if (cdStart > 0xFFFFFFFFLL || written - cdStart > 0xFFFFFFFFLL)
        return fail(QStringLiteral("archive de plus de 4 Go"));
    const QByteArray comment = m_comment.toUtf8().left(0xFFFF);
    QByteArray end;
    // The end of central directory record: disk numbers 0 for a single disk, the entry count twice
    // (this disk and in all), the directory size, its offset, then the comment length and the
    // comment.
    append32(end, 0x06054B50);
    append16(end, 0);
    append16(end, 0);
    append16(end, quint16(m_files.size()));
    append16(end, quint16(m_files.size()));
    append32(end, quint32(written - cdStart));
    append32(end, quint32(cdStart));
    append16(end, quint16(comment.size()));
    end.append(comment);
    if (!write(end))
        return fail(out.errorString());
    // Only a successful commit replaces the target; until then the old archive is untouched.
    if (!out.commit())
        return fail(out.errorString());
    return true;
}
