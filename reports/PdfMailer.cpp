/*
 * Sends a report PDF by mail. send uses SMTP through libcurl when a mail server is configured,
 * otherwise hands the file to xdg-email, otherwise leaves it where it is and says so in m_message.
 * recipients turns what the user typed into bare addresses; the window calls it before sending,
 * and sendSmtp calls it again. sendSmtp builds the envelope, the headers and a two-part MIME body,
 * lets m_cancelled stop the transfer through the progress callback, and turns a failure into a
 * French sentence that quotes the server's refusal when there is one.
 */
#include "PdfMailer.h"

#include "core/AppSettings.h"
#include "core/Secrets.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <curl/curl.h>

namespace
{
// Declared static at its first use in sendSmtp, so libcurl's global setup runs once, before the
// first handle is made, and its cleanup runs at program exit.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};
// What failed, in the user's words; the server's reply (or libcurl's text) follows.
QString failure(CURLcode rc, const QString& server)
{
    // Connection errors each get a sentence of their own; any other code is reported as a refused
    // message.
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Le serveur de messagerie %1 est introuvable").arg(server);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Le serveur de messagerie %1 ne répond pas à la connexion")
            .arg(server);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Le serveur de messagerie %1 n'a pas répondu à temps").arg(server);
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("Le serveur de messagerie %1 refuse le compte").arg(server);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return QStringLiteral("La connexion au serveur de messagerie %1 a été coupée").arg(server);
    case CURLE_READ_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
        return QStringLiteral("Le rapport PDF n'a pas pu être lu");
    default:
        return QStringLiteral("Le serveur de messagerie %1 a refusé le message").arg(server);
    }
}

// Called by libcurl about once a second, waiting included: non-zero stops the transfer.
int stopWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // The flag is sendSmtp's m_cancelled, so setting it during a transfer stops the transfer at
    // the next call.
    return static_cast<const std::atomic_bool*>(flag)->load() ? 1 : 0;
}

// The server's last refusal (a 4xx or 5xx reply), as it wrote it: libcurl keeps only its
// code, and the reason ("550 5.1.1 ... unknown") is what the user needs to read.
int keepServerRefusal(CURL*, curl_infotype type, char* data, size_t size, void* refusal)
{
    // Only lines the server sent are looked at; with SMTP these are its reply lines, and only the
    // 4xx and 5xx ones are kept.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
    if (line.size() < 3 || (line.at(0) != u'4' && line.at(0) != u'5'))
        return 0;
    auto* last = static_cast<QStringList*>(refusal);
    // A reply of several lines ("550-...") is read whole; a new one starts afresh.
    if (!last->isEmpty() && !last->last().startsWith(line.left(3) + u'-'))
        last->clear();
    last->append(line);
    return 0;
}

} // namespace

namespace
{
// An address as it goes to the server: one "@" between two non-empty parts, nothing that
// would end the command or start a header of its own.
bool isAddress(const QString& a)
{
    const bool forbidden = std::any_of(a.cbegin(), a.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace() || c == u'<' || c == u'>' ||
               c == u'"' || c == u',' || c == u';';
    });
    const qsizetype at = a.indexOf(u'@');
    // "a@b" passes; "@b", "a@", "a@b@c" and "a b@c" do not.
    return !forbidden && at > 0 && at == a.lastIndexOf(u'@') && at < a.size() - 1;
}

// "file name.pdf" as RFC 2231 writes a parameter's value: UTF-8, percent-encoded.
QByteArray rfc2231(const QString& value)
{
    QByteArray out;
    for (const char c : value.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        // Letters, digits and the listed characters stay as they are. Every other byte, including
        // each byte of a multibyte character, becomes %XX: a space gives %20 and "é" gives %C3%A9.
        if (std::isalnum(u) || std::strchr("!#$&+-.^_`|~", c))
            out += c;
        else
            out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}
} // namespace

QStringList PdfMailer::recipients(const QString& typed, QString* refused)
{
    QStringList out;
    const auto refuse = [&](const QString& what) {
        if (refused)
            *refused = what.trimmed();
        return QStringList();
    };
    // Items between ";" or ","; a quoted name may hold them.
    QStringList items;
    // The quote and bracket state decides whether a separator ends an item: inside "..." or <...>
    // it is kept as text. So "Achats, siège" <a@b>; c@d gives two items.
    QString current;
    bool quoted = false, bracket = false;
    for (const QChar c : typed) {
        if (c == u'"' && !bracket)
            quoted = !quoted;
        else if (c == u'<' && !quoted)
            bracket = true;
        else if (c == u'>' && !quoted)
            bracket = false;
        if ((c == u',' || c == u';') && !quoted && !bracket) {
            items << current;
            current.clear();
        } else {
            current += c;
        }
    }
    items << current;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // An item holding "<" gives one address; any other gives one address per blank-separated word,
    // so "a@b c@d" gives two. An empty item, as after a trailing ";", gives none.
    for (const QString& item : std::as_const(items)) {
        const qsizetype open = item.indexOf(u'<');
        if (open >= 0) {
            // "Name <address>": the name is only shown, the address is what is sent.
            const qsizetype close = item.indexOf(u'>', open);
            // A missing ">", text after ">", or an "@" in the name part refuses the whole entry.
            if (close < 0 || !item.mid(close + 1).trimmed().isEmpty())
                return refuse(item);
            const QString a = item.mid(open + 1, close - open - 1).trimmed();
            if (!isAddress(a) || item.left(open).contains(u'@'))
                return refuse(item);
            out << a;
            continue;
        }
        for (const QString& word : item.split(blanks, Qt::SkipEmptyParts)) {
            // Any word that is not an address refuses the whole list, and that word is reported
            // through refused.
            if (!isAddress(word))
                return refuse(word);
            out << word;
        }
    }
    if (out.isEmpty())
        return refuse(QString());
    return out;
}

bool PdfMailer::sendSmtp(const QString& pdfPath, const QString& to, const QString& subject,
                         const QString& bodyText)
{
    static CurlGlobal global;
    CURL* curl = curl_easy_init();
    if (!curl) {
        m_message = QStringLiteral("La messagerie ne peut pas être initialisée.");
        return false;
    }
    const QByteArray url =
        QStringLiteral("smtp://%1:%2").arg(m_settings.MailServer).arg(m_settings.MailPort).toUtf8();
    // Without a configured sender, a fixed local sender is used for both the envelope and the From
    // header.
    const QString sender = m_settings.MailSender.isEmpty() ? QStringLiteral("automat@localhost")
                                                           : m_settings.MailSender;
    const QByteArray from = (u'<' + sender + u'>').toUtf8();
    QString refused;
    const QStringList addresses = recipients(to, &refused);
    // A bad address is refused here, before any connection is made, with the offending text quoted
    // in the message.
    if (addresses.isEmpty()) {
        m_message = QStringLiteral("« %1 » n'est pas une adresse de messagerie : rien n'est "
                                   "envoyé.")
                        .arg(refused);
        curl_easy_cleanup(curl);
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_slist* rcpt = nullptr;
    for (const QString& a : addresses)
        rcpt = curl_slist_append(rcpt, (u'<' + a + u'>').toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // TLS when the server offers it.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    // 20 seconds to connect and 120 seconds for the whole exchange, waiting included.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    // The account is read from the protected file when it is needed, and only here.
    const Secrets secrets = Secrets::load(m_settings.ApplicationFolder);
    const QByteArray user = secrets.mailAccount.toUtf8();
    const QByteArray password = secrets.mailPassword.toUtf8();
    // With no account in the protected file, no login is attempted; the password is only sent
    // together with an account.
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    // Subject in UTF-8 (RFC 2047).
    const QByteArray subjectHeader = "Subject: =?UTF-8?B?" + subject.toUtf8().toBase64() + "?=";
    const QByteArray toHeader = "To: " + addresses.join(QStringLiteral(", ")).toUtf8();
    const QByteArray fromHeader = "From: " + sender.toUtf8();
    const QByteArray dateHeader =
        "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
    // The Message-ID's domain is the part of the sender after "@", or localhost when there is
    // none; a fresh UUID makes each ID unique.
    const QString domain =
        sender.section(u'@', 1).isEmpty() ? QStringLiteral("localhost") : sender.section(u'@', 1);
    const QByteArray idHeader = "Message-ID: <" +
                                QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
                                "@" + domain.toUtf8() + ">";
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, subjectHeader.constData());
    headers = curl_slist_append(headers, toHeader.constData());
    headers = curl_slist_append(headers, fromHeader.constData());
    headers = curl_slist_append(headers, dateHeader.constData());
    headers = curl_slist_append(headers, idHeader.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* body = curl_mime_addpart(mime);
    // Line ends are first made \n, then each \n becomes \r\n, so text already using \r\n is not
    // doubled to \r\r\n.
    const QByteArray text =
        bodyText.isEmpty()
            ? QStringLiteral("Veuillez trouver le rapport en pièce jointe.\r\n").toUtf8()
            : QString(bodyText)
                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                  .replace(u'\n', QStringLiteral("\r\n"))
                  .toUtf8();
    curl_mime_data(body, text.constData(), CURL_ZERO_TERMINATED);
    curl_mime_type(body, "text/plain; charset=UTF-8");
    curl_mimepart* attachment = curl_mime_addpart(mime);
    const QByteArray file = pdfPath.toLocal8Bit();
    curl_mime_filedata(attachment, file.constData());
    // A name of plain ASCII as it is; any other as RFC 2231 encodes it: a server that
    // offered no SMTPUTF8 gets no raw UTF-8 in a header.
    const QString name = QFileInfo(pdfPath).fileName();
    const bool plain = std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\';
    });
    // The automatic file name is removed, so the part's name comes only from the
    // Content-Disposition header written below.
    curl_mime_filename(attachment, nullptr);
    curl_slist* partHeaders = curl_slist_append(
        nullptr,
        ("Content-Disposition: attachment; " +
         (plain ? "filename=\"" + name.toLatin1() + '"' : "filename*=UTF-8''" + rfc2231(name)))
            .constData());
    // The final 1 hands the header list to libcurl, which frees it with the part; only the other
    // two lists are freed here.
    curl_mime_headers(attachment, partHeaders, 1);
    curl_mime_type(attachment, "application/pdf");
    curl_mime_encoder(attachment, "base64");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);

    // Progress calls are off by default; turning them on is what lets stopWhenCancelled run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &stopWhenCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&m_cancelled));

    QStringList serverRefusal;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &keepServerRefusal);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, static_cast<void*>(&serverRefusal));
    // libcurl calls the debug function only in verbose mode.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // A cancel made before the send starts skips the connection and is reported as cancelled.
    const CURLcode rc = m_cancelled ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        m_message = QStringLiteral("Envoi annulé : le rapport n'a pas été envoyé.");
    } else if (rc != CURLE_OK) {
        long reply = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
        // libcurl's own detail text when it wrote one, otherwise the generic text for the code.
        const QString detail =
            QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)).trimmed();
        if (!serverRefusal.isEmpty()) {
            // The server answered no: its own words, not a connection that broke.
            m_message = QStringLiteral("Le message n'a pas pu être envoyé : le serveur de "
                                       "messagerie %1 l'a refusé (« %2 »).")
                            .arg(m_settings.MailServer, serverRefusal.join(u' '));
        } else {
            // A timeout with no server reply, for example, gives the timeout sentence with only
            // libcurl's detail in brackets. When there was a reply, its code comes first.
            m_message = QStringLiteral("Le message n'a pas pu être envoyé : %1 (%2%3).")
                            .arg(failure(rc, m_settings.MailServer),
                                 reply > 0 ? QStringLiteral("réponse %1 : ").arg(reply) : QString(),
                                 detail);
        }
    }
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

PdfMailer::Result PdfMailer::send(const QString& pdfPath, const QString& to, const QString& subject)
{
    m_message.clear();
    if (!m_settings.MailServer.isEmpty())
        return sendSmtp(pdfPath, to, subject) ? Result::Sent
               : m_cancelled                  ? Result::Cancelled
                                              : Result::Failed;
    const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    // xdg-email opens the desktop mail client with the subject and attachment and returns at once.
    // MailClient therefore only means the client started; nothing here shows whether the mail
    // went.
    if (!xdg.isEmpty() && QProcess::startDetached(xdg, {QStringLiteral("--subject"), subject,
                                                        QStringLiteral("--attach"), pdfPath, to}))
        return Result::MailClient;
    // With Kept, the PDF stays at its path and the message names that path for the user.
    m_message =
        QStringLiteral("Aucune messagerie n'est configurée : le rapport est enregistré dans %1")
            .arg(pdfPath);
    return Result::Kept;
}
