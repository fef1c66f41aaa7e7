#include "FtpSource.h"

#include "AppException.h"

#include <QIODevice>
#include <QUrl>
#include <curl/curl.h>

namespace
{

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

size_t toDevice(char* data, size_t size, size_t count, void* device)
{
    const qint64 n = qint64(size * count);
    return static_cast<QIODevice*>(device)->write(data, n) == n ? size_t(n) : 0;
}

struct Listing {
    QList<SalesSource::Entry> entries;
};

// One call per entry of the listing, with its type: plain files are kept, and none is
// downloaded.
long onEntry(const void* info, void* listing, int)
{
    const auto* fi = static_cast<const curl_fileinfo*>(info);
    if (fi->filetype == CURLFILETYPE_FILE && fi->filename) {
        SalesSource::Entry e;
        e.name = QString::fromUtf8(fi->filename);
        e.size = (fi->flags & CURLFINFOFLAG_KNOWN_SIZE) ? qint64(fi->size) : -1;
        if (fi->flags & CURLFINFOFLAG_KNOWN_TIME)
            e.modified = QDateTime::fromSecsSinceEpoch(qint64(fi->time), Qt::UTC);
        static_cast<Listing*>(listing)->entries.append(e);
    }
    return CURL_CHUNK_BGN_FUNC_SKIP;
}

long onEntryEnd(void*)
{
    return CURL_CHUNK_END_FUNC_OK;
}

QByteArray encodedPath(const QString& folder)
{
    QByteArray out;
    for (const QString& part : folder.split(u'/', Qt::SkipEmptyParts))
        out += '/' + QUrl::toPercentEncoding(part);
    return out + '/';
}

} // namespace

FtpSource::FtpSource(const SynchroSettings& settings)
{
    static CurlGlobal global;
    m_curl = curl_easy_init();
    if (!m_curl)
        throw AppException(CURLE_FAILED_INIT,
                           QStringLiteral("Le client FTP ne peut pas démarrer."));
    QString host = settings.server;
    // An IPv6 address goes between brackets in the URL.
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    m_folderUrl = "ftp://" + QUrl::toPercentEncoding(host, "[]:") + ':' +
                  QByteArray::number(settings.port) + encodedPath(settings.folder);
    m_user = settings.user.toUtf8();
    m_password = settings.password.toUtf8();
}

FtpSource::~FtpSource()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

void FtpSource::prepare(const QByteArray& url)
{
    // Reset keeps the open connection for the next transfer.
    curl_easy_reset(m_curl);
    m_error[0] = 0;
    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(m_curl, CURLOPT_USERNAME, m_user.constData());
    curl_easy_setopt(m_curl, CURLOPT_PASSWORD, m_password.constData());
    curl_easy_setopt(m_curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(m_curl, CURLOPT_FTP_RESPONSE_TIMEOUT, 60L);
    // A transfer stalled for a minute is a failure, not a wait without end.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, discard);
}

void FtpSource::perform(const QString& what)
{
    const CURLcode rc = curl_easy_perform(m_curl);
    if (rc == CURLE_OK)
        return;
    const QString detail =
        m_error[0] ? QString::fromUtf8(m_error) : QString::fromUtf8(curl_easy_strerror(rc));
    throw AppException(long(rc), QStringLiteral("%1 : %2").arg(what, detail));
}

QList<SalesSource::Entry> FtpSource::list()
{
    Listing listing;
    prepare(m_folderUrl + '*');
    curl_easy_setopt(m_curl, CURLOPT_WILDCARDMATCH, 1L);
    curl_easy_setopt(m_curl, CURLOPT_CHUNK_BGN_FUNCTION, onEntry);
    curl_easy_setopt(m_curl, CURLOPT_CHUNK_END_FUNCTION, onEntryEnd);
    curl_easy_setopt(m_curl, CURLOPT_CHUNK_DATA, &listing);
    const CURLcode rc = curl_easy_perform(m_curl);
    // An empty folder matches nothing: that is an empty listing, not a failure.
    if (rc == CURLE_OK || (rc == CURLE_REMOTE_FILE_NOT_FOUND && listing.entries.isEmpty()))
        return listing.entries;
    const QString detail =
        m_error[0] ? QString::fromUtf8(m_error) : QString::fromUtf8(curl_easy_strerror(rc));
    throw AppException(
        long(rc),
        QStringLiteral("Liste du dossier du serveur de synchronisation : %1").arg(detail));
}

void FtpSource::download(const QString& name, QIODevice& out)
{
    prepare(m_folderUrl + QUrl::toPercentEncoding(name));
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, toDevice);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &out);
    perform(QStringLiteral("Téléchargement de « %1 »").arg(name));
}

void FtpSource::remove(const QString& name)
{
    prepare(m_folderUrl);
    const QByteArray command = "DELE " + name.toUtf8();
    curl_slist* quote = curl_slist_append(nullptr, command.constData());
    curl_easy_setopt(m_curl, CURLOPT_QUOTE, quote);
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    try {
        perform(QStringLiteral("Suppression de « %1 » sur le serveur").arg(name));
    } catch (...) {
        curl_slist_free_all(quote);
        throw;
    }
    curl_slist_free_all(quote);
}
