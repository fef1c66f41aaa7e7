#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <functional>

class QItemSelectionModel;
class Recordset;

// Binds a Recordset to a grid: one row per record, one column per field (or the
// fields chosen, with their captions), the current record and the grid's current
// row kept in step both ways.
class RecordsetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RecordsetModel(Recordset* recordset, QObject* parent = nullptr);

    // Shows these fields, in this order, under these captions (all fields by default).
    void setColumns(const QStringList& fields, const QStringList& captions = {});
    // Keeps this selection model's current row and the record's position together.
    void bindSelection(QItemSelectionModel* selection);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void setEditable(bool editable) { m_editable = editable; }
    // How a column's values are shown (money with two decimals ...), instead of the default.
    void setColumnFormat(int column, std::function<QString(const QVariant&)> format);
    // Adds a read-only column, after the fields, whose value is looked up from the record's
    // key field (a figure kept outside the record set, such as the units on order).
    // Answers the column; -1 when the key field is not in the record set, or when the
    // model shows all fields (setColumns() with fields first).
    int addLookupColumn(const QString& caption, const QString& keyField,
                        std::function<QVariant(const QVariant& key)> lookup);
    // The record set's field shown in this column; -1 for a looked-up column.
    int fieldOf(int column) const;
    // Says the looked-up values changed (their source was read again).
    void lookupsChanged();

private:
    void syncSelection(int row);

    QPointer<Recordset> m_rs;
    QVector<int> m_fields;
    QHash<int, std::function<QString(const QVariant&)>> m_formats;
    struct Lookup {
        int keyField;
        std::function<QVariant(const QVariant&)> value;
    };
    QHash<int, Lookup> m_lookups;
    QStringList m_captions;
    bool m_allFields = true;
    bool m_editable = false;
    QPointer<QItemSelectionModel> m_selection;
    bool m_syncing = false;
};
