/*
 * Talks to the FTP server through one libcurl easy handle. Each call first goes through prepare,
 * which resets the handle and sets the common options, then sets its own request and runs it. Any
 * failure goes through fail, which throws with a French text and the server's last reply line,
 * caught by the debug callback. The listing tries MLSD first; once a server has failed it for
 * another reason than reaching the server or logging in, the wildcard listing is used for the rest
 * of the object's life.
 */
#include "FtpSource.h"

#include "core/AppException.h"

#include <QIODevice>
#include <QUrl>
#include <curl/curl.h>

namespace
{

// Built once per process, as a function-local static in the constructor, so libcurl's global setup
// runs before the first handle and its cleanup at exit.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

// The write callback of transfers whose body is not wanted: answering the whole count tells
// libcurl all was taken, where less would stop the transfer with a write error.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

size_t toBuffer(char* data, size_t size, size_t count, void* buffer)
{
    static_cast<QByteArray*>(buffer)->append(data, qsizetype(size * count));
    return size * count;
}

// One line of a machine-readable listing: "type=file;size=6144;modify=20261201101010; name".
bool parseFacts(const QByteArray& line, SalesSource::Entry* entry)
{
    // The facts come before the first space and the name after it: in
    // "type=file;size=6144;modify=20261201101010; name" the last fact is empty, has no "=", and is
    // skipped.
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return false;
    bool plainFile = false;
    for (const QByteArray& fact : line.left(space).split(';')) {
        const qsizetype eq = fact.indexOf('=');
        if (eq < 0)
            continue;
        // Keys and the type's value are compared in lower case. Only the first 14 characters of
        // modify are read, so fractional seconds are dropped; an unreadable time leaves modified
        // invalid.
        const QByteArray key = fact.left(eq).toLower();
        const QByteArray value = fact.mid(eq + 1);
        if (key == "type")
            plainFile = value.toLower() == "file";
        else if (key == "size")
            entry->size = value.toLongLong();
        else if (key == "modify")
            entry->modified = QDateTime::fromString(QString::fromLatin1(value.left(14)),
                                                    QStringLiteral("yyyyMMddHHmmss"));
    }
    // The listing's times are UTC: the digits read stay as they are, marked UTC.
    if (entry->modified.isValid())
        entry->modified.setTimeSpec(Qt::UTC);
    entry->name = QString::fromUtf8(line.mid(space + 1));
    // Folders, lines without a type fact and lines without a space (such as the empty one after
    // the last newline) give false. A missing size stays at the Entry's -1.
    return plainFile && !entry->name.isEmpty();
}

// Answering 0 when the device takes fewer bytes makes libcurl stop with CURLE_WRITE_ERROR, told as
// "la copie locale ne peut pas être écrite".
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
    // Wildcard matching calls this once per matched entry; answering SKIP keeps libcurl from
    // transferring that entry's content. A size or time the server did not give stays -1 or
    // invalid.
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

// The server's replies reach the debug callback as incoming header lines; the last one
// is kept for the failure text.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* reply)
{
    // Each incoming header line overwrites the last one, so the failure text shows the reply
    // nearest the failure, cut to 300 characters.
    if (type == CURLINFO_HEADER_IN) {
        const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
        if (!line.isEmpty())
            *static_cast<QByteArray*>(reply) = line.left(300);
    }
    return 0;
}

// libcurl's own texts are English: the user reads what failed in French.
QString french(long code)
{
    switch (CURLcode(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("le nom du serveur est inconnu");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("connexion au serveur impossible");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("le serveur ne répond plus (délai dépassé)");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("le serveur refuse l'identifiant ou le mot de passe");
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("le serveur refuse l'accès");
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return QStringLiteral("le fichier ou le dossier n'existe pas sur le serveur");
    case CURLE_FTP_COULDNT_RETR_FILE:
        return QStringLiteral("le serveur ne donne pas le fichier");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("le transfert s'est arrêté avant la fin du fichier");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("la connexion avec le serveur a été coupée");
    case CURLE_QUOTE_ERROR:
        return QStringLiteral("le serveur refuse la commande");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
        return QStringLiteral("le serveur a fait une réponse inattendue");
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
        return QStringLiteral("la connexion de données avec le serveur n'a pas pu s'ouvrir");
    case CURLE_WRITE_ERROR:
        return QStringLiteral("la copie locale ne peut pas être écrite");
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("la connexion chiffrée avec le serveur a échoué");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("mémoire insuffisante");
    default:
        return QStringLiteral("échec du client FTP (code %1)").arg(code);
    }
}

// Each folder segment is encoded on its own so the slashes between them stay, and empty segments
// are dropped: "/ventes//mai 1/" gives "/ventes/mai%201/", and an empty folder gives "/".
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
    // A handle that cannot be made throws with CURLE_FAILED_INIT as its number.
    if (!m_curl)
        throw AppException(CURLE_FAILED_INIT,
                           QStringLiteral("Le client FTP ne peut pas démarrer."));
    QString host = settings.server;
    // An IPv6 address goes between brackets in the URL.
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    m_folderUrl = "ftp://" + QUrl::toPercentEncoding(host, "[]:") + ':' +
                  QByteArray::number(settings.port) + encodedPath(settings.folder);
    // The account goes to libcurl through its own options, never into the URL.
    m_user = settings.user.toUtf8();
    m_password = settings.password.toUtf8();
    m_passwordWarning = settings.passwordWarning;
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
    // Cleared so that a failure names only the current transfer's reply.
    m_reply.clear();
    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(m_curl, CURLOPT_USERNAME, m_user.constData());
    curl_easy_setopt(m_curl, CURLOPT_PASSWORD, m_password.constData());
    // TLS when the server accepts it; a server that refuses it is used without it.
    curl_easy_setopt(m_curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    // libcurl uses no signals for its timeouts, which a program with several threads needs.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(m_curl, CURLOPT_FTP_RESPONSE_TIMEOUT, 60L);
    // A transfer stalled for a minute is a failure, not a wait without end.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // Each call sets its own options only after prepare, since the reset erases them; the body is
    // discarded unless a call sets another write callback.
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, &m_reply);
    // The debug callback is called only in verbose mode: without it, the server's reply would
    // never reach m_reply.
    curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L);
}

QString FtpSource::failureText(const QString& what, long code, const QByteArray& reply,
                               const QString& passwordWarning)
{
    // "Téléchargement de « a.xls »" with CURLE_REMOTE_FILE_NOT_FOUND and the reply "550 No such
    // file" gives "Téléchargement de « a.xls » : le fichier ou le dossier n'existe pas sur le
    // serveur (réponse du serveur : « 550 No such file »)."
    QString text = QStringLiteral("%1 : %2").arg(what, french(code));
    if (!reply.isEmpty())
        text += QStringLiteral(" (réponse du serveur : « %1 »)").arg(QString::fromUtf8(reply));
    text += u'.';
    // A password the secrets file could not give is the likely reason of a refusal.
    if (code == CURLE_LOGIN_DENIED && !passwordWarning.isEmpty())
        text += QStringLiteral(" Mot de passe FTP non lu : ") + passwordWarning;
    return text;
}

void FtpSource::fail(const QString& what, long code)
{
    throw AppException(code, failureText(what, code, m_reply, m_passwordWarning));
}

void FtpSource::perform(const QString& what)
{
    const CURLcode rc = curl_easy_perform(m_curl);
    if (rc != CURLE_OK)
        fail(what, long(rc));
}

QList<SalesSource::Entry> FtpSource::list()
{
    // The machine-readable listing gives each file's time to the second (the plain one
    // to the minute at best): a file re-sent with the same size is told by its time.
    if (m_facts) {
        QByteArray body;
        prepare(m_folderUrl);
        // MLSD is sent on the folder URL, and its body is gathered in memory to be parsed line by
        // line.
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "MLSD");
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, toBuffer);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &body);
        const CURLcode rc = curl_easy_perform(m_curl);
        if (rc == CURLE_OK) {
            QList<Entry> entries;
            // A trailing carriage return is removed; lines that are not plain files are left out
            // without a word.
            for (QByteArray line : body.split('\n')) {
                if (line.endsWith('\r'))
                    line.chop(1);
                Entry e;
                if (parseFacts(line, &e))
                    entries.append(e);
            }
            return entries;
        }
        // A server without it: the plain listing, and each time asked when needed.
        if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
            rc == CURLE_LOGIN_DENIED || rc == CURLE_OPERATION_TIMEDOUT)
            fail(QStringLiteral("Liste du dossier du serveur de synchronisation"), long(rc));
        // Any other failure, a refused command for instance, falls back to the wildcard listing,
        // here and at every later call.
        m_facts = false;
    }
    Listing listing;
    // The "*" after the folder's "/" matches every entry of the folder.
    prepare(m_folderUrl + '*');
    curl_easy_setopt(m_curl, CURLOPT_WILDCARDMATCH, 1L);
    curl_easy_setopt(m_curl, CURLOPT_CHUNK_BGN_FUNCTION, onEntry);
    curl_easy_setopt(m_curl, CURLOPT_CHUNK_END_FUNCTION, onEntryEnd);
    curl_easy_setopt(m_curl, CURLOPT_CHUNK_DATA, &listing);
    const CURLcode rc = curl_easy_perform(m_curl);
    // An empty folder matches nothing: that is an empty listing, not a failure.
    if (rc == CURLE_OK || (rc == CURLE_REMOTE_FILE_NOT_FOUND && listing.entries.isEmpty()))
        return listing.entries;
    // Also reached when the server says "not found" after some entries were already gathered.
    fail(QStringLiteral("Liste du dossier du serveur de synchronisation"), long(rc));
}

void FtpSource::download(const QString& name, QIODevice& out)
{
    // The name is percent-encoded so that spaces and signs such as "#" reach the server as part of
    // the file's name.
    prepare(m_folderUrl + QUrl::toPercentEncoding(name));
    // A short write ends the transfer; the caller checks the size and commits the copy.
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, toDevice);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &out);
    perform(QStringLiteral("Téléchargement de « %1 »").arg(name));
}

QDateTime FtpSource::modified(const QString& name)
{
    prepare(m_folderUrl + QUrl::toPercentEncoding(name));
    // No body is transferred; libcurl only asks for the file's time.
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_curl, CURLOPT_FILETIME, 1L);
    perform(QStringLiteral("Date de « %1 » sur le serveur").arg(name));
    curl_off_t seconds = -1;
    // The server may give no time, shown as -1: the answer is then an invalid time, not a failure.
    if (curl_easy_getinfo(m_curl, CURLINFO_FILETIME_T, &seconds) != CURLE_OK || seconds < 0)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
}

void FtpSource::remove(const QString& name)
{
    prepare(m_folderUrl);
    // A command, not a URL: the name goes as UTF-8, without percent-encoding.
    const QByteArray command = "DELE " + name.toUtf8();
    curl_slist* quote = curl_slist_append(nullptr, command.constData());
    curl_easy_setopt(m_curl, CURLOPT_QUOTE, quote);
    // Only the DELE command runs on the folder URL; neither a listing nor a download follows.
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    try {
        perform(QStringLiteral("Suppression de « %1 » sur le serveur").arg(name));
    } catch (...) {
        // The command list is freed on both paths, after the transfer that uses it has ended.
        curl_slist_free_all(quote);
        throw;
    }
    curl_slist_free_all(quote);
}
