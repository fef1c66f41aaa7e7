/*
 * Models a non-locker machine's positions without its widgets. selectMachine reads the list's
 * current row and hands locker machines back as Selection::Locker. Otherwise it picks floor mode
 * (LoadMode 1) or column mode (2), and readLayout fills m_rows and PositionTable from the plan and
 * the slot counts. VerifierMachineVide sets the Occupied flags by position; those flags gate
 * configuration mode and assignerArticle. Assignments wait in m_changes, keyed by etage, until
 * CmdEnregiConfig_Click saves them. The static CreerEmplacementsMachine builds a new machine's
 * slot rows from its model.
 */
#include "MachineLayout.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "core/FnZidurad.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"

MachineLayout::MachineLayout(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_settings(settings)
{
    m_list = std::make_unique<Recordset>(
        db, QStringLiteral("select * from Machines order by NoMachine"));
}

MachineLayout::~MachineLayout() = default;

QString MachineLayout::modelPicture() const
{
    // Empty with no current row or no Type. Otherwise the path of mod-<Type>.jpg under the
    // settings' application folder, or under the default folder when that setting is empty.
    if (m_list->isBOF() || m_list->isEOF())
        return QString();
    const QVariant type = m_list->value(QStringLiteral("Type"));
    if (type.isNull())
        return QString();
    const QString folder = m_settings.ApplicationFolder.isEmpty() ? FnZidurad::ApplicationFolder()
                                                                  : m_settings.ApplicationFolder;
    return FnZidurad::RealFilePath(folder,
                                   QStringLiteral("mod-%1.jpg").arg(type.toString().trimmed()));
}

void MachineLayout::resetState()
{
    ModeConfiguration = false;
    EnregistrerVisible = false;
    ConfigurationPossible = false;
    // Cleared along with the modes, so no earlier machine's flags can block or allow an
    // assignment.
    Occupied.fill(false);
    m_changes.clear();
}

void MachineLayout::retour()
{
    m_shown = false;
    resetState();
}

bool MachineLayout::enregistrerAvantFiche()
{
    // The callback always returns true; a failing save throws out of it before the layout is read
    // again.
    return MachinePlan::saveBeforePrinting(m_ui, m_changes, [this] {
        CmdEnregiConfig_Click();
        // The sheet is computed from the positions read: the saved plan read again.
        LoadMode == 1 ? LireConfigMachineEtage() : LireConfigMachineColonne();
        return true;
    });
}

bool MachineLayout::quitterMachine()
{
    return MachinePlan::leaveWithChanges(m_ui, m_changes, [this] {
        CmdEnregiConfig_Click();
        return true;
    });
}

QString MachineLayout::unknownArticles() const
{
    QVector<PlanRow> plan;
    QStringList labels;
    for (const MachinePosition& p : m_rows) {
        plan << p.plan;
        labels << p.label;
    }
    return MachinePlan::unknownArticlesMessage(plan, labels);
}

MachineLayout::Selection MachineLayout::selectMachine()
{
    if (m_list->isBOF() || m_list->isEOF())
        return Selection::Kept;
    // Nothing of the previous machine may reach this one.
    m_shown = false;
    resetState();
    CurrentMachine = m_list->value(QStringLiteral("NoMachine")).toInt();
    const std::optional<MachineInfo> m = MachinePlan::readMachine(m_db, CurrentMachine);
    if (!m)
        throw Refusal(QStringLiteral("La machine %1 n'existe plus.").arg(CurrentMachine),
                      Ui::Icon::Warning, QStringLiteral("Erreur"));
    // A locker machine returns before m_machine or the layout changes, and resetState has already
    // left nothing shown.
    if (m->isLocker())
        return Selection::Locker;
    m_machine = *m;
    LoadMode = m->byFloor() ? 1 : 2;
    readLayout();
    return Selection::Layout;
}

void MachineLayout::LireConfigMachineEtage()
{
    readLayout();
}

void MachineLayout::LireConfigMachineColonne()
{
    readLayout();
}

void MachineLayout::readLayout()
{
    if (CurrentMachine == 0)
        return;
    // Nothing of a layout that failed to read stays on screen or on a sheet.
    m_rows.clear();
    m_shown = false;
    PositionTable.fill(PositionLine{});
    const auto m = MachinePlan::readMachine(m_db, CurrentMachine);
    if (!m)
        throw AppException(Database::NoCurrentRecord,
                           QStringLiteral("La machine %1 n'existe pas.").arg(CurrentMachine));
    m_machine = *m;
    const QVector<PlanRow> plan = MachinePlan::readPlan(m_db, CurrentMachine);
    if (plan.isEmpty())
        throw Refusal(QStringLiteral("La machine %1 n'a pas de configuration : aucune "
                                     "position n'y est prévue.")
                          .arg(CurrentMachine),
                      Ui::Icon::Critical, QStringLiteral("Erreur"));
    const MachinePlan::Counts counts = MachinePlan::readCounts(m_db, m_machine);
    m_rows = MachinePlan::positions(m_machine, plan, counts);
    for (const MachinePosition& p : m_rows) {
        // PositionTable is indexed by each row's etage; lines that no plan row reaches keep the
        // defaults set above.
        PositionLine& l = PositionTable[p.etage];
        l.position = p.position;
        l.reference = p.plan.ReferenceArticle.toInt();
        l.codeArticle = p.plan.CodeArticle.toInt();
        l.units = p.units;
        l.toLoad = p.unitsToLoad();
        l.machine = CurrentMachine;
        l.label = p.label;
    }
    m_shown = true;
    m_changes.clear();
}

void MachineLayout::VerifierMachineVide()
{
    // Uses m_machine when it is the current machine, and reads the machine otherwise; one that no
    // longer exists counts as a default MachineInfo.
    const MachinePlan::Counts counts = MachinePlan::readCounts(
        m_db, m_machine.NoMachine == CurrentMachine
                  ? m_machine
                  : MachinePlan::readMachine(m_db, CurrentMachine).value_or(MachineInfo{}));
    // Floor mode reads the counts by floor, column mode the counts by column. The Refusal comes
    // only when both the chosen counts and the floor counts are empty.
    const QHash<int, int>& byPosition = LoadMode == 1 ? counts.byFloor : counts.byColumn;
    if (byPosition.isEmpty() && counts.byFloor.isEmpty())
        throw Refusal(QStringLiteral("La machine %1 n'a aucun emplacement.").arg(CurrentMachine),
                      Ui::Icon::Warning, QStringLiteral("Configuration machine"));
    std::array<bool, 38> occupied{};
    // Keys must lie in 1..37. Any other key throws before Occupied is changed, so the previous
    // flags stay.
    for (auto it = byPosition.constBegin(); it != byPosition.constEnd(); ++it) {
        if (it.key() < 1 || it.key() > 37)
            throw AppException(
                ErrorNumbers::SubscriptOutOfRange,
                QStringLiteral("L'indice n'appartient pas à la sélection (position %1).")
                    .arg(it.key()));
        occupied[it.key()] = it.value() > 0;
    }
    // Type 8's extra position is its floor 12.
    if (LoadMode == 2 && m_machine.Type == 8)
        occupied[37] = counts.byFloor.value(12) > 0;
    Occupied = occupied;
}

void MachineLayout::verifierConfiguration()
{
    ConfigurationPossible = false;
    if (!m_shown)
        return;
    VerifierMachineVide();
    ConfigurationPossible = true;
}

void MachineLayout::activerModeConfiguration()
{
    if (!m_shown)
        return;
    try {
        VerifierMachineVide();
    } catch (const Refusal&) {
        throw Refusal(QStringLiteral("Opération impossible, la machine n'est pas vide !"),
                      Ui::Icon::Critical);
    }
    ModeConfiguration = true;
    EnregistrerVisible = true;
}

bool MachineLayout::assignerArticle(int row)
{
    if (!ModeConfiguration || row < 0 || row >= m_rows.size())
        return false;
    CodeArticleEPI = 0;
    ReferenceEPI = 0;
    DeignationEPI.clear();
    MachinePosition& p = m_rows[row];
    // The guard reads the row's own position: its column, or floor 12 for type 8's extra row.
    const int key = p.extraFloor ? 37 : p.position;
    // Example: a row at column 5 with Occupied[5] true throws with the row's label; an extraFloor
    // row checks index 37 instead.
    if (key >= 1 && key <= 37 && Occupied[key])
        throw Refusal(QStringLiteral("%1 contient encore des articles : son article ne peut être "
                                     "changé que lorsqu'elle est vide.")
                          .arg(p.label),
                      Ui::Icon::Information, QStringLiteral("Configuration machine"));
    if (!ChoisirArticle)
        return false;
    const ArticleCatalogue::Selection s = ChoisirArticle();
    if (!s.accepted || s.CodeArticleEPI == 0)
        return false;
    CodeArticleEPI = s.CodeArticleEPI;
    ReferenceEPI = s.ReferenceEPI;
    DeignationEPI = s.DeignationEPI;
    // The row on screen takes the new article at once. Its supplier reference is cleared and its
    // unknown flag reset, as the article comes from the picker.
    p.plan.CodeArticle = CodeArticleEPI;
    p.plan.ReferenceArticle = ReferenceEPI;
    p.plan.Designation = DeignationEPI;
    p.plan.RefFournisseur = QVariant();
    p.plan.unknownArticle = false;
    // Keyed by etage, so a second choice for the same row replaces the earlier pending change.
    m_changes.insert(p.etage, {p.etage, ReferenceEPI, CodeArticleEPI, DeignationEPI});
    return true;
}

void MachineLayout::CmdEnregiConfig_Click()
{
    // A failure writes nothing and leaves the assignments on screen, to save again or abandon.
    MachinePlan::savePlan(m_db, m_machine.NoMachine, m_changes.values().toVector());
    EnregistrerVisible = false;
    ModeConfiguration = false;
    m_changes.clear();
}

void MachineLayout::CreerEmplacementsMachine(Database& db, int type, int noMachine)
{
    const auto model = MachinePlan::modelType(type);
    if (!model)
        throw Refusal(QStringLiteral("Type de machine inconnu : %1.").arg(type));
    // The existence check and every insert run in one transaction, committed only after the last
    // slot.
    Database::Transaction t(db);
    if (db.queryNative(
              QStringLiteral("SELECT COUNT(*) FROM EmplacementsMachine1 WHERE NoMachine = ?"),
              {noMachine})
            .rows.value(0)
            .value(0)
            .toInt() > 0)
        throw Refusal(
            QStringLiteral("Opération impossible, la machine %1 a déjà ses emplacements !")
                .arg(noMachine),
            Ui::Icon::Critical);
    // s is the number of slots a floor and w the column step across 36 columns. Example: 60 slots
    // on 6 floors give s = 10 and w = 3, so slot 23 goes to floor (23 + 9) / 10 = 3, column 1 + 3
    // × (22 % 10) = 7.
    const int s = model->slotCount / model->floorCount;
    const int w = 36 / s;
    for (int i = 1; i <= model->slotCount; ++i)
        db.executeNative(QStringLiteral("INSERT INTO EmplacementsMachine1 (NoEmpl, Etage, Colonne, "
                                        "NoMachine) VALUES (?, ?, ?, ?)"),
                         {i, (i + s - 1) / s, 1 + w * ((i - 1) % s), noMachine});
    t.commit();
}
