#include "ZipClass.h"

#include "ZipNames.h"
#include "core/LittleEndian.h"

#include <QFileInfo>
#include <QSaveFile>

using LittleEndian::append16;
using LittleEndian::append32;

bool ZipClass::AddFile(const QString& FilePath, const QString& FileName, const QString& Comment)
{
    m_error.clear();
    if (!QFileInfo(FilePath).isFile())
        return false;
    ZipFile entry(FilePath);
    if (!entry.isValid())
        return false;
    if (!FileName.isEmpty())
        entry.FileName = FileName;
    if (ZipNames::hasControlCharacters(entry.FileName)) {
        m_error = QStringLiteral("le nom « %1 » contient des caractères de contrôle")
                      .arg(ZipNames::printable(entry.FileName));
        return false;
    }
    if (!Comment.isEmpty())
        entry.Comment = Comment;
    m_files.append(entry);
    return true;
}

bool ZipClass::WriteZip(const QString& FilePath, bool Overwrite)
{
    m_error.clear();
    if (QFileInfo::exists(FilePath) && !Overwrite) {
        m_error = QStringLiteral("le fichier existe déjà");
        return false;
    }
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
    for (const ZipFile& f : std::as_const(m_files)) {
        if (written > 0xFFFFFFFFLL)
            return fail(QStringLiteral("archive de plus de 4 Go"));
        offsets << quint32(written);
        const QByteArray h = f.localHeader();
        if (!write(h) || !write(f.data()))
            return fail(out.errorString());
        written += h.size() + f.data().size();
    }
    const qint64 cdStart = written;
    for (int i = 0; i < m_files.size(); ++i) {
        const QByteArray h = m_files[i].centralHeader(offsets[i]);
        if (!write(h))
            return fail(out.errorString());
        written += h.size();
    }
    if (cdStart > 0xFFFFFFFFLL || written - cdStart > 0xFFFFFFFFLL)
        return fail(QStringLiteral("archive de plus de 4 Go"));
    const QByteArray comment = m_comment.toUtf8().left(0xFFFF);
    QByteArray end;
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
    if (!out.commit())
        return fail(out.errorString());
    return true;
}
