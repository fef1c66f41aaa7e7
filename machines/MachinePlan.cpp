/*
 * Reads machines, their plans and their slot counts from the database, and turns them into what
 * the machine window and the refill sheets show. The `readMachine`/`readMachines`,
 * `readPlan`/`readAllPlans` and `readCounts`/`readAllCounts` functions feed `positions()`.
 * `positions()` lays out each plan row as a floor or column, with its capacity and filled units,
 * or throws a Refusal before returning anything. Locker machines take another path through
 * `readLockerArticles`, counted per article rather than per position. Assignments go back through
 * `savePlan` in one transaction, and the two dialog helpers decide whether unsaved assignments are
 * saved, dropped or kept before leaving or printing.
 */
#include "MachinePlan.h"

#include "core/AppException.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"

#include <cmath>

namespace
{

// Each column is looked up by name in row `row`, so the order of the SELECT list does not matter;
// Chargement is trimmed so that `byFloor()` and `isLocker()` still match a padded value.
MachineInfo machineFrom(const ResultTable& t, int row)
{
    const auto v = [&](const char* name) {
        return t.rows[row].value(t.columnIndex(QString::fromLatin1(name)));
    };
    MachineInfo m;
    m.NoMachine = v("NoMachine").toInt();
    m.Type = v("Type").toInt();
    m.Chargement = v("Chargement").toString().trimmed();
    m.NbEmplacement = v("NbEmplacement").toInt();
    m.NbPorte = v("NbPorte").toInt();
    m.Location = v("Location").toString();
    m.Service = v("Service").toString();
    return m;
}

// Shared by `readMachine` and `readMachines`, which append their own WHERE or ORDER BY clause to
// it.
const char* kMachineColumns =
    "SELECT NoMachine, Type, Chargement, NbEmplacement, NbPorte, Location, Service FROM Machines";

// LEFT JOIN from the plan: every plan row is kept, whatever the engine's join order. The
// plan's own code and designation stand in for an article the catalogue no longer has.
const char* kPlan =
    "SELECT C.NoMachine, C.Etage, C.ReferenceArticle, A.CodeArticle, A.Designation, "
    "A.RefFournisseur, A.Reference, C.CodeArticle, C.Designation "
    "FROM ConfigMachines C LEFT OUTER JOIN ArticleEnStock A ON A.Reference = C.ReferenceArticle";

// Reads the columns by their place in kPlan's list: 1 Etage, 2 the plan's reference, 3 to 6 the
// catalogue's columns, 7 and 8 the plan's own code and designation. With `byMachine` given, rows
// go into it by machine in query order and the returned vector stays empty.
QVector<PlanRow> planRows(const ResultTable& t, QHash<int, QVector<PlanRow>>* byMachine)
{
    QVector<PlanRow> rows;
    const int machine = t.columnIndex(QStringLiteral("NoMachine"));
    for (const auto& r : t.rows) {
        PlanRow p;
        p.Etage = r.value(1).toInt();
        p.ReferenceArticle = r.value(2);
        p.CodeArticle = r.value(3);
        p.Designation = r.value(4);
        p.RefFournisseur = r.value(5);
        // The catalogue's Reference (column 6) is null only when the LEFT JOIN found no article.
        // For example, a plan naming reference 512 with no article 512 keeps the plan's code and
        // designation; a row with no planned reference is never unknown.
        p.unknownArticle = !p.ReferenceArticle.isNull() && r.value(6).isNull();
        if (p.unknownArticle) {
            p.CodeArticle = r.value(7);
            p.Designation = r.value(8);
        }
        if (byMachine)
            (*byMachine)[r.value(machine).toInt()].append(p);
        else
            rows.append(p);
    }
    return rows;
}

// Every layout refusal shows a critical icon with the title "Erreur"; being noreturn, a call ends
// its branch like a throw.
[[noreturn]] void refuse(const QString& text)
{
    throw Refusal(text, Ui::Icon::Critical, QStringLiteral("Erreur"));
}

} // namespace

// std::nearbyint uses the current rounding mode, which by default rounds halves to even. Capacity
// 7.5 with 2 units gives 5.5, rounded to 6; 6.5 gives 6. Eight units in a capacity of 6 give -2.
int MachinePosition::unitsToLoad() const
{
    return asksUnits() ? int(std::nearbyint(toLoad())) : 0;
}

namespace MachinePlan
{

// Types 1 to 5 only; any other type has no known layout, and the caller must handle the empty
// value.
std::optional<ModelType> modelType(int type)
{
    switch (type) {
    case 1:
        return ModelType{36, 4};
    case 2:
        return ModelType{90, 5};
    case 3:
        return ModelType{180, 5};
    case 4:
        return ModelType{126, 7};
    case 5:
        return ModelType{252, 7};
    default:
        return std::nullopt;
    }
}

// Known types have a fixed step. For another type, 72 slots on 4 doors gives 18 per floor and a
// step of 36 / 18 = 2, while 60 on 4 gives 15, which does not divide 36, so no step.
std::optional<int> columnStep(const MachineInfo& m)
{
    switch (m.Type) {
    case 1:
        return 4;
    case 2:
    case 4:
        return 2;
    case 3:
    case 5:
    case 6:
    case 8:
        return 1;
    default:
        break;
    }
    // Another model: its slots per floor tell the step, when they divide the 36 columns.
    if (m.NbPorte <= 0 || m.NbEmplacement <= 0 || m.NbEmplacement % m.NbPorte != 0)
        return std::nullopt;
    const int perFloor = m.NbEmplacement / m.NbPorte;
    if (perFloor > 36 || 36 % perFloor != 0)
        return std::nullopt;
    return 36 / perFloor;
}

std::optional<MachineInfo> readMachine(Database& db, int noMachine)
{
    const ResultTable t = db.queryNative(
        QString::fromLatin1(kMachineColumns) + QStringLiteral(" WHERE NoMachine = ?"), {noMachine});
    // An unknown machine number gives nullopt rather than a throw; a duplicate number would yield
    // only its first row.
    if (t.rows.isEmpty())
        return std::nullopt;
    return machineFrom(t, 0);
}

QVector<MachineInfo> readMachines(Database& db)
{
    const ResultTable t = db.queryNative(QString::fromLatin1(kMachineColumns) +
                                         QStringLiteral(" ORDER BY NoMachine"));
    QVector<MachineInfo> list;
    list.reserve(t.rows.size());
    for (int i = 0; i < t.rows.size(); ++i)
        list.append(machineFrom(t, i));
    return list;
}

// nullptr makes `planRows` return the rows directly, ordered by Etage.
QVector<PlanRow> readPlan(Database& db, int noMachine)
{
    return planRows(db.queryNative(QString::fromLatin1(kPlan) +
                                       QStringLiteral(" WHERE C.NoMachine = ? ORDER BY C.Etage"),
                                   {noMachine}),
                    nullptr);
}

// The return value of `planRows` is dropped because the rows land in `plans`; each machine's list
// keeps the Etage order since rows are appended in query order.
QHash<int, QVector<PlanRow>> readAllPlans(Database& db)
{
    QHash<int, QVector<PlanRow>> plans;
    planRows(db.queryNative(QString::fromLatin1(kPlan) +
                            QStringLiteral(" ORDER BY C.NoMachine, C.Etage")),
             &plans);
    return plans;
}

// COUNT(Reference) counts only filled slots (non-null reference) and COUNT(*) counts every slot
// row, so `byFloor` is units and `slotsByFloor` is capacity per floor.
Counts readCounts(Database& db, const MachineInfo& m)
{
    Counts c;
    for (const auto& r :
         db.queryNative(QStringLiteral("SELECT Etage, COUNT(Reference), COUNT(*) FROM "
                                       "EmplacementsMachine1 WHERE NoMachine = ? GROUP BY Etage"),
                        {m.NoMachine})
             .rows) {
        c.byFloor.insert(r.value(0).toInt(), r.value(1).toInt());
        c.slotsByFloor.insert(r.value(0).toInt(), r.value(2).toInt());
    }
    // -1 as the floor to skip for other types; rows with a null Etage are kept by the IS NULL test
    // either way.
    const int skipFloor = m.Type == 8 ? 12 : -1;
    for (const auto& r :
         db.queryNative(
               QStringLiteral(
                   "SELECT Colonne, COUNT(Reference) FROM EmplacementsMachine1 "
                   "WHERE NoMachine = ? AND (Etage IS NULL OR Etage <> ?) GROUP BY Colonne"),
               {m.NoMachine, skipFloor})
             .rows)
        c.byColumn.insert(r.value(0).toInt(), r.value(1).toInt());
    return c;
}

// The same counts for every machine in two queries. A machine missing from `machines` gets type 0
// from `type.value`, so its floor 12 is not left out.
QHash<int, Counts> readAllCounts(Database& db, const QVector<MachineInfo>& machines)
{
    QHash<int, Counts> all;
    QHash<int, int> type;
    for (const MachineInfo& m : machines)
        type.insert(m.NoMachine, m.Type);
    for (const auto& r :
         db.queryNative(QStringLiteral("SELECT NoMachine, Etage, COUNT(Reference), COUNT(*) FROM "
                                       "EmplacementsMachine1 GROUP BY NoMachine, Etage"))
             .rows) {
        Counts& c = all[r.value(0).toInt()];
        c.byFloor.insert(r.value(1).toInt(), r.value(2).toInt());
        c.slotsByFloor.insert(r.value(1).toInt(), r.value(3).toInt());
    }
    // Columns with the floor kept apart, so that type 8's floor 12 can be left out.
    for (const auto& r :
         db
             .queryNative(QStringLiteral(
                 "SELECT NoMachine, Colonne, Etage, COUNT(Reference) FROM EmplacementsMachine1 "
                 "GROUP BY NoMachine, Colonne, Etage"))
             .rows) {
        const int machine = r.value(0).toInt();
        if (type.value(machine) == 8 && r.value(2).toInt() == 12)
            continue;
        all[machine].byColumn[r.value(1).toInt()] += r.value(3).toInt();
    }
    return all;
}

QHash<int, int> readUnitsByArticle(Database& db, int noMachine)
{
    QHash<int, int> units;
    for (const auto& r :
         db.queryNative(
               QStringLiteral("SELECT Reference, COUNT(*) FROM EmplacementsMachine1 "
                              "WHERE NoMachine = ? AND Reference IS NOT NULL GROUP BY Reference"),
               {noMachine})
             .rows)
        units.insert(r.value(0).toInt(), r.value(1).toInt());
    return units;
}

// Non-last numbers must fit in 47 characters so that ", …" (3 characters) still fits in 50; the
// last number may reach 50 itself. When the next number would pass the limit, the text ends with
// ", …" instead.
QString LockerArticle::lockersToFill() const
{
    if (empty.isEmpty())
        return QString();
    QString text = empty.size() == 1 ? QStringLiteral("Casier") : QStringLiteral("Casiers");
    for (int i = 0; i < empty.size(); ++i) {
        const QString next =
            (i ? QStringLiteral(", ") : QStringLiteral(" ")) + QString::number(empty[i]);
        if (text.size() + next.size() > (i + 1 < empty.size() ? 47 : 50))
            return text + QStringLiteral(", …");
        text += next;
    }
    return text;
}

// `planned` counts the plan rows per reference and `present` the filled slots holding that
// reference; `code` is the largest plan code among those rows. A reference never planned on this
// machine gets no line even if its slots hold it.
QVector<LockerArticle> readLockerArticles(Database& db, int noMachine)
{
    const QHash<int, int> units = readUnitsByArticle(db, noMachine);
    const ResultTable planned = db.queryNative(
        QStringLiteral("SELECT ReferenceArticle, COUNT(*), MAX(CodeArticle) FROM ConfigMachines "
                       "WHERE NoMachine = ? AND ReferenceArticle IS NOT NULL GROUP BY "
                       "ReferenceArticle ORDER BY ReferenceArticle"),
        {noMachine});
    QVector<LockerArticle> list;
    list.reserve(planned.rows.size());
    for (const auto& r : planned.rows) {
        LockerArticle a;
        a.reference = r.value(0).toInt();
        a.code = r.value(2);
        a.planned = r.value(1).toInt();
        a.present = units.value(a.reference);
        list.append(a);
    }
    // A locker's slot carries its number.
    for (const auto& r :
         db.queryNative(
               QStringLiteral("SELECT C.ReferenceArticle, C.Etage FROM ConfigMachines C WHERE "
                              "C.NoMachine = ? AND C.ReferenceArticle IS NOT NULL AND NOT EXISTS "
                              "(SELECT 1 FROM EmplacementsMachine1 E WHERE E.NoMachine = "
                              "C.NoMachine AND E.NoEmpl = C.Etage AND E.Reference IS NOT NULL) "
                              "ORDER BY C.Etage"),
               {noMachine})
             .rows)
        for (LockerArticle& a : list)
            if (a.reference == r.value(0).toInt())
                a.empty << r.value(1).toInt();
    return list;
}

// All refusals about the whole machine come before any row is built, so a refused machine yields
// nothing.
QVector<MachinePosition> positions(const MachineInfo& m, const QVector<PlanRow>& plan,
                                   const Counts& counts)
{
    if (m.NbPorte <= 0)
        refuse(
            QStringLiteral(
                "Opération impossible, le nombre de portes de la machine %1 n'est pas renseigné !")
                .arg(m.NoMachine));
    if (plan.size() > 37)
        refuse(QStringLiteral("Opération impossible, la configuration de la machine %1 compte plus "
                              "de 37 positions !")
                   .arg(m.NoMachine));
    // Only column-loaded machines need a step, so a floor-loaded machine of any type is never
    // refused for an unknown step.
    int step = 1;
    if (!m.byFloor()) {
        const auto s = columnStep(m);
        if (!s)
            refuse(QStringLiteral("Opération impossible, le type %1 de la machine %2 n'a pas de "
                                  "pas de colonne connu !")
                       .arg(m.Type)
                       .arg(m.NoMachine));
        step = *s;
    }
    // One floor holds slots / doors: 90 slots on 5 doors gives 18 per floor, possibly fractional.
    const double perFloor = double(m.NbEmplacement) / m.NbPorte;
    QVector<MachinePosition> list;
    list.reserve(plan.size());
    for (const PlanRow& row : plan) {
        MachinePosition p;
        p.etage = row.Etage;
        p.plan = row;
        const QHash<int, int>* source = &counts.byFloor;
        if (m.byFloor()) {
            p.position = row.Etage;
            p.label = QStringLiteral("Etage %1").arg(p.position);
            p.capacity = perFloor;
            if (row.Etage < 1 || row.Etage > 37)
                refuse(QStringLiteral(
                           "Opération impossible, l'étage %1 de la machine %2 n'existe pas !")
                           .arg(row.Etage)
                           .arg(m.NoMachine));
        } else if (m.Type == 8 && row.Etage == 37) {
            p.position = 12;
            p.extraFloor = true;
            p.label = QStringLiteral("Etage 12");
            // Floor 12 is not one of the doors' floors: it holds its own slots.
            p.capacity = counts.slotsByFloor.value(12);
        } else {
            // With step 2, Etage 3 becomes column 5, holding one slot per door. Etage 19 gives
            // column 37 and is refused below.
            p.position = 1 + (row.Etage - 1) * step;
            p.label = QStringLiteral("Colonne %1").arg(p.position);
            p.capacity = m.NbPorte;
            source = &counts.byColumn;
            if (row.Etage < 1 || p.position > 36)
                refuse(QStringLiteral("Opération impossible, la position %1 de la machine %2 "
                                      "dépasse les colonnes de la machine !")
                           .arg(row.Etage)
                           .arg(m.NoMachine));
        }
        // A position without count rows keeps `counted` false and 0 units, which makes
        // `asksUnits()` false.
        const auto found = source->constFind(p.position);
        p.counted = found != source->constEnd();
        p.units = p.counted ? found.value() : 0;
        list.append(p);
    }
    return list;
}

void savePlan(Database& db, int noMachine, const QVector<PlanChange>& changes)
{
    // An empty string is treated as null, so an empty designation is stored as NULL.
    const auto orNull = [](const QVariant& v) {
        return v.isNull() || v.toString().isEmpty() ? QVariant() : v;
    };
    Database::Transaction t(db);
    for (const PlanChange& c : changes) {
        // A null, empty or 0 reference clears all three columns; the code is written only when it
        // is nonzero. Rows are updated by machine and Etage, so a position with no plan row is not
        // created.
        const bool planned = !orNull(c.reference).isNull() && c.reference.toInt() != 0;
        db.executeNative(QStringLiteral("UPDATE ConfigMachines SET ReferenceArticle = ?, "
                                        "CodeArticle = ?, Designation = ? "
                                        "WHERE NoMachine = ? AND Etage = ?"),
                         {planned ? c.reference : QVariant(),
                          planned && c.code.toInt() != 0 ? c.code : QVariant(),
                          planned ? orNull(c.designation) : QVariant(), noMachine, c.etage});
    }
    // Reached only when every update returned; a throwing update leaves this function before
    // commit.
    t.commit();
}

// Labels are matched by index; `labels.value(i)` gives an empty label when labels is shorter than
// plan.
QString unknownArticlesMessage(const QVector<PlanRow>& plan, const QStringList& labels)
{
    QStringList lines;
    for (int i = 0; i < plan.size(); ++i)
        if (plan[i].unknownArticle)
            lines << QStringLiteral("%1 : article %2")
                         .arg(labels.value(i), plan[i].ReferenceArticle.toString());
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("Articles prévus absents du catalogue (à remplacer) :\r\n") +
           lines.join(QStringLiteral("\r\n"));
}

// With nothing pending it returns true without asking. Yes returns whatever save answers, leaving
// `changes` as save left them; No clears them; Cancel or any other answer keeps them and returns
// false.
bool leaveWithChanges(Ui& ui, QMap<int, PlanChange>& changes, const std::function<bool()>& save)
{
    if (changes.isEmpty())
        return true;
    switch (ui.message(QStringLiteral("Les modifications de la configuration ne sont pas "
                                      "enregistrées.\r\nVoulez-vous les enregistrer ?"),
                       QStringLiteral("Confirmation"), Ui::Icon::Question,
                       Ui::Buttons::YesNoCancel)) {
    case Ui::Answer::Yes:
        return save();
    case Ui::Answer::No:
        changes.clear();
        return true;
    default:
        return false;
    }
}

// Unlike `leaveWithChanges`, No keeps the assignments pending and on screen while the sheet prints
// the saved plan.
bool saveBeforePrinting(Ui& ui, const QMap<int, PlanChange>& changes,
                        const std::function<bool()>& save)
{
    if (changes.isEmpty())
        return true;
    switch (ui.message(QStringLiteral("Les modifications de la configuration ne sont pas "
                                      "enregistrées : la fiche montrera la configuration "
                                      "enregistrée.\r\nVoulez-vous les enregistrer d'abord ?"),
                       QStringLiteral("Confirmation"), Ui::Icon::Question,
                       Ui::Buttons::YesNoCancel)) {
    case Ui::Answer::Yes:
        return save();
    case Ui::Answer::No:
        return true;
    default:
        return false;
    }
}

} // namespace MachinePlan
