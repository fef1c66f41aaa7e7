#pragma once

#include "AppException.h"
#include "Ui.h"

// An expected refusal: what the user asked for breaks a rule of the program ("Le Site
// existe déjà !", "La date de fin n'est pas valide"). Logic classes throw it with the
// French text the window shows; FailureBoundary::run shows it as a message with its icon
// and title, and does not log it as an error.
class Refusal : public AppException
{
public:
    explicit Refusal(QString text, Ui::Icon icon = Ui::Icon::Warning, QString title = QString())
        : AppException(0, std::move(text)), m_icon(icon), m_title(std::move(title))
    {
    }

    Ui::Icon icon() const { return m_icon; }
    const QString& title() const { return m_title; }

private:
    Ui::Icon m_icon;
    QString m_title;
};
