/*
 * Loads the result of a query into memory and lets the caller move a current row over it, find and
 * sort rows, and edit them, writing each change back to the table a column came from. The
 * constructor turns a bare table name into "SELECT * FROM name"; load() runs the command,
 * resolveTargets() ties each column to a target table and that table's primary-key columns, and
 * applySort() reorders the rows. setValue() snapshots the row and marks changed columns, and
 * Update() writes them in a transaction and rereads the stored row by key. Before a move, a Find,
 * a sort, AddNew or Requery, commitPending() writes any pending edit. Positions run from -1 (BOF)
 * to RecordCount() (EOF).
 */
#include "Recordset.h"

#include "core/ErrorNumbers.h"

#include "Collation.h"
#include "Database.h"
#include "SqliteFunctions.h"
#include "core/AppException.h"

#include <QRegularExpression>
#include <algorithm>

namespace
{

const long kNoSuchField = 3265;
const long kBadArgument = 3001;

// The failure for any operation that needs a current row while the position is BOF or EOF:
// requireCurrent(), MoveNext() at EOF and MovePrevious() at BOF.
AppException noCurrent()
{
    return AppException(
        Database::NoCurrentRecord,
        QStringLiteral("BOF ou EOF est égal à True, ou l'enregistrement actuel a été "
                       "supprimé. L'opération demandée nécessite un enregistrement actuel."));
}

// Compares the whole first run of word characters after leading spaces, case ignored: "  select *
// from T" matches "SELECT", but "SELECTED x" and "(SELECT" do not.
bool startsWithWord(const QString& text, const char* word)
{
    static const QRegularExpression lead(QStringLiteral("^\\s*(\\w+)"));
    const auto m = lead.match(text);
    return m.hasMatch() && m.captured(1).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Strips one pair of brackets, then one pair of double quotes, then keeps what follows the last
// dot, recursively. Example: "[dbo].[Ventes]" becomes "dbo].[Ventes"; its last dot gives
// "[Ventes]", which becomes "Ventes".
QString unbracket(QString name)
{
    name = name.trimmed();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    const int dot = name.lastIndexOf(u'.');
    return dot >= 0 ? unbracket(name.mid(dot + 1)) : name;
}

// Ordering of two database values: nulls first, numbers as numbers, dates as dates,
// texts by the server's collation (case ignored, accents kept, French order).
int compareValues(const QVariant& a, const QVariant& b)
{
    // Null and invalid values count as equal to each other and sort before every other value.
    const bool an = a.isNull() || !a.isValid();
    const bool bn = b.isNull() || !b.isValid();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const auto isNumber = [](const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Double ||
               t == QMetaType::ULongLong || t == QMetaType::UInt || t == QMetaType::Bool;
    };
    // Integers, doubles and bools are compared as doubles; a number against a text falls through
    // to the collation on their strings, so 10 against "9" is ordered as two texts.
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return Collation::compare(a.toString(), b.toString());
}

// One parsed Find condition: the field name without brackets, the operator in lower case, and the
// typed value.
struct Criterion {
    QString field;
    QString op; // = <> < > <= >= like
    QVariant value;
};

// Reads "field op value", where the field may be bracketed or dotted and wrapped in parentheses.
// The value can be a quoted text with doubled apostrophes, a #date#, a number, a bare date (both
// dates read by parseDateTime with style 103), or the word null. Example: "Nom = 'O''Brien'" gives
// field Nom, op "=" and the value O'Brien; "Prix >= 12.5" gives the double 12.5.
Criterion parseCriterion(const QString& text)
{
    static const QRegularExpression rx(
        QStringLiteral(
            R"(^\s*\(?\s*(\[[^\]]+\]|[\w.]+)\s*\)?\s*(<=|>=|<>|=|<|>|\blike\b)\s*(.*?)\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = rx.match(text);
    // Rejects an operator with nothing after it, such as "Nom =".
    if (!m.hasMatch() || m.captured(3).isEmpty())
        throw AppException(kBadArgument,
                           QStringLiteral("Critère de recherche incorrect : %1").arg(text));
    Criterion c;
    c.field = unbracket(m.captured(1));
    c.op = m.captured(2).toLower();
    const QString raw = m.captured(3);
    if (raw.startsWith(u'\'')) {
        // A value that opens with an apostrophe must also close with one; "'abc" is refused.
        if (raw.size() < 2 || !raw.endsWith(u'\''))
            throw AppException(kBadArgument,
                               QStringLiteral("Critère de recherche incorrect : %1").arg(text));
        QString inner = raw.mid(1, raw.size() - 2);
        // A lone apostrophe inside would end the text: the criterion is malformed.
        if (inner.count(u'\'') % 2 != 0 ||
            inner.contains(QRegularExpression(QStringLiteral("(^|[^'])'([^']|$)"))))
            throw AppException(kBadArgument,
                               QStringLiteral("Critère de recherche incorrect : %1").arg(text));
        // Doubled apostrophes collapse only after the check above, so "''" inside stands for one
        // apostrophe in the value.
        inner.replace(QStringLiteral("''"), QStringLiteral("'"));
        c.value = inner;
    } else if (raw.startsWith(u'#') && raw.endsWith(u'#') && raw.size() > 2) {
        const QDateTime d = SqliteFunctions::parseDateTime(raw.mid(1, raw.size() - 2), 103);
        if (!d.isValid())
            throw AppException(kBadArgument, QStringLiteral("Date incorrecte : %1").arg(raw));
        c.value = d;
    } else {
        // A number is tried before a bare date, so "12" becomes the double 12.
        bool ok = false;
        const double n = raw.toDouble(&ok);
        if (ok) {
            c.value = n;
        } else {
            // Failing a date, the word null gives a null value; matches() then rejects every row
            // for the comparison operators.
            const QDateTime d = SqliteFunctions::parseDateTime(raw, 103);
            if (d.isValid())
                c.value = d;
            else if (raw.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
                c.value = QVariant();
            else
                throw AppException(kBadArgument,
                                   QStringLiteral("Critère de recherche incorrect : %1").arg(text));
        }
    }
    return c;
}

// A null field never matches, not even with "<>". "like" compares the field's text through
// Collation::like with no escape character. Otherwise the field is first converted to the
// criterion's type: a text field against a date is read as a date with style 0, and against a
// number is trimmed and read as a double. A field that won't convert does not match. Example: the
// text " 12 " against "> 10" becomes 12 and matches.
bool matches(const Criterion& c, const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return false;
    if (c.op == QLatin1String("like"))
        return Collation::like(v.toString(), c.value.toString(), QChar(), true);
    if (c.value.isNull())
        return false;
    QVariant field = v;
    QVariant wanted = c.value;
    if (wanted.typeId() == QMetaType::QDateTime && field.typeId() != QMetaType::QDateTime) {
        const QDateTime d = SqliteFunctions::parseDateTime(field.toString(), 0);
        if (!d.isValid())
            return false;
        field = d;
    }
    if (wanted.typeId() == QMetaType::Double && field.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = field.toString().trimmed().toDouble(&ok);
        if (!ok)
            return false;
        field = d;
    }
    const int r = compareValues(field, wanted);
    if (c.op == QLatin1String("="))
        return r == 0;
    if (c.op == QLatin1String("<>"))
        return r != 0;
    if (c.op == QLatin1String("<"))
        return r < 0;
    if (c.op == QLatin1String(">"))
        return r > 0;
    if (c.op == QLatin1String("<="))
        return r <= 0;
    return r >= 0;
}

} // namespace

// The text is a query when its first word is SELECT, EXEC, EXECUTE or WITH; anything else is taken
// as a table, so "Articles" runs as "SELECT * FROM Articles". The base table is read from the text
// as given.
Recordset::Recordset(Database& db, const QString& commandText, QObject* parent)
    : QObject(parent), m_db(db), m_source(commandText)
{
    const QString text = commandText.trimmed();
    m_simple = !(startsWithWord(text, "SELECT") || startsWithWord(text, "EXEC") ||
                 startsWithWord(text, "EXECUTE") || startsWithWord(text, "WITH"));
    m_command = m_simple ? QStringLiteral("SELECT * FROM ") + text : text;
    // The same reading of the text as the engine's: a "FROM" inside a literal or a
    // comment names no table.
    m_baseTable = SqlDialect::baseTable(text);
    load();
}

// Targets are resolved before sorting because applySort() looks its fields up by name. An empty
// result starts at BOF (-1), any other at the first row.
void Recordset::load()
{
    m_data = m_db.query(m_command);
    resolveTargets();
    applySort();
    m_pos = m_data.rows.isEmpty() ? -1 : 0;
}

// A column's table comes from the base table when the source was a bare table name, else from the
// result column itself, else from the first source table whose columns include the name.
// columnsOf() is read once per table, keyed by the lower-case name. A column left at -1 belongs to
// no table and cannot be written; with no base table, no column gets a table.
void Recordset::resolveTargets()
{
    m_targets.clear();
    m_targetOf = QVector<int>(m_data.columns.size(), -1);
    if (m_baseTable.isEmpty())
        return;
    QStringList fromTables;
    if (!m_simple)
        fromTables = SqlDialect::sourceTables(m_command);
    QHash<QString, QStringList> columnsCache;
    // One target per table, matched with case ignored; the first column from a table creates it.
    const auto targetIndex = [&](const QString& table) {
        for (int i = 0; i < m_targets.size(); ++i)
            if (m_targets[i].table.compare(table, Qt::CaseInsensitive) == 0)
                return i;
        Target t;
        t.table = table;
        m_targets.push_back(t);
        return int(m_targets.size() - 1);
    };
    for (int c = 0; c < m_data.columns.size(); ++c) {
        ResultColumn& col = m_data.columns[c];
        QString table;
        if (m_simple) {
            table = m_baseTable;
            col.origin = col.name;
        } else if (!col.table.isEmpty()) {
            table = col.table;
        } else {
            for (const QString& t : fromTables) {
                if (!columnsCache.contains(t.toLower()))
                    columnsCache.insert(t.toLower(), m_db.columnsOf(t));
                if (columnsCache.value(t.toLower()).contains(col.name, Qt::CaseInsensitive)) {
                    table = t;
                    col.origin = col.name;
                    break;
                }
            }
        }
        if (!table.isEmpty())
            m_targetOf[c] = targetIndex(table);
    }
    // keyColumns follows the order of the table's key. An entry stays -1 when the result lacks
    // that key column, and keyValues() then refuses to write to that table.
    for (Target& t : m_targets) {
        t.key = m_db.primaryKey(t.table);
        for (const QString& k : t.key) {
            int found = -1;
            for (int c = 0; c < m_data.columns.size(); ++c)
                if (m_targetOf[c] >= 0 && m_targets[m_targetOf[c]].table == t.table &&
                    m_data.columns[c].origin.compare(k, Qt::CaseInsensitive) == 0)
                    found = c;
            t.keyColumns << found;
        }
    }
}

// The name may be bracketed or qualified: "[T].[Prix]" looks up the column Prix.
int Recordset::requireField(const QString& field) const
{
    const int c = m_data.columnIndex(unbracket(field));
    if (c < 0)
        throw AppException(
            kNoSuchField,
            QStringLiteral("Élément introuvable dans la collection correspondant au nom "
                           "ou à l'ordinal demandé : %1")
                .arg(field));
    return c;
}

void Recordset::requireCurrent() const
{
    if (isBOF() || isEOF())
        throw noCurrent();
}

QVariant Recordset::value(const QString& field) const
{
    return value(requireField(field));
}

// The current row is checked before the column index, so a bad index at EOF still reports no
// current record.
QVariant Recordset::value(int column) const
{
    requireCurrent();
    if (column < 0 || column >= fieldCount())
        throw AppException(kNoSuchField, QStringLiteral("Colonne %1 introuvable").arg(column));
    return m_data.rows[m_pos][column];
}

// Needs no current row and throws nothing: an out-of-range row or column gives an invalid
// QVariant.
QVariant Recordset::valueAt(int row, int column) const
{
    if (row < 0 || row >= RecordCount() || column < 0 || column >= fieldCount())
        return QVariant();
    return m_data.rows[row][column];
}

// The first change to a row saves it in m_original and starts a Changed edit; a row from AddNew is
// already in New and keeps an empty snapshot. A QDate is stored as a QDateTime at midnight, so
// comparisons and writes see a single date type.
void Recordset::setValue(const QString& field, const QVariant& value)
{
    const int c = requireField(field);
    requireCurrent();
    if (m_edit == Edit::None) {
        m_original = m_data.rows[m_pos];
        m_changed = QVector<bool>(fieldCount(), false);
        m_edit = Edit::Changed;
    }
    QVariant v = value;
    if (v.typeId() == QMetaType::QDate)
        v = QDateTime(v.toDate(), QTime(0, 0));
    m_data.rows[m_pos][c] = v;
    m_changed[c] = true;
    Q_EMIT rowChanged(m_pos);
}

// The pending edit is written first; if Update() throws, the position does not change. The target
// is clamped to -1..RecordCount(). Example: with 3 rows, moveTo(7) gives 3 (EOF) and moveTo(-5)
// gives -1 (BOF); with no rows the position is always -1.
void Recordset::moveTo(int row)
{
    commitPending();
    const int n = RecordCount();
    m_pos = qBound(-1, row, n);
    if (n == 0)
        m_pos = -1;
    Q_EMIT currentChanged(m_pos);
}

void Recordset::MoveFirst()
{
    moveTo(0);
}
void Recordset::MoveLast()
{
    moveTo(RecordCount() - 1);
}
// Throws at EOF instead of staying there, and MovePrevious() does the same at BOF.
void Recordset::MoveNext()
{
    if (isEOF())
        throw noCurrent();
    moveTo(m_pos + 1);
}
void Recordset::MovePrevious()
{
    if (isBOF())
        throw noCurrent();
    moveTo(m_pos - 1);
}
void Recordset::setPosition(int row)
{
    moveTo(row);
}

// A start of -2 means the current row, and skipRecords moves the first row tried. Example: at row
// 2 with skipRecords 1 going forward, the search starts at row 3. Without a match the position
// ends at EOF going forward, or at BOF going back. The criterion and the field are checked before
// any pending edit is written.
bool Recordset::Find(const QString& criteria, int skipRecords, bool forward, int start)
{
    const Criterion c = parseCriterion(criteria);
    const int col = requireField(c.field);
    commitPending();
    int row = start == -2 ? m_pos : start;
    row += forward ? skipRecords : -skipRecords;
    const int n = RecordCount();
    if (forward) {
        for (row = qMax(row, 0); row < n; ++row)
            if (matches(c, m_data.rows[row][col])) {
                moveTo(row);
                return true;
            }
        moveTo(n);
    } else {
        for (row = qMin(row, n - 1); row >= 0; --row)
            if (matches(c, m_data.rows[row][col])) {
                moveTo(row);
                return true;
            }
        moveTo(-1);
    }
    return false;
}

// Clearing the sort, or replacing an earlier one, rereads the rows from the database so the new
// keys start from its order. Going from no sort to a sort reorders the rows already in memory.
// Afterwards the bookmark puts the cursor back on the same record, or else the old index clamped
// to the last row.
void Recordset::setSort(const QString& sort)
{
    commitPending();
    const QVariantList mark = bookmark();
    const int oldPos = m_pos;
    const QString previous = m_sort;
    m_sort = sort.trimmed();
    Q_EMIT aboutToReset();
    try {
        if (m_sort.isEmpty() || !previous.isEmpty())
            m_data = m_db.query(m_command); // back to the database's order first
        resolveTargets();
        applySort();
    } catch (...) {
        m_sort = previous;
        Q_EMIT wasReset();
        throw;
    }
    Q_EMIT wasReset();
    if (!setBookmark(mark))
        moveTo(qMin(oldPos, RecordCount() - 1));
}

// Each comma-separated part is a field and an optional ASC or DESC; any other word, or more than
// two words, is refused. The stable sort keeps the earlier order among equal keys. Example: "Prix
// desc, Nom" puts higher prices first and orders equal prices by Nom.
void Recordset::applySort()
{
    if (m_sort.isEmpty())
        return;
    struct Key {
        int column;
        bool descending;
    };
    QVector<Key> keys;
    for (const QString& part : m_sort.split(u',', Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(u' ');
        const int col = requireField(words.value(0));
        const bool desc =
            words.size() > 1 && words[1].compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
        if (words.size() > 2 || (words.size() == 2 && !desc &&
                                 words[1].compare(QLatin1String("asc"), Qt::CaseInsensitive) != 0))
            throw AppException(kBadArgument, QStringLiteral("Tri incorrect : %1").arg(m_sort));
        keys.push_back({col, desc});
    }
    std::stable_sort(m_data.rows.begin(), m_data.rows.end(),
                     [&](const QVector<QVariant>& a, const QVector<QVariant>& b) {
                         for (const Key& k : keys) {
                             const int r = compareValues(a[k.column], b[k.column]);
                             if (r != 0)
                                 return k.descending ? r > 0 : r < 0;
                         }
                         return false;
                     });
}

// Appends an empty row at the end and makes it current in a New edit. The previous position is
// kept so CancelUpdate() can return to it.
void Recordset::AddNew()
{
    commitPending();
    const int row = RecordCount();
    m_posBeforeAdd = m_pos;
    Q_EMIT aboutToInsertRow(row);
    m_data.rows.push_back(QVector<QVariant>(fieldCount()));
    Q_EMIT rowInserted(row);
    m_pos = row;
    m_edit = Edit::New;
    m_original.clear();
    m_changed = QVector<bool>(fieldCount(), false);
    Q_EMIT currentChanged(m_pos);
}

// Gives the key values in the order of the table's key. Throws when a key column is missing from
// the result, or when the table has no key at all.
QVariantList Recordset::keyValues(const QVector<QVariant>& row, const Target& t) const
{
    QVariantList values;
    for (int c : t.keyColumns) {
        if (c < 0)
            throw AppException(
                Database::RefusedWrite,
                QStringLiteral("Informations de colonne clé insuffisantes pour la mise "
                               "à jour de %1.")
                    .arg(t.table));
        values << row[c];
    }
    if (t.key.isEmpty())
        throw AppException(
            Database::RefusedWrite,
            QStringLiteral("La table %1 n'a pas de clé : mise à jour impossible.").arg(t.table));
    return values;
}

// Reads the stored row back by its key, so values set by the database (defaults, triggers,
// generated keys) replace what was typed.
void Recordset::reread(int row, int target, const QVariantList& keys)
{
    const Target& t = m_targets[target];
    QStringList where;
    for (const QString& k : t.key)
        where << m_db.quoteName(k) + QStringLiteral(" = ?");
    const ResultTable fresh =
        m_db.queryNative(QStringLiteral("SELECT * FROM %1 WHERE %2")
                             .arg(m_db.quoteName(t.table), where.join(QStringLiteral(" AND "))),
                         keys);
    takeStored(row, target, fresh);
}

// Only columns of this target are touched, matched to the stored row by origin name. When no row
// comes back, the row keeps its values.
void Recordset::takeStored(int row, int target, const ResultTable& stored)
{
    if (stored.rows.isEmpty())
        return;
    for (int c = 0; c < fieldCount(); ++c) {
        if (m_targetOf[c] != target)
            continue;
        const int f = stored.columnIndex(m_data.columns[c].origin);
        if (f >= 0)
            m_data.rows[row][c] = stored.rows.first()[f];
    }
}

// Where the engine returns the row as stored, one statement adds and reads it back; false
// when the engine or the target (a view and its triggers) needs the longer way.
bool Recordset::insertReturning(int row, int target)
{
    // t.view caches whether the table is a view: -1 until checked, then 0 for a table and 1 for a
    // view. Only changed columns are inserted, but every column of the target is read back.
    const SqlDialect& dialect = m_db.dialect();
    if (!dialect.insertReturnsStoredRow())
        return false;
    Target& t = m_targets[target];
    if (t.view < 0)
        t.view = m_db.isView(t.table) ? 1 : 0;
    if (t.view == 1)
        return false;
    QStringList names, shown;
    QVariantList values;
    for (int c = 0; c < fieldCount(); ++c) {
        if (m_targetOf[c] != target)
            continue;
        shown << m_data.columns[c].origin;
        if (m_changed[c]) {
            names << m_data.columns[c].origin;
            values << m_data.rows[row][c];
        }
    }
    const ResultTable stored = m_db.insertReturning(t.table, names, shown, values);
    takeStored(row, target, stored);
    return true;
}

// A New row inserts into the single table its changed columns belong to; with no changed columns
// it uses the first column's table, or else the first target. On failure the row gets back its
// typed values and the edit stays pending.
void Recordset::Update()
{
    if (m_edit == Edit::None)
        return;
    QVector<QVariant>& row = m_data.rows[m_pos];
    if (m_edit == Edit::New) {
        int target = -1;
        for (int c = 0; c < fieldCount(); ++c) {
            if (!m_changed[c] || m_targetOf[c] < 0)
                continue;
            if (target >= 0 && target != m_targetOf[c])
                throw AppException(
                    Database::RefusedWrite,
                    QStringLiteral("Ajout impossible : les champs viennent de plusieurs tables."));
            target = m_targetOf[c];
        }
        if (target < 0 && !m_targets.isEmpty())
            target = m_targetOf.value(0, 0) >= 0 ? m_targetOf.value(0, 0) : 0;
        if (target < 0)
            throw AppException(Database::RefusedWrite,
                               QStringLiteral("Ajout impossible dans ce résultat."));
        // The row as typed, restored if the insert or the read-back throws.
        const QVector<QVariant> edited = row;
        try {
            if (insertReturning(m_pos, target)) {
                m_edit = Edit::None;
                Q_EMIT rowChanged(m_pos);
                return;
            }
        } catch (...) {
            m_data.rows[m_pos] = edited;
            throw;
        }
        const Target& t = m_targets[target];
        QStringList cols, marks;
        QVariantList values;
        for (int c = 0; c < fieldCount(); ++c)
            if (m_changed[c] && m_targetOf[c] == target) {
                cols << m_db.quoteName(m_data.columns[c].origin);
                marks << QStringLiteral("?");
                values << row[c];
            }
        const QString sql =
            cols.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_db.quoteName(t.table))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(m_db.quoteName(t.table), cols.join(u','), marks.join(u','));
        // The row added and read back, or nothing added.
        try {
            // The insert and the read-back form one transaction, so a failed read-back also undoes
            // the insert.
            Database::Transaction tx(m_db);
            m_db.executeNative(sql, values);
            QVariantList keys;
            // The key is complete when every key column is in the result and non-null. For a
            // one-column key that is otherwise incomplete, lastInsertId() supplies it. A composite
            // key with a missing part is not read back, and the row keeps what was typed.
            bool complete = !t.key.isEmpty();
            for (int i = 0; i < t.keyColumns.size(); ++i) {
                const int c = t.keyColumns[i];
                if (c < 0 || row[c].isNull())
                    complete = false;
                else
                    keys << row[c];
            }
            if (!complete && t.key.size() == 1) {
                keys = {m_db.lastInsertId()};
                complete = true;
            }
            if (complete)
                reread(m_pos, target, keys);
            tx.commit();
        } catch (...) {
            m_data.rows[m_pos] = edited;
            throw;
        }
        m_edit = Edit::None;
        Q_EMIT rowChanged(m_pos);
        return;
    }
    // Changed: one UPDATE per table the changed fields belong to, all or none of them;
    // on failure the row keeps what it held before, the edit stays pending.
    QVector<int> touched;
    for (int c = 0; c < fieldCount(); ++c)
        if (m_changed[c]) {
            // A changed column with no table refuses the whole update before any statement runs.
            if (m_targetOf[c] < 0)
                throw AppException(
                    Database::RefusedWrite,
                    QStringLiteral("Le champ %1 ne peut pas être modifié.").arg(fieldName(c)));
            if (!touched.contains(m_targetOf[c]))
                touched << m_targetOf[c];
        }
    const QVector<QVariant> edited = row;
    try {
        Database::Transaction tx(m_db);
        QVector<QVariantList> newKeys;
        for (int target : touched) {
            const Target& t = m_targets[target];
            // Rows are found by their old keys from the snapshot, so an edit to a key column still
            // finds the stored row.
            const QVariantList oldKeys = keyValues(m_original, t);
            QStringList sets, where;
            QVariantList values;
            for (int c = 0; c < fieldCount(); ++c)
                if (m_changed[c] && m_targetOf[c] == target) {
                    sets << m_db.quoteName(m_data.columns[c].origin) + QStringLiteral(" = ?");
                    values << row[c];
                }
            for (const QString& k : t.key)
                where << m_db.quoteName(k) + QStringLiteral(" = ?");
            values << oldKeys;
            const qint64 n = m_db.executeNative(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                                    .arg(m_db.quoteName(t.table),
                                                         sets.join(QStringLiteral(", ")),
                                                         where.join(QStringLiteral(" AND "))),
                                                values);
            // A view's triggers do the write: the engine counts no row for the view itself.
            if (n == 0 && !m_db.isView(t.table))
                throw AppException(
                    ErrorNumbers::RowNotFound,
                    QStringLiteral("Impossible de trouver la ligne à mettre à jour : "
                                   "elle a été modifiée ou supprimée."));
            // Collects the keys as edited so each row can be reread after every UPDATE has
            // succeeded.
            newKeys << keyValues(row, t);
        }
        // The rereads happen inside the same transaction, so a failed reread also undoes the
        // updates.
        for (int i = 0; i < touched.size(); ++i)
            reread(m_pos, touched[i], newKeys[i]);
        tx.commit();
    } catch (...) {
        m_data.rows[m_pos] = edited;
        throw;
    }
    m_edit = Edit::None;
    Q_EMIT rowChanged(m_pos);
}

// A New row is removed and the cursor returns to the row that was current before AddNew, clamped
// to the rows left. A Changed row gets its snapshot back. With no edit, nothing happens.
void Recordset::CancelUpdate()
{
    if (m_edit == Edit::New) {
        const int row = m_pos;
        m_edit = Edit::None;
        Q_EMIT aboutToRemoveRow(row);
        m_data.rows.removeAt(row);
        Q_EMIT rowRemoved(row);
        // Back to the row that was current before AddNew.
        m_pos = RecordCount() == 0 ? -1 : qBound(-1, m_posBeforeAdd, RecordCount());
        Q_EMIT currentChanged(m_pos);
    } else if (m_edit == Edit::Changed) {
        m_data.rows[m_pos] = m_original;
        m_edit = Edit::None;
        Q_EMIT rowChanged(m_pos);
    }
}

void Recordset::commitPending()
{
    if (m_edit != Edit::None)
        Update();
}

// A pending edit is discarded, never written, and a New row is simply removed. Rows are deleted
// only from the base table, by its key. The same index then points at the next row, or at EOF
// after the last one.
void Recordset::Delete()
{
    requireCurrent();
    if (m_edit == Edit::New) {
        CancelUpdate();
        return;
    }
    if (m_edit == Edit::Changed)
        CancelUpdate();
    int target = -1;
    for (int i = 0; i < m_targets.size(); ++i)
        if (m_targets[i].table.compare(m_baseTable, Qt::CaseInsensitive) == 0)
            target = i;
    if (target < 0)
        throw AppException(Database::RefusedWrite,
                           QStringLiteral("Suppression impossible dans ce résultat."));
    const Target& t = m_targets[target];
    const QVariantList keys = keyValues(m_data.rows[m_pos], t);
    QStringList where;
    for (const QString& k : t.key)
        where << m_db.quoteName(k) + QStringLiteral(" = ?");
    m_db.executeNative(QStringLiteral("DELETE FROM %1 WHERE %2")
                           .arg(m_db.quoteName(t.table), where.join(QStringLiteral(" AND "))),
                       keys);
    const int row = m_pos;
    Q_EMIT aboutToRemoveRow(row);
    m_data.rows.removeAt(row);
    Q_EMIT rowRemoved(row);
    // The next row becomes current (EOF after the last one).
    m_pos = RecordCount() == 0 ? -1 : row;
    Q_EMIT currentChanged(m_pos);
}

// If the reload fails, the recordset is left empty at BOF before the failure is rethrown.
void Recordset::Requery()
{
    commitPending();
    Q_EMIT aboutToReset();
    try {
        load();
    } catch (...) {
        m_data = ResultTable();
        m_pos = -1;
        Q_EMIT wasReset();
        throw;
    }
    Q_EMIT wasReset();
    Q_EMIT currentChanged(m_pos);
}

// Drops any pending edit, then rereads the current row from each table whose key is complete in
// the result. At BOF or EOF nothing happens.
void Recordset::Resync()
{
    if (isBOF() || isEOF())
        return;
    if (m_edit == Edit::New) {
        CancelUpdate();
        return;
    }
    if (m_edit == Edit::Changed)
        m_data.rows[m_pos] = m_original;
    m_edit = Edit::None;
    for (int target = 0; target < m_targets.size(); ++target) {
        const Target& t = m_targets[target];
        if (t.key.isEmpty() || t.keyColumns.contains(-1))
            continue;
        reread(m_pos, target, keyValues(m_data.rows[m_pos], t));
    }
    Q_EMIT rowChanged(m_pos);
}

// Uses the key values of the base table when the result holds its whole key. Otherwise it gives
// the row index tagged "#row", which points at the same record only while the row order stays the
// same. At BOF or EOF it gives an empty list.
QVariantList Recordset::bookmark() const
{
    if (isBOF() || isEOF())
        return {};
    for (const Target& t : m_targets)
        if (t.table.compare(m_baseTable, Qt::CaseInsensitive) == 0 && !t.key.isEmpty() &&
            !t.keyColumns.contains(-1)) {
            QVariantList keys;
            for (int c : t.keyColumns)
                keys << m_data.rows[m_pos][c];
            return keys;
        }
    return {QVariant(m_pos), QStringLiteral("#row")};
}

// A "#row" mark moves to that index when it still exists. A key mark is found by scanning the
// rows, comparing each key value with compareValues(). Returns false, without moving, when no row
// matches.
bool Recordset::setBookmark(const QVariantList& mark)
{
    if (mark.isEmpty())
        return false;
    if (mark.size() == 2 && mark[1] == QStringLiteral("#row")) {
        const int row = mark[0].toInt();
        if (row < 0 || row >= RecordCount())
            return false;
        moveTo(row);
        return true;
    }
    for (const Target& t : m_targets) {
        if (t.table.compare(m_baseTable, Qt::CaseInsensitive) != 0 || t.keyColumns.contains(-1) ||
            t.keyColumns.size() != mark.size())
            continue;
        for (int r = 0; r < RecordCount(); ++r) {
            bool same = true;
            for (int i = 0; i < mark.size() && same; ++i)
                same = compareValues(m_data.rows[r][t.keyColumns[i]], mark[i]) == 0;
            if (same) {
                moveTo(r);
                return true;
            }
        }
    }
    return false;
}
