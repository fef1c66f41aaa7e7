#include "ViewerPrinter.h"

#include "FenCrystalRep.h"
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "reports/PdfMailer.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

ViewerPrinter::ViewerPrinter(Database& db, Ui& ui, const AppSettings& settings, Session& session)
    : m_db(db), m_ui(ui), m_settings(settings), m_session(session)
{
}

namespace
{
// The request laid out in the viewer; false when it could not be (already said).
bool layOut(FenCrystalRep& viewer, const ReportRequest& request)
{
    viewer.TextDebut = request.debut;
    viewer.TextFin = request.fin;
    viewer.DataRows = request.rows;
    return viewer.ImprimerEtat2(request.modele, request.selection, request.titre, request.table);
}
} // namespace

bool ViewerPrinter::preview(const ReportRequest& request, QWidget* parent)
{
    FenCrystalRep viewer(m_db, m_ui, m_settings, m_session, parent);
    if (!layOut(viewer, request))
        return false;
    if (request.maximized)
        viewer.setWindowState(viewer.windowState() | Qt::WindowMaximized);
    viewer.exec();
    return true;
}

bool ViewerPrinter::writePdf(const ReportRequest& request, const QString& file)
{
    FenCrystalRep viewer(m_db, m_ui, m_settings, m_session);
    if (!layOut(viewer, request))
        return false;
    QString error;
    if (!viewer.layout().writePdf(file, &error, request.titre))
        throw Refusal(error);
    return true;
}

QString ViewerPrinter::mailPdf(const QString& file, const QString& to, const QString& subject,
                               const QString& body)
{
    // Only the configured server: nothing waits for a desktop client to be answered.
    if (m_settings.MailServer.isEmpty())
        return ReportPrinter::mailPdf(file, to, subject, body);
    PdfMailer mailer(m_settings);
    return mailer.sendSmtp(file, to, subject, body) ? QString() : mailer.message();
}

void ViewerPrinter::printPages(int pageCount, const QSizeF& pageSize,
                               const std::function<void(int, QPainter&, int)>& paint,
                               QWidget* parent)
{
    printThroughDialog(pageCount, pageSize, paint, parent);
}

void ViewerPrinter::printThroughDialog(int pageCount, const QSizeF& pageSize,
                                       const std::function<void(int, QPainter&, int)>& paint,
                                       QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!askPrinter(printer, pageCount, pageSize, parent))
        return;
    QPainter painter(&printer);
    bool first = true;
    for (const int p : chosenPages(printer, pageCount)) {
        if (!first)
            printer.newPage();
        first = false;
        paint(p, painter, printer.resolution());
    }
}

bool ViewerPrinter::askPrinter(QPrinter& printer, int pageCount, const QSizeF& pageSize,
                               QWidget* parent)
{
    printer.setPageOrientation(pageSize.width() > pageSize.height() ? QPageLayout::Landscape
                                                                    : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, parent);
    // The pages there are, for the range the user may choose.
    dialog.setMinMax(1, qMax(1, pageCount));
    printer.setFromTo(1, qMax(1, pageCount));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // Qt's "print to file" browses folders with a chooser that opens the files it lists,
    // the database's among them, which drops SQLite's locks: "Enregistrer en PDF" writes
    // files through the program's own chooser instead.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    return dialog.exec() == QDialog::Accepted;
}

QList<int> ViewerPrinter::chosenPages(const QPrinter& printer, int pageCount)
{
    int from = 1, to = pageCount;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = qMax(1, printer.fromPage());
        to = qMin(pageCount, printer.toPage() > 0 ? printer.toPage() : pageCount);
    }
    QList<int> pages;
    for (int p = from; p <= to; ++p)
        pages << p - 1;
    return pages;
}
