#include "SalesJournal.h"
#include "core/Periode.h"

#include "ReportCatalogue.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/db/Database.h"

#include <QDateTime>
#include <QRegularExpression>

namespace
{

// The columns read for the list, in this order.
const char* const kFields[] = {"No",
                               "NumVente",
                               "LaDate",
                               "NoCBClient",
                               "IdentMachine",
                               "Ticket",
                               "NoRemiseTelecollecte",
                               "DateTelecollecte",
                               "Nom",
                               "Utilisateur"};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));

// The grid: caption and field.
const struct {
    const char* caption;
    int field;
} kColumns[] = {{"No", 1},     {"Date", 2},      {"No Carte Bancaire", 3}, {"No Machine", 4},
                {"Ticket", 5}, {"No Remise", 6}, {"Date Telecollecte", 7}};
constexpr int kColumnCount = int(sizeof(kColumns) / sizeof(kColumns[0]));
constexpr int kMaxPages = 40;
constexpr int kTicketLength = 1500;

int fieldIndex(const QString& name)
{
    for (int i = 0; i < kFieldCount; ++i)
        if (name.compare(QLatin1String(kFields[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The remittance number is read as its digits: a server's decimal column comes back as a
// double otherwise, 19 digits shown as "9,87654E+14" (and may pass a bigint's range).
QString fieldList()
{
    QStringList f;
    for (const char* n : kFields) {
        const QString name = QString::fromLatin1(n);
        f << (name == QLatin1String("NoRemiseTelecollecte")
                  ? QStringLiteral("CAST(%1 AS varchar(20)) AS %1").arg(name)
                  : name);
    }
    return f.join(QStringLiteral(", "));
}

const QString kCount = QStringLiteral("SELECT COUNT(*) FROM Ventes");

} // namespace

SalesJournal::SalesJournal(Database& db, const AppSettings& settings, Database::Connector counter,
                           QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_mask(settings.MaskCardNumbers),
      m_glob(settings.DatabaseName.contains(QLatin1String("glob"), Qt::CaseSensitive)),
      m_counter(std::move(counter))
{
    Requery();
}

SalesJournal::~SalesJournal()
{
    abandonCount();
}

void SalesJournal::abandonCount()
{
    if (m_counting)
        disconnect(m_counting, nullptr, this, nullptr);
    m_counting = nullptr;
}

QString SalesJournal::orderBy(bool reversed) const
{
    const QString asc = reversed ? QStringLiteral(" DESC") : QString();
    const QString desc = reversed ? QString() : QStringLiteral(" DESC");
    // Empty values first, whatever the engine's habit.
    const QString nulls = m_db.nullsLowest(reversed);
    switch (m_mode) {
    case Mode::Client:
        return QStringLiteral("NoCBClient%1%2, No%1").arg(asc, nulls);
    case Mode::Nom:
        return QStringLiteral("Nom%1%2, No%1").arg(asc, nulls);
    case Mode::Date:
        break;
    }
    const QString dnulls = m_db.nullsLowest(!reversed);
    return QStringLiteral("LaDate%1%2, No%1").arg(desc, dnulls);
}

void SalesJournal::setMode(Mode mode)
{
    beginResetModel();
    m_mode = mode;
    m_pages.clear();
    m_pageOrder.clear();
    endResetModel();
}

void SalesJournal::Requery()
{
    abandonCount();
    // Ten million sales take the server half a second or more to count: the estimate
    // first, when there is one, and the count on the second connection.
    qlonglong estimate = -1;
    const QString estimated = m_db.estimatedRowCount(QStringLiteral("Ventes"));
    if (m_counter && !estimated.isEmpty())
        estimate = m_db.queryNative(estimated).rows.value(0).value(0).toLongLong();
    const bool exact = estimate <= 0;
    const int count =
        exact ? m_db.queryNative(kCount).rows.value(0).value(0).toInt() : int(estimate);
    beginResetModel();
    m_count = count;
    m_exact = exact;
    m_pages.clear();
    m_pageOrder.clear();
    endResetModel();
    if (exact)
        return;
    // It ends on its own, heeded or not, and goes then.
    auto* counting = new BackgroundTask<int>;
    m_counting = counting;
    connect(counting, &BackgroundTaskBase::finished, counting, &QObject::deleteLater);
    // Heeded only while it is the count of the list shown.
    connect(counting, &BackgroundTaskBase::finished, this, &SalesJournal::waitForCount);
    counting->start([open = m_counter](BackgroundTaskBase::Control&) {
        try {
            return open()->queryNative(kCount).rows.value(0).value(0).toInt();
        } catch (...) {
            return -1; // counted again on the main connection
        }
    });
}

void SalesJournal::waitForCount()
{
    if (!m_counting)
        return;
    int count = m_counting->result();
    abandonCount();
    if (count < 0) {
        try {
            count = m_db.queryNative(kCount).rows.value(0).value(0).toInt();
        } catch (const AppException&) {
            return; // the estimate stays; pages read forwards find the real end
        }
    }
    setCount(count);
    m_exact = true;
    Q_EMIT counted();
}

void SalesJournal::setCount(int count)
{
    // Pages read while the count was an estimate may have been cut at it.
    m_pages.clear();
    m_pageOrder.clear();
    if (count > m_count) {
        beginInsertRows(QModelIndex(), m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else if (count < m_count) {
        beginRemoveRows(QModelIndex(), count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    if (m_count > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_count - 1, kColumnCount - 1));
}

int SalesJournal::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int SalesJournal::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

const QVector<QVariant>* SalesJournal::rowAt(int row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    const int page = row / PageSize;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        const int offset = page * PageSize;
        const int size = qMin(PageSize, m_count - offset);
        // The second half of the list is read from its end: a short skip either way. While
        // the count is an estimate, the end is not known: forwards.
        const bool reversed = m_exact && offset > m_count / 2;
        const int skip = reversed ? m_count - offset - size : offset;
        const QString paging = m_db.paging(size, skip);
        ResultTable t;
        try {
            t = m_db.queryNative(QStringLiteral("SELECT %1 FROM Ventes ORDER BY %2%3")
                                     .arg(fieldList(), orderBy(reversed), paging));
        } catch (const AppException&) {
            return nullptr; // shown empty; the next read tries again
        }
        if (reversed)
            std::reverse(t.rows.begin(), t.rows.end());
        // Past the real end of a list longer in the estimate: the rows it lacks go at once.
        if (!m_exact && t.rows.size() < size) {
            const int end = offset + int(t.rows.size());
            QMetaObject::invokeMethod(
                const_cast<SalesJournal*>(this),
                [this, end] {
                    if (!m_exact && end < m_count)
                        const_cast<SalesJournal*>(this)->setCount(end);
                },
                Qt::QueuedConnection);
        }
        // Masked journals show the receipt's head only: its tail may hold the whole card
        // number. Unmasked, the whole receipt.
        for (auto& r : t.rows) {
            QVariant& ticket = r[5];
            if (m_mask && !ticket.isNull())
                ticket = ticket.toString().left(kTicketLength);
        }
        if (m_pageOrder.size() >= kMaxPages)
            m_pages.remove(m_pageOrder.takeFirst());
        m_pageOrder.append(page);
        it = m_pages.insert(page, t.rows);
    }
    const int inPage = row - page * PageSize;
    return inPage < it->size() ? &(*it)[inPage] : nullptr;
}

QVariant SalesJournal::value(int row, const QString& field) const
{
    const int f = fieldIndex(field);
    const auto* r = rowAt(row);
    if (!r || f < 0)
        return QVariant();
    if (f == 3 && m_mask && !r->at(f).isNull())
        return MasquerCarte(r->at(f).toString());
    return r->at(f);
}

QVariant SalesJournal::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= kColumnCount ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const QVariant v =
        value(index.row(), QString::fromLatin1(kFields[kColumns[index.column()].field]));
    if (role == Qt::DisplayRole && v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    if (role == Qt::DisplayRole && kColumns[index.column()].field == 5)
        return v.toString().simplified().left(120); // one line of the receipt in the grid
    return v;
}

QVariant SalesJournal::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kColumnCount)
        return QString::fromUtf8(kColumns[section].caption);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString SalesJournal::MasquerCarte(const QString& number)
{
    const QString n = number.trimmed();
    if (n.size() <= 10)
        return n.size() <= 4 ? QString(n.size(), u'*') : QString(n.size() - 4, u'*') + n.right(4);
    return n.left(6) + QString(n.size() - 10, u'*') + n.right(4);
}

int SalesJournal::Rechercher(const QString& text)
{
    waitForCount();
    if (m_count == 0)
        return -1;
    if (m_mode == Mode::Date) {
        // A date being typed is no wrong date: the year has 2 or 4 digits once finished.
        static const QRegularExpression unfinished(
            QStringLiteral("^\\d{0,2}(/(\\d{0,2}(/(\\d|\\d{3})?)?)?)?$"));
        if (unfinished.match(text).hasMatch()) {
            const QStringList parts = text.split(u'/');
            const auto outOf = [&](int at, int last) {
                const QString p = parts.value(at);
                return p.size() == 2 && (p.toInt() < 1 || p.toInt() > last);
            };
            if (!outOf(0, 31) && !outOf(1, 12))
                return -1;
            throw AppException(AppException::TypeMismatch, QStringLiteral("Type incompatible"));
        }
        const auto day = Periode::parseDate(text);
        if (!day)
            throw AppException(AppException::TypeMismatch, QStringLiteral("Type incompatible"));
        // Newest first: the day's sales follow the first row dated before the next day.
        const int row =
            m_db.queryNative(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE LaDate >= ?"),
                             {Periode(*day, *day).borneFin()})
                .rows[0][0]
                .toInt();
        return row < m_count ? row : 0;
    }
    QString t = text.trimmed().toUpper();
    const QString column =
        m_mode == Mode::Client ? QStringLiteral("NoCBClient") : QStringLiteral("Nom");
    // Masked numbers are searched on their visible first digits.
    if (m_mode == Mode::Client && m_mask)
        t = t.left(6);
    if (t.isEmpty())
        return 0;
    const int row =
        m_db.queryNative(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE %1 IS NULL OR %1 < ?")
                             .arg(column),
                         {t})
            .rows[0][0]
            .toInt();
    if (row >= m_count)
        return 0;
    const QVariant found = value(row, column);
    const QString raw = m_mode == Mode::Client ? rowAt(row)->at(3).toString() : found.toString();
    return raw.toUpper().startsWith(t) ? row : 0;
}

std::optional<ResultTable> SalesJournal::DetailLines(int row) const
{
    const auto* r = rowAt(row);
    if (!r)
        return std::nullopt;
    // The key of the database's habit: No on the "glob" databases, NumVente elsewhere.
    const QVariant key = m_glob ? r->at(0) : r->at(1);
    if (key.isNull() || key.toLongLong() == 0)
        return std::nullopt;
    // Lines belong to their sale by nove. Lines without nove (older data) belong to an
    // older sale, one without lines of its own: by the number column of the database's
    // habit, and by NumVente where that column is empty, as the reports pair them.
    const QString fields =
        QStringLiteral("NoLigne, NoVente, Montant, EcoTaxe, Designation, Marque, NoIMEI, "
                       "RefProduit, TVA, NoSIM, Quantite, "
                       "NoFamille, EAN13recharge, NoSerieRecharge, NoCommande, nove");
    const QString older =
        m_glob ? QStringLiteral("NumVente = ?") : QStringLiteral("COALESCE(NoVente, NumVente) = ?");
    return m_db.queryNative(
        QStringLiteral("SELECT %1 FROM DetailVente WHERE nove = ? UNION ALL "
                       "SELECT %1 FROM DetailVente WHERE nove IS NULL AND %2 AND NOT EXISTS "
                       "(SELECT 1 FROM DetailVente own WHERE own.nove = ?) ORDER BY NoLigne")
            .arg(fields, older),
        {r->at(0), r->at(1), r->at(0)});
}
