/*
 * Shows a report in its own window. ImprimerEtat2 reads a template file, fills its tables from the
 * database or from rows the caller handed over, and builds the page layout. The window then shows
 * that layout page by page, prints it, or writes it to a PDF and mails it. The page view holds
 * references to the window's layout, page number and zoom, so setPage and setZoom only change
 * those members and refreshPage resizes and repaints the view. The typed mail address is saved to
 * the session when the window ends and read back from it when the window is shown.
 */
#include "FenCrystalRep.h"

#include "AppException.h"
#include "AppSettings.h"
#include "Database.h"
#include "ErrorNumbers.h"
#include "ErrorReport.h"
#include "FailureBoundary.h"
#include "FnZidurad.h"
#include "PdfMailer.h"
#include "Recordset.h"
#include "ReportTemplate.h"
#include "Session.h"
#include "Ui.h"
#include "WindowWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
// One page drawn at the zoom of the window.
class PageView : public QWidget
{
public:
    // Holds references, not copies, to the window's layout, page and zoom, so each repaint reads
    // their current values.
    PageView(const ReportLayout& layout, const int& page, const double& zoom, QWidget* parent)
        : QWidget(parent), m_layout(layout), m_page(page), m_zoom(zoom)
    {
        setObjectName(QStringLiteral("pageView"));
    }
    double resolution() const { return logicalDpiX() * m_zoom; }
    QSize sizeHint() const override
    {
        // Takes the page size as millimetres. At 96 dpi and 100 % there are 96 / 25.4 ≈ 3.78
        // pixels per mm, so a page 210 mm wide is about 793 pixels.
        const double k = resolution() / 25.4;
        return QSize(int(m_layout.pageSize.width() * k), int(m_layout.pageSize.height() * k));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        m_layout.paint(m_page, p, resolution());
    }

private:
    const ReportLayout& m_layout;
    const int& m_page;
    const double& m_zoom;
};
} // namespace

FenCrystalRep::FenCrystalRep(Database& db, Ui& ui, const AppSettings& settings, Session& session,
                             QWidget* parent)
    : QDialog(parent, Qt::Window), m_db(db), m_ui(ui), m_settings(settings), m_session(session)
{
    setObjectName(QStringLiteral("FenCrystalRep"));
    auto* emailLabel = new QLabel(QStringLiteral("Adresse E-mail:"), this);
    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("emailLineEdit"));
    emailLabel->setBuddy(m_email);
    m_send = new QPushButton(QStringLiteral("  Envoie fichier PDF"), this);
    m_send->setObjectName(QStringLiteral("envoiePushButton"));
    connect(m_send, &QPushButton::clicked, this, &FenCrystalRep::CmdEmail_Click);

    auto* previous = new QPushButton(QStringLiteral("◀"), this);
    previous->setObjectName(QStringLiteral("precedentePushButton"));
    previous->setToolTip(QStringLiteral("Page précédente"));
    auto* next = new QPushButton(QStringLiteral("▶"), this);
    next->setObjectName(QStringLiteral("suivantePushButton"));
    next->setToolTip(QStringLiteral("Page suivante"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("zoomComboBox"));
    for (int z : {50, 75, 100, 125, 150, 200})
        m_zoomBox->addItem(QStringLiteral("%1 %").arg(z), z / 100.0);
    // Index 2 is 100 %. It is chosen before the zoom signal is connected, so it does not call
    // setZoom.
    m_zoomBox->setCurrentIndex(2);
    auto* printButton = new QPushButton(QStringLiteral("Imprimer"), this);
    printButton->setObjectName(QStringLiteral("imprimerPushButton"));
    // setPage ignores a page out of range, so these buttons do nothing at the first or last page.
    connect(previous, &QPushButton::clicked, this, [this] { setPage(m_page - 1); });
    connect(next, &QPushButton::clicked, this, [this] { setPage(m_page + 1); });
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this,
            [this] { setZoom(m_zoomBox->currentData().toDouble()); });
    connect(printButton, &QPushButton::clicked, this, &FenCrystalRep::print);

    m_view = new PageView(m_layout, m_page, m_zoom, this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("viewerScrollArea"));
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto* top = new QHBoxLayout;
    top->addWidget(emailLabel);
    top->addWidget(m_email, 1);
    top->addWidget(m_send);
    top->addSpacing(24);
    top->addWidget(previous);
    top->addWidget(m_pageLabel);
    top->addWidget(next);
    top->addWidget(m_zoomBox);
    top->addWidget(printButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_scroll, 1);
    resize(1000, 760);
}

FenCrystalRep::~FenCrystalRep() = default;

bool FenCrystalRep::ImprimerEtat2(const QString& UnNom, const QString& ASelectionFormula,
                                  const QString& TitreRep, const QString& Table)
{
    Q_UNUSED(ASelectionFormula); // every caller passes an empty formula
    // The hourglass while the report is prepared, whatever way this ends.
    const WindowWidgets::Hourglass hourglass;
    try {
        // An empty session folder falls back to the "RPT SQL" folder under the application folder.
        // The code treats an empty path from RealFilePath as a file not found.
        const QString folder = m_session.ReportFolder.isEmpty()
                                   ? m_settings.ApplicationFolder + QStringLiteral("/RPT SQL/")
                                   : m_session.ReportFolder;
        const QString path = FnZidurad::RealFilePath(folder, UnNom);
        ReportTemplate t;
        QString error;
        if (path.isEmpty())
            throw AppException(
                AppException::FileNotFound,
                QStringLiteral("Le modèle de rapport %1 est introuvable.").arg(folder + UnNom));
        if (!ReportTemplate::parse(path, &t, &error))
            throw AppException(AppException::FileNotFound, error);
        // InfoEtat holds one row, added when the table is empty, with the title and the period
        // text. It is saved before the report's tables are read, so a template that reads InfoEtat
        // sees this report's values.
        Recordset info(m_db, QStringLiteral("InfoEtat"));
        if (info.RecordCount() == 0)
            info.AddNew();
        info.setValue(QStringLiteral("Titre"), TitreRep);
        info.setValue(QStringLiteral("Periode"),
                      QStringLiteral("Période du %1 au %2").arg(TextDebut, TextFin));
        info.Update();
        // A table or view by its command text, or a whole query ("select * from CA order
        // by CA.Reference" of the consumption of one employee).
        const auto table = [&](const QString& name) {
            if (name.trimmed().startsWith(QLatin1String("select "), Qt::CaseInsensitive))
                return m_db.query(name);
            return m_db.query(QStringLiteral("SELECT * FROM ") + name);
        };
        QList<ResultTable> tables;
        const QStringList sources = t.attachedTables(Table);
        // The report window's own CA rows, read once for its period; one employee's
        // consumption fills CA itself and reads it by name.
        const bool windowRows =
            CaRows && sources.first().compare(QLatin1String("CA"), Qt::CaseInsensitive) == 0 &&
            UnNom.compare(QLatin1String("ConsUnSalarie.rpt"), Qt::CaseInsensitive) != 0;
        // Only the first source can come from rows already in memory: DataRows first, then the
        // window's CA rows. Every other source, and the first one when neither applies, is read
        // from the database.
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (i == 0 && DataRows)
                tables << *DataRows;
            else if (i == 0 && windowRows)
                tables << *CaRows;
            else
                tables << table(sources[i]);
        }
        if (!ReportLayout::build(t, tables, &m_layout, &error))
            throw AppException(AppException::FileNotFound, error);
        m_title = TitreRep;
        setWindowTitle(TitreRep);
        // Each new report opens at its first page.
        m_page = 0;
        refreshPage();
        return true;
    } catch (const AppException& e) {
        // Any failure is shown as its description followed by its number, and the caller learns of
        // it through false.
        m_ui.message(QStringLiteral("%1 %2").arg(e.description()).arg(e.number()), QString(),
                     Ui::Icon::None, Ui::Buttons::Ok);
        return false;
    }
}

void FenCrystalRep::setPage(int page)
{
    // Outside 0 to pages − 1 nothing changes; with no pages, every call is ignored.
    if (page < 0 || page >= m_layout.pages.size())
        return;
    m_page = page;
    refreshPage();
}

void FenCrystalRep::setZoom(double zoom)
{
    // Clamped to 25 %–400 %, a wider range than the choices in the box.
    m_zoom = qBound(0.25, zoom, 4.0);
    refreshPage();
}

void FenCrystalRep::refreshPage()
{
    // With no pages the label reads "Page 0 / 0" rather than "Page 1 / 0".
    m_pageLabel->setText(QStringLiteral("Page %1 / %2")
                             .arg(m_layout.pages.isEmpty() ? 0 : m_page + 1)
                             .arg(m_layout.pages.size()));
    // Resizing the view to its size hint is what makes the scroll area's range follow the zoom.
    m_view->resize(m_view->sizeHint());
    m_view->update();
}

void FenCrystalRep::CmdEmail_Click()
{
    const QString to = m_email->text().trimmed();
    const QStringList addresses = PdfMailer::recipients(to);
    // When nothing typed parses as addresses, the click does nothing.
    if (addresses.isEmpty())
        return;
    FailureBoundary::run(m_ui, QStringLiteral("CmdEmail_Click"), [&] {
        // Named after the report, in the temporary folder: the application folder may be
        // read-only, and the mail client reads the file after this returns.
        QString name = m_title.trimmed().isEmpty() ? QStringLiteral("rapport") : m_title.trimmed();
        // Characters that file names on common systems refuse, and control characters, become "_".
        // A title "Ventes 1/2" gives "Ventes 1_2.pdf".
        static const QRegularExpression unsafe(QStringLiteral("[/\\:*?\"<>|\\x00-\\x1f]"));
        name.replace(unsafe, QStringLiteral("_"));
        const QString folder = QDir::temp().filePath(QStringLiteral("automat-rapports"));
        QDir().mkpath(folder);
        m_pdfPath = QDir(folder).filePath(name + QStringLiteral(".pdf"));
        QString error;
        if (!m_layout.writePdf(m_pdfPath, &error, m_title))
            throw AppException(ErrorNumbers::PathFileAccess, error);
        PdfMailer mailer(m_settings);
        const WindowWidgets::Hourglass hourglass;
        // The MailClient and Cancelled results show no message; Kept tells the user where the PDF
        // stays.
        const PdfMailer::Result r = mailer.send(
            m_pdfPath, to,
            QStringLiteral("Rapport du distributeur automatique d'E.P.I. : ") + m_title);
        if (r == PdfMailer::Result::Failed)
            throw AppException(ErrorNumbers::Unreachable, mailer.message());
        if (r == PdfMailer::Result::Kept)
            m_ui.message(mailer.message(), QString(), Ui::Icon::Information, Ui::Buttons::Ok);
        if (r == PdfMailer::Result::Sent)
            m_ui.message(
                QStringLiteral("Rapport envoyé à %1").arg(addresses.join(QStringLiteral(", "))),
                QString(), Ui::Icon::Information, Ui::Buttons::Ok);
    });
}

void FenCrystalRep::print()
{
    QPrinter printer(QPrinter::HighResolution);
    // Orientation follows the layout's page: a page wider than it is high prints in landscape.
    printer.setPageOrientation(m_layout.pageSize.width() > m_layout.pageSize.height()
                                   ? QPageLayout::Landscape
                                   : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter(&printer);
    // Every page is printed at the printer's resolution rather than the screen zoom, with a new
    // sheet before each page after the first.
    for (int p = 0; p < m_layout.pages.size(); ++p) {
        if (p > 0)
            printer.newPage();
        m_layout.paint(p, painter, printer.resolution());
    }
}

void FenCrystalRep::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each time the window is shown, the address is reset to the session's company address.
    m_email->setText(m_session.CompanyEmail);
}

void FenCrystalRep::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        // Back from another window of the program: the company address again, as another
        // viewer may have changed it. Back from a message or the print dialog: what was
        // typed stays.
        if (m_leftForAnotherWindow)
            m_email->setText(m_session.CompanyEmail);
        m_leftForAnotherWindow = false;
        return;
    }
    // Once the activation has moved: a modal dialog over the viewer is its own.
    QTimer::singleShot(0, this, [this] {
        // Runs on the next pass of the event loop, once Qt has set the new active window. Leaving
        // for another program (no active window here) or for a modal dialog keeps the typed
        // address.
        const QWidget* active = QApplication::activeWindow();
        m_leftForAnotherWindow = active && active != this && !QApplication::activeModalWidget();
    });
}

void FenCrystalRep::keepAddress()
{
    // Only an address list that parses is stored, trimmed; a bad or empty entry leaves the
    // session's address as it was.
    if (!PdfMailer::recipients(m_email->text()).isEmpty())
        m_session.CompanyEmail = m_email->text().trimmed();
}

void FenCrystalRep::closeEvent(QCloseEvent* event)
{
    // The address is kept on close as well as in done, so it is saved whichever way the window
    // ends.
    keepAddress();
    QDialog::closeEvent(event);
}

void FenCrystalRep::done(int result)
{
    keepAddress();
    QDialog::done(result);
}
