#include "FenCrystalRep.h"

#include "ViewerPrinter.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/BackgroundTask.h"
#include "core/ErrorNumbers.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/FnZidurad.h"
#include "core/Session.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/ui/WindowWidgets.h"
#include "reports/PdfMailer.h"
#include "reports/ReportData.h"
#include "reports/ReportTemplate.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using WindowWidgets::makeButton;

namespace
{
// One page drawn at the zoom of the window.
class PageView : public QWidget
{
public:
    PageView(const ReportLayout& layout, const int& page, const double& zoom, QWidget* parent)
        : QWidget(parent), m_layout(layout), m_page(page), m_zoom(zoom)
    {
        setObjectName(QStringLiteral("pageView"));
    }
    double resolution() const { return logicalDpiX() * m_zoom; }
    QSize sizeHint() const override
    {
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
    QLayout* mail = buildMail();
    QLayout* pages = buildPages();
    wireKeys();
    buildView();
    arrange(mail, pages);
    // Fits 1024 x 768 with the frame and a taskbar, when the user restores it.
    resize(1000, 700);
}

// The address to mail the report to and its send, on a line of their own: at 1024 pixels,
// beside the page commands, the address had room for a dozen characters only.
QLayout* FenCrystalRep::buildMail()
{
    auto* emailLabel = new QLabel(QStringLiteral("Adresse E-mail:"), this);
    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("emailLineEdit"));
    emailLabel->setBuddy(m_email);
    m_send = new QPushButton(QStringLiteral("  Envoie fichier PDF"), this);
    m_send->setObjectName(QStringLiteral("envoiePushButton"));
    connect(m_send, &QPushButton::clicked, this, &FenCrystalRep::CmdEmail_Click);
    auto* mail = new QHBoxLayout;
    mail->addWidget(emailLabel);
    mail->addWidget(m_email, 1);
    mail->addWidget(m_send);
    return mail;
}

// The pages' commands: the arrows, the page number, the zoom and "Imprimer".
QLayout* FenCrystalRep::buildPages()
{
    // Moving through the pages never presses a button by Enter: the send is the only one
    // that may be the default.
    const auto navButton = [this](const QString& text, const char* name, const QString& tip) {
        auto* b = makeButton(this, text, QString::fromLatin1(name));
        b->setToolTip(tip);
        return b;
    };
    // Arrow buttons as narrow as their sign: the bar fits a 1024-pixel screen.
    const auto narrow = [](QPushButton* b) {
        b->setMaximumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 16);
        return b;
    };
    auto* first = navButton(QStringLiteral("|◀"), "premierePushButton",
                            QStringLiteral("Première page (Début)"));
    auto* previous = navButton(QStringLiteral("◀"), "precedentePushButton",
                               QStringLiteral("Page précédente (Page préc.)"));
    auto* next = navButton(QStringLiteral("▶"), "suivantePushButton",
                           QStringLiteral("Page suivante (Page suiv.)"));
    auto* last = navButton(QStringLiteral("▶|"), "dernierePushButton",
                           QStringLiteral("Dernière page (Fin)"));
    for (QPushButton* b : {first, previous, next, last})
        narrow(b);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    auto* goLabel = new QLabel(QStringLiteral("Aller à la &page :"), this);
    m_pageBox = new QSpinBox(this);
    m_pageBox->setObjectName(QStringLiteral("pageSpinBox"));
    m_pageBox->setRange(1, 1);
    // The page is reached when the number is confirmed, not at each digit typed.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setToolTip(QStringLiteral("Tapez un numéro de page puis Entrée"));
    m_pageBox->installEventFilter(this);
    goLabel->setBuddy(m_pageBox);
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("zoomComboBox"));
    for (int z : {50, 75, 100, 125, 150, 200})
        m_zoomBox->addItem(QStringLiteral("%1 %").arg(z), z / 100.0);
    m_zoomBox->addItem(QStringLiteral("Largeur de page"), 0.0);
    m_zoomBox->setCurrentIndex(2);
    auto* printButton = navButton(QStringLiteral("Imprimer"), "imprimerPushButton", QString());
    connect(first, &QPushButton::clicked, this, [this] { setPage(0); });
    connect(previous, &QPushButton::clicked, this, [this] { setPage(m_page - 1); });
    connect(next, &QPushButton::clicked, this, [this] { setPage(m_page + 1); });
    connect(last, &QPushButton::clicked, this, [this] { setPage(int(m_layout.pages.size()) - 1); });
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int value) { setPage(value - 1); });
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, [this] {
        const double z = m_zoomBox->currentData().toDouble();
        if (z > 0)
            setZoom(z);
        else
            fitWidth();
    });
    connect(printButton, &QPushButton::clicked, this, &FenCrystalRep::print);

    auto* pages = new QHBoxLayout;
    pages->addWidget(first);
    pages->addWidget(previous);
    pages->addWidget(m_pageLabel);
    pages->addWidget(next);
    pages->addWidget(last);
    pages->addSpacing(24);
    pages->addWidget(goLabel);
    pages->addWidget(m_pageBox);
    pages->addWidget(m_zoomBox);
    pages->addStretch(1);
    pages->addWidget(printButton);
    return pages;
}

// The page keys wherever the focus is; a text field keeps Début/Fin for its cursor.
void FenCrystalRep::wireKeys()
{
    const auto shortcut = [this](QKeySequence key, auto slot) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_PageDown), [this] { setPage(m_page + 1); });
    shortcut(QKeySequence(Qt::Key_PageUp), [this] { setPage(m_page - 1); });
    shortcut(QKeySequence(Qt::Key_Home), [this] { setPage(0); });
    shortcut(QKeySequence(Qt::Key_End), [this] { setPage(int(m_layout.pages.size()) - 1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { setPage(0); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_End),
             [this] { setPage(int(m_layout.pages.size()) - 1); });
}

// The page, at the zoom of the window, in its scroll area.
void FenCrystalRep::buildView()
{
    m_view = new PageView(m_layout, m_page, m_zoom, this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("viewerScrollArea"));
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
}

// The address, the pages' commands, then the page.
void FenCrystalRep::arrange(QLayout* mail, QLayout* pages)
{
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(mail);
    layout->addLayout(pages);
    layout->addWidget(m_scroll, 1);
}

FenCrystalRep::~FenCrystalRep()
{
    // A long report's pages are hundreds of megabytes of small blocks that the allocator
    // would keep for the process: freed here, then handed back to the system.
    m_layout = ReportLayout();
    DataRows.reset();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

ReportTemplate FenCrystalRep::loadTemplate(const AppSettings& settings, const Session& session,
                                           const QString& UnNom)
{
    const QString folder = ReportTemplate::findFolder(
        session.ReportFolder.isEmpty() ? settings.ApplicationFolder + QStringLiteral("/RPT SQL/")
                                       : session.ReportFolder);
    const QString path = FnZidurad::RealFilePath(folder, UnNom);
    ReportTemplate t;
    QString error;
    if (path.isEmpty())
        throw AppException(
            AppException::FileNotFound,
            QStringLiteral("Le modèle de rapport %1 est introuvable.").arg(folder + UnNom));
    if (!ReportTemplate::parse(path, &t, &error))
        throw AppException(AppException::FileNotFound, error);
    return t;
}

bool FenCrystalRep::ImprimerEtat2(const QString& UnNom, const QString& ASelectionFormula,
                                  const QString& TitreRep, const QString& Table)
{
    Q_UNUSED(ASelectionFormula); // every caller passes an empty formula
    // The hourglass while the report is prepared, whatever way this ends.
    const WindowWidgets::Hourglass hourglass;
    try {
        const ReportTemplate t = loadTemplate(m_settings, m_session, UnNom);
        QString error;
        Recordset info(m_db, QStringLiteral("InfoEtat"));
        if (info.RecordCount() == 0)
            info.AddNew();
        info.setValue(QStringLiteral("Titre"), TitreRep);
        info.setValue(QStringLiteral("Periode"),
                      QStringLiteral("Période du %1 au %2").arg(TextDebut, TextFin));
        info.Update();
        // A table or view by its command text, or a whole query ("select * from CA order
        // by CA.Reference" of the consumption of one employee). Table 1 by its name is read
        // as the template needs it: a summary gets one row per group.
        const auto table = [&](const QString& name, bool first) {
            if (name.trimmed().startsWith(QLatin1String("select "), Qt::CaseInsensitive))
                return m_db.query(name);
            if (first)
                return ReportData::read(m_db, t, name);
            return m_db.query(QStringLiteral("SELECT * FROM ") + name);
        };
        QList<ResultTable> tables;
        const QStringList sources = t.attachedTables(Table);
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (i == 0 && DataRows)
                tables << *DataRows;
            else
                tables << table(sources[i], i == 0);
        }
        if (tables.first().rows.size() >= kLinesLaidOutAside) {
            // A long report is laid out on a worker thread while the window keeps drawing,
            // with the lines done and "Annuler".
            if (!layOutInBackground(t, tables))
                return false;
        } else if (!ReportLayout::build(t, tables, &m_layout, &error)) {
            throw AppException(AppException::FileNotFound, error);
        }
        m_title = TitreRep;
        setWindowTitle(TitreRep);
        m_page = 0;
        // A landscape page is read across the screen: as wide as the view.
        const bool landscape = m_layout.pageSize.width() > m_layout.pageSize.height();
        m_zoomBox->setCurrentIndex(landscape ? m_zoomBox->count() - 1 : 2);
        if (m_fitWidth)
            applyFitWidth();
        refreshPage();
        return true;
    } catch (const AppException& e) {
        // The report named: the same failure may come from any of the window's reports.
        m_ui.message(
            QStringLiteral("Rapport « %1 » : %2 %3")
                .arg(TitreRep.trimmed().isEmpty() ? UnNom : TitreRep.trimmed(), e.description())
                .arg(e.number()),
            QString(), Ui::Icon::None, Ui::Buttons::Ok);
        return false;
    }
}

void FenCrystalRep::setPage(int page)
{
    if (page < 0 || page >= m_layout.pages.size())
        return;
    m_page = page;
    refreshPage();
}

void FenCrystalRep::setZoom(double zoom)
{
    m_fitWidth = false;
    m_zoom = qBound(0.25, zoom, 4.0);
    refreshPage();
}

void FenCrystalRep::fitWidth()
{
    m_fitWidth = true;
    applyFitWidth();
}

void FenCrystalRep::applyFitWidth()
{
    if (m_layout.pageSize.width() <= 0)
        return;
    // The page is taller than the view once it is that wide: leave room for the
    // vertical scroll bar so that no horizontal one appears.
    const int available = m_scroll->width() - 2 * m_scroll->frameWidth() -
                          m_scroll->verticalScrollBar()->sizeHint().width() - 4;
    const double pageInches = m_layout.pageSize.width() / 25.4;
    m_zoom = qBound(0.25, available / (pageInches * m_view->logicalDpiX()), 4.0);
    refreshPage();
}

void FenCrystalRep::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_fitWidth)
        applyFitWidth();
}

bool FenCrystalRep::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the page number goes to that page; it must not reach the dialog, whose
    // default button would mail the report.
    if (watched == m_pageBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_pageBox->interpretText();
            setPage(m_pageBox->value() - 1);
            m_pageBox->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FenCrystalRep::refreshPage()
{
    {
        const QSignalBlocker block(m_pageBox);
        m_pageBox->setRange(1, qMax(1, int(m_layout.pages.size())));
        m_pageBox->setValue(m_page + 1);
    }
    m_pageLabel->setText(QStringLiteral("Page %1 / %2")
                             .arg(m_layout.pages.isEmpty() ? 0 : m_page + 1)
                             .arg(m_layout.pages.size()));
    m_view->resize(m_view->sizeHint());
    m_view->update();
    m_scroll->verticalScrollBar()->setValue(0);
}

void FenCrystalRep::CmdEmail_Click()
{
    const QString to = m_email->text().trimmed();
    QString refused;
    const QStringList addresses = PdfMailer::recipients(to, &refused);
    if (addresses.isEmpty()) {
        // Nothing typed: nothing to say; an address refused is named.
        if (!to.isEmpty())
            m_ui.message(QStringLiteral("« %1 » n'est pas une adresse de messagerie : le "
                                        "rapport n'est pas envoyé. Tapez une adresse "
                                        "(nom@domaine), ou plusieurs séparées par « ; ».")
                             .arg(refused),
                         QStringLiteral("Envoi du rapport"), Ui::Icon::Warning);
        return;
    }
    FailureBoundary::run(m_ui, QStringLiteral("CmdEmail_Click"), [&] {
        // Named after the report, in a folder of the temporary folder that is this send's
        // alone (mode 0700): the application folder may be read-only, and the report is
        // nobody else's to read or to replace.
        QString name = m_title.trimmed().isEmpty() ? QStringLiteral("rapport") : m_title.trimmed();
        static const QRegularExpression unsafe(QStringLiteral("[/\\:*?\"<>|\\x00-\\x1f]"));
        name.replace(unsafe, QStringLiteral("_"));
        QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("automat-rapport-XXXXXX")));
        if (!folder.isValid())
            throw AppException(
                ErrorNumbers::PathFileAccess,
                QStringLiteral("Le dossier temporaire « %1 » n'accepte pas le "
                               "rapport : %2")
                    .arg(QDir::toNativeSeparators(QDir::tempPath()), folder.errorString()));
        m_pdfPath = folder.filePath(name + QStringLiteral(".pdf"));
        if (!writePdfInBackground(m_pdfPath))
            return;
        PdfMailer mailer(m_settings);
        const QString subject =
            QStringLiteral("Rapport du distributeur automatique d'E.P.I. : ") + m_title;
        PdfMailer::Result r = PdfMailer::Result::Failed;
        if (m_settings.MailServer.isEmpty())
            r = mailer.send(m_pdfPath, to, subject);
        else
            r = sendInBackground(mailer, to, subject);
        // Sent, refused or cancelled, the copy goes with its folder. The mail client reads
        // it after this returns, and a kept file is where the user is told it is.
        folder.setAutoRemove(r != PdfMailer::Result::MailClient && r != PdfMailer::Result::Kept);
        if (r == PdfMailer::Result::Cancelled)
            m_ui.message(mailer.message(), QString(), Ui::Icon::Information, Ui::Buttons::Ok);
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

bool FenCrystalRep::layOutInBackground(const ReportTemplate& t, const QList<ResultTable>& tables)
{
    const int count = int(tables.first().rows.size());
    BackgroundTask<std::optional<ReportLayout>> job;
    QProgressDialog progress(QStringLiteral("Mise en page…"), QStringLiteral("Annuler"), 0, count,
                             this);
    progress.setObjectName(QStringLiteral("layoutProgressDialog"));
    progress.setWindowTitle(QStringLiteral("Mise en page du rapport"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    connect(&progress, &QProgressDialog::canceled, this, [&] {
        job.requestStop();
        progress.setLabelText(QStringLiteral("Annulation de la mise en page…"));
    });
    connect(&job, &BackgroundTaskBase::progressChanged, &progress, [&](int done) {
        if (!job.stopRequested()) {
            progress.setValue(done);
            progress.setLabelText(
                QStringLiteral("Mise en page : ligne %1 sur %2…").arg(done).arg(count));
        }
    });
    // The tables and the template are only read while the window waits under the dialog.
    job.start([&t, &tables](BackgroundTaskBase::Control& control) -> std::optional<ReportLayout> {
        ReportLayout layout;
        QString error;
        const bool built = ReportLayout::build(t, tables, &layout, &error, [&](int done, int) {
            control.progress(done);
            return !control.stopRequested();
        });
        if (control.stopRequested())
            return std::nullopt;
        if (!built)
            throw AppException(AppException::FileNotFound, error);
        return layout;
    });
    progress.show();
    job.waitProcessingEvents();
    progress.hide();
    std::optional<ReportLayout> layout = std::move(job.result());
    if (!layout)
        return false;
    m_layout = std::move(*layout);
    return true;
}

bool FenCrystalRep::writePdfInBackground(const QString& path)
{
    const int count = int(m_layout.pages.size());
    BackgroundTask<QString> write;
    QProgressDialog progress(QStringLiteral("Écriture du PDF…"), QStringLiteral("Annuler"), 0,
                             count, this);
    progress.setObjectName(QStringLiteral("pdfProgressDialog"));
    progress.setWindowTitle(QStringLiteral("Écriture du PDF"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    connect(&progress, &QProgressDialog::canceled, this, [&] {
        write.requestStop();
        progress.setLabelText(QStringLiteral("Annulation de l'écriture…"));
    });
    connect(&write, &BackgroundTaskBase::progressChanged, &progress, [&](int page) {
        if (!write.stopRequested()) {
            progress.setValue(page);
            progress.setLabelText(
                QStringLiteral("Écriture du PDF : page %1 sur %2…").arg(page + 1).arg(count));
        }
    });
    // The layout is only read while the window waits, modal under the dialog.
    write.start([this, path](BackgroundTaskBase::Control& control) {
        QString error;
        const bool written = m_layout.writePdf(path, &error, m_title, [&](int page) {
            control.progress(page);
            return !control.stopRequested();
        });
        return written ? QString() : error;
    });
    progress.show();
    write.waitProcessingEvents();
    progress.hide();
    const QString error = write.result();
    if (write.stopRequested())
        return false;
    if (!error.isEmpty())
        throw AppException(ErrorNumbers::PathFileAccess, error);
    return true;
}

PdfMailer::Result FenCrystalRep::sendInBackground(PdfMailer& mailer, const QString& to,
                                                  const QString& subject)
{
    // The server may take its time (or never answer): the send runs on its own thread while
    // this window keeps drawing, and "Annuler" stops it.
    BackgroundTask<PdfMailer::Result> send;
    QProgressDialog progress(QStringLiteral("Envoi du rapport à %1…")
                                 .arg(PdfMailer::recipients(to).join(QStringLiteral(", "))),
                             QStringLiteral("Annuler"), 0, 0, this);
    progress.setObjectName(QStringLiteral("envoiProgressDialog"));
    progress.setWindowTitle(QStringLiteral("Envoi du rapport"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    connect(&progress, &QProgressDialog::canceled, this, [&] {
        mailer.cancel();
        progress.setLabelText(QStringLiteral("Annulation de l'envoi…"));
    });
    send.start([&mailer, path = m_pdfPath, to, subject](BackgroundTaskBase::Control&) {
        return mailer.send(path, to, subject);
    });
    progress.show();
    send.waitProcessingEvents();
    progress.hide();
    return send.result();
}

void FenCrystalRep::print()
{
    printLayout(m_layout, this);
}

void FenCrystalRep::printLayout(const ReportLayout& layout, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    const int count = int(layout.pages.size());
    if (!ViewerPrinter::askPrinter(printer, count, layout.pageSize, parent))
        return;
    printInBackground(printer, layout, ViewerPrinter::chosenPages(printer, count), parent);
}

bool FenCrystalRep::printInBackground(QPrinter& printer, const ReportLayout& layout,
                                      const QList<int>& pages, QWidget* parent)
{
    const int count = int(pages.size());
    BackgroundTask<bool> job;
    QProgressDialog progress(QStringLiteral("Impression…"), QStringLiteral("Annuler"), 0, count,
                             parent);
    progress.setObjectName(QStringLiteral("printProgressDialog"));
    progress.setWindowTitle(QStringLiteral("Impression"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] {
        job.requestStop();
        progress.setLabelText(QStringLiteral("Annulation de l'impression…"));
    });
    QObject::connect(&job, &BackgroundTaskBase::progressChanged, &progress, [&](int done) {
        if (!job.stopRequested()) {
            progress.setValue(done);
            progress.setLabelText(
                QStringLiteral("Impression : page %1 sur %2…").arg(done + 1).arg(count));
        }
    });
    // A painter on a printer may work on another thread; the layout is only read while
    // the window waits under the dialog.
    job.start([&](BackgroundTaskBase::Control& control) {
        QPainter painter(&printer);
        if (!painter.isActive())
            return false;
        for (int i = 0; i < count; ++i) {
            if (control.stopRequested()) {
                printer.abort();
                return false;
            }
            control.progress(i);
            if (i > 0)
                printer.newPage();
            layout.paint(pages[i], painter, printer.resolution());
        }
        return painter.end();
    });
    progress.show();
    job.waitProcessingEvents();
    progress.hide();
    return job.result();
}

void FenCrystalRep::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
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
        const QWidget* active = QApplication::activeWindow();
        m_leftForAnotherWindow = active && active != this && !QApplication::activeModalWidget();
    });
}

void FenCrystalRep::keepAddress()
{
    if (!PdfMailer::recipients(m_email->text()).isEmpty())
        m_session.CompanyEmail = m_email->text().trimmed();
}

void FenCrystalRep::closeEvent(QCloseEvent* event)
{
    keepAddress();
    QDialog::closeEvent(event);
}

void FenCrystalRep::done(int result)
{
    keepAddress();
    QDialog::done(result);
}
