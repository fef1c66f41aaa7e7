#pragma once

class QWidget;

// Centring of windows and panels; apart from FonctionUtilitaires so that the code
// without a display does not link the widgets.
namespace FonctionUtilitaires
{

// Centres a top-level window on its screen.
void CentreForm(QWidget* window);
// Moves a panel to ((screen width - width) / 2, (screen height - height) / 2) in the
// coordinates of its window.
void CentreControl(QWidget* control);

} // namespace FonctionUtilitaires
