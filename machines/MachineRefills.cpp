/*
 * Builds each machine's refill lines and their sums, so that other views show the same figures as
 * the refill sheet. readAll reads machines, plans, slot counts and article names in bulk and hands
 * each machine to refillOf. read does the same for the machines named, reading each plan and count
 * separately. refillOf takes a locker machine's lines from its planned articles and any other
 * machine's lines from its positions. A layout Refusal leaves that machine with no lines and a
 * reason, without stopping the read. MachineRefill's sums count only lines that have slots and an
 * article.
 */
#include "MachineRefills.h"

#include "core/AppException.h"
#include "core/Refusal.h"
#include "core/db/Database.h"

#include <QHash>

namespace
{

struct ArticleName {
    QString designation;
    QVariant code;
};

// Reads the stock articles in one query, keyed by Reference, so that a locker line gets its
// designation without a query per article. A reference with no row gets the default ArticleName,
// whose designation is empty.
QHash<int, ArticleName> articleNames(Database& db)
{
    QHash<int, ArticleName> names;
    for (const auto& r :
         db.queryNative(QStringLiteral("SELECT Reference, CodeArticle, Designation FROM "
                                       "ArticleEnStock"))
             .rows)
        names.insert(r.value(0).toInt(), {r.value(2).toString(), r.value(1)});
    return names;
}

MachineRefill refillOf(Database& db, const MachineInfo& m, const QVector<PlanRow>& plan,
                       const MachinePlan::Counts& counts, const QHash<int, ArticleName>& names)
{
    MachineRefill r;
    r.machine = m;
    // Locker machines skip the position layout. Each planned article becomes one line with etage
    // left at 0 and counted left true, so its units and planned count enter the machine's sums.
    if (m.isLocker()) {
        // The locker sheet's lines: one per planned article.
        for (const MachinePlan::LockerArticle& a :
             MachinePlan::readLockerArticles(db, m.NoMachine)) {
            RefillLine l;
            l.label = a.lockersToFill();
            l.reference = a.reference;
            l.code = a.code;
            l.designation = names.value(a.reference).designation;
            l.units = a.present;
            l.capacity = a.planned;
            l.toLoad = a.toLoad();
            r.lines.append(l);
        }
        return r;
    }
    try {
        for (const MachinePosition& p : MachinePlan::positions(m, plan, counts)) {
            RefillLine l;
            l.label = p.label;
            l.etage = p.etage;
            // An unplanned position keeps reference 0, which units(), capacity() and toBring()
            // read as having no article.
            l.reference = p.planned() ? p.plan.ReferenceArticle.toInt() : 0;
            l.code = p.plan.CodeArticle;
            l.designation = p.plan.Designation.toString();
            l.units = p.units;
            l.capacity = p.capacity;
            l.counted = p.counted;
            l.toLoad = p.unitsToLoad();
            r.lines.append(l);
        }
    } catch (const Refusal& e) {
        r.lines.clear();
        r.refused = e.description();
        // The short reason tries its cases in order: no doors first, then a plan of more than 37
        // rows. Otherwise it strips the refusal's fixed wording, so "Opération impossible, X !"
        // gives "X".
        if (m.NbPorte <= 0)
            r.reason = QStringLiteral("nombre de portes non renseigné");
        else if (plan.size() > 37)
            r.reason = QStringLiteral("plus de 37 positions");
        else
            r.reason = QString(r.refused)
                           .remove(QStringLiteral("Opération impossible, "))
                           .remove(QStringLiteral(" !"));
    }
    return r;
}

} // namespace

// A line without slots or without an article adds nothing. For example, lines (counted, reference
// 5, 3 units) and (counted, reference 0, 2 units) give 3.
int MachineRefill::units() const
{
    int n = 0;
    for (const RefillLine& l : lines)
        if (l.counted && l.reference != 0)
            n += l.units;
    return n;
}

double MachineRefill::capacity() const
{
    double n = 0;
    for (const RefillLine& l : lines)
        if (l.counted && l.reference != 0)
            n += l.capacity;
    return n;
}

// The order matters. A refusal's reason comes first, then any capacity means there is a rate.
// Otherwise the text separates a plan whose articles have no capacity at their positions from a
// plan with no article at all.
QString MachineRefill::noRate() const
{
    if (!refused.isEmpty())
        return reason;
    if (capacity() > 0)
        return QString();
    for (const RefillLine& l : lines)
        if (l.reference != 0)
            return QStringLiteral("aucun emplacement aux positions prévues");
    return QStringLiteral("aucune position prévue");
}

QString MachineRefill::etat() const
{
    const QString why = noRate();
    return why.isEmpty() ? QString() : QStringLiteral("non calculable : ") + why;
}

// The int units are divided by a double, so nothing is truncated: 30 units over a capacity of 40
// give 75.0.
double MachineRefill::fillRate() const
{
    const double c = capacity();
    return c > 0 ? units() / c * 100.0 : 0.0;
}

// Adds each line's toBring, which already drops lines without an article and negative toLoad
// values. An overfilled position therefore never lowers the total, and counted is not tested here.
int MachineRefill::toBring() const
{
    int n = 0;
    for (const RefillLine& l : lines)
        n += l.toBring();
    return n;
}

namespace MachineRefills
{

// Four bulk readings come before the loop; refillOf still reads each locker machine's articles
// separately. A machine missing from the plans or counts gets an empty default through value().
QVector<MachineRefill> readAll(Database& db)
{
    const QVector<MachineInfo> machines = MachinePlan::readMachines(db);
    const QHash<int, QVector<PlanRow>> plans = MachinePlan::readAllPlans(db);
    const QHash<int, MachinePlan::Counts> counts = MachinePlan::readAllCounts(db, machines);
    const QHash<int, ArticleName> names = articleNames(db);
    QVector<MachineRefill> list;
    list.reserve(machines.size());
    for (const MachineInfo& m : machines)
        list.append(refillOf(db, m, plans.value(m.NoMachine), counts.value(m.NoMachine), names));
    return list;
}

// The article names are read once for all the machines. An unknown number throws Refusal and
// discards the machines already read.
QVector<MachineRefill> read(Database& db, const QList<int>& machines)
{
    const QHash<int, ArticleName> names = articleNames(db);
    QVector<MachineRefill> list;
    list.reserve(machines.size());
    for (int no : machines) {
        const auto m = MachinePlan::readMachine(db, no);
        if (!m)
            throw Refusal(QStringLiteral("La machine %1 n'existe pas.").arg(no),
                          Ui::Icon::Information);
        list.append(refillOf(db, *m, MachinePlan::readPlan(db, no), MachinePlan::readCounts(db, *m),
                             names));
    }
    return list;
}

} // namespace MachineRefills
