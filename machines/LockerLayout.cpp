#include "LockerLayout.h"

#include "AppException.h"
#include "AppSettings.h"
#include "Database.h"
#include "ErrorReport.h"
#include "Recordset.h"
#include "Ui.h"

namespace
{
const LockerLayout::Cell kNoCell;
}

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

bool LockerLayout::occupied(int position, int floor) const
{
    return m_occupied.contains(PerFloor * (floor - 1) + position);
}

LockerLayout::Selection LockerLayout::selectMachine()
{
    if (m_list->isBOF() || m_list->isEOF())
        return Selection::Kept;
    retour();
    ConfigurationPossible = false;
    CurrentMachine = m_list->value(QStringLiteral("NoMachine")).toInt();
    if (m_list->value(QStringLiteral("Chargement"))
            .toString()
            .trimmed()
            .compare(QLatin1String("CASIER"), Qt::CaseInsensitive) != 0) {
        // Nothing of the previous grid may be saved onto this machine.
        m_shown = false;
        m_gridMachine = 0;
        m_floors = m_positions = 0;
        m_ui.message(QStringLiteral("Cette machine n'est pas une machine à casiers."),
                     QStringLiteral("Erreur"), Ui::Icon::Warning, Ui::Buttons::Ok);
        return Selection::Refused;
    }
    LoadMode = 2;
    if (!LireConfigMachineCasier())
        return Selection::Refused;
    ConfigurationPossible = VerifierMachineVide();
    return Selection::Layout;
}

bool LockerLayout::LireConfigMachineCasier(bool announce)
{
    if (CurrentMachine == 0)
        return false;
    m_shown = false;
    m_gridMachine = 0;
    m_floors = m_positions = 0;
    m_cells = {};
    m_occupied.clear();
    QStringList outside;
    try {
        const auto m = MachinePlan::readMachine(m_db, CurrentMachine);
        if (!m)
            throw AppException(Database::NoCurrentRecord,
                               QStringLiteral("La machine %1 n'existe pas.").arg(CurrentMachine));
        m_machine = *m;
        if (m->NbPorte <= 0) {
            m_ui.message(QStringLiteral("Opération impossible, le nombre de portes de la machine "
                                        "%1 n'est pas renseigné !")
                             .arg(m->NoMachine),
                         QStringLiteral("Erreur"), Ui::Icon::Critical, Ui::Buttons::Ok);
            return false;
        }
        const QVector<PlanRow> plan = MachinePlan::readPlan(m_db, CurrentMachine);
        if (plan.isEmpty()) {
            m_ui.message(QStringLiteral("La machine %1 n'a pas de configuration : aucun casier "
                                        "n'y est prévu.")
                             .arg(m->NoMachine),
                         QStringLiteral("Erreur"), Ui::Icon::Warning, Ui::Buttons::Ok);
            return false;
        }
        // A grid large enough for every planned locker, 36 to a floor.
        int floors = m->NbPorte;
        int positions = (m->NbEmplacement + m->NbPorte - 1) / m->NbPorte;
        for (const PlanRow& r : plan) {
            if (r.Etage < 1 || floorOf(r.Etage) > MaxFloors)
                continue;
            floors = qMax(floors, floorOf(r.Etage));
            if (floorOf(r.Etage) > 1)
                positions = PerFloor;
            positions = qMax(positions, positionOf(r.Etage));
        }
        m_floors = qMin(floors, MaxFloors);
        m_positions = qBound(1, positions, PerFloor);
        for (const PlanRow& r : plan) {
            const int f = r.Etage >= 1 ? floorOf(r.Etage) : 0;
            const int p = r.Etage >= 1 ? positionOf(r.Etage) : 0;
            if (!inGrid(p, f)) {
                outside << QString::number(r.Etage);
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
        for (const auto& row :
             m_db.queryNative(QStringLiteral("SELECT NoEmpl FROM EmplacementsMachine1 "
                                             "WHERE NoMachine = ? AND Reference IS NOT NULL"),
                              {CurrentMachine})
                 .rows)
            m_occupied.insert(row.value(0).toInt());
    } catch (const AppException& e) {
        m_floors = m_positions = 0;
        ErrorReport::ReportError(m_ui, QStringLiteral("LireConfigMachineCasier"), e);
        return false;
    }
    m_gridMachine = CurrentMachine;
    m_shown = true;
    m_changes.clear();
    if (announce && !outside.isEmpty())
        m_ui.message(QStringLiteral("Casiers hors de la grille, ni affichés ni modifiés : ") +
                         outside.join(QStringLiteral(", ")),
                     QString(), Ui::Icon::Warning, Ui::Buttons::Ok);
    return true;
}

int LockerLayout::LireStockMachine(int reference)
{
    if (CurrentMachine == 0 || reference == 0)
        return 0;
    try {
        return m_db
            .queryNative(QStringLiteral("SELECT COUNT(*) FROM EmplacementsMachine1 WHERE NoMachine "
                                        "= ? AND Reference = ?"),
                         {CurrentMachine, reference})
            .rows.value(0)
            .value(0)
            .toInt();
    } catch (const AppException& e) {
        ErrorReport::ReportError(m_ui, QStringLiteral("LireStockMachine"), e);
        return 0;
    }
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

bool LockerLayout::VerifierMachineVide()
{
    try {
        const ResultTable t = m_db.queryNative(
            QStringLiteral("SELECT COUNT(*) FROM EmplacementsMachine1 WHERE NoMachine = ?"),
            {CurrentMachine});
        if (t.rows.value(0).value(0).toInt() == 0)
            throw AppException(
                Database::NoCurrentRecord,
                QStringLiteral("La machine %1 n'a aucun emplacement.").arg(CurrentMachine));
        return true;
    } catch (const AppException& e) {
        ErrorReport::ReportError(m_ui, QStringLiteral("VerifierMachineVide"), e);
        return false;
    }
}

void LockerLayout::activerModeConfiguration()
{
    if (!m_shown)
        return;
    if (VerifierMachineVide()) {
        ModeConfiguration = true;
        EnregistrerVisible = true;
    } else {
        m_ui.message(QStringLiteral("Opération impossible, la machine n'est pas vide !"), QString(),
                     Ui::Icon::Critical, Ui::Buttons::Ok);
    }
}

void LockerLayout::setCell(int position, int floor, bool planned)
{
    Cell& c = cellRef(position, floor);
    c.reference = planned ? ReferenceEPI : 0;
    c.code = planned ? CodeArticleEPI : 0;
    c.designation = planned ? DeignationEPI : QString();
    c.refFournisseur = planned ? RefFourEPI : QString();
    const int locker = PerFloor * (floor - 1) + position;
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
    for (int p = pLow; p <= pHigh; ++p)
        for (int f = fLow; f <= fHigh; ++f)
            if (cell(p, f).exists && !occupied(p, f))
                free.append({p, f});
    if (free.isEmpty())
        return false;
    CodeArticleEPI = 0;
    ReferenceEPI = 0;
    DeignationEPI.clear();
    RefFourEPI.clear();
    const ArticleCatalogue::Selection s =
        ChoisirArticle ? ChoisirArticle() : ArticleCatalogue::Selection{};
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
    if (m_gridMachine == 0 || m_gridMachine != CurrentMachine)
        return false;
    try {
        MachinePlan::savePlan(m_db, m_gridMachine, m_changes.values().toVector());
    } catch (const AppException& e) {
        // Nothing was written; the assignments stay on screen, to save again or abandon.
        ErrorReport::ReportError(m_ui, QStringLiteral("CmdEnregiConfig_Click"), e);
        return false;
    }
    EnregistrerVisible = false;
    ModeConfiguration = false;
    m_changes.clear();
    LireConfigMachineCasier(false);
    return true;
}

bool LockerLayout::quitterMachine()
{
    return MachinePlan::leaveWithChanges(m_ui, m_changes,
                                         [this] { return CmdEnregiConfig_Click(); });
}

void LockerLayout::retour()
{
    m_shown = false;
    ModeConfiguration = false;
    EnregistrerVisible = false;
    m_changes.clear();
}
