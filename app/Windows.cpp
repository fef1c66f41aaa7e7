#include "Windows.h"

#include "AppException.h"
#include "ErrorReport.h"
#include "FenCompteRendu.h"
#include "FrmPrincipal.h"
#include "FrmStock.h"
#include "FrmVente.h"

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
    // The sales journal stays loaded once opened: "Fermer" hides it.
    main.setOpener(QStringLiteral("CmdVente"), [this, &main, &ui, &settings] {
        try {
            if (!m_vente)
                m_vente = std::make_unique<FrmVente>(ui, settings, &main);
            m_vente->setWindowState(m_vente->windowState() | Qt::WindowMaximized);
            m_vente->exec();
        } catch (const AppException& e) {
            ErrorReport::ReportError(ui, QStringLiteral("Form_Load"), e);
        }
    });
    // The report window, made at each opening on its own connection.
    main.setOpener(QStringLiteral("CmdReport"), [&main, &ui, &settings] {
        try {
            FenCompteRendu report(ui, settings, &main);
            report.setWindowState(report.windowState() | Qt::WindowMaximized);
            report.exec();
        } catch (const AppException& e) {
            ErrorReport::ReportError(ui, QStringLiteral("Form_Load"), e);
        }
    });
}

Windows::~Windows() = default;
