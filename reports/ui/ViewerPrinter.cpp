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
    printer.setPageOrientation(pageSize.width() > pageSize.height() ? QPageLayout::Landscape
                                                                    : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter(&printer);
    for (int p = 0; p < pageCount; ++p) {
        if (p > 0)
            printer.newPage();
        paint(p, painter, printer.resolution());
    }
}
