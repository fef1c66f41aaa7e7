/*
 * The main window: a centred grid of command buttons, a Gestion menu for the commands whose
 * buttons stay hidden, and two panels drawn over the buttons, one for the company record and one
 * for synchronisation progress. Every button and menu entry goes through run(): three commands are
 * handled here, and the others call a function registered with setOpener(), staying disabled until
 * one is. load() opens the database and the company record; writeBack() writes the company e-mail
 * and releases both, only once, whether the window closes or the updater starts.
 */
#include "FrmPrincipal.h"

#include "AboutDialog.h"
#include "CompanyRecord.h"
#include "FilteredLineEdit.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/FnZidurad.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "sync/ZipExtractionClass.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

const QList<FrmPrincipal::Command>& FrmPrincipal::commands()
{
    // Each entry gives the object name, the caption, whether the button is placed in the grid, and
    // an icon file or null for none. The list order sets the grid and tab order; captions mostly
    // start with a blank, which the menu trims.
    static const QList<Command> list = {
        {"CmdReport", "Report", true, "graph01.gif"},
        {"CmdStock", " Articles", true, nullptr},
        {"CmdVente", " Journal des Ventes", true, "book01.gif"},
        {"CmdMachines", " Machines", true, "wrench.ico"},
        {"CmdInfoCom", " Informations Société", true, "6pt5a.gif"},
        {"CmdApropos", " Info Version", true, "6pt3a.gif"},
        {"CmdSync", "Synchro", true, nullptr},
        {"CmdClose", " Quitter", true, "door02.gif"},
        {"CmdTableauDeBord", " Tableau de bord", true, "tablbord.ico"},
        {"CmdComptoir", " Comptoir", false, "desktop.gif"},
        {"CmdBadgeMainten", " Badges Maintenances", false, "secur06.ico"},
        {"CmdSites", " Sites et Services", false, "orgchrt2.gif"},
        {"CmdFournissueur", " Fournisseurs", false, "crdfle04.ico"},
        {"CmdMouvementStock", " Mouvements de Stock", false, "note14.ico"},
        {"CmdProfile", " Profiles", false, "misc08.ico"},
        {"CmdFamilles", " Familles", false, "fonts.gif"},
        {"CmdTailles", " Tailles", false, nullptr},
        {"CmdEmplacement", " Salariés", false, "net14.ico"},
    };
    return list;
}

FrmPrincipal::FrmPrincipal(Ui& ui, const AppSettings& settings, Credentials credentials,
                           QWidget* parent)
    : QMainWindow(parent), m_ui(ui), m_settings(settings), m_credentials(std::move(credentials))
{
    setObjectName(QStringLiteral("FrmPrincipal"));
    setWindowTitle(QStringLiteral("Gestion de"));
    buildUi();
}

FrmPrincipal::~FrmPrincipal() = default;

void FrmPrincipal::buildUi()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);

    m_buttonPanel = new QWidget(central);
    m_buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    auto* grid = new QGridLayout(m_buttonPanel);
    grid->setSpacing(10);
    // shown counts only placed buttons, so they fill two columns without gaps: the first two go in
    // row 0, the third in row 1, column 0, and the ninth in row 4, column 0.
    int shown = 0;
    QWidget* previous = nullptr;
    for (const Command& c : commands()) {
        auto* b = new QToolButton(m_buttonPanel);
        const QString name = QString::fromLatin1(c.name);
        b->setObjectName(name);
        b->setText(QString::fromUtf8(c.caption));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(32, 32));
        b->setMinimumSize(260, 52);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAutoRaise(false);
        connect(b, &QToolButton::clicked, this, [this, name] { run(name); });
        // Hidden buttons are still created and stored, so setOpener() and loadIcons() find every
        // command by name.
        m_buttons.insert(name, b);
        if (c.shown) {
            grid->addWidget(b, shown / 2, shown % 2);
            ++shown;
            // Tab order follows the grid placement and skips hidden buttons.
            if (previous)
                setTabOrder(previous, b);
            previous = b;
        } else {
            b->hide();
        }
    }

    // Stretches on all four sides keep the button panel centred at its natural size.
    auto* outer = new QVBoxLayout(central);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_buttonPanel);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    // Company panel, shown over the buttons.
    m_companyPanel = new QGroupBox(QStringLiteral("Informations société"), central);
    m_companyPanel->setObjectName(QStringLiteral("companyGroupBox"));
    // The filled background lets the panel, raised over the buttons, cover them instead of showing
    // them through.
    m_companyPanel->setAutoFillBackground(true);
    auto* form = new QFormLayout(m_companyPanel);
    const QList<std::pair<QString, QString>> fields = {
        {QStringLiteral("Nom"), QStringLiteral("Société:")},
        {QStringLiteral("Adresse"), QStringLiteral("Adresse:")},
        {QStringLiteral("Ville"), QStringLiteral("Ville:")},
        {QStringLiteral("CodePostal"), QStringLiteral("Code Postal:")},
        {QStringLiteral("Tel"), QStringLiteral("Téléphone:")},
        {QStringLiteral("Fax"), QStringLiteral("Fax:")}};
    for (const auto& [column, label] : fields) {
        // Address, city and postal code pass unchanged; the name goes to upper case, telephone and
        // fax keep digits and blanks.
        FilteredLineEdit::Filter filter = [](const QString& t) { return t; };
        if (column == QLatin1String("Nom"))
            filter = &FilteredLineEdit::upperCase;
        else if (column == QLatin1String("Tel") || column == QLatin1String("Fax"))
            filter = &FilteredLineEdit::digitsAndBlanks;
        auto* edit = new FilteredLineEdit(filter, m_companyPanel);
        // e.g. "CodePostal" gives "codePostalLineEdit".
        edit->setObjectName(column.left(1).toLower() + column.mid(1) + QStringLiteral("LineEdit"));
        edit->setMinimumWidth(320);
        form->addRow(label, edit);
        m_fields.insert(column, edit);
        // Typed text stays until "OK" or "Annuler", even when another command hides the panel.
        connect(edit, &QLineEdit::textEdited, this, [this] { m_companyEdited = true; });
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), m_companyPanel);
    ok->setObjectName(QStringLiteral("okPushButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &FrmPrincipal::saveCompany);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), m_companyPanel);
    cancel->setObjectName(QStringLiteral("annulerPushButton"));
    // Cancel drops the typed text by clearing the flag and refilling from the record before
    // hiding.
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_companyEdited = false;
        fillCompanyFields();
        m_companyPanel->hide();
    });
    auto* okCancel = new QHBoxLayout;
    okCancel->addStretch(1);
    okCancel->addWidget(ok);
    okCancel->addWidget(cancel);
    form->addRow(QString(), okCancel);
    // The panel is outside any layout, so it takes its own size here; centrePanels() places it.
    m_companyPanel->adjustSize();
    m_companyPanel->hide();

    // Synchronisation panel.
    m_synchroPanel = new QFrame(central);
    m_synchroPanel->setObjectName(QStringLiteral("synchroFrame"));
    static_cast<QFrame*>(m_synchroPanel)->setFrameShape(QFrame::StyledPanel);
    m_synchroPanel->setAutoFillBackground(true);
    auto* sync = new QVBoxLayout(m_synchroPanel);
    auto* label = new QLabel(QStringLiteral("Synchro en cours...."), m_synchroPanel);
    m_progressB = new QProgressBar(m_synchroPanel);
    m_progressB->setObjectName(QStringLiteral("ProgressB"));
    m_progressB->setMinimumWidth(360);
    sync->addWidget(label);
    sync->addWidget(m_progressB);
    m_synchroPanel->adjustSize();
    m_synchroPanel->hide();

    // The functions whose buttons stay hidden are reached from this menu.
    QMenu* gestion = menuBar()->addMenu(QStringLiteral("&Gestion"));
    for (const Command& c : commands()) {
        if (c.shown)
            continue;
        const QString name = QString::fromLatin1(c.name);
        QAction* a = gestion->addAction(QString::fromUtf8(c.caption).trimmed(), this,
                                        [this, name] { run(name); });
        m_menuActions.insert(name, a);
    }
    // The dashboard has a shown button, so the loop skipped it; its entry is added here so
    // setOpener() changes both button and entry.
    QAction* dashboard = gestion->addAction(QStringLiteral("Tableau de bord"), this,
                                            [this] { run(QStringLiteral("CmdTableauDeBord")); });
    m_menuActions.insert(QStringLiteral("CmdTableauDeBord"), dashboard);
    // FenDotation has a menu entry and no button.
    QAction* dotation = gestion->addAction(QStringLiteral("Dotations"), this,
                                           [this] { run(QStringLiteral("FenDotation")); });
    m_menuActions.insert(QStringLiteral("FenDotation"), dotation);

    // Until a command's window is part of the program, its button and entry are disabled.
    for (const Command& c : commands()) {
        const QString name = QString::fromLatin1(c.name);
        // Every command but these three starts with no opener, so its button and entry start
        // disabled with the "later version" tooltip.
        const bool own = name == QLatin1String("CmdInfoCom") ||
                         name == QLatin1String("CmdApropos") || name == QLatin1String("CmdClose");
        if (!own)
            setOpener(name, nullptr);
    }
    setOpener(QStringLiteral("FenDotation"), nullptr);
}

void FrmPrincipal::setOpener(const QString& command, std::function<void()> open)
{
    // An empty function both removes the opener and disables; e.g. setOpener("CmdSync", nullptr)
    // disables the Synchro button.
    const bool enabled = static_cast<bool>(open);
    if (enabled)
        m_openers.insert(command, std::move(open));
    else
        m_openers.remove(command);
    const QString later = QStringLiteral("Disponible dans une prochaine version");
    // value() gives null for a name with no widget, e.g. FenDotation has no button, so each side
    // changes only where it exists.
    if (QToolButton* b = m_buttons.value(command)) {
        b->setEnabled(enabled);
        b->setToolTip(enabled ? QString() : later);
    }
    if (QAction* a = m_menuActions.value(command)) {
        a->setEnabled(enabled);
        a->setToolTip(enabled ? QString() : later);
    }
}

void FrmPrincipal::run(const QString& command)
{
    // The three commands handled here are matched before the openers, so an opener registered
    // under one of their names is never called.
    if (command == QLatin1String("CmdInfoCom")) {
        showCompanyPanel();
        return;
    }
    if (command == QLatin1String("CmdApropos")) {
        showAbout();
        return;
    }
    if (command == QLatin1String("CmdClose")) {
        close();
        return;
    }
    const auto open = m_openers.value(command);
    // A command with no opener does nothing; its button and entry are disabled anyway.
    if (!open)
        return;
    // The synchronisation leaves the company panel as it is; any other command hides it first.
    if (command != QLatin1String("CmdSync"))
        hideCompanyPanel();
    // The context is the command name plus "_Click", e.g. "CmdStock_Click".
    FailureBoundary::run(m_ui, command + QStringLiteral("_Click"), open);
}

FrmPrincipal::LoadResult FrmPrincipal::load(int screenWidth)
{
    // The windows are laid out for 1024 pixels at least.
    if (screenWidth < 0) {
        // A negative width means the primary screen's, or 1024 when there is no screen.
        const QScreen* screen = QGuiApplication::primaryScreen();
        screenWidth = screen ? screen->geometry().width() : 1024;
    }
    // A narrower screen only warns; loading goes on.
    if (screenWidth < 1024)
        m_ui.message(QStringLiteral("La résolution de l'écran doit être au moin de 1024 x 768.\r"
                                    "Veuillez configurer votre écran pour pouvoir continuer !"),
                     QStringLiteral("Attention"), Ui::Icon::Warning, Ui::Buttons::Ok);
    loadIcons();
    m_session.ReportFolder = m_settings.ApplicationFolder + QStringLiteral("/RPT SQL/");
    try {
        m_db = Database::open(m_settings, m_credentials);
    } catch (const AppException& e) {
        // Only Unreachable ends the program through NoDatabase; any other failure opening the
        // database is reported and load() still returns Ok.
        if (e.number() == Database::Unreachable) {
            // The user (or support) is told which database failed and why.
            const QString which =
                m_settings.DatabaseFile.isEmpty()
                    ? QStringLiteral("Base de donnée : %1 sur le serveur %2")
                          .arg(m_settings.DatabaseName, m_settings.ServerName)
                    : QStringLiteral("Base de donnée : %1").arg(m_settings.DatabaseFile);
            ErrorReport::LogError(QStringLiteral("Form load frm principale"),
                                  which + QStringLiteral(" : ") + e.description());
            m_ui.message(
                QStringLiteral("Pas de base de donnée, l'application va se terminer.\n\n%1\n%2")
                    .arg(which, e.description()),
                QString(), Ui::Icon::None, Ui::Buttons::Ok);
            return LoadResult::NoDatabase;
        }
        ErrorReport::ReportError(m_ui, QStringLiteral("Form load frm principale"), e);
        return LoadResult::Ok;
    }
    try {
        // If building the record throws, m_company stays null, and fillCompanyFields(), motPasse()
        // and saveCompany() fall back to empty values.
        m_company = std::make_unique<CompanyRecord>(*m_db);
        fillCompanyFields();
        // The report viewer proposes the company's address until the user types another.
        const QVariant email = m_company->adEmail();
        // A null AdEmail leaves CompanyEmail as it was.
        if (!email.isNull())
            m_session.CompanyEmail = email.toString();
    } catch (const AppException& e) {
        ErrorReport::ReportError(m_ui, QStringLiteral("Form load frm principale"), e);
    }
    return LoadResult::Ok;
}

void FrmPrincipal::loadIcons()
{
    const QString folder = m_settings.ApplicationFolder + QStringLiteral("/icon");
    // The pictures installed with the program stand in for those the folder lacks.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/../share/automat/icon"));
    for (const Command& c : commands()) {
        if (!c.icon)
            continue;
        // The application folder's own icon folder is searched first, then the installed pictures;
        // a command with neither gets no icon.
        QString path = FnZidurad::RealFilePath(folder, QString::fromLatin1(c.icon));
        if (path.isEmpty())
            path = FnZidurad::RealFilePath(installed, QString::fromLatin1(c.icon));
        if (path.isEmpty())
            continue;
        // The content decides the format, whatever the name says.
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        // An image that cannot be read leaves the button without an icon and reports nothing.
        if (!image.isNull())
            m_buttons.value(QString::fromLatin1(c.name))->setIcon(QIcon(QPixmap::fromImage(image)));
    }
}

void FrmPrincipal::fillCompanyFields()
{
    for (const QString& f : CompanyRecord::panelFields())
        m_fields.value(f)->setText(m_company ? m_company->field(f) : QString());
}

QVariant FrmPrincipal::motPasse() const
{
    return m_company ? m_company->motPasse() : QVariant();
}

QWidget* FrmPrincipal::synchroPanel() const
{
    return m_synchroPanel;
}

void FrmPrincipal::saveCompany()
{
    // Without a record there is nowhere to save: the panel closes and the typed text stays in the
    // fields.
    if (!m_company) {
        m_companyPanel->hide();
        return;
    }
    QMap<QString, QString> values;
    for (const QString& f : CompanyRecord::panelFields())
        values.insert(f, m_fields.value(f)->text());
    try {
        m_company->save(values);
        m_companyEdited = false;
        m_companyPanel->hide();
    } catch (const AppException& e) {
        // The pending changes are cancelled and the panel stays open with the typed text, so the
        // user can correct it or press Annuler.
        m_company->recordset().CancelUpdate();
        ErrorReport::ReportError(m_ui, QStringLiteral("CmdOK_Click"), e);
    }
}

void FrmPrincipal::showCompanyPanel()
{
    // The fields are refilled only when nothing is pending: not while the recordset is being
    // edited and not while typed text awaits OK or Annuler.
    if (m_company && !m_company->recordset().isEditing() && !m_companyEdited)
        fillCompanyFields();
    centrePanels();
    m_companyPanel->show();
    m_companyPanel->raise();
    m_fields.value(QStringLiteral("Nom"))->setFocus();
}

void FrmPrincipal::hideCompanyPanel()
{
    m_companyPanel->hide();
}

void FrmPrincipal::showAbout()
{
    // The dialog is modal; the lambda captures this window, so the updater runs with its settings.
    AboutDialog about([this] { return startUpdater(); }, this);
    about.exec();
}

bool FrmPrincipal::startUpdater()
{
    const QString path =
        FnZidurad::RealFilePath(m_settings.ApplicationFolder, QStringLiteral("PXUpdate.exe"));
    // No updater in the application folder: false, with no message.
    if (path.isEmpty())
        return false;
    // Started detached, in the application folder, so it runs on after this process ends.
    if (!QProcess::startDetached(path, {}, m_settings.ApplicationFolder)) {
        ErrorReport::ReportError(
            m_ui, QStringLiteral("Téléchargement de mise à jour"), 53,
            QStringLiteral("Le programme de mise à jour ne peut pas être lancé : %1").arg(path));
        return false;
    }
    // The e-mail is written and the database released here because exit(0) only leaves the event
    // loop and does not go through closeEvent().
    writeBack();
    Q_EMIT quitRequested();
    QCoreApplication::exit(0);
    return true;
}

void FrmPrincipal::Unzip(const QString& Fich, const QString& Repertoire)
{
    ZipExtractionClass zip;
    // Any failed entry is shown instead of the success message.
    QStringList errors;
    // Each failed entry's description is collected; the success message shows only if the archive
    // opened, Extract returned true and no entry failed.
    QObject::connect(&zip, &ZipExtractionClass::error,
                     [&errors](int, const QString& d) { errors << d; });
    if (zip.OpenZip(Fich)) {
        if (zip.Extract(Repertoire, true, true) && errors.isEmpty())
            m_ui.message(QStringLiteral("Zip files extracted successfully"), QString(),
                         Ui::Icon::Information, Ui::Buttons::Ok);
        zip.CloseZip();
    }
    if (errors.isEmpty())
        return;
    // At most 20 errors are listed; e.g. 35 errors show the first 20, then "(35 erreurs en tout)".
    QString text = errors.mid(0, 20).join(u'\n');
    if (errors.size() > 20)
        text += QStringLiteral("\n... (%1 erreurs en tout)").arg(errors.size());
    m_ui.message(text, QStringLiteral("Erreur"), Ui::Icon::Critical, Ui::Buttons::Ok);
}

Database::Connector FrmPrincipal::connector() const
{
    return Database::connector(m_settings, m_credentials);
}

void FrmPrincipal::writeBack()
{
    // m_closing makes the write-back run only once, whether it is reached from startUpdater(),
    // closeEvent() or both.
    if (m_closing)
        return;
    m_closing = true;
    // Any exception from writing the e-mail is swallowed, so the record and the database are still
    // released.
    try {
        if (m_company)
            m_company->writeEmail(m_session.CompanyEmail);
    } catch (...) {
        // Closing goes on whatever happens.
    }
    // The record goes before the database its recordset was built on.
    m_company.reset();
    m_db.reset();
}

void FrmPrincipal::closeEvent(QCloseEvent* event)
{
    // m_mayClose, when set, can refuse the close; the window then stays and nothing is written
    // back.
    if (m_mayClose && !m_mayClose()) {
        event->ignore();
        return;
    }
    writeBack();
    event->accept();
    Q_EMIT quitRequested();
}

void FrmPrincipal::centrePanels()
{
    for (QWidget* p : {static_cast<QWidget*>(m_companyPanel), m_synchroPanel}) {
        p->adjustSize();
        const QWidget* area = centralWidget();
        // e.g. a 400 × 300 panel in a 1024 × 700 area goes to (312, 200).
        p->move((area->width() - p->width()) / 2, (area->height() - p->height()) / 2);
    }
}

void FrmPrincipal::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The panels are recentred after every resize so they stay over the middle of the buttons.
    centrePanels();
}

void FrmPrincipal::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The hourglass set by a command goes back to normal when the main window is active again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
}
