#pragma once

#include "core/BackgroundTask.h"
#include "core/db/Database.h"
#include "core/db/ResultTable.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <optional>

struct AppSettings;

// The sales list of the journal, read in pages in the database's order: the list's sort
// is the query's, so that a million sales show at once and only the rows in view are
// held. Searches are queries that answer a row number. Given a way to open a second
// connection, the list shows at once with the engine's estimate of its length, counts its
// rows on that connection meanwhile and takes the exact count when it comes.
class SalesJournal : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum class Mode { Date, Client, Nom };
    static constexpr int PageSize = 200;

    SalesJournal(Database& db, const AppSettings& settings, Database::Connector counter = {},
                 QObject* parent = nullptr);
    ~SalesJournal() override;

    // The list sorted for the mode: newest first, by card number, by name.
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    // Reads the count again and forgets the rows held.
    void Requery();
    // Whether rowCount() is the exact count, not the estimate shown while counting.
    bool countKnown() const { return m_exact; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // A field of a row of the list ("No", "NumVente", "LaDate", "NoCBClient", "Ticket" ...).
    QVariant value(int row, const QString& field) const;

    // The row a search text leads to: -1 when it does not move the list (a date of fewer
    // than 8 characters), 0 when nothing matches (the first row). Throws AppException
    // when the text cannot be searched (not a date in the Date mode).
    // Waits for the count first when it is still running.
    int Rechercher(const QString& text);

    // The detail lines of a sale; no value when its key is null or 0 (the grid keeps the
    // previous lines).
    std::optional<ResultTable> DetailLines(int row) const;

    // The card number as shown when masking: the first 6 and last 4 digits, the middle
    // starred, the same width.
    static QString MasquerCarte(const QString& number);
    bool masking() const { return m_mask; }

Q_SIGNALS:
    // The exact count has replaced the estimate.
    void counted();

private:
    QString orderBy(bool reversed) const;
    // The exact count in place of the estimate: rows added or removed at the end, so that
    // the view keeps its current row.
    void setCount(int count);
    void waitForCount();
    // A count running for a list read again ends on its own, unheeded.
    void abandonCount();
    const QVector<QVariant>* rowAt(int row) const;

    Database& m_db;
    bool m_mask;
    bool m_glob;
    Mode m_mode = Mode::Date;
    int m_count = 0;
    bool m_exact = true;
    Database::Connector m_counter;
    // The count of the list shown; it goes once it has ended.
    QPointer<BackgroundTask<int>> m_counting;
    // Pages held, by number; the oldest are dropped past a few dozen.
    mutable QHash<int, QVector<QVector<QVariant>>> m_pages;
    mutable QList<int> m_pageOrder;
};
