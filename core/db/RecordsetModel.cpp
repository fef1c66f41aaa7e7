/*
 * Presents a Recordset as a Qt table model. Each model column maps either to a recordset field
 * index or to a lookup computed from a key field. The recordset's reset, insert, remove and change
 * signals become the matching model notifications, so views stay in step with its rows. The
 * current row is mirrored both ways with a bound selection model, and m_syncing stops each side
 * from re-triggering the other. Lookup columns have to be added after setColumns, because
 * setColumns drops them.
 */
#include "RecordsetModel.h"

#include "Recordset.h"
#include "core/AppException.h"
#include "core/ErrorReport.h"

#include <QDateTime>
#include <QItemSelectionModel>
#include <QLocale>

RecordsetModel::RecordsetModel(Recordset* recordset, QObject* parent)
    : QAbstractTableModel(parent), m_rs(recordset)
{
    // Each begin/end pair depends on the recordset emitting the "about to" signal before it
    // changes its rows and the matching signal afterwards, since rowCount reads the recordset
    // directly.
    connect(m_rs, &Recordset::aboutToReset, this, [this] { beginResetModel(); });
    connect(m_rs, &Recordset::wasReset, this, [this] {
        // A model showing all fields rebuilds its columns before the reset ends, because a
        // re-query can change the field list.
        if (m_allFields)
            setColumns({});
        endResetModel();
    });
    connect(m_rs, &Recordset::aboutToInsertRow, this,
            [this](int row) { beginInsertRows({}, row, row); });
    connect(m_rs, &Recordset::rowInserted, this, [this] { endInsertRows(); });
    connect(m_rs, &Recordset::aboutToRemoveRow, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(m_rs, &Recordset::rowRemoved, this, [this] { endRemoveRows(); });
    connect(m_rs, &Recordset::rowChanged, this, [this](int row) {
        // Rows outside the range, such as -1, and a model with no columns emit nothing.
        if (row >= 0 && row < rowCount() && columnCount() > 0)
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    connect(m_rs, &Recordset::currentChanged, this, &RecordsetModel::syncSelection);
    // Starts by showing every field under its own name.
    setColumns({});
}

void RecordsetModel::setColumns(const QStringList& fields, const QStringList& captions)
{
    m_fields.clear();
    m_captions.clear();
    m_lookups.clear();
    // An empty list means all fields. Column formats are keyed by model column and are kept across
    // calls.
    m_allFields = fields.isEmpty();
    if (m_allFields) {
        for (int i = 0; i < m_rs->fieldCount(); ++i) {
            m_fields << i;
            m_captions << m_rs->fieldName(i);
        }
    } else {
        for (int i = 0; i < fields.size(); ++i) {
            m_fields << m_rs->fieldIndex(fields[i]);
            // A caption missing from the list falls back to the field name: fields {"A","B"} with
            // captions {"Nom"} give the headers "Nom" and "B".
            m_captions << captions.value(i, fields[i]);
        }
    }
}

void RecordsetModel::bindSelection(QItemSelectionModel* selection)
{
    m_selection = selection;
    connect(selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Skips changes made by syncSelection itself and moves to the row that is already
                // current, so no needless move writes a pending edit.
                if (m_syncing || !m_rs || !current.isValid() || current.row() == m_rs->position())
                    return;
                m_syncing = true;
                try {
                    m_rs->setPosition(current.row());
                } catch (const AppException& e) {
                    // A pending change the database refuses keeps the record where it was;
                    // what the windows report themselves is still logged.
                    ErrorReport::LogError(
                        QStringLiteral("Déplacement dans la liste"),
                        QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
                }
                m_syncing = false;
            });
    // Aligns the newly bound selection with the recordset's current row at once.
    syncSelection(m_rs->position());
}

void RecordsetModel::syncSelection(int row)
{
    if (!m_selection || m_syncing)
        return;
    m_syncing = true;
    // BOF (-1) and EOF (RecordCount) are not rows, so the current index is cleared instead.
    if (row >= 0 && row < rowCount())
        m_selection->setCurrentIndex(index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    else
        m_selection->clearCurrentIndex();
    m_syncing = false;
}

void RecordsetModel::setColumnFormat(int column, std::function<QString(const QVariant&)> format)
{
    m_formats.insert(column, std::move(format));
}

int RecordsetModel::addLookupColumn(const QString& caption, const QString& keyField,
                                    std::function<QVariant(const QVariant&)> lookup)
{
    const int key = m_rs ? m_rs->fieldIndex(keyField) : -1;
    // A model of all fields takes its columns again at each reset: fields chosen only.
    if (key < 0 || m_allFields)
        return -1;
    // The lookup column is appended after the chosen fields: three fields give column 3.
    const int column = int(m_fields.size());
    m_fields << -1;
    m_captions << caption;
    m_lookups.insert(column, Lookup{key, std::move(lookup)});
    return column;
}

void RecordsetModel::lookupsChanged()
{
    // Refreshes every lookup column from top to bottom, for when the lookup's source changes. An
    // empty model emits nothing.
    const int rows = rowCount();
    for (auto it = m_lookups.cbegin(); it != m_lookups.cend(); ++it)
        if (rows > 0)
            Q_EMIT dataChanged(index(0, it.key()), index(rows - 1, it.key()));
}

int RecordsetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_rs ? 0 : m_rs->RecordCount();
}

int RecordsetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

int RecordsetModel::fieldOf(int column) const
{
    return m_fields.value(column, -1);
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_rs)
        return QVariant();
    const auto lookup = m_lookups.constFind(index.column());
    // A lookup column reads its key field and passes that value through its function.
    const QVariant v = lookup != m_lookups.constEnd()
                           ? lookup->value(m_rs->valueAt(index.row(), lookup->keyField))
                           : m_rs->valueAt(index.row(), fieldOf(index.column()));
    switch (role) {
    case Qt::DisplayRole:
        if (const auto format = m_formats.constFind(index.column()); format != m_formats.constEnd())
            return (*format)(v);
        if (v.typeId() == QMetaType::QDateTime) {
            const QDateTime d = v.toDateTime();
            // A datetime at exactly midnight is shown as a date only.
            return d.time() == QTime(0, 0) ? d.toString(QStringLiteral("dd/MM/yyyy"))
                                           : d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        }
        if (v.typeId() == QMetaType::Double)
            return QLocale().toString(v.toDouble(), 'g', 15);
        return v;
    case Qt::EditRole:
        return v;
    case Qt::TextAlignmentRole: {
        const int t = v.typeId();
        if (t == QMetaType::Double || t == QMetaType::LongLong || t == QMetaType::Int)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return m_captions.value(section);
    // The vertical header numbers rows from 1.
    return section + 1;
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Lookup columns are computed, so they are never editable.
    if (m_editable && !m_lookups.contains(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_editable || role != Qt::EditRole || !index.isValid() || !m_rs ||
        m_lookups.contains(index.column()))
        return false;
    try {
        // Moving first can write another row's pending edit. Any failure, including that write,
        // reaches the catch, where CancelUpdate drops the change and false tells the view the edit
        // did not take.
        m_rs->setPosition(index.row());
        m_rs->setValue(m_rs->fieldName(fieldOf(index.column())), value);
        m_rs->Update();
        return true;
    } catch (const AppException&) {
        m_rs->CancelUpdate();
        return false;
    }
}
