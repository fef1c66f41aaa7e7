/*
 * Centres widgets on the screen they are shown on. When the widget has no screen, the primary
 * screen is used, and when there is none, a fixed 1024×768 rectangle.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace FonctionUtilitaires
{

static QRect screenGeometry(QWidget* w)
{
    QScreen* screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

void CentreForm(QWidget* window)
{
    if (!window)
        return;
    const QRect screen = screenGeometry(window);
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen.center());
    window->move(frame.topLeft());
}

void CentreControl(QWidget* control)
{
    if (!control)
        return;
    const QRect screen = screenGeometry(control);
    // This uses only the screen's size, not its origin, and the result is in the parent's
    // coordinates.
    control->move((screen.width() - control->width()) / 2,
                  (screen.height() - control->height()) / 2);
}

} // namespace FonctionUtilitaires
