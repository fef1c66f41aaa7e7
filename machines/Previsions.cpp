/*
 * Forecasts when each machine runs out of a planned article, and flags machines that stopped
 * sending sales. compute takes the refill readings, then reads the machine idents, each article's
 * sales over the whole days before today and each machine's last sale. It then counts the days
 * with a sale in the days that end on that last sale. For each machine it keeps the article with
 * the fewest days left, and a planned position with no unit makes the machine empty today. A
 * silent machine takes its rates from the days before its last sale. The list ends sorted with
 * silent machines first, then by emptying date.
 */
#include "Previsions.h"

#include "core/AppSettings.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "sync/SynchroServ.h"

#include <QMap>
#include <algorithm>
#include <optional>

namespace Previsions
{

// The product goes through qint64 so present × jours cannot overflow, and a negative present
// counts as 0. For example, 10 present over 28 days with 35 sold gives 280 / 35 = 8 days; with 40
// sold it gives 7.
std::optional<int> ArticleForecast::days() const
{
    if (sold <= 0)
        return std::nullopt;
    // present ÷ (sold ÷ jours), rounded down, in whole numbers: no rounding of the rate.
    return int(qint64(std::max(present, 0)) * jours / sold);
}

// The checks run in order: non calculable first, then a missing ident, then silence. The result is
// empty for a machine whose forecast stands.
QString MachineForecast::etat() const
{
    if (!nonCalculable.isEmpty())
        return nonCalculable;
    if (!hasIdent())
        return QStringLiteral("sans identifiant");
    return silent ? QStringLiteral("silencieuse") : QString();
}

QString MachineForecast::silenceText() const
{
    return QStringLiteral("silencieuse depuis le %1")
        .arg(lastSale.date().toString(QStringLiteral("dd/MM")));
}

// A silent machine's date comes from its rates before its last sale, so the text names that day
// next to the date.
QString MachineForecast::videLeText() const
{
    if (!videLe)
        return QString();
    const QString day = Periode::dateText(*videLe);
    return silent ? QStringLiteral("%1 au rythme d'avant le %2")
                        .arg(day, lastSale.date().toString(QStringLiteral("dd/MM")))
                  : day;
}

// Finds the article chosen as first to run out. When none was chosen, reference stays 0, which
// matches no article because lines without a reference never become articles, so the result is
// null.
const ArticleForecast* MachineForecast::first() const
{
    for (const ArticleForecast& a : articles)
        if (a.reference == reference)
            return &a;
    return nullptr;
}

const MachineForecast* Forecast::machine(int no) const
{
    for (const MachineForecast& m : machines)
        if (m.machine.NoMachine == no)
            return &m;
    return nullptr;
}

// Machines with no emptying date never qualify. The result keeps the order of machines, which
// compute has already sorted.
QList<int> Forecast::emptyBy(const QDate& day) const
{
    QList<int> list;
    for (const MachineForecast& m : machines)
        if (m.videLe && *m.videLe <= day)
            list << m.machine.NoMachine;
    return list;
}

// With kJoursTournee at 3, the horizon is the third day after today.
QDate horizon(const QDate& today)
{
    return today.addDays(kJoursTournee);
}

QString horizonText(const QDate& day)
{
    return QStringLiteral("vides au plus tard le %1").arg(Periode::dateText(day));
}

Rules rules(const AppSettings& settings)
{
    Rules r;
    r.jours = settings.PrevisionJours;
    r.silence = settings.PrevisionSilence;
    return r;
}

namespace
{

// A QDateTime value is used as it is. Text is cut to 19 characters, which drops any fraction of a
// second, and is tried first in the "yyyy-MM-dd HH:mm:ss" form, then as ISO. A null value gives an
// invalid QDateTime.
QDateTime dateTimeOf(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString text = v.toString().left(19);
    QDateTime d = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!d.isValid())
        d = QDateTime::fromString(text, Qt::ISODate);
    return d;
}

// The year is the number divided by 10000, the month the two middle digits, and the day the last
// two.
QDate dayOf(qint64 yyyymmdd)
{
    return QDate(int(yyyymmdd / 10000), int(yyyymmdd / 100 % 100), int(yyyymmdd % 100));
}

} // namespace

// Each machine's units sold per article over the given days. Two halves are joined by UNION ALL.
// One half reaches a sale line through nove = No, the other reaches older lines through NumVente,
// and its nove IS NULL test keeps any line from being counted in both. The bounds are passed twice
// because each half has its own two placeholders. The sums are added with +=, since the same
// machine and reference can come from both halves.
QHash<int, QHash<int, qint64>> soldByMachine(Database& db, const Periode& days)
{
    // The lines of a sale name it by its row (nove), or by its number for older lines.
    const QString part = QStringLiteral(
        "SELECT MI.NoMachine, D.Reference, SUM(D.Quantite) FROM MachineIdent MI "
        "INNER JOIN Ventes V ON V.IdentMachine = MI.IdentMachine INNER JOIN DetailVente D ON %1 "
        "WHERE V.LaDate >= ? AND V.LaDate < ? AND D.Reference IS NOT NULL "
        "GROUP BY MI.NoMachine, D.Reference");
    QHash<int, QHash<int, qint64>> sold;
    for (const auto& r :
         db.queryNative(part.arg(QLatin1String("D.nove = V.No")) + QStringLiteral(" UNION ALL ") +
                            part.arg(QLatin1String("D.nove IS NULL AND D.NumVente = V.NumVente")),
                        days.bornes() + days.bornes())
             .rows)
        sold[r.value(0).toInt()][r.value(1).toInt()] += r.value(2).toLongLong();
    return sold;
}

Forecast compute(Database& db, const QVector<MachineRefill>& machines, const QDate& today,
                 const Rules& rules)
{
    Forecast f;
    f.today = today;
    f.rules = rules;
    // The whole days before today, and the same up to the end of today.
    const Periode window = Periode::JoursFinissant(today.addDays(-1), rules.jours);
    const Periode upToToday(window.debut, today);

    QHash<int, QString> idents;
    for (const auto& r :
         db.queryNative(QStringLiteral("SELECT NoMachine, IdentMachine FROM MachineIdent")).rows)
        idents.insert(r.value(0).toInt(), r.value(1).toString());
    const QHash<int, QHash<int, qint64>> sold = soldByMachine(db, window);

    // The last sale of each machine up to the end of today: in the window for most, before
    // it (one reading for them all) for a machine that has not sold since.
    QHash<int, QDateTime> last;
    const QString byMachine =
        QStringLiteral("SELECT MI.NoMachine, MAX(V.LaDate) FROM MachineIdent MI INNER JOIN Ventes "
                       "V ON V.IdentMachine = MI.IdentMachine WHERE V.LaDate >= ? AND V.LaDate < ? "
                       "%1GROUP BY MI.NoMachine");
    // Without any ident there is no sale to find, so the query is skipped.
    if (!idents.isEmpty())
        for (const auto& r : db.queryNative(byMachine.arg(QString()), upToToday.bornes()).rows)
            last.insert(r.value(0).toInt(), dateTimeOf(r.value(1)));
    QStringList quiet;
    // The date bounds come first in the parameter list because their placeholders come before the
    // IN list. One "?" and one machine number are then added for each machine with no sale since
    // the window began.
    QVariantList quietParams = Periode(Periode::premierJour(), window.debut.addDays(-1)).bornes();
    for (auto it = idents.cbegin(); it != idents.cend(); ++it)
        if (!last.contains(it.key())) {
            quiet << QStringLiteral("?");
            quietParams << it.key();
        }
    // This runs only when some machine has no recent sale and the window does not start on the
    // first day, since otherwise there is no earlier range to search.
    if (!quiet.isEmpty() && window.debut > Periode::premierJour())
        for (const auto& r :
             db.queryNative(byMachine.arg(QStringLiteral("AND MI.NoMachine IN (%1) ")
                                              .arg(quiet.join(QStringLiteral(", ")))),
                            quietParams)
                 .rows)
            last.insert(r.value(0).toInt(), dateTimeOf(r.value(1)));

    // How regularly each sold: the days with a sale over the window's length ending on the
    // day of its last sale, so that an outage does not empty the window it is judged on.
    const QString day = db.yearMonthDay(QStringLiteral("V.LaDate"));
    // The rows are grouped by machine and calendar day, so each row stands for one day with at
    // least one sale.
    const QString daysSql =
        QStringLiteral("SELECT MI.NoMachine, %1 FROM MachineIdent MI INNER JOIN Ventes V ON "
                       "V.IdentMachine = MI.IdentMachine WHERE V.LaDate >= ? AND V.LaDate < ? "
                       "%2GROUP BY MI.NoMachine, %1")
            .arg(day);
    // Those that sold lately in one reading; the others each over their own days.
    const Periode recent(window.debut.addDays(1 - rules.jours), today);
    const auto judged = [&](int no) {
        return Periode::JoursFinissant(last.value(no).date(), rules.jours);
    };
    QHash<int, int> salesDays;
    // The lately flag makes each row count only in the reading meant for its machine: the shared
    // reading for recent machines, the machine's own reading for older ones. Days outside the
    // machine's judged span are also dropped.
    const auto countDays = [&](const ResultTable& t, bool lately) {
        for (const auto& r : t.rows) {
            const int no = r.value(0).toInt();
            const Periode p = judged(no);
            const QDate d = dayOf(r.value(1).toLongLong());
            if ((p.debut >= recent.debut) == lately && d >= p.debut && d <= p.fin)
                ++salesDays[no];
        }
    };
    // An empty last means no machine has ever sold, so there is nothing to count.
    if (!last.isEmpty())
        countDays(db.queryNative(daysSql.arg(QString()), recent.bornes()), true);
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        const Periode p = judged(it.key());
        if (p.debut < recent.debut)
            countDays(db.queryNative(daysSql.arg(QStringLiteral("AND MI.NoMachine = ? ")),
                                     p.bornes() + QVariantList{it.key()}),
                      false);
    }

    // A silent machine's rates are those of the days before its silence: the machines
    // silent since the same day share one reading.
    QHash<QDate, QHash<int, QHash<int, qint64>>> soldBefore;
    // Called only for silent machines. The first row is always taken because lastFile starts
    // empty. Rows come in NoLigne order, so the >= test lets the later-integrated file win a tie
    // of dates.
    const auto lastFileOf = [&](MachineForecast& m) {
        // The latest by the date its name gives, then the latest integrated.
        for (const auto& r :
             db.queryNative(QStringLiteral("SELECT FM.NomFichier FROM FichierMachine FM INNER JOIN "
                                           "FichierTransfer FT ON FT.NomFichier = FM.NomFichier "
                                           "WHERE FM.IdentMachine = ? ORDER BY FT.NoLigne"),
                            {m.ident})
                 .rows) {
            const QString name = r.value(0).toString();
            // An undated name (the zero date) is older than any dated one.
            QDate d = SynchroServ::DateFichier(name);
            if (d == QDate(1899, 12, 30))
                d = QDate();
            if (m.lastFile.isEmpty() || d >= m.lastFileDate) {
                m.lastFile = name;
                m.lastFileDate = d;
            }
        }
    };

    for (const MachineRefill& refill : machines) {
        MachineForecast m;
        m.machine = refill.machine;
        m.refused = refill.refused;
        // A refill reading without a rate still has its lines gathered below; only the rates and
        // silence are skipped.
        if (!refill.hasRate())
            m.nonCalculable = QStringLiteral("non calculable : ") + refill.noRate();
        m.ident = idents.value(m.machine.NoMachine);
        // The units present of each planned article, as the refill sheet counts them; a
        // planned position with none is empty today, whatever its article's rate.
        QMap<int, ArticleForecast> byReference;
        std::optional<int> emptyPosition;
        // Positions holding the same article merge into one forecast whose present is their sum.
        // QMap keeps references ascending, which gives articles its order. emptyPosition keeps the
        // lowest reference among positions with no unit.
        for (const RefillLine& l : refill.lines) {
            if (l.reference == 0 || !l.counted)
                continue;
            ArticleForecast& a = byReference[l.reference];
            a.reference = l.reference;
            if (a.code.isNull())
                a.code = l.code;
            if (a.designation.isEmpty())
                a.designation = l.designation;
            a.present += l.units;
            if (l.units <= 0 && (!emptyPosition || l.reference < *emptyPosition))
                emptyPosition = l.reference;
        }
        if (m.nonCalculable.isEmpty() && m.hasIdent()) {
            const int no = m.machine.NoMachine;
            m.lastSale = last.value(no);
            m.salesDays = salesDays.value(no);
            // Silence needs regular sales: sales on at least half the window's days (14 of 28), a
            // valid last sale, and more than silence days since it. With silence 3, a last sale 4
            // days ago is silent and one 3 days ago is not.
            m.silent = m.salesDays * 2 >= rules.jours && m.lastSale.isValid() &&
                       m.lastSale.date().daysTo(today) > rules.silence;
            QHash<int, qint64> machineSold = sold.value(no);
            if (m.silent) {
                const QDate lastDay = m.lastSale.date();
                // Machines silent since the same day share one sales reading, cached by that day.
                if (!soldBefore.contains(lastDay))
                    soldBefore.insert(
                        lastDay, soldByMachine(db, Periode::JoursFinissant(lastDay, rules.jours)));
                machineSold = soldBefore.value(lastDay).value(no);
                lastFileOf(m);
            }
            // jours is set only here. Articles of machines that skip this block keep sold 0, so
            // days() gives none for them.
            for (ArticleForecast& a : byReference) {
                a.sold = machineSold.value(a.reference);
                a.jours = rules.jours;
            }
            for (const ArticleForecast& a : byReference) {
                const std::optional<int> d = a.days();
                // The strict < keeps the lowest reference on a tie, because QMap iterates in
                // ascending order. The first article with a value is always taken while videLe is
                // unset.
                if (d && (!m.videLe || *d < m.jours)) {
                    m.jours = *d;
                    m.reference = a.reference;
                    m.videLe = today.addDays(*d);
                }
            }
        }
        // An empty position makes the machine empty today unless an article already runs out today
        // with a lower reference. For example, article 7 at 0 days and an empty position of
        // article 3 give reference 3.
        if (m.nonCalculable.isEmpty() && emptyPosition &&
            (!m.videLe || m.jours > 0 || *emptyPosition < m.reference)) {
            m.jours = 0;
            m.reference = *emptyPosition;
            m.videLe = today;
        }
        m.articles = byReference.values().toVector();
        f.machines.append(m);
    }
    // Silent machines come first and tie on their number. Among the others, a machine with a date
    // comes before one without, and the earlier date comes first. The remaining ties fall to the
    // number, and stable_sort keeps any equal pair in its input order.
    std::stable_sort(f.machines.begin(), f.machines.end(),
                     [](const MachineForecast& a, const MachineForecast& b) {
                         if (a.silent != b.silent)
                             return a.silent;
                         if (!a.silent && bool(a.videLe) != bool(b.videLe))
                             return bool(a.videLe);
                         if (!a.silent && a.videLe && *a.videLe != *b.videLe)
                             return *a.videLe < *b.videLe;
                         return a.machine.NoMachine < b.machine.NoMachine;
                     });
    return f;
}

// Reads the refill lines of every machine first, then computes their forecast.
Forecast read(Database& db, const QDate& today, const Rules& rules)
{
    return compute(db, MachineRefills::readAll(db), today, rules);
}

} // namespace Previsions
