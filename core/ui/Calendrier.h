#pragma once

#include "core/Periode.h"

#include <QDialog>
#include <optional>

class QCalendarWidget;
class QLabel;

// The date picker: a month view in which the user selects a range (a click starts it,
// a later day ends it, shift extends it; Return or Space picks the day under the
// keyboard). It shows the first and last dates and the number of days. "Fermer" keeps
// the range; a single day is a one-day period.
class Calendrier : public QDialog
{
    Q_OBJECT
public:
    Calendrier(const Periode& current, QWidget* parent = nullptr);

    // Shows the picker modally on the caller's period; no value when it is dismissed.
    static std::optional<Periode> Choisir(const Periode& current, QWidget* parent = nullptr);

    QDate PeriodStart() const { return m_start; }
    QDate PeriodEnd() const { return m_end.isValid() ? m_end : m_start; }
    int NbJourselectionne() const { return int(PeriodStart().daysTo(PeriodEnd())) + 1; }

    // A click on a day (extend: shift held).
    void pick(const QDate& day, bool extend);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QCalendarWidget* m_calendar;
    QLabel* m_debut;
    QLabel* m_fin;
    QLabel* m_jours;
    QDate m_start;
    QDate m_end;
    QDate m_shownStart, m_shownEnd; // the range painted in the view
};
