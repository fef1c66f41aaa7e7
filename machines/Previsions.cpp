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

std::optional<int> ArticleForecast::days() const
{
    if (sold <= 0)
        return std::nullopt;
    // present ÷ (sold ÷ jours), rounded down, in whole numbers: no rounding of the rate.
    return int(qint64(std::max(present, 0)) * jours / sold);
}

QString MachineForecast::etat() const
{
    if (!hasIdent())
        return QStringLiteral("sans identifiant");
    return silent ? QStringLiteral("silencieuse") : QString();
}

QString MachineForecast::silenceText() const
{
    return QStringLiteral("silencieuse depuis le %1")
        .arg(lastSale.date().toString(QStringLiteral("dd/MM")));
}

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

QList<int> Forecast::emptyBefore(const QDate& day) const
{
    QList<int> list;
    for (const MachineForecast& m : machines)
        if (m.videLe && *m.videLe < day)
            list << m.machine.NoMachine;
    return list;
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

QVariantList window(const QDate& from, const QDate& to)
{
    return {QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(0, 0))};
}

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

} // namespace

QHash<int, QHash<int, qint64>> soldByMachine(Database& db, const QDate& from, const QDate& to)
{
    // The lines of a sale name it by its row (nove), or by its number for older lines.
    const QString part = QStringLiteral(
        "SELECT MI.NoMachine, D.Reference, SUM(D.Quantite) FROM MachineIdent MI "
        "INNER JOIN Ventes V ON V.IdentMachine = MI.IdentMachine INNER JOIN DetailVente D ON %1 "
        "WHERE V.LaDate >= ? AND V.LaDate < ? AND D.Reference IS NOT NULL "
        "GROUP BY MI.NoMachine, D.Reference");
    const QVariantList bornes = window(from, to);
    QHash<int, QHash<int, qint64>> sold;
    for (const auto& r :
         db.queryNative(part.arg(QLatin1String("D.nove = V.No")) + QStringLiteral(" UNION ALL ") +
                            part.arg(QLatin1String("D.nove IS NULL AND D.NumVente = V.NumVente")),
                        bornes + bornes)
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
    const QDate from = today.addDays(-rules.jours);

    QHash<int, QString> idents;
    for (const auto& r :
         db.queryNative(QStringLiteral("SELECT NoMachine, IdentMachine FROM MachineIdent")).rows)
        idents.insert(r.value(0).toInt(), r.value(1).toString());
    const QHash<int, QHash<int, qint64>> sold = soldByMachine(db, from, today);

    // The days of the window with a sale, and the last sale up to the end of today: a
    // machine that sold on half of the days has its last sale in there.
    struct Activity {
        int days = 0;
        QDateTime last;
    };
    QHash<int, Activity> activity;
    if (!idents.isEmpty()) {
        const QString day = db.yearMonthDay(QStringLiteral("V.LaDate"));
        const QVariantList bornes = window(from, today.addDays(1));
        for (const auto& r :
             db.queryNative(
                   QStringLiteral("SELECT MI.NoMachine, COUNT(DISTINCT CASE WHEN V.LaDate < ? "
                                  "THEN %1 END), MAX(V.LaDate) FROM MachineIdent MI INNER JOIN "
                                  "Ventes V ON V.IdentMachine = MI.IdentMachine WHERE V.LaDate >= "
                                  "? AND V.LaDate < ? GROUP BY MI.NoMachine")
                       .arg(day),
                   QVariantList{QDateTime(today, QTime(0, 0))} + bornes)
                 .rows)
            activity.insert(r.value(0).toInt(), {r.value(1).toInt(), dateTimeOf(r.value(2))});
    }
    // The last file of a silent machine (only theirs is shown): the latest of the
    // integrated files whose name holds its identifier, by the date its name gives. The
    // list of files, which grows with every synchronisation, is read at the first one.
    std::optional<QStringList> files;
    const auto integratedFiles = [&]() -> const QStringList& {
        if (!files) {
            files.emplace();
            for (const auto& r :
                 db.queryNative(QStringLiteral("SELECT NomFichier FROM FichierTransfer")).rows)
                *files << r.value(0).toString();
        }
        return *files;
    };

    for (const MachineRefill& refill : machines) {
        MachineForecast m;
        m.machine = refill.machine;
        m.refused = refill.refused;
        m.ident = idents.value(m.machine.NoMachine);
        // The units present of each planned article, as the refill sheet counts them.
        QMap<int, ArticleForecast> byReference;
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
        }
        if (m.hasIdent()) {
            const QHash<int, qint64> machineSold = sold.value(m.machine.NoMachine);
            for (ArticleForecast& a : byReference) {
                a.sold = machineSold.value(a.reference);
                a.jours = rules.jours;
            }
            for (const ArticleForecast& a : byReference) {
                const std::optional<int> d = a.days();
                if (d && (!m.videLe || *d < m.jours)) {
                    m.jours = *d;
                    m.reference = a.reference;
                    m.videLe = today.addDays(*d);
                }
            }
            const Activity act = activity.value(m.machine.NoMachine);
            m.salesDays = act.days;
            m.lastSale = act.last;
            m.silent = m.salesDays * 2 >= rules.jours && m.lastSale.isValid() &&
                       m.lastSale.date().daysTo(today) > rules.silence;
            for (const QString& name : m.silent ? integratedFiles() : QStringList()) {
                if (!name.contains(m.ident, Qt::CaseInsensitive))
                    continue;
                const QDate d = SynchroServ::DateFichier(name);
                if (m.lastFile.isEmpty() || d > m.lastFileDate) {
                    m.lastFile = name;
                    m.lastFileDate = d;
                }
            }
        }
        m.articles = byReference.values().toVector();
        f.machines.append(m);
    }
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

Forecast read(Database& db, const QDate& today, const Rules& rules)
{
    return compute(db, MachineRefills::readAll(db), today, rules);
}

} // namespace Previsions
