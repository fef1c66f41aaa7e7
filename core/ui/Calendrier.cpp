#include "Calendrier.h"
#include "core/Periode.h"

#include "WindowWidgets.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTextCharFormat>
#include <QVBoxLayout>

Calendrier::Calendrier(const Periode& current, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Calendrier"));
    setWindowTitle(QStringLiteral("Sélection de date"));
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("moisCalendarWidget"));
    m_calendar->setLocale(QLocale(QLocale::French, QLocale::France));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(true);
    m_debut = new QLabel(this);
    m_debut->setObjectName(QStringLiteral("debutLabel"));
    m_fin = new QLabel(this);
    m_fin->setObjectName(QStringLiteral("finLabel"));
    m_jours = new QLabel(this);
    m_jours->setObjectName(QStringLiteral("joursLabel"));
    auto* fermer = WindowWidgets::makeButton(this, QStringLiteral("&Fermer"),
                                             QStringLiteral("fermerPushButton"));
    // Enter on it closes; the calendar keeps Enter for its days.
    fermer->setAutoDefault(true);
    connect(fermer, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this] { refresh(); });
    connect(m_calendar, &QCalendarWidget::clicked, this,
            [this](QDate d) { pick(d, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    // Return and Space pick the day under the keyboard.
    if (auto* view = m_calendar->findChild<QTableView*>())
        view->installEventFilter(this);

    auto* dates = new QGridLayout;
    dates->addWidget(new QLabel(QStringLiteral("Du :"), this), 0, 0);
    dates->addWidget(m_debut, 0, 1);
    dates->addWidget(new QLabel(QStringLiteral("Au :"), this), 1, 0);
    dates->addWidget(m_fin, 1, 1);
    dates->addWidget(m_jours, 2, 1);
    dates->setColumnStretch(1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(dates, 1);
    bottom->addWidget(fermer, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_calendar);
    layout->addLayout(bottom);

    // It opens on the caller's period.
    m_start = current.debut.isValid() ? current.debut : QDate::currentDate();
    m_end = current.fin.isValid() && current.fin >= m_start ? current.fin : m_start;
    m_calendar->setSelectedDate(m_start);
    refresh();
    m_calendar->setFocus();
}

std::optional<Periode> Calendrier::Choisir(const Periode& current, QWidget* parent)
{
    Calendrier c(current, parent);
    if (c.exec() != QDialog::Accepted)
        return std::nullopt;
    return Periode{c.PeriodStart(), c.PeriodEnd()};
}

void Calendrier::pick(const QDate& day, bool extend)
{
    if (!day.isValid())
        return;
    if (extend || (m_start.isValid() && !m_end.isValid() && day >= m_start)) {
        // The second day of a range, or shift: the range reaches the day.
        if (day < m_start)
            m_start = day;
        else
            m_end = day;
    } else {
        // A new range starts on the day.
        m_start = day;
        m_end = QDate();
    }
    refresh();
}

bool Calendrier::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_Space) {
            pick(m_calendar->selectedDate(), key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Calendrier::refresh()
{
    // Paint the range where the view shows it: the month's grid (six weeks around it),
    // never the millions of days of a range over the whole calendar.
    // A null date clears every day's format (an empty one would be kept, day by day).
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat range;
    range.setBackground(palette().highlight().color().lighter(160));
    const QDate month(m_calendar->yearShown(), m_calendar->monthShown(), 1);
    // The grid starts on the week's first day before the 1st, a whole week before when
    // the 1st is that day.
    int before = (month.dayOfWeek() - int(m_calendar->firstDayOfWeek()) + 7) % 7;
    if (before == 0)
        before = 7;
    const QDate gridStart = month.addDays(-before);
    m_shownStart = qMax(PeriodStart(), gridStart);
    m_shownEnd = qMin(PeriodEnd(), gridStart.addDays(6 * 7 - 1));
    for (QDate d = m_shownStart; d.isValid() && d <= m_shownEnd; d = d.addDays(1))
        m_calendar->setDateTextFormat(d, range);
    m_debut->setText(Periode::dateText(PeriodStart()));
    m_fin->setText(Periode::dateText(PeriodEnd()));
    const int jours = NbJourselectionne();
    m_jours->setText(jours > 1 ? QStringLiteral("%1 Jours").arg(jours) : QStringLiteral("1 Jour"));
}
