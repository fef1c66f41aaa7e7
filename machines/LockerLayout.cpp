/*
 * Models a locker machine's grid without its widgets. The machine list recordset supplies a row,
 * selectMachine checks that the row is a locker machine, and LireConfigMachineCasier reads its
 * plan into a fixed [floor][position] array, 36 lockers to a floor. Configuration mode opens only
 * after the slot check passes. In that mode selectBlock and assignerCasier put the picker's
 * article on free cells, and each change waits in m_changes, by locker number, until
 * CmdEnregiConfig_Click saves them and reads the grid again. m_gridMachine ties pending changes to
 * the machine the grid was read for, so a save is refused once another machine is current.
 */
#include "LockerLayout.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"

namespace
{
// Returned by cell() for any address outside the grid, so readers get a cell that does not exist
// and has no article planned.
const LockerLayout::Cell kNoCell;
}

// Example: reference 1203 with a blank supplier reference shows "1203", and with "AB-7" it shows
// "AB-7". Reference 0 shows nothing, whatever the other fields hold.
QString LockerLayout::Cell::text() const
{
    if (!reference)
        return QString();
    return refFournisseur.trimmed().isEmpty() ? QString::number(reference) : refFournisseur;
}

LockerLayout::LockerLayout(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_settings(settings)
{
    m_list = std::make_unique<Recordset>(
        db, QStringLiteral("select * from Machines order by NoMachine"));
}

LockerLayout::~LockerLayout() = default;

int LockerLayout::machineSelectionnee() const
{
    if (m_list->isBOF() || m_list->isEOF())
        return 0;
    return m_list->value(QStringLiteral("NoMachine")).toInt();
}

bool LockerLayout::inGrid(int position, int floor) const
{
    return position >= 1 && position <= m_positions && floor >= 1 && floor <= m_floors;
}

const LockerLayout::Cell& LockerLayout::cell(int position, int floor) const
{
    return inGrid(position, floor) ? m_cells[floor][position] : kNoCell;
}

LockerLayout::Cell& LockerLayout::cellRef(int position, int floor)
{
    return m_cells[floor][position];
}

// Locker numbers are the slots' NoEmpl values: position 4 on floor 2 is slot 36 × 1 + 4 = 40.
bool LockerLayout::occupied(int position, int floor) const
{
    return m_occupied.contains(PerFloor * (floor - 1) + position);
}

LockerLayout::Selection LockerLayout::selectMachine()
{
    // With no current row, the grid and the pending changes are left untouched.
    if (m_list->isBOF() || m_list->isEOF())
        return Selection::Kept;
    retour();
    ConfigurationPossible = false;
    // Nothing of the previous grid may be saved onto this machine.
    m_gridMachine = 0;
    m_floors = m_positions = 0;
    // CurrentMachine is set before the type check, so after a Refusal it names the refused machine
    // while nothing is shown and m_gridMachine stays 0.
    CurrentMachine = m_list->value(QStringLiteral("NoMachine")).toInt();
    // Chargement is compared trimmed and ignoring case, so " casier " is accepted.
    if (m_list->value(QStringLiteral("Chargement"))
            .toString()
            .trimmed()
            .compare(QLatin1String("CASIER"), Qt::CaseInsensitive) != 0)
        throw Refusal(QStringLiteral("Cette machine n'est pas une machine à casiers."),
                      Ui::Icon::Warning, QStringLiteral("Erreur"));
    LoadMode = 2;
    LireConfigMachineCasier();
    return Selection::Layout;
}

void LockerLayout::LireConfigMachineCasier()
{
    if (CurrentMachine == 0)
        return;
    // Everything shown is cleared before any query, so a throw below leaves an empty, unshown grid
    // that no save can target.
    m_shown = false;
    m_gridMachine = 0;
    m_floors = m_positions = 0;
    m_cells = {};
    m_occupied.clear();
    m_outside.clear();
    const auto m = MachinePlan::readMachine(m_db, CurrentMachine);
    if (!m)
        throw AppException(Database::NoCurrentRecord,
                           QStringLiteral("La machine %1 n'existe pas.").arg(CurrentMachine));
    m_machine = *m;
    // Lockers need no doors, as their refill sheet, the round and the forecast count them:
    // without a number of doors the lockers are laid out on one floor.
    const int doors = std::max(m->NbPorte, 1);
    const QVector<PlanRow> plan = MachinePlan::readPlan(m_db, CurrentMachine);
    if (plan.isEmpty())
        throw Refusal(QStringLiteral("La machine %1 n'a pas de configuration : aucun casier "
                                     "n'y est prévu.")
                          .arg(m->NoMachine),
                      Ui::Icon::Warning, QStringLiteral("Erreur"));
    // A grid large enough for every planned locker, 36 to a floor.
    int floors = doors;
    // Ceiling division of the slots over the doors: 50 slots behind 2 doors give 25 positions a
    // floor, and with no doors all 50 sit on one floor.
    int positions = (m->NbEmplacement + doors - 1) / doors;
    // Sizing pass. Rows with an Etage below 1 or past floor 13 are ignored here. A locker on floor
    // 2 or above widens the grid to all 36 positions: locker 40 gives floorOf (40 + 35) / 36 = 2
    // and positionOf 40 − 36 = 4, so at least 2 floors of 36.
    for (const PlanRow& r : plan) {
        if (r.Etage < 1 || floorOf(r.Etage) > MaxFloors)
            continue;
        floors = qMax(floors, floorOf(r.Etage));
        if (floorOf(r.Etage) > 1)
            positions = PerFloor;
        positions = qMax(positions, positionOf(r.Etage));
    }
    const int gridFloors = qMin(floors, MaxFloors);
    // Clamped to 1..36, so the one-floor estimate never exceeds a floor's width and never falls to
    // zero.
    const int gridPositions = qBound(1, positions, PerFloor);
    // Slots holding an article; block and single assignment skip these lockers.
    QSet<int> occupied;
    for (const auto& row :
         m_db.queryNative(QStringLiteral("SELECT NoEmpl FROM EmplacementsMachine1 "
                                         "WHERE NoMachine = ? AND Reference IS NOT NULL"),
                          {CurrentMachine})
             .rows)
        occupied.insert(row.value(0).toInt());
    // Read whole: a failure above leaves no half-filled grid.
    m_floors = gridFloors;
    m_positions = gridPositions;
    m_occupied = occupied;
    // Fill pass. An Etage of 0 or less maps to (0, 0) and, like a locker past floor 13, is listed
    // in m_outside instead of the array.
    for (const PlanRow& r : plan) {
        const int f = r.Etage >= 1 ? floorOf(r.Etage) : 0;
        const int p = r.Etage >= 1 ? positionOf(r.Etage) : 0;
        if (!inGrid(p, f)) {
            m_outside << QString::number(r.Etage);
            continue;
        }
        Cell& c = cellRef(p, f);
        c.exists = true;
        c.reference = r.ReferenceArticle.toInt();
        c.designation = r.Designation.toString();
        c.code = r.CodeArticle.toInt();
        c.refFournisseur = r.RefFournisseur.toString();
        c.unknownArticle = r.unknownArticle;
    }
    // Only here does the grid become a save target, and any pending changes from before are
    // dropped.
    m_gridMachine = CurrentMachine;
    m_shown = true;
    m_changes.clear();
}

QString LockerLayout::lockersOutside() const
{
    if (m_outside.isEmpty())
        return QString();
    return QStringLiteral("Casiers hors de la grille, ni affichés ni modifiés : ") +
           m_outside.join(QStringLiteral(", "));
}

int LockerLayout::LireStockMachine(int reference)
{
    // A zero reference (an empty cell) answers 0 without a query; a result with no row also reads
    // as 0.
    if (CurrentMachine == 0 || reference == 0)
        return 0;
    return m_db
        .queryNative(QStringLiteral("SELECT COUNT(*) FROM EmplacementsMachine1 WHERE NoMachine "
                                    "= ? AND Reference = ?"),
                     {CurrentMachine, reference})
        .rows.value(0)
        .value(0)
        .toInt();
}

QString LockerLayout::designationLine(int position, int floor) const
{
    const Cell& c = cell(position, floor);
    if (c.unknownArticle)
        return QStringLiteral("Désignation: article %1 absent du catalogue").arg(c.reference);
    return QStringLiteral("Désignation: ") + c.designation;
}

QString LockerLayout::unknownArticles() const
{
    QVector<PlanRow> plan;
    QStringList labels;
    // Scans only the current grid's floors and positions. Each unknown cell becomes a plan row
    // holding just its reference, with a label "Casier N" where N is the locker number, for the
    // shared message builder.
    for (int f = 1; f <= m_floors; ++f)
        for (int p = 1; p <= m_positions; ++p)
            if (m_cells[f][p].unknownArticle) {
                PlanRow r;
                r.ReferenceArticle = m_cells[f][p].reference;
                r.unknownArticle = true;
                plan << r;
                labels << QStringLiteral("Casier %1").arg(PerFloor * (f - 1) + p);
            }
    return MachinePlan::unknownArticlesMessage(plan, labels);
}

void LockerLayout::VerifierMachineVide()
{
    const ResultTable t = m_db.queryNative(
        QStringLiteral("SELECT COUNT(*) FROM EmplacementsMachine1 WHERE NoMachine = ?"),
        {CurrentMachine});
    // Throws when the machine has no slot rows at all, whatever those rows hold.
    if (t.rows.value(0).value(0).toInt() == 0)
        throw Refusal(QStringLiteral("La machine %1 n'a aucun emplacement.").arg(CurrentMachine),
                      Ui::Icon::Warning, QStringLiteral("Configuration machine"));
}

void LockerLayout::verifierConfiguration()
{
    // Reset first, so it stays false when nothing is shown or when the check throws.
    ConfigurationPossible = false;
    if (!m_shown)
        return;
    VerifierMachineVide();
    ConfigurationPossible = true;
}

void LockerLayout::activerModeConfiguration()
{
    if (!m_shown)
        return;
    // Any Refusal from the slot check is replaced by this message with the Critical icon; other
    // exceptions pass through unchanged.
    try {
        VerifierMachineVide();
    } catch (const Refusal&) {
        throw Refusal(QStringLiteral("Opération impossible, la machine n'est pas vide !"),
                      Ui::Icon::Critical);
    }
    ModeConfiguration = true;
    EnregistrerVisible = true;
}

void LockerLayout::setCell(int position, int floor, bool planned)
{
    Cell& c = cellRef(position, floor);
    // The article comes from the EPI fields the caller has just set; planned false blanks the
    // cell.
    c.reference = planned ? ReferenceEPI : 0;
    c.code = planned ? CodeArticleEPI : 0;
    c.designation = planned ? DeignationEPI : QString();
    c.refFournisseur = planned ? RefFourEPI : QString();
    const int locker = PerFloor * (floor - 1) + position;
    // Keyed by locker number, so a second assignment of the same locker replaces the first.
    // Emptying records null values rather than removing the entry.
    m_changes.insert(locker, {locker, planned ? QVariant(ReferenceEPI) : QVariant(),
                              planned ? QVariant(CodeArticleEPI) : QVariant(),
                              planned ? QVariant(DeignationEPI) : QVariant()});
}

bool LockerLayout::selectBlock(int p1, int f1, int p2, int f2)
{
    if (!ModeConfiguration || !m_shown)
        return false;
    // Dragged up or to the left, the block is the same.
    const int pLow = qMax(1, qMin(p1, p2)), pHigh = qMin(m_positions, qMax(p1, p2));
    const int fLow = qMax(1, qMin(f1, f2)), fHigh = qMin(m_floors, qMax(f1, f2));
    QList<std::pair<int, int>> free;
    // Only lockers that are planned and whose slot holds no article are touched; the rest of the
    // block is left alone.
    for (int p = pLow; p <= pHigh; ++p)
        for (int f = fLow; f <= fHigh; ++f)
            if (cell(p, f).exists && !occupied(p, f))
                free.append({p, f});
    if (free.isEmpty())
        return false;
    // Cleared before the picker, so a cancelled choice carries no article from an earlier pick.
    CodeArticleEPI = 0;
    ReferenceEPI = 0;
    DeignationEPI.clear();
    RefFourEPI.clear();
    // With no picker set, a default Selection is used and goes through the same check as a
    // cancelled choice.
    const ArticleCatalogue::Selection s =
        ChoisirArticle ? ChoisirArticle() : ArticleCatalogue::Selection{};
    // A cancelled picker, or one with no article, becomes an offer to empty the block. The offer
    // is made only when at least one free locker has an article planned, and it is carried out
    // only on confirmation.
    if (!s.accepted || s.CodeArticleEPI == 0) {
        bool planned = false;
        for (const auto& [p, f] : free)
            planned = planned || cell(p, f).reference != 0;
        if (!planned || !m_ui.confirm(QStringLiteral("Vider les casiers sélectionnés ?")))
            return false;
        for (const auto& [p, f] : free)
            setCell(p, f, false);
        return true;
    }
    CodeArticleEPI = s.CodeArticleEPI;
    ReferenceEPI = s.ReferenceEPI;
    DeignationEPI = s.DeignationEPI;
    RefFourEPI = s.RefFourEPI;
    for (const auto& [p, f] : free)
        setCell(p, f, true);
    return true;
}

bool LockerLayout::assignerCasier(int position, int floor)
{
    // Same rules as a block of one, except that a cancelled picker never empties the cell.
    if (!ModeConfiguration || !cell(position, floor).exists || occupied(position, floor))
        return false;
    CodeArticleEPI = 0;
    ReferenceEPI = 0;
    DeignationEPI.clear();
    RefFourEPI.clear();
    const ArticleCatalogue::Selection s =
        ChoisirArticle ? ChoisirArticle() : ArticleCatalogue::Selection{};
    if (!s.accepted || s.CodeArticleEPI == 0)
        return false;
    CodeArticleEPI = s.CodeArticleEPI;
    ReferenceEPI = s.ReferenceEPI;
    DeignationEPI = s.DeignationEPI;
    RefFourEPI = s.RefFourEPI;
    setCell(position, floor, true);
    return true;
}

bool LockerLayout::CmdEnregiConfig_Click()
{
    // Refused when the grid failed to read, or was read for a machine other than the one now
    // current.
    if (m_gridMachine == 0 || m_gridMachine != CurrentMachine)
        return false;
    // A failure writes nothing and leaves the assignments on screen, to save again or abandon.
    MachinePlan::savePlan(m_db, m_gridMachine, m_changes.values().toVector());
    EnregistrerVisible = false;
    ModeConfiguration = false;
    m_changes.clear();
    // Reading again brings the saved plan and the slots' occupancy back onto the grid.
    LireConfigMachineCasier();
    return true;
}

bool LockerLayout::enregistrerAvantFiche()
{
    // The shared helper decides whether to save, keep the changes aside or stop. Its save step
    // returns false when the grid is not the current machine's.
    return MachinePlan::saveBeforePrinting(m_ui, m_changes,
                                           [this] { return CmdEnregiConfig_Click(); });
}

bool LockerLayout::quitterMachine()
{
    return MachinePlan::leaveWithChanges(m_ui, m_changes,
                                         [this] { return CmdEnregiConfig_Click(); });
}

void LockerLayout::retour()
{
    // The cells stay in the array but are no longer shown; configuration mode and unsaved changes
    // end here.
    m_shown = false;
    ModeConfiguration = false;
    EnregistrerVisible = false;
    m_changes.clear();
}
