/*
 * A modal report window that lets the user pick a period and launch any report of the fixed list.
 * The period box holds two date fields, the quick-period buttons and a date picker. The report box
 * holds one button per shown report, three per row, and a menu holds the others plus the choice
 * between the reference and designation templates. A click goes through imprimer, which checks the
 * dates, then through Imprimer behind a failure boundary. Imprimer first waits for any background
 * fill of CA, copies the trimmed dates into the catalogue, then either prints at once or reads the
 * groups of the period's sales and fills CA just before the viewer shows. Closing the window also
 * waits for that fill.
 */
#include "FenCompteRendu.h"
#include "core/Periode.h"
#include "core/ui/WindowContext.h"

#include "FenCrystalRep.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/ui/Calendrier.h"
#include "core/ui/WindowWidgets.h"
#include "reports/DepassementsDroits.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using WindowWidgets::makeButton;

namespace
{

// The picture of the monthly graph button: a few bars.
QIcon chartIcon()
{
    QPixmap p(48, 40);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(4, 36, 44, 36);
    painter.drawLine(4, 4, 4, 36);
    // Bars 7 wide every 9 pixels from x=8, standing on the axis at y=36; the last one, 30 high,
    // runs from x=35 to 41 and up to y=6.
    const int heights[] = {14, 26, 20, 30};
    for (int i = 0; i < 4; ++i)
        painter.fillRect(8 + i * 9, 36 - heights[i], 7, heights[i], QColor(0x4f, 0x81, 0xbd));
    return QIcon(p);
}

// Builds a camel-case object name from a caption, e.g. "C.A. par site" gives
// "cAParSitePushButton": each character that is not an ASCII letter or digit is dropped and
// capitalizes the next one kept. Decomposition splits accented letters, so the base letter stays
// and the accent is dropped like punctuation. An empty caption gives just "PushButton".
QString objectNameOf(const QString& caption)
{
    QString n;
    bool upper = false;
    for (const QChar c : caption.normalized(QString::NormalizationForm_D)) {
        if (c.isLetterOrNumber() && c.unicode() < 128) {
            n += upper ? c.toUpper() : c;
            upper = false;
        } else {
            upper = !n.isEmpty();
        }
    }
    if (!n.isEmpty())
        n[0] = n[0].toLower();
    return n + QStringLiteral("PushButton");
}

} // namespace

const QList<FenCompteRendu::Rapport>& FenCompteRendu::rapports()
{
    // Built once on the first call and kept for the program's life, so the references that
    // buildReports' lambdas capture stay valid. The fields are caption, shown, needsCA, template1,
    // template2, title, table. The entry with an empty caption is the monthly graph button.
    static const QList<Rapport> list = {
        {"C.A. par site", true, true, "ConsParSite.RPT", "ConsParSite.RPT",
         "Consommations par Sites", "CA"},
        {"C.A. par type de produit", true, true, "ConsParFamille.RPT", "ConsParFamille.RPT",
         "Consommations par Familles", "CA"},
        {"C.A. Mensuel par site", true, true, "ConsParMoisParSite.RPT", "ConsParMoisParSite.RPT",
         "CA Mensuel", "CA"},
        {"C.A. Mensuel", true, true, "ConsParMois.RPT", "ConsParMois.RPT", "Consommations Mensuel",
         "CA"},
        {"", true, true, "ConsParMoisGrap.RPT", "ConsParMoisGrap.RPT", "Consommations Mensuel",
         "CA"},
        {"Consommations par Services", false, true, "ConsParService.RPT", "ConsParService.RPT",
         "Consommations par Services", "CA"},
        {"Consommations par Salariés", false, true, "ConsParSalarie.RPT", "ConsParSalarie.RPT",
         "Consommations par Salariés", "CA"},
        {"Consommations par Profil", false, true, "ConsParProfile.RPT", "ConsParProfile.RPT",
         "Consommations par Profil", "CA"},
        {"Consommations par Fournisseurs", false, true, "ConsParFournisseur.RPT",
         "ConsParFournisseur.RPT", "Consommations par Fournisseurs", "CA"},
        {"Consommations Services par salariés", false, true, "ConsParServiceParSalarie.RPT",
         "ConsParServiceParSalarie.RPT", "Consommations par Services par salarié", "CA"},
        {"Consommations par Profil par salariés", false, true, "ConsParProfileParSalarie.RPT",
         "ConsParProfileParSalarie.RPT", "Consommations par Profil par salarié", "CA"},
        {"Consommations par Articles", false, true, "ConsParRefGlobal.RPT", "consParDesiGlobal.RPT",
         "Consommations par Articles", "CA"},
        {"Article en stock", false, false, "StockParRef.RPT", "StockParDesi.RPT",
         "Articles en stock", "StockGlobal"},
        {"Valeur du Stock", false, false, "ValeurStock.RPT", "ValeurStock.RPT", "Valeur du stock",
         "StockGlobal"},
        {"Valeur du Stock par Fournisseur", false, false, "ValeurStockpardesi.RPT",
         "ValeurStockpardesi.RPT", "Valeur du stock", "StockGlobal"},
        {"Article à commander", false, false, "ArticleRupture.RPT", "ArticleRupture.RPT",
         "Article à commander", ""},
        {"Salariés par Nom", false, false, "SalarieNom.RPT", "SalarieNom.RPT", "Salariés",
         "GrUtilisateur"},
        {"Salariés par Badge", false, false, "Salariebadge.RPT", "Salariebadge.RPT", "Salariés",
         "GrUtilisateur"},
        {"Salariés par Site", false, false, "Salariesite.RPT", "Salariesite.RPT", "Salariés",
         "GrUtilisateur"},
        {"Salariés par Service", false, false, "SalarieService.RPT", "SalarieService.RPT",
         "Salariés", "GrUtilisateur"},
        {"Salariés par Profil", false, false, "SalarieProfile.RPT", "SalarieProfile.RPT",
         "Salariés", "GrUtilisateur"},
        {"Salariés par Taille chaussure", false, false, "SalarieTailleCh.RPT",
         "SalarieTailleCh.RPT", "Salariés", "GrUtilisateur"},
        {"Salariés par Taille main", false, false, "SalarieTailleMa.RPT", "SalarieTailleMa.RPT",
         "Salariés", "GrUtilisateur"},
        {"Salariés par No Matricule", false, false, "SalarieMatricule.RPT", "SalarieMatricule.RPT",
         "Salariés", "GrUtilisateur"},
        {"Salariés par No Machine", false, false, "SalarieParMachine.RPT", "SalarieParMachine.RPT",
         "Salariés", "GrUtilisateur"},
    };
    return list;
}

FenCompteRendu::FenCompteRendu(const WindowContext& context, QWidget* parent)
    : QDialog(parent, Qt::Window), m_ui(context.ui), m_settings(context.settings),
      m_session(context.session)
{
    setObjectName(QStringLiteral("FenCompteRendu"));
    setWindowTitle(QStringLiteral("Report"));
    m_db = &context.db;
    // The catalogue shares the window's connection and gets the context's connector; it holds the
    // dates that reports print and the state of the CA fill.
    m_catalogue =
        std::make_unique<ReportCatalogue>(*m_db, context.ui, context.settings, context.connector);

    // The period box comes first: buildReports and arrange use m_debut, m_fin and the calendar
    // button it creates.
    QGroupBox* periode = buildPeriod();
    auto* boutons = new QGroupBox(QStringLiteral("Rapports"), this);
    boutons->setObjectName(QStringLiteral("rapportsGroupBox"));
    auto* menuBar = new QMenuBar(this);
    buildReports(boutons, menuBar);
    arrange(periode, boutons, menuBar);
    resize(900, 480);

    // Opening applies "Le mois dernier".
    appliquer(Periode::LeMoisDernier(QDate::currentDate()));
}

// The period: the quick periods, the two dates and the date picker.
QGroupBox* FenCompteRendu::buildPeriod()
{
    auto* periode = new QGroupBox(QStringLiteral("Choix de la période d'édition"), this);
    m_debut = new QLineEdit(periode);
    m_debut->setObjectName(QStringLiteral("TextDebut"));
    m_fin = new QLineEdit(periode);
    m_fin->setObjectName(QStringLiteral("TextFin"));
    for (QLineEdit* e : {m_debut, m_fin}) {
        e->setMaxLength(10);
        e->setPlaceholderText(QStringLiteral("jj/mm/aaaa"));
        // The focus may be on its way to a menu or a button: the refusal, a window of its
        // own, waits until that is done.
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            // The window is the context of the queued call, so the check is dropped if the window
            // is destroyed before it runs.
            QMetaObject::invokeMethod(
                this, [this, e] { verifierChamp(e); }, Qt::QueuedConnection);
        });
    }
    auto* depuis = new QLabel(QStringLiteral("&Depuis"), periode);
    depuis->setBuddy(m_debut);
    auto* jusqua = new QLabel(QStringLiteral("&Jusqu'à"), periode);
    jusqua->setBuddy(m_fin);
    auto* calendrier = new QToolButton(periode);
    calendrier->setObjectName(QStringLiteral("calendrierToolButton"));
    calendrier->setText(QStringLiteral("..."));
    calendrier->setToolTip(QStringLiteral("Sélection de date"));
    connect(calendrier, &QToolButton::clicked, this, &FenCompteRendu::ouvrirCalendrier);
    const struct {
        const char* caption;
        const char* name;
        Periode (*period)(const QDate&);
    } quick[] = {
        {"La semaine dernière", "semaineDernierePushButton", &Periode::LaSemaineDerniere},
        {"Le mois dernier", "moisDernierPushButton", &Periode::LeMoisDernier},
        {"Depuis le début du mois", "debutMoisPushButton", &Periode::DepuisDebutMois},
        {"Depuis le début de l'année", "debutAnneePushButton", &Periode::DepuisDebutAnnee}};
    auto* quickRow = new QHBoxLayout;
    for (const auto& q : quick) {
        auto* b = makeButton(periode, QString::fromUtf8(q.caption), QString::fromLatin1(q.name));
        const auto fn = q.period;
        // Today's date is taken at each click, not when the window was built, so a window left
        // open overnight still computes from the current day.
        connect(b, &QPushButton::clicked, this,
                [this, fn] { appliquer(fn(QDate::currentDate())); });
        quickRow->addWidget(b);
    }
    auto* fields = new QHBoxLayout;
    fields->addWidget(depuis);
    fields->addWidget(m_debut);
    fields->addSpacing(16);
    fields->addWidget(jusqua);
    fields->addWidget(m_fin);
    fields->addWidget(calendrier);
    fields->addStretch(1);
    auto* periodeLayout = new QVBoxLayout(periode);
    periodeLayout->addLayout(quickRow);
    periodeLayout->addLayout(fields);
    return periode;
}

// The reports: the shown ones as buttons in their box, the others in the menu with the
// options of the article lists.
void FenCompteRendu::buildReports(QGroupBox* boutons, QMenuBar* menuBar)
{
    // Shown reports fill the grid row by row, three per row: the five shown entries give a first
    // row of three and a second row holding "C.A. Mensuel" and the graph button.
    auto* grid = new QGridLayout(boutons);
    QMenu* autres = menuBar->addMenu(QStringLiteral("&Autres rapports"));
    autres->setObjectName(QStringLiteral("autresRapportsMenu"));
    int shown = 0;
    int lastKind = -1;
    for (const Rapport& r : rapports()) {
        const QString caption = QString::fromUtf8(r.caption);
        if (r.shown) {
            // The graph button has no caption, so it gets a fixed name rather than the bare
            // "PushButton" objectNameOf would give.
            auto* b = makeButton(boutons, caption,
                                 caption.isEmpty() ? QStringLiteral("graphiquePushButton")
                                                   : objectNameOf(caption));
            if (caption.isEmpty()) {
                b->setIcon(chartIcon());
                b->setIconSize(QSize(48, 40));
                b->setToolTip(QStringLiteral("Graphique des consommations mensuelles"));
                b->setAccessibleName(QStringLiteral("Graphique mensuel"));
            }
            b->setMinimumHeight(48);
            // r is a reference into the static list, which lives as long as the program.
            connect(b, &QPushButton::clicked, this, [this, &r] { imprimer(r); });
            grid->addWidget(b, shown / 3, shown % 3);
            ++shown;
        } else {
            // Consumption, stock and employee reports apart.
            const int kind = r.needsCA ? 0 : (QByteArray(r.table) == "GrUtilisateur" ? 2 : 1);
            if (lastKind >= 0 && kind != lastKind)
                autres->addSeparator();
            lastKind = kind;
            QAction* a = autres->addAction(caption, this, [this, &r] { imprimer(r); });
            // E.g. "Valeur du Stock" gives "valeurDuStockAction".
            a->setObjectName(objectNameOf(caption).replace(QStringLiteral("PushButton"),
                                                           QStringLiteral("Action")));
        }
    }
    // The employees above their entitlements, computed for the period.
    autres->addSeparator();
    // ImprimerDepassements throws Refusal for an unreadable period or an empty result, so it runs
    // behind its own boundary like the report buttons.
    QAction* depassements =
        autres->addAction(QStringLiteral("Dépassements de droits"), this, [this] {
            FailureBoundary::run(m_ui, QStringLiteral("ImprimerDepassements"),
                                 [this] { ImprimerDepassements(); });
        });
    depassements->setObjectName(QStringLiteral("depassementsDeDroitsAction"));
    // The options of the article lists.
    autres->addSeparator();
    // A QActionGroup is exclusive by default, so exactly one of the two options is checked.
    // Imprimer reads m_parReference to choose template1 over template2.
    auto* options = new QActionGroup(this);
    m_parReference = autres->addAction(QStringLiteral("Par référence"));
    m_parReference->setObjectName(QStringLiteral("parReferenceAction"));
    QAction* parDesignation = autres->addAction(QStringLiteral("Par désignation"));
    parDesignation->setObjectName(QStringLiteral("parDesignationAction"));
    for (QAction* a : {m_parReference, parDesignation}) {
        a->setCheckable(true);
        options->addAction(a);
    }
    m_parReference->setChecked(true);
}

// The menu above, the period, the reports, "Fermer" below.
void FenCompteRendu::arrange(QGroupBox* periode, QGroupBox* boutons, QMenuBar* menuBar)
{
    // accept goes through done, so "Fermer" also waits for the CA fill.
    auto* fermer = makeButton(this, QStringLiteral("&Fermer"), QStringLiteral("fermerPushButton"));
    connect(fermer, &QPushButton::clicked, this, &QDialog::accept);
    auto* bas = new QHBoxLayout;
    bas->addStretch(1);
    bas->addWidget(fermer);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(periode);
    layout->addWidget(boutons);
    layout->addStretch(1);
    layout->addLayout(bas);
    // Tab as the screen reads: the quick periods above, then the dates and "…", then the
    // reports (the fields are made before the quick periods). Set once every widget is
    // made: before, the chain is a circle where the quick periods already lead to the
    // dates, and Qt leaves it as it is.
    QWidget* previous = periode->findChild<QWidget*>(QStringLiteral("debutAnneePushButton"));
    // The chain runs from the last quick-period button to the start date, then the end date, then
    // the "..." button.
    for (QWidget* next : {static_cast<QWidget*>(m_debut), static_cast<QWidget*>(m_fin),
                          periode->findChild<QWidget*>(QStringLiteral("calendrierToolButton"))}) {
        setTabOrder(previous, next);
        previous = next;
    }
}

FenCompteRendu::~FenCompteRendu() = default;

void FenCompteRendu::done(int result)
{
    // The fill of CA behind the last report ends before the window goes; its failure is told.
    attendreCA();
    QDialog::done(result);
}

void FenCompteRendu::attendreCA()
{
    // Returns at once when no background fill is running, so the callers can call it before every
    // report at no cost.
    if (!m_catalogue->remplissageEnCours())
        return;
    const WindowWidgets::Hourglass hourglass;
    // A failure of the fill is reported inside the boundary and not rethrown, so Imprimer and done
    // go on after it.
    FailureBoundary::run(m_ui, QStringLiteral("Remplissage de CA"),
                         [&] { m_catalogue->AttendreCA(); });
}

void FenCompteRendu::appliquer(const Periode& p)
{
    // setText clears the modified flag, so dates written here never make verifierChamp warn.
    m_debut->setText(Periode::dateText(p.debut));
    m_fin->setText(Periode::dateText(p.fin));
}

void FenCompteRendu::verifierChamp(QLineEdit* field)
{
    // A readable date is never warned about, whatever the modified flag says.
    if (Periode::parseDate(field->text()))
        return;
    // Only once per change of the text: editingFinished also comes with Return.
    if (!field->isModified())
        return;
    field->setModified(false);
    // The flag is cleared even when the window is hidden, so a text left while closing is not
    // warned about later.
    if (!isVisible())
        return;
    m_ui.message(field == m_debut ? QStringLiteral("La date de départ n'est pas valide")
                                  : QStringLiteral("La date de fin n'est pas valide"),
                 QString(), Ui::Icon::Warning);
    // What was typed, selected: the next date typed replaces it.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void FenCompteRendu::ouvrirCalendrier()
{
    // An unreadable start opens the picker on today. An unreadable end falls back to the start, or
    // to today, so an empty end with a readable start opens on a one-day range.
    const auto debut = Periode::parseDate(m_debut->text());
    const auto fin = Periode::parseDate(m_fin->text());
    const auto p = Calendrier::Choisir(
        {debut.value_or(QDate::currentDate()), fin.value_or(debut.value_or(QDate::currentDate()))},
        this);
    if (p)
        appliquer(*p);
}

void FenCompteRendu::imprimer(const Rapport& r)
{
    // A wrong date for a report of the period is said here, once: the check of the field
    // just left, still to come, then finds it said. Nothing is printed with it.
    for (QLineEdit* field : {m_debut, m_fin})
        if (r.needsCA && !Periode::parseDate(field->text())) {
            // Forces the warning even when the text came unchanged from elsewhere; verifierChamp
            // clears the flag again.
            field->setModified(true);
            verifierChamp(field);
            return;
        }
    FailureBoundary::run(m_ui, QStringLiteral("Imprimer"), [&] { Imprimer(r); });
}

void FenCompteRendu::Imprimer(const Rapport& r)
{
    // The fill behind the previous report comes first; a failure of it is told, then
    // this report goes on.
    attendreCA();
    // The viewer later prints these texts as the period shown on the report.
    m_catalogue->TextDebut = m_debut->text().trimmed();
    m_catalogue->TextFin = m_fin->text().trimmed();
    const QString unNom =
        QString::fromUtf8(m_parReference->isChecked() ? r.template1 : r.template2);
    if (!r.needsCA) {
        ImprimerEtat(unNom, QString(), QString::fromUtf8(r.title), QString::fromUtf8(r.table));
        return;
    }
    m_catalogue->VerifierPeriode();
    // A template that prints only groups reads them from the period's sales at once; CA
    // is filled behind the report. A template that cannot be read says so in the viewer.
    std::optional<ResultTable> groups;
    bool direct = false;
    bool filled = false;
    {
        const WindowWidgets::Hourglass hourglass;
        std::optional<ReportTemplate> t;
        // An unreadable template is not an error here: t stays empty, the report takes the
        // CreerEtatCA path and the viewer reports the template itself.
        try {
            t = FenCrystalRep::loadTemplate(m_settings, m_session, unNom);
        } catch (const AppException&) {
        }
        // Direct only when the template was read and the catalogue says it reads groups from it.
        direct = t && m_catalogue->LitDesGroupes(*t);
        if (!direct)
            filled = m_catalogue->CreerEtatCA();
        else if ((filled = m_catalogue->IlYaDesOperations()))
            groups = m_catalogue->LireGroupes(*t);
    }
    if (!filled) {
        // CA is emptied all the same, as before a report of nothing.
        if (direct)
            m_catalogue->RemplirCAEnArrierePlan();
        m_ui.message(QStringLiteral("Il n'y a pas eu d'opérations sur cette période"), QString(),
                     Ui::Icon::Warning);
        return;
    }
    if (!direct) {
        // CA is already filled here, so the plain overload with the window's period is enough.
        ImprimerEtat(unNom, QString(), QString::fromUtf8(r.title), QString::fromUtf8(r.table));
        return;
    }
    // The groups become table 1 of the report, and the CA fill runs once the report is laid out,
    // just before the viewer shows.
    ImprimerEtat(*m_db, m_ui, m_settings, m_session, this, unNom, QString(),
                 QString::fromUtf8(r.title), QString::fromUtf8(r.table), m_catalogue.get(),
                 std::move(groups), [this] { m_catalogue->RemplirCAEnArrierePlan(); });
}

void FenCompteRendu::ImprimerDepassements()
{
    // A fill still running from the previous report ends before this list reads the base.
    attendreCA();
    const QString debut = m_debut->text().trimmed();
    const QString fin = m_fin->text().trimmed();
    const auto periode = Periode::parse(debut, fin);
    if (!periode)
        throw Refusal(Periode::erreur(debut, fin));
    DepassementsDroits liste(*m_db);
    {
        const WindowWidgets::Hourglass hourglass;
        liste.calculer(*periode);
    }
    // Nothing to print only when all three lists are empty: overruns, takings outside the profile
    // and employees without a profile.
    if (liste.depassements().isEmpty() && liste.horsProfil().isEmpty() &&
        liste.sansProfil().isEmpty())
        throw Refusal(
            QStringLiteral("Aucun salarié n'a pris plus que ses droits sur cette période."),
            Ui::Icon::Information);
    FenCrystalRep viewer(*m_db, m_ui, m_settings, m_session, this);
    // The printed period comes from the parsed period, not from the raw field texts.
    viewer.TextDebut = periode->texteDebut();
    viewer.TextFin = periode->texteFin();
    viewer.DataRows = liste.table();
    // When the report cannot be laid out, no viewer is shown.
    if (!viewer.ImprimerEtat2(QStringLiteral("DepassementsDroits.RPT"), QString(),
                              QStringLiteral("Dépassements de droits"), QString()))
        return;
    viewer.setWindowState(viewer.windowState() | Qt::WindowMaximized);
    viewer.exec();
}

void FenCompteRendu::ImprimerEtat(const QString& UnNom, const QString& ASelectionFormula,
                                  const QString& TitreRep, const QString& Table)
{
    // Passing the catalogue makes the viewer print the window's dates instead of the previous
    // month.
    ImprimerEtat(*m_db, m_ui, m_settings, m_session, this, UnNom, ASelectionFormula, TitreRep,
                 Table, m_catalogue.get());
}

void FenCompteRendu::ImprimerEtat(Database& db, Ui& ui, const AppSettings& settings,
                                  Session& session, QWidget* owner, const QString& UnNom,
                                  const QString& ASelectionFormula, const QString& TitreRep,
                                  const QString& Table, const ReportCatalogue* period,
                                  std::optional<ResultTable> rows,
                                  const std::function<void()>& beforeShow)
{
    try {
        FenCrystalRep viewer(db, ui, settings, session, owner);
        const Periode last = Periode::LeMoisDernier(QDate::currentDate());
        // With no catalogue, both dates are always set to the previous month, so the fallback to
        // period's raw text below is only reached when period is given. A readable date is
        // rewritten in dateText's form; an unreadable one is printed as typed.
        const auto debut =
            period ? Periode::parseDate(period->TextDebut) : std::optional<QDate>(last.debut);
        const auto fin =
            period ? Periode::parseDate(period->TextFin) : std::optional<QDate>(last.fin);
        viewer.TextDebut = debut ? Periode::dateText(*debut) : period->TextDebut;
        viewer.TextFin = fin ? Periode::dateText(*fin) : period->TextFin;
        // An empty rows leaves the viewer without caller-read rows.
        viewer.DataRows = std::move(rows);
        const bool laidOut = viewer.ImprimerEtat2(UnNom, ASelectionFormula, TitreRep, Table);
        // A report that could not be made has said why: the fill behind it would only fail
        // again (a busy base) and say it twice.
        if (!laidOut)
            return;
        if (beforeShow) {
            // Another workstation's fill of CA may hold its lock a while.
            const WindowWidgets::Hourglass hourglass;
            beforeShow();
        }
        // The viewer opens maximized and modal, so this call returns only once it is closed.
        viewer.setWindowState(viewer.windowState() | Qt::WindowMaximized);
        viewer.exec();
    } catch (const AppException& e) {
        // Only AppException is caught here; the report title is appended so the error says which
        // report failed.
        ErrorReport::ReportError(ui, QStringLiteral("ImprimerEtat %1").arg(TitreRep), e);
    }
}
