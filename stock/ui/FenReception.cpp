/*
 * Shows the open supplier orders in one grid and the chosen order's lines in another, where the
 * last column holds the units received, prefilled with the units still expected. lireCommandes
 * reloads the orders and always ends by calling lireLignes, which reloads the lines of the current
 * row. Both set m_filling while they fill, so the change signals their own setItem and
 * setCurrentCell calls raise are ignored. Only user edits of the received column set m_modifie,
 * which guards moving to another order and closing the dialog. valider reads every typed number,
 * passes them with the shown lines to CommandesFournisseur::recevoir, then reloads.
 */
#include "FenReception.h"

#include "core/FailureBoundary.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/ui/ReportPrinter.h"
#include "core/ui/WindowContext.h"
#include "core/ui/WindowWidgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
// Column indexes of the orders grid, in the same order as the captions given to grille in the
// constructor, from CNumero 0 to CValeur 8.
enum ColonneCommande {
    CNumero,
    CFournisseur,
    CDate,
    CAge,
    CPrevue,
    CRetard,
    CEtat,
    CLignes,
    CValeur
};
// Column indexes of the lines grid; LRecues (7) holds the only items not built by fixe, so it is
// the only column the user can type into.
enum ColonneLigne {
    LRefFournisseur,
    LReference,
    LDesignation,
    LTaille,
    LCommandees,
    LDejaRecues,
    LAttendues,
    LRecues
};

// The flags leave out ItemIsEditable, so the cell can be selected but not edited; vertical
// centring is always added to the alignment given.
QTableWidgetItem* fixe(const QString& text, Qt::Alignment a = Qt::AlignLeft)
{
    auto* it = new QTableWidgetItem(text);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    it->setTextAlignment(a | Qt::AlignVCenter);
    return it;
}

// An invalid date, such as an order with no expected date, gives an empty cell.
QString jour(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Starts with zero rows and one column per caption; Tab key navigation is off, so Tab leaves the
// grid instead of walking its cells.
QTableWidget* grille(QWidget* parent, const QString& name, const QStringList& captions)
{
    auto* g = new QTableWidget(0, int(captions.size()), parent);
    g->setObjectName(name);
    g->setHorizontalHeaderLabels(captions);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setTabKeyNavigation(false);
    return g;
}
} // namespace

// m_reference is stored before the first load at the end, so lireCommandes(0) can choose the
// article's order.
FenReception::FenReception(const WindowContext& context, qint64 reference, QWidget* parent)
    : QDialog(parent, Qt::Window), m_ui(context.ui), m_reports(context.reports),
      m_commandes(context.db), m_reference(reference)
{
    setObjectName(QStringLiteral("FenReception"));
    setWindowTitle(QStringLiteral("Réception"));
    m_orders = grille(
        this, QStringLiteral("commandesTableWidget"),
        {"N°", "Fournisseur", "Date", "Âge (j)", "Prévue", "Retard", "État", "Lignes", "Valeur"});
    // The orders grid is never edited, whatever its items' flags.
    m_orders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_orders->horizontalHeader()->setSectionResizeMode(CFournisseur, QHeaderView::Stretch);
    m_lines = grille(this, QStringLiteral("lignesTableWidget"),
                     {"Réf. fournisseur", "Réf.", "Désignation", "Taille", "Commandées",
                      "Déjà reçues", "Attendues", "Reçues"});
    // Typing a number on a line replaces the units received.
    WindowWidgets::makeTyped(m_lines);
    m_lines->horizontalHeader()->setSectionResizeMode(LDesignation, QHeaderView::Stretch);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("infoLabel"));

    auto* valider = WindowWidgets::makeButton(this, QStringLiteral("&Valider la réception"),
                                              QStringLiteral("validerPushButton"));
    auto* annuler = WindowWidgets::makeButton(this, QStringLiteral("&Annuler la commande"),
                                              QStringLiteral("annulerPushButton"));
    annuler->setToolTip(
        QStringLiteral("La commande, ou ce qu'il en reste, n'est plus en commande"));
    auto* fermer = WindowWidgets::makeButton(this, QStringLiteral("&Fermer"),
                                             QStringLiteral("fermerPushButton"));
    auto* liste = WindowWidgets::makeButton(this, QStringLiteral("&Imprimer la liste"),
                                            QStringLiteral("imprimerPushButton"));
    connect(liste, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CommandesEnCours"), [this] { imprimer(); });
    });
    connect(valider, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("ValiderReception"), [this] { this->valider(); });
    });
    connect(annuler, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AnnulerCommande"),
                             [this] { annulerCommande(); });
    });
    connect(fermer, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_orders, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int previousColumn) {
                // The same row means only the column moved, so the lines shown are still right.
                if (m_filling || row == previous)
                    return;
                // Units typed on the order left are not dropped without a word.
                if (m_modifie && previous >= 0 && previous < m_ouvertes.size() &&
                    m_ui.message(QStringLiteral("Les unités tapées pour la commande n° %1 ne "
                                                "sont pas validées. Les abandonner ?")
                                     .arg(m_ouvertes[previous].numero),
                                 QStringLiteral("Réception"), Ui::Icon::Question,
                                 Ui::Buttons::YesNo) != Ui::Answer::Yes) {
                    // Back on it once this change is over: the view is still moving.
                    QTimer::singleShot(0, this, [this, previous, previousColumn] {
                        // Selecting the previous row again under m_filling keeps this handler from
                        // asking or reloading a second time.
                        m_filling = true;
                        m_orders->setCurrentCell(previous, previousColumn);
                        m_filling = false;
                        m_lines->setFocus();
                    });
                    return;
                }
                // Loading the new order's lines also clears m_modifie.
                FailureBoundary::run(m_ui, QStringLiteral("LignesCommande"),
                                     [this] { lireLignes(); });
            });
    // Whatever column the user is on, the typing goes to the units received.
    connect(m_lines, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // For example, clicking Désignation on row 2 moves the current cell to (2, LRecues).
        if (!m_filling && row >= 0 && column != LRecues)
            m_lines->setCurrentCell(row, LRecues);
    });
    // The setItem calls in lireLignes also raise cellChanged; m_filling keeps them from counting
    // as typing.
    connect(m_lines, &QTableWidget::cellChanged, this, [this](int, int column) {
        if (!m_filling && column == LRecues)
            m_modifie = true;
    });

    auto* boutons = new QHBoxLayout;
    boutons->addWidget(annuler);
    boutons->addWidget(liste);
    boutons->addStretch(1);
    boutons->addWidget(valider);
    boutons->addWidget(fermer);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Commandes en cours, les plus anciennes d'abord :"), this));
    layout->addWidget(m_orders, 2);
    layout->addWidget(m_info);
    layout->addWidget(m_lines, 3);
    layout->addLayout(boutons);
    resize(980, 640);
    // 0: no order named, so the article's order, or else the first row.
    FailureBoundary::run(m_ui, QStringLiteral("Reception"), [this] { lireCommandes(0); });
}

// The order is kept by its number, not its row, since the reload can move it.
void FenReception::setToday(const QDate& today)
{
    m_today = today;
    FailureBoundary::run(m_ui, QStringLiteral("Reception"),
                         [this] { lireCommandes(numeroChoisi()); });
}

void FenReception::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The stock keeper starts on the units of the first line.
    if (m_lines->rowCount() > 0)
        m_lines->setFocus();
    else
        m_orders->setFocus();
}

// Gives 0 when no row is current or the row is outside m_ouvertes; 0 means no order throughout
// this class.
qint64 FenReception::numeroChoisi() const
{
    const int row = m_orders->currentRow();
    return row >= 0 && row < m_ouvertes.size() ? m_ouvertes[row].numero : 0;
}

void FenReception::lireCommandes(qint64 choisie)
{
    // An editor still open is closed before the grids are rebuilt under it.
    WindowWidgets::endEditing(m_lines);
    m_filling = true;
    m_ouvertes = m_commandes.ouvertes();
    // Opened for an article: its oldest open order.
    if (choisie == 0 && m_reference != 0)
        for (const auto& c : m_ouvertes) {
            // One lignes call per open order, in the order ouvertes returned them, until an order
            // holding the article is found.
            const auto lignes = m_commandes.lignes(c.numero);
            if (std::any_of(lignes.cbegin(), lignes.cend(),
                            [this](const auto& l) { return l.reference == m_reference; })) {
                choisie = c.numero;
                break;
            }
        }
    m_orders->setRowCount(int(m_ouvertes.size()));
    // The first row is chosen when choisie is not found; -1 leaves no current row when there are
    // no orders.
    int courante = m_ouvertes.isEmpty() ? -1 : 0;
    for (int r = 0; r < m_ouvertes.size(); ++r) {
        const auto& c = m_ouvertes[r];
        m_orders->setItem(r, CNumero, fixe(QString::number(c.numero), Qt::AlignRight));
        m_orders->setItem(r, CFournisseur, fixe(c.societe));
        m_orders->setItem(r, CDate, fixe(jour(c.date)));
        m_orders->setItem(r, CAge, fixe(QString::number(c.age(m_today)), Qt::AlignRight));
        m_orders->setItem(r, CPrevue, fixe(jour(c.prevue)));
        auto* retard = fixe(c.enRetard(m_today) ? QStringLiteral("en retard") : QString());
        retard->setForeground(Qt::red);
        m_orders->setItem(r, CRetard, retard);
        m_orders->setItem(r, CEtat, fixe(c.etat));
        m_orders->setItem(r, CLignes, fixe(QString::number(c.lignes), Qt::AlignRight));
        m_orders->setItem(r, CValeur, fixe(c.valeur.text() + QStringLiteral(" €"), Qt::AlignRight));
        // For example, choisie 1042 on row 3 makes row 3 current; the last matching row would win,
        // though numbers are compared one by one.
        if (c.numero == choisie)
            courante = r;
    }
    m_orders->resizeColumnsToContents();
    // Re-applied after sizing to contents so the supplier column takes the remaining width.
    m_orders->horizontalHeader()->setSectionResizeMode(CFournisseur, QHeaderView::Stretch);
    if (courante >= 0)
        m_orders->setCurrentCell(courante, CNumero);
    m_filling = false;
    // setCurrentCell ran under m_filling, so the row-change handler did not load the lines; they
    // are loaded here.
    lireLignes();
}

void FenReception::lireLignes()
{
    WindowWidgets::endEditing(m_lines);
    m_filling = true;
    const qint64 numero = numeroChoisi();
    // No order gives an empty list, which clears the lines grid.
    m_vues = numero ? m_commandes.lignes(numero) : QList<CommandesFournisseur::Ligne>();
    m_lines->setRowCount(int(m_vues.size()));
    for (int r = 0; r < m_vues.size(); ++r) {
        const auto& l = m_vues[r];
        m_lines->setItem(r, LRefFournisseur, fixe(l.refFournisseur));
        m_lines->setItem(r, LReference, fixe(QString::number(l.reference), Qt::AlignRight));
        m_lines->setItem(r, LDesignation, fixe(l.designation));
        m_lines->setItem(r, LTaille, fixe(l.taille));
        m_lines->setItem(r, LCommandees, fixe(QString::number(l.unites), Qt::AlignRight));
        m_lines->setItem(r, LDejaRecues, fixe(QString::number(l.recues), Qt::AlignRight));
        m_lines->setItem(r, LAttendues, fixe(QString::number(l.attendues()), Qt::AlignRight));
        // Prefilled with attendues(), the value of Attendues, so validating without typing
        // receives exactly what is expected.
        auto* recues = new QTableWidgetItem(QString::number(l.attendues()));
        recues->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_lines->setItem(r, LRecues, recues);
    }
    m_lines->resizeColumnsToContents();
    m_lines->horizontalHeader()->setSectionResizeMode(LDesignation, QHeaderView::Stretch);
    // Typing starts on the received units of the first line.
    if (!m_vues.isEmpty())
        m_lines->setCurrentCell(0, LRecues);
    // The message tells the user 0 records nothing arrived on a line.
    m_info->setText(m_ouvertes.isEmpty()
                        ? QStringLiteral("Aucune commande en cours.")
                        : QStringLiteral("Commande n° %1 : les unités reçues de chaque ligne "
                                         "(tapez le nombre arrivé, 0 pour rien).")
                              .arg(numero));
    // Fresh lines count as unmodified whatever the endEditing call above committed.
    m_modifie = false;
    m_filling = false;
}

void FenReception::valider()
{
    const qint64 numero = numeroChoisi();
    if (numero == 0)
        throw Refusal(QStringLiteral("Aucune commande en cours."), Ui::Icon::Information);
    // An editor still open gives its number first.
    WindowWidgets::endEditing(m_lines);
    QList<CommandesFournisseur::Recu> recus;
    // Every shown line is checked before anything is sent; the received cell of a line at row r
    // exists because lireLignes created it.
    for (int r = 0; r < m_vues.size(); ++r) {
        bool ok = false;
        const QString typed = m_lines->item(r, LRecues)->text().trimmed();
        const qint64 u = typed.toLongLong(&ok);
        // Text that is not an integer, or a negative one, such as "abc" or "-2", selects that cell
        // and refuses the whole reception.
        if (!ok || u < 0) {
            m_lines->setCurrentCell(r, LRecues);
            throw Refusal(QStringLiteral("Nombre d'unités reçues incorrect : « %1 » (article %2).")
                              .arg(typed)
                              .arg(m_vues[r].reference));
        }
        // A line received whole stays out of the reception.
        if (u > 0 || m_vues[r].attendues() > 0)
            recus.append({m_vues[r].reference, u});
    }
    // The hourglass lasts for the scope of the try: the write and the reload.
    const WindowWidgets::Hourglass hourglass;
    try {
        // m_vues goes along as the lines the user saw, for recevoir to check against; the text
        // returned is the order's new state, shown in the message.
        const QString etat = m_commandes.recevoir(numero, recus, m_vues, m_today);
        m_modifie = false;
        lireCommandes(numero);
        m_ui.message(QStringLiteral("Commande n° %1 : %2.").arg(numero).arg(etat), QString(),
                     Ui::Icon::Information);
    } catch (const Refusal&) {
        // Received meanwhile elsewhere: what is shown is what is stored now. Otherwise the
        // units typed stay, to be corrected.
        if (!CommandesFournisseur::memesReceptions(m_commandes.lignes(numero), m_vues)) {
            m_modifie = false;
            lireCommandes(numero);
        }
        // The refusal still reaches the FailureBoundary around the button.
        throw;
    }
}

void FenReception::imprimer()
{
    ReportRequest r;
    r.modele = QStringLiteral("CommandesEnCours.RPT");
    r.titre = QStringLiteral("Commandes en cours");
    // One day is both the start and the end of the report.
    r.debut = r.fin = m_today.toString(QStringLiteral("dd/MM/yyyy"));
    // The rows come from tableEnCours for the day, not from the grid.
    r.rows = m_commandes.tableEnCours(m_today);
    m_reports.preview(r, this);
}

void FenReception::annulerCommande()
{
    const qint64 numero = numeroChoisi();
    if (numero == 0)
        throw Refusal(QStringLiteral("Aucune commande en cours."), Ui::Icon::Information);
    if (m_ui.message(QStringLiteral("Annuler la commande n° %1 ? Les unités non reçues ne seront "
                                    "plus en commande.")
                         .arg(numero),
                     QStringLiteral("Réception"), Ui::Icon::Question,
                     Ui::Buttons::YesNo) != Ui::Answer::Yes)
        return;
    m_commandes.annuler(numero);
    // Reloaded with 0: the article's order or the first row is chosen again.
    lireCommandes(0);
}

void FenReception::done(int result)
{
    // Fermer and Escape both reach here through reject; No keeps the dialog open on the lines.
    if (m_modifie &&
        m_ui.message(QStringLiteral("La réception n'est pas validée. Fermer quand même ?"),
                     QStringLiteral("Réception"), Ui::Icon::Question,
                     Ui::Buttons::YesNo) != Ui::Answer::Yes) {
        m_lines->setFocus();
        return;
    }
    QDialog::done(result);
}
