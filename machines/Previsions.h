#pragma once

#include "MachineRefills.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>
#include <optional>

class Database;
class Periode;
struct AppSettings;

// When each machine runs out: the units present of each planned article (counted as the
// refill sheets count them) over its daily sales of the last whole days, and the machines
// that stopped sending sales. One computation for the dashboard, the command and the digest.
namespace Previsions
{

// [Prevision] of automat.ini: the days of sales that make a rate, and the days without a
// sale after which a machine that sold regularly is silent.
struct Rules {
    int jours = 28;
    int silence = 3;
};

struct ArticleForecast {
    int reference = 0;
    QVariant code;
    QString designation;
    int present = 0; // units over its positions (lockers for a locker machine)
    qint64 sold = 0; // units sold over the window
    int jours = 0;   // the window's days
    // Whole days until it is empty; none when it does not sell.
    std::optional<int> days() const;
};

struct MachineForecast {
    MachineInfo machine;
    QString ident;   // IdentMachine of its sales; empty: the machine has none
    QString refused; // the machine cannot be laid out (its refill reading says why)
    // "non calculable : plus de 37 positions" (no plan, no slots, or no layout); empty
    // when the machine's positions can be counted.
    QString nonCalculable;
    QVector<ArticleForecast> articles; // by reference
    // The first article to run out, its days and the date; none when nothing runs out.
    // A planned position with no unit present makes it today.
    std::optional<QDate> videLe;
    int reference = 0;
    int jours = 0;
    // The sales' activity: days with a sale over the window's length up to the last sale,
    // the last sale (up to the end of today, however old), the last file integrated with
    // sales of the machine.
    int salesDays = 0;
    QDateTime lastSale;
    QString lastFile;
    QDate lastFileDate;
    // Silent until it sells again: its rates are those of the days before its last sale.
    bool silent = false;

    bool hasIdent() const { return !ident.isEmpty(); }
    // "non calculable : ...", "sans identifiant", "silencieuse" or empty.
    QString etat() const;
    // "silencieuse depuis le JJ/MM" (the day of its last sale).
    QString silenceText() const;
    // "JJ/MM/AAAA", for a silent machine "JJ/MM/AAAA au rythme d'avant le JJ/MM" (its
    // date is from its last known rate); empty when nothing runs out.
    QString videLeText() const;
    const ArticleForecast* first() const;
};

// The round's horizon, the same for the digest, the dashboard and the command: the
// machines empty on that day at the latest ("vides au plus tard le JJ/MM/AAAA").
constexpr int kJoursTournee = 3;
QDate horizon(const QDate& today);
// "vides au plus tard le JJ/MM/AAAA"
QString horizonText(const QDate& day);

struct Forecast {
    QDate today;
    Rules rules;
    // Silent machines first (by number), then by the date they run out (the lowest
    // number first on a tie), then the machines where nothing runs out, by number.
    QVector<MachineForecast> machines;
    const MachineForecast* machine(int no) const;
    // The machines whose date falls on the day given or before, in the list's order (a
    // silent machine too: its forecast is from its sales before it fell silent).
    QList<int> emptyBy(const QDate& day) const;
};

// The rules of automat.ini.
Rules rules(const AppSettings& settings);

// The forecast of the machines read by the refill computation, for "today" (the window
// ends at today 00:00). Throws AppException when the database fails.
Forecast compute(Database& db, const QVector<MachineRefill>& machines, const QDate& today,
                 const Rules& rules);
// The same for every machine.
Forecast read(Database& db, const QDate& today, const Rules& rules);

// The rates alone: units of each article sold by each machine over the days, keyed by
// machine then reference (the benchmark measures this reading).
QHash<int, QHash<int, qint64>> soldByMachine(Database& db, const Periode& days);

} // namespace Previsions
