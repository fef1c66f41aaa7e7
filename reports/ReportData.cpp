#include "ReportData.h"

#include "ReportTemplate.h"
#include "core/AppException.h"
#include "core/Money.h"
#include "core/db/Database.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <thread>
#include <vector>

namespace
{

bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool in(const QStringList& list, const QString& name)
{
    return list.contains(name, Qt::CaseInsensitive);
}

void add(QStringList& list, const QString& name)
{
    if (!name.isEmpty() && !in(list, name))
        list << name;
}

QString field(const QString& sortKey)
{
    return sortKey.section(u' ', 0, 0, QString::SectionSkipEmpty);
}

// The fields a text shows from the current line: {Field}, not {Table.Field}.
QStringList lineFields(const QString& text)
{
    static const QRegularExpression ref(QStringLiteral(R"(\{([^{}]+)\})"));
    QStringList out;
    for (auto it = ref.globalMatch(text); it.hasNext();) {
        const QString inside = it.next().captured(1);
        const QString name = inside.left(inside.indexOf(u':')).trimmed();
        if (!name.contains(u'.'))
            add(out, name);
    }
    return out;
}

// A sum of the database's values: whole numbers stay whole.
QVariant plus(const QVariant& a, const QVariant& b)
{
    if (b.isNull())
        return a;
    if (a.isNull())
        return b;
    if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong)
        return a.toLongLong() + b.toLongLong();
    return a.toDouble() + b.toDouble();
}

} // namespace

namespace ReportData
{

std::optional<Grouping> grouping(const ReportTemplate& t, const QStringList& columns)
{
    if (t.details || t.labels || t.filter)
        return std::nullopt;
    for (const auto& g : t.groups)
        if (g.list)
            return std::nullopt;
    const bool derivedMonth =
        in(columns, QStringLiteral("LaDate")) && !in(columns, QStringLiteral("MoisAnnee"));
    const bool derivedValue = in(columns, QStringLiteral("Quantite")) &&
                              in(columns, QStringLiteral("PrixAchatUnit")) &&
                              !in(columns, QStringLiteral("Valeur"));
    const auto isMonth = [&](const QString& f) {
        return derivedMonth && same(f, QStringLiteral("MoisAnnee"));
    };
    const auto isValue = [&](const QString& f) {
        return derivedValue && same(f, QStringLiteral("Valeur"));
    };

    QStringList sums, texts, keys, named;
    for (const auto& g : t.groups) {
        for (const QString& s : g.sums)
            add(sums, s);
        texts << lineFields(g.header) << lineFields(g.footer);
    }
    for (const QString& s : t.totalSums)
        add(sums, s);
    texts << lineFields(t.totalText);
    for (const auto& l : t.heading)
        texts << lineFields(l.text);
    if (t.chart)
        add(sums, t.chart->value);
    for (const auto& g : t.groups)
        add(keys, g.field);
    for (const QString& s : t.sort)
        add(keys, field(s));
    if (t.chart)
        add(keys, t.chart->category);
    for (const QString& f : std::as_const(texts))
        add(keys, f);
    named = keys;
    for (const QString& s : std::as_const(sums))
        add(named, s);
    for (const auto& c : t.columns)
        add(named, c.field);

    // A field the table lacks: the layout says so, from every line.
    for (const QString& n : std::as_const(named))
        if (!in(columns, n) && !isMonth(n) && !isValue(n))
            return std::nullopt;
    // A summed field shown by a text or ordering the lines needs each line.
    for (const QString& s : std::as_const(sums))
        if (in(keys, s) || isMonth(s))
            return std::nullopt;
    Grouping g;
    g.value = derivedValue && in(named, QStringLiteral("Valeur"));
    if (g.value && !in(sums, QStringLiteral("Valeur")))
        return std::nullopt;
    g.months = derivedMonth && in(named, QStringLiteral("MoisAnnee"));

    // The layout orders the lines by the groups that are not in line order, then by the
    // sort; each group must follow from that order, or the lines' own order would matter.
    QStringList order;
    for (const auto& gr : t.groups)
        if (!gr.byLines)
            add(order, gr.field);
    for (const QString& s : t.sort)
        add(order, field(s));
    for (const auto& gr : t.groups)
        if (!in(order, gr.field) && !(isMonth(gr.field) && in(order, QStringLiteral("LaDate"))))
            return std::nullopt;

    // LaDate stands for its month when it is read only to order the months: every group
    // is the month or comes before it in the sort, no text shows it.
    if (g.months && in(keys, QStringLiteral("LaDate"))) {
        qsizetype position = -1;
        for (qsizetype i = 0; i < t.sort.size() && position < 0; ++i)
            if (same(field(t.sort[i]), QStringLiteral("LaDate")))
                position = i;
        bool monthOnly = position >= 0 && !in(texts, QStringLiteral("LaDate")) &&
                         !(t.chart && same(t.chart->category, QStringLiteral("LaDate")));
        for (const auto& gr : t.groups) {
            if (isMonth(gr.field) || !gr.byLines)
                monthOnly = monthOnly && !same(gr.field, QStringLiteral("LaDate"));
            else {
                bool before = false;
                for (qsizetype i = 0; i < position; ++i)
                    before = before || same(field(t.sort[i]), gr.field);
                monthOnly = monthOnly && before;
            }
        }
        // Otherwise each date is a key, and the month follows from it.
        g.months = monthOnly;
    }
    for (const QString& k : std::as_const(keys))
        if (!isMonth(k) && !(g.months && same(k, QStringLiteral("LaDate"))))
            g.keys << k;
    for (const QString& s : std::as_const(sums))
        if (!isValue(s))
            g.sums << s;
    for (const QString& n : std::as_const(named))
        if (!in(keys, n) && !in(sums, n) && !isMonth(n) && !isValue(n) &&
            !(g.months && same(n, QStringLiteral("LaDate"))))
            g.others << n;
    return g;
}

ResultTable read(Database& db, const ReportTemplate& t, const QString& table)
{
    const QString all = QStringLiteral("SELECT * FROM ") + table;
    // A table or view by its name only: a caller may add its own condition to the name.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (t.details || t.labels || !plainName.match(table.trimmed()).hasMatch())
        return db.query(all);
    const ResultTable shape = db.query(all + QStringLiteral(" WHERE 1 = 0"));
    QStringList columns;
    for (const auto& c : shape.columns)
        columns << c.name;
    const std::optional<Grouping> g = grouping(t, columns);
    if (!g)
        return db.query(all);
    return readGroups(db, *g, {{table.trimmed()}, {}, columns, {}});
}

ResultTable readGroups(Database& db, const Grouping& grouping, const Source& source,
                       const std::function<std::unique_ptr<Database>()>& helper)
{
    const Grouping* g = &grouping;
    const QStringList& columns = source.columns;
    // The table's own spelling of each field.
    const auto name = [&](const QString& f) {
        for (const QString& c : std::as_const(columns))
            if (same(c, f))
                return c;
        return f;
    };
    const QString date = name(QStringLiteral("LaDate"));
    const QString quantity = name(QStringLiteral("Quantite"));
    const QString price = name(QStringLiteral("PrixAchatUnit"));
    QStringList select, groupBy;
    for (const QString& k : g->keys) {
        select << name(k);
        groupBy << db.exactGroup(name(k));
    }
    // With no key but the month, nothing printed differs between its lines: its first day
    // stands for them. Otherwise its first and last dates find the lines whose texts the
    // groups print.
    const bool firstDay = g->months && g->keys.isEmpty();
    if (g->months) {
        if (!firstDay)
            select << QStringLiteral("MIN(%1) AS %1").arg(date)
                   << QStringLiteral("MAX(%1)").arg(date);
        select << db.yearMonth(date);
        groupBy << db.yearMonth(date);
    }
    for (const QString& s : g->sums)
        select << QStringLiteral("SUM(%1) AS %1").arg(name(s));
    for (const QString& o : g->others)
        select << QStringLiteral("MIN(%1) AS %1").arg(name(o));
    // Each line's value is rounded on its own: lines are counted by price and quantity.
    if (g->value) {
        select << price << quantity << QStringLiteral("COUNT(*)");
        groupBy << db.exactGroup(price) << db.exactGroup(quantity);
    }
    // Without keys, an empty table still gives no row. Each part's groups follow the
    // others': those of the same key add up below, as the counted lines of a value do.
    // Each query over each part, in this order: the groups of a key add up below in it.
    const bool split = helper && !source.parts.isEmpty() && !db.inTransaction();
    const QList<QVariantList> paramSets = split ? source.parts : QList<QVariantList>{source.params};
    // A std::vector: read by both threads, never detached.
    std::vector<std::pair<QString, QVariantList>> jobs;
    for (const QString& from : source.from)
        for (const QVariantList& params : paramSets)
            jobs.push_back({QStringLiteral("SELECT %1 FROM %2 %3")
                                .arg(select.join(QStringLiteral(", ")), from,
                                     groupBy.isEmpty() ? QStringLiteral("HAVING COUNT(*) > 0")
                                                       : QStringLiteral("GROUP BY ") +
                                                             groupBy.join(QStringLiteral(", "))),
                            params});
    const qsizetype jobCount = qsizetype(jobs.size());
    std::vector<ResultTable> parts(jobs.size());
    std::vector<char> done(jobs.size(), 0); // not vector<bool>: two threads write it
    if (split && jobCount > 1) {
        // The odd jobs on the helper's connection, opened by the thread that uses it. What
        // it could not read (no second connection, a failure) db reads after its own: a
        // failure of the query itself comes again there, from this thread.
        std::thread worker([&] {
            try {
                const std::unique_ptr<Database> other = helper();
                for (qsizetype i = 1; i < jobCount; i += 2) {
                    parts[size_t(i)] =
                        other->queryNative(jobs[size_t(i)].first, jobs[size_t(i)].second);
                    done[size_t(i)] = 1;
                }
            } catch (...) {
            }
        });
        try {
            for (qsizetype i = 0; i < jobCount; i += 2) {
                parts[size_t(i)] = db.queryNative(jobs[size_t(i)].first, jobs[size_t(i)].second);
                done[size_t(i)] = 1;
            }
        } catch (...) {
            worker.join();
            throw;
        }
        worker.join();
    }
    for (qsizetype i = 0; i < jobCount; ++i)
        if (!done[size_t(i)])
            parts[size_t(i)] = db.queryNative(jobs[size_t(i)].first, jobs[size_t(i)].second);
    ResultTable grouped;
    for (ResultTable& part : parts) {
        if (grouped.columns.isEmpty())
            grouped.columns = part.columns;
        grouped.rows << std::move(part.rows);
    }

    // One row per exact key; the counted lines of a value add up into their group.
    ResultTable out;
    const auto column = [&](const QString& f, bool isDate) {
        ResultColumn c;
        c.name = name(f);
        c.isDate = isDate;
        out.columns << c;
    };
    const int keyCount = int(g->keys.size());
    for (int i = 0; i < keyCount; ++i)
        out.columns << grouped.columns[i];
    if (g->months)
        column(QStringLiteral("LaDate"), true);
    for (const QString& s : g->sums)
        column(s, false);
    for (const QString& o : g->others)
        column(o, false);
    if (g->value)
        column(QStringLiteral("Valeur"), false);
    const int monthAt = keyCount;
    const int yearMonthAt = firstDay ? keyCount : keyCount + 2;
    const int sumsAt = g->months ? yearMonthAt + 1 : keyCount;
    const int othersAt = sumsAt + int(g->sums.size());
    const int valueAt = othersAt + int(g->others.size());
    QHash<QString, int> rowOf;
    QVector<qint64> cents;
    QVector<QVariant> lastDate;
    for (const auto& r : grouped.rows) {
        QString id;
        for (int i = 0; i < keyCount; ++i)
            id += r[i].isNull()
                      ? QStringLiteral("\x1f")
                      : QStringLiteral("\x1e%1:%2").arg(r[i].typeId()).arg(r[i].toString());
        if (g->months)
            id += QStringLiteral("\x1d") + r[yearMonthAt].toString();
        auto it = rowOf.find(id);
        if (it == rowOf.end()) {
            QVector<QVariant> row(r.begin(), r.begin() + keyCount);
            if (firstDay) {
                const qlonglong m = r[yearMonthAt].toLongLong();
                row << (r[yearMonthAt].isNull()
                            ? QVariant()
                            : QVariant(
                                  QDateTime(QDate(int(m / 100), int(m % 100), 1), QTime(0, 0))));
            } else if (g->months) {
                row << r[monthAt];
            }
            for (int i = 0; i < g->sums.size(); ++i)
                row << r[sumsAt + i];
            for (int i = 0; i < g->others.size(); ++i)
                row << r[othersAt + i];
            if (g->value)
                row << QVariant();
            it = rowOf.insert(id, int(out.rows.size()));
            out.rows << row;
            cents << 0;
            lastDate << (g->months && !firstDay ? r[monthAt + 1] : QVariant());
        } else {
            QVector<QVariant>& row = out.rows[*it];
            int at = keyCount;
            if (firstDay) {
                ++at;
            } else if (g->months) {
                if (!r[monthAt].isNull() &&
                    (row[at].isNull() || r[monthAt].toDateTime() < row[at].toDateTime()))
                    row[at] = r[monthAt];
                QVariant& last = lastDate[*it];
                if (!r[monthAt + 1].isNull() &&
                    (last.isNull() || r[monthAt + 1].toDateTime() > last.toDateTime()))
                    last = r[monthAt + 1];
                ++at;
            }
            for (int i = 0; i < g->sums.size(); ++i, ++at)
                row[at] = plus(row[at], r[sumsAt + i]);
        }
        if (g->value) {
            // As the layout values a line: quantity times the unit price as stored, rounded
            // once; no price, no value.
            try {
                if (const auto line = Money::line(r[valueAt], r[valueAt + 1].toLongLong())) {
                    cents[*it] += line->cents() * r[valueAt + 2].toLongLong();
                    out.rows[*it].last() = Money::fromCents(cents[*it]).toDouble();
                }
            } catch (const AppException&) {
            }
        }
    }
    // Each group also as its last date, summing nothing: the layout then finds the same
    // first and last line of a month as among every line, and prints their texts.
    if (g->months && !firstDay) {
        const qsizetype count = out.rows.size();
        for (qsizetype i = 0; i < count; ++i) {
            QVector<QVariant> row = out.rows[i];
            row[keyCount] = lastDate[i];
            for (int k = keyCount + 1; k < row.size(); ++k)
                row[k] = QVariant();
            out.rows << row;
        }
    }
    return out;
}

} // namespace ReportData
