#include "Windows.h"

#include "AppException.h"
#include "ErrorReport.h"
#include "FrmPrincipal.h"
#include "FrmStock.h"
#include "SynchroRunner.h"

#include <QApplication>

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

    // The synchronisation runs off the interface thread; a click during a run does nothing.
    auto* synchro = new SynchroRunner(ui, settings, main.synchroPanel(), main.progressBar(), &main);
    synchro->setObjectName(QStringLiteral("synchroRunner"));
    main.setOpener(QStringLiteral("CmdSync"), [synchro] { synchro->start(); });
}

Windows::~Windows() = default;
