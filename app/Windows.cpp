#include "Windows.h"

#include "AppException.h"
#include "ErrorReport.h"
#include "FenBadgeMaintenance.h"
#include "FenFamille.h"
#include "FenFournisseur.h"
#include "FenSites.h"
#include "FenTailles.h"
#include "FrmPrincipal.h"
#include "FrmStock.h"

#include <QApplication>

namespace {
// A window loaded for one modal use: its connection opens and closes with it.
template <typename Window>
std::function<void()> modal(FrmPrincipal& main, Ui& ui, AppSettings& settings,
                            const QString& context)
{
    return [&main, &ui, &settings, context] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::unique_ptr<Window> window;
        try {
            window = std::make_unique<Window>(ui, settings, &main);
        } catch (const AppException& e) {
            QApplication::restoreOverrideCursor();
            ErrorReport::ReportError(ui, context, e);
            return;
        }
        QApplication::restoreOverrideCursor();
        window->exec();
    };
}
} // namespace

Windows::Windows(FrmPrincipal& main, Ui& ui, AppSettings& settings)
{
    // The article window is loaded hidden at start, so that its first display is quick.
    try {
        m_stock = std::make_unique<FrmStock>(ui, settings, &main);
    } catch (const AppException& e) {
        ErrorReport::ReportError(ui, QStringLiteral("Form load frm principale"), e);
    }
    if (m_stock) {
        FrmStock* stock = m_stock.get();
        main.setOpener(QStringLiteral("CmdStock"), [stock] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            stock->DBGridStockVisible();
            stock->show();
            stock->raise();
            QApplication::restoreOverrideCursor();
        });
    }
    main.setOpener(QStringLiteral("CmdFamilles"),
                   modal<FenFamille>(main, ui, settings, QStringLiteral("CmdFamilles_Click")));
    main.setOpener(QStringLiteral("CmdTailles"),
                   modal<FenTailles>(main, ui, settings, QStringLiteral("CmdTailles_Click")));
    main.setOpener(QStringLiteral("CmdFournissueur"),
                   modal<FenFournisseur>(main, ui, settings, QStringLiteral("CmdFournissueur_Click")));
    main.setOpener(QStringLiteral("CmdSites"),
                   modal<FenSites>(main, ui, settings, QStringLiteral("CmdSites_Click")));
    main.setOpener(QStringLiteral("CmdBadgeMainten"),
                   modal<FenBadgeMaintenance>(main, ui, settings,
                                              QStringLiteral("CmdBadgeMainten_Click")));
}

Windows::~Windows() = default;
