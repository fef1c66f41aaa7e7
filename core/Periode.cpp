/*
 * Reads dates typed as day/month/year, which must lie between premierJour() and dernierJour(). It
 * checks a start and end pair, either with a message naming the failing part or with an optional
 * Periode, builds the usual periods around a given today, and splits a period in two.
 */
#include "Periode.h"

#include <QRegularExpression>

std::optional<QDate> Periode::parseDate(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2)
        year += year < 30 ? 2000 : 1900;
    // QDate refuses impossible dates such as 31/02, so they give no value.
    const QDate d(year, m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid() || d < premierJour() || d > dernierJour())
        return std::nullopt;
    return d;
}

QString Periode::erreur(const QString& debut, const QString& fin)
{
    const auto d = parseDate(debut);
    if (!d)
        return QStringLiteral("La date de départ n'est pas valide");
    const auto f = parseDate(fin);
    if (!f)
        return QStringLiteral("La date de fin n'est pas valide");
    if (*d > *f)
        return QStringLiteral("La date de départ est postérieure à la date de fin");
    return QString();
}

QString Periode::joursTexte() const
{
    const int n = jours();
    // Only counts above 1 take the plural, so 0 gives "0 jour".
    return QString::number(n) + (n > 1 ? QStringLiteral(" jours") : QStringLiteral(" jour"));
}

std::optional<Periode> Periode::parse(const QString& debut, const QString& fin)
{
    const auto d = parseDate(debut);
    const auto f = parseDate(fin);
    if (!d || !f || *d > *f)
        return std::nullopt;
    return Periode(*d, *f);
}

Periode Periode::LeMoisDernier(const QDate& today)
{
    // addMonths(-1) on the first of January moves to December of the year before.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    return {first, first.addDays(first.daysInMonth() - 1)};
}

Periode Periode::LaSemaineDerniere(const QDate& today)
{
    // The Monday to Sunday week that holds the day a week ago.
    const QDate d = today.addDays(-7);
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday); a Wednesday goes back 2 days.
    const QDate monday = d.addDays(1 - d.dayOfWeek());
    return {monday, monday.addDays(6)};
}

Periode Periode::DepuisDebutMois(const QDate& today)
{
    return {QDate(today.year(), today.month(), 1), today};
}

Periode Periode::DepuisDebutAnnee(const QDate& today)
{
    return {QDate(today.year(), 1, 1), today};
}

Periode Periode::JoursFinissant(const QDate& today, int n)
{
    // The period holds n days and ends on today: n = 7 starts six days before today.
    return {today.addDays(1 - n), today};
}

std::pair<Periode, Periode> Periode::moities() const
{
    // The middle is rounded down: days 1 to 5 split into 1–3 and 4–5. A one-day period keeps
    // itself and gives an empty Periode as its second half.
    const QDate middle = debut.addDays(debut.daysTo(fin) / 2);
    if (middle >= fin)
        return {*this, Periode()};
    return {Periode(debut, middle), Periode(middle.addDays(1), fin)};
}
