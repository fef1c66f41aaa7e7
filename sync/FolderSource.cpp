/*
 * Reads the sales files from a folder reached through the file system, and answers the same three
 * calls as the FTP source: the listing, a copy into a device and a removal. Every failure,
 * whatever its cause, is thrown as an AppException numbered FileNotFound, with a French text
 * naming the folder or the file.
 */
#include "FolderSource.h"

#include "core/AppException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

FolderSource::FolderSource(const QString& folder) : m_folder(folder) {}

QList<SalesSource::Entry> FolderSource::list()
{
    const QDir dir(m_folder);
    if (!dir.exists())
        throw AppException(
            AppException::FileNotFound,
            QStringLiteral("Le dossier de synchronisation « %1 » est introuvable.").arg(m_folder));
    QList<Entry> entries;
    // Hidden files are listed and symbolic links left out, sorted by name; the times are turned to
    // UTC so they compare with a server's times.
    for (const QFileInfo& fi :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
        entries.append({fi.fileName(), fi.size(), fi.lastModified().toUTC()});
    return entries;
}

void FolderSource::download(const QString& name, QIODevice& out)
{
    QFile in(QDir(m_folder).filePath(name));
    if (!in.open(QIODevice::ReadOnly))
        throw AppException(
            AppException::FileNotFound,
            QStringLiteral("Téléchargement de « %1 » : %2").arg(name, in.errorString()));
    char buffer[65536];
    qint64 n;
    // A device that takes fewer bytes than it was given stops the copy at once; after the loop, a
    // read of -1 is a read error, where 0 is the end of the file.
    while ((n = in.read(buffer, sizeof buffer)) > 0)
        if (out.write(buffer, n) != n)
            throw AppException(
                AppException::FileNotFound,
                QStringLiteral("Téléchargement de « %1 » : %2").arg(name, out.errorString()));
    if (n < 0)
        throw AppException(
            AppException::FileNotFound,
            QStringLiteral("Téléchargement de « %1 » : %2").arg(name, in.errorString()));
}

void FolderSource::remove(const QString& name)
{
    QFile f(QDir(m_folder).filePath(name));
    if (!f.remove())
        throw AppException(
            AppException::FileNotFound,
            QStringLiteral("Suppression de « %1 » sur le serveur : %2").arg(name, f.errorString()));
}
