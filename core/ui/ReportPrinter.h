#pragma once

#include "core/db/ResultTable.h"

#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class QPainter;
class QWidget;

// A report of the report folder as a window asks for it: its template, its title, the
// rows of its table and the period it prints.
struct ReportRequest {
    // The template's file name in the report folder.
    QString modele;
    QString titre;
    // The table or view the template reads when rows is unset; the name of the data
    // source otherwise (empty for the template's own).
    QString table;
    QString selection;
    // The period printed in InfoEtat.Periode, as dd/mm/yyyy texts; empty for none.
    QString debut;
    QString fin;
    // Table 1 as the caller read it.
    std::optional<ResultTable> rows;
    // The viewer fills the screen, as every report is read; false: its own size.
    bool maximized = true;
};

// What a window that prints needs of the report viewer, without linking it: the viewer's
// windows implement it, the application hands it to every window. The operations run in
// the caller's failure boundary: a template that cannot be read is said by the viewer,
// any other failure throws.
class ReportPrinter
{
public:
    virtual ~ReportPrinter() = default;
    // The report in the viewer, modal over parent, where the user prints or mails it.
    // False when it could not be laid out (already said).
    virtual bool preview(const ReportRequest& request, QWidget* parent) = 0;
    // The report written as a PDF file; false when it could not be laid out (already
    // said); a file that cannot be written throws Refusal.
    virtual bool writePdf(const ReportRequest& request, const QString& file) = 0;
    // A PDF file mailed to the addresses through the SMTP server of the settings: the
    // empty text once sent, else why not (no server configured included).
    virtual QString mailPdf(const QString& file, const QString& to, const QString& subject,
                            const QString& body = QString())
    {
        Q_UNUSED(file);
        Q_UNUSED(to);
        Q_UNUSED(subject);
        Q_UNUSED(body);
        return QStringLiteral("Aucun serveur de messagerie n'est configuré.");
    }
    // Pages the caller draws (paint(page, painter, dots per inch)) through the print
    // dialog, turned as they are.
    virtual void printPages(int pageCount, const QSizeF& pageSize,
                            const std::function<void(int, QPainter&, int)>& paint,
                            QWidget* parent) = 0;
};
