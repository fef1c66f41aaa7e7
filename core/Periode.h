#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <optional>
#include <utility>

// A period of whole days, as the user types it (dd/mm/yyyy) and as every query reads it:
// from the first day 00:00:00 up to the day after the last, 00:00:00, excluded, so that
// the last second of the last day counts and no engine rounds a 23:59:59.
class Periode
{
public:
    QDate debut;
    QDate fin;

    Periode() = default;
    Periode(const QDate& d, const QDate& f) : debut(d), fin(f) {}

    // The dates a period may hold: SQL Server's datetime starts in 1753, and the day
    // after the last one still has four digits of year on every engine.
    static QDate premierJour() { return QDate(1753, 1, 1); }
    static QDate dernierJour() { return QDate(9999, 12, 30); }

    // A d/m/yy or dd/mm/yyyy text as a date; two-digit years read 1930-2029. No value for
    // a text that is not one, or a date outside the dates a period may hold.
    static std::optional<QDate> parseDate(const QString& text);
    static QString dateText(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

    // Why two typed dates are not a period ("La date de départ n'est pas valide", ...),
    // or the empty text when they are one.
    static QString erreur(const QString& debut, const QString& fin);
    // Two typed dates as a period; no value when erreur() says why not.
    static std::optional<Periode> parse(const QString& debut, const QString& fin);

    bool isValid() const
    {
        return debut.isValid() && fin.isValid() && debut <= fin && debut >= premierJour() &&
               fin <= dernierJour();
    }
    int jours() const { return int(debut.daysTo(fin)) + 1; }
    // "1 jour", "30 jours".
    QString joursTexte() const;
    QString texteDebut() const { return dateText(debut); }
    QString texteFin() const { return dateText(fin); }

    // The two parameters of "LaDate >= ? AND LaDate < ?".
    QDateTime borneDebut() const { return QDateTime(debut, QTime(0, 0)); }
    QDateTime borneFin() const { return QDateTime(fin.addDays(1), QTime(0, 0)); }
    QVariantList bornes() const { return {borneDebut(), borneFin()}; }

    // The period in two halves of whole days, the first holding the middle day; a period
    // of one day is its own first half and leaves the second invalid.
    std::pair<Periode, Periode> moities() const;

    // Quick periods, from the day given.
    static Periode LeMoisDernier(const QDate& today);
    static Periode LaSemaineDerniere(const QDate& today);
    static Periode DepuisDebutMois(const QDate& today);
    static Periode DepuisDebutAnnee(const QDate& today);
    // The n days ending on the day given.
    static Periode JoursFinissant(const QDate& today, int n);

    friend bool operator==(const Periode&, const Periode&) = default;
};
