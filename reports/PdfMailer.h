#pragma once

#include <QString>
#include <QStringList>
#include <atomic>

struct AppSettings;

// Sends a PDF: by SMTP when the settings name a server, else through the desktop mail
// client (xdg-email), else the file is kept and the user is told where.
class PdfMailer
{
public:
    enum class Result { Sent, MailClient, Kept, Failed, Cancelled };

    explicit PdfMailer(const AppSettings& settings) : m_settings(settings) {}

    // "to" may name several addresses, as recipients() reads them.
    Result send(const QString& pdfPath, const QString& to, const QString& subject);
    // The addresses of a typed list, as mail programs show them ("Chef Atelier
    // <chef@site.test>": the address between < >), separated by ";", "," or blanks. Empty
    // when one of them is not an address, which refused then names.
    static QStringList recipients(const QString& typed, QString* refused = nullptr);
    // What went wrong (Failed) or where the file is (Kept).
    const QString& message() const { return m_message; }
    // From any thread: a send under way stops as soon as it can and reports Cancelled.
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

    // The SMTP part alone (also used by tests). The message carries Date and Message-ID,
    // and a failure says in French what failed, with the server's own reply.
    // body: the message's text (empty: a line that says the report is attached).
    bool sendSmtp(const QString& pdfPath, const QString& to, const QString& subject,
                  const QString& body = QString());

private:
    const AppSettings& m_settings;
    QString m_message;
    std::atomic_bool m_cancelled{false};
};
