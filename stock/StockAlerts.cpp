#include "StockAlerts.h"

#include "core/Refusal.h"

#include "core/AppException.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/ResultTable.h"
#include "core/db/SqlDialect.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <cmath>
#include <limits>

namespace
{
// Nearest whole number, a value exactly halfway going to the even neighbour.
double halfToEven(double x)
{
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff > 0.5)
        return lower + 1;
    if (diff < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}
} // namespace

StockAlerts::StockAlerts(Database& db, Ui& ui) : m_db(db), m_ui(ui) {}

Periode StockAlerts::PeriodeUtilisee(const QDate& today)
{
    // No period chosen: the last 31 days, today included.
    if (Debut.trimmed().isEmpty())
        return Periode::JoursFinissant(today, 31);
    // An empty end is today.
    const QString fin = Fin.trimmed().isEmpty() ? Periode::dateText(today) : Fin;
    const QString why = Periode::erreur(Debut, fin);
    const std::optional<Periode> p = Periode::parse(Debut, fin);
    if (!why.isEmpty() || !p)
        throw Refusal(why.isEmpty() ? QStringLiteral("Période incorrecte") : why, Ui::Icon::Warning,
                      QStringLiteral("Calcul des stock alertes"));
    return *p;
}

QString StockAlerts::TexteConfirmation(const Periode& p)
{
    return QStringLiteral("Pour calculer les alertes de rupture de stock en fonction de la période "
                          "consommation:\ndu %1 au %2 soit %3 jour(s)\nchoisissez oui!")
        .arg(p.texteDebut(), p.texteFin())
        .arg(p.jours());
}

std::optional<int> StockAlerts::Confirmer(const QDate& today)
{
    const Periode p = PeriodeUtilisee(today);
    if (m_ui.message(TexteConfirmation(p), QStringLiteral("Calcul des stock alertes"),
                     Ui::Icon::Information, Ui::Buttons::YesNoCancel) != Ui::Answer::Yes)
        return std::nullopt;
    return CalulDesStockAlerte(today);
}

qint64 StockAlerts::Niveau(double total, int days, const QVariant& delay)
{
    if (days < 1)
        return 0;
    const double factor =
        delay.isNull() || delay.toString().trimmed().isEmpty() ? 7.0 : delay.toDouble() + 6.0;
    const double level = halfToEven(total / days * factor);
    if (!(level > 0)) // negative, zero or not a number
        return 0;
    return level >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                            : qint64(level);
}

QString StockAlerts::TexteVue(const Periode& p)
{
    // Lines belong to their sale by nove; lines without nove (older data) by NumVente.
    const auto text = [](const QDateTime& t) {
        return t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    };
    const QString from = text(p.borneDebut());
    const QString to = text(p.borneFin());
    const QString period = QStringLiteral(" WHERE Ventes.LaDate >= CONVERT(DATETIME, '%1', 103)"
                                          " AND Ventes.LaDate < CONVERT(DATETIME, '%2', 103)")
                               .arg(from, to);
    const QString select = QStringLiteral(
        " SELECT DetailVente.Reference, DetailVente.Designation, SUM(DetailVente.Quantite) AS "
        "Total FROM DetailVente INNER JOIN Ventes ON %1");
    const QString group =
        QStringLiteral(" GROUP BY DetailVente.Reference, DetailVente.Designation, Ventes.LaDate");
    return QStringLiteral("CREATE VIEW Consomations AS") +
           select.arg(QStringLiteral("DetailVente.nove = Ventes.No")) + period + group +
           QStringLiteral(" UNION ALL") +
           select.arg(QStringLiteral(
               "DetailVente.nove IS NULL AND DetailVente.NumVente = Ventes.NumVente")) +
           period + group;
}

QString StockAlerts::linesWithNove(const QVariantList& bounds)
{
    const QString where =
        QStringLiteral(" WHERE DetailVente.nove = Ventes.No AND Ventes.LaDate >= ? AND "
                       "Ventes.LaDate < ?");
    if (m_db.scansLinesForWideRanges()) {
        // SQLite reaches a long period's lines faster by reading the lines in their order
        // and each sale by its key than through the index of dates (random reads).
        const qint64 all = m_db.queryNative(QStringLiteral("SELECT COUNT(*) FROM Ventes"))
                               .rows.value(0)
                               .value(0)
                               .toLongLong();
        const qint64 inPeriod =
            m_db.queryNative(
                    QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE LaDate >= ? AND LaDate < ?"),
                    bounds)
                .rows.value(0)
                .value(0)
                .toLongLong();
        if (inPeriod * 10 > all)
            return QStringLiteral("SELECT DetailVente.Reference, DetailVente.Quantite FROM "
                                  "DetailVente NOT INDEXED CROSS JOIN Ventes") +
                   where;
    }
    return QStringLiteral("SELECT DetailVente.Reference, DetailVente.Quantite FROM DetailVente "
                          "INNER JOIN Ventes ON DetailVente.nove = Ventes.No WHERE "
                          "Ventes.LaDate >= ? AND Ventes.LaDate < ?");
}

int StockAlerts::CalulDesStockAlerte(const QDate& today)
{
    // Both dates are checked before the view is touched.
    const Periode p = PeriodeUtilisee(today);
    const int days = p.jours();
    m_durees = {};
    QElapsedTimer clock;
    clock.start();
    const auto lap = [&clock] { return clock.nsecsElapsed() / 1e6; };
    {
        Database::Transaction tx(m_db);
        // Two workstations rebuilding the view at once would collide on its name: the
        // second waits for the first.
        m_db.lockTask(QStringLiteral("automat-alertes-stock"));
        // On this window's own connection, without any administrator login.
        m_db.executeNative(m_db.dropViewIfExists(QStringLiteral("Consomations")));
        m_db.execute(TexteVue(p));
        m_durees.vue = lap();

        // Each article's delay, through a map.
        QHash<qint64, QVariant> delays;
        const ResultTable articles = m_db.queryNative(
            QStringLiteral("SELECT Reference, DelaiLivraison FROM ArticleEnStock"));
        delays.reserve(articles.rows.size());
        for (const auto& row : articles.rows)
            delays.insert(row[0].toLongLong(), row[1]);

        // The view's totals per article, in one pass over the same lines: grouping a
        // year of lines by date and designation first, as the view does, takes seconds.
        const QVariantList bounds = p.bornes();
        const ResultTable totals = m_db.queryNative(
            QStringLiteral("SELECT L.Reference, SUM(L.Quantite) AS GrTotal FROM (") +
                linesWithNove(bounds) +
                QStringLiteral(
                    " UNION ALL SELECT DetailVente.Reference, DetailVente.Quantite FROM "
                    "DetailVente INNER JOIN Ventes ON DetailVente.nove IS NULL AND "
                    "DetailVente.NumVente = Ventes.NumVente WHERE Ventes.LaDate >= ? AND "
                    "Ventes.LaDate < ?) AS L GROUP BY L.Reference"),
            bounds + bounds);
        m_durees.lecture = lap() - m_durees.vue;
        const QString update =
            QStringLiteral("UPDATE ArticleEnStock SET StockAlert = ? WHERE Reference = ?");
        int written = 0;
        for (const auto& row : totals.rows) {
            if (row[0].isNull())
                continue;
            const auto it = delays.constFind(row[0].toLongLong());
            if (it == delays.constEnd())
                continue; // a reference no article has
            m_db.executeNative(update, {Niveau(row[1].toDouble(), days, *it), it.key()});
            ++written;
        }
        tx.commit();
        m_durees.ecriture = lap() - m_durees.vue - m_durees.lecture;
        return written;
    }
}
