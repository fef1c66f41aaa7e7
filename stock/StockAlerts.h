#pragma once

#include "core/Periode.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

class Database;
class Ui;

// The stock alerts without the window: alert levels recomputed from what was
// handed out over a period (view Consomations) and each article's delivery delay.
class StockAlerts
{
public:
    StockAlerts(Database& db, Ui& ui);

    // The period chosen, as dd/mm/yyyy texts; both empty until one is chosen.
    QString Debut;
    QString Fin;

    // The period a calculation uses: the chosen one (an empty end is today), or the 31
    // days ending today when no start was chosen. A date that is not one, or an end
    // before the start, is a Refusal saying why.
    Periode PeriodeUtilisee(const QDate& today = QDate::currentDate());

    static QString TexteConfirmation(const Periode& p);
    // "Calcul des alertes rupture de stock": asks, then calculates on Yes. Answers the
    // number of articles whose level was written, or no value when the user said no.
    // Throws as CalulDesStockAlerte.
    std::optional<int> Confirmer(const QDate& today = QDate::currentDate());

    // Drops and creates Consomations for the period and writes the new levels, all in
    // one transaction. Answers the number of levels written. A wrong period is a Refusal
    // (nothing touched), a database failure an AppException (everything rolled back).
    int CalulDesStockAlerte(const QDate& today = QDate::currentDate());

    // The level of one article: total / days x (delay + 6), or x 7 without a delay;
    // half to even, never negative.
    static qint64 Niveau(double total, int days, const QVariant& delay);
    // The T-SQL text that creates the view for a period.
    static QString TexteVue(const Periode& p);

    // How long the phases of the last calculation took, in milliseconds (benchmarks).
    struct Durees {
        double vue = 0;      // drop and create the view
        double lecture = 0;  // the totals through the view, the delays
        double ecriture = 0; // the levels written, the commit included
    };
    const Durees& dernieresDurees() const { return m_durees; }

private:
    // The period's lines paired with their sale by nove, the fastest way for the engine.
    QString linesWithNove(const QVariantList& bounds);

    Database& m_db;
    Ui& m_ui;
    Durees m_durees;
};
