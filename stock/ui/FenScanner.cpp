/*
 * Lists the SANE scanners and scans one page, each on its own background task. Starting either
 * task disables both the select and scan buttons, and each start returns at once while any task
 * runs. The finished handlers enable the buttons again, report errors, and emit scannersTrouves or
 * scanTermine. The last page received is kept in m_image, and done cancels both tasks before
 * closing.
 */
#include "FenScanner.h"

#include "core/Ui.h"
#include "core/ui/WindowWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using WindowWidgets::makeButton;

FenScanner::FenScanner(Ui& ui, QWidget* parent) : QDialog(parent), m_ui(ui)
{
    setObjectName(QStringLiteral("FenScanner"));
    setWindowTitle(QStringLiteral("Scanner"));
    m_devices = new QComboBox(this);
    m_devices->setObjectName(QStringLiteral("scannersComboBox"));
    m_devices->setMinimumWidth(320);
    m_select = makeButton(this, QStringLiteral("Selectionnez le scanner"),
                          QStringLiteral("selectionnerScannerPushButton"));
    m_scan = makeButton(this, QStringLiteral("Scannez"), QStringLiteral("scannezPushButton"));
    m_cancel = makeButton(this, QStringLiteral("Annuler"), QStringLiteral("annulerPushButton"));
    m_cancel->setEnabled(false);
    m_ok = makeButton(this, QStringLiteral("OK"), QStringLiteral("okPushButton"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressionProgressBar"));
    m_progress->setRange(0, 100);
    m_progress->hide();
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("pageLabel"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(300, 400);
    m_picture->setFrameShape(QFrame::Box);

    auto* top = new QHBoxLayout;
    top->addWidget(m_devices, 1);
    top->addWidget(m_select);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_scan);
    bottom->addWidget(m_progress, 1);
    bottom->addWidget(m_cancel);
    bottom->addStretch();
    bottom->addWidget(m_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_picture, 1);
    layout->addLayout(bottom);

    connect(m_select, &QPushButton::clicked, this, &FenScanner::SelectionnerScanner);
    connect(m_scan, &QPushButton::clicked, this, &FenScanner::Scannez);
    connect(m_cancel, &QPushButton::clicked, this, &FenScanner::Annuler);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // The finished signals bring each task's result back to its handler on the dialog.
    connect(&m_listing, &BackgroundTaskBase::finished, this, &FenScanner::listingFinished);
    connect(&m_scanning, &BackgroundTaskBase::progressChanged, m_progress, &QProgressBar::setValue);
    connect(&m_scanning, &BackgroundTaskBase::finished, this, &FenScanner::scanFinished);
}

void FenScanner::SelectionnerScanner()
{
    // Looking for scanners on the network may take a while: off the interface thread.
    if (enCours())
        return;
    m_scan->setEnabled(false);
    m_select->setEnabled(false);
    m_devices->clear();
    // The device list and any error text from Peripheriques come back together as one Found.
    m_listing.start([](BackgroundTaskBase::Control&) {
        Found found;
        found.devices = SaneScanner::Peripheriques(&found.error);
        return found;
    });
}

void FenScanner::listingFinished()
{
    m_scan->setEnabled(true);
    m_select->setEnabled(true);
    // Each item shows the name, plus the label when there is one, and keeps the bare name as data
    // for Scannez.
    const Found found = std::move(m_listing.result());
    for (const SaneScanner::Device& d : found.devices)
        m_devices->addItem(d.label.isEmpty() ? d.name : d.name + QStringLiteral(" — ") + d.label,
                           d.name);
    // An error takes precedence; an empty list without an error gets a warning instead.
    if (!found.error.isEmpty())
        m_ui.message(found.error, QStringLiteral("Scanner"), Ui::Icon::Critical, Ui::Buttons::Ok);
    else if (found.devices.isEmpty())
        m_ui.message(QStringLiteral("Aucun scanner n'est disponible"), QStringLiteral("Scanner"),
                     Ui::Icon::Warning, Ui::Buttons::Ok);
    Q_EMIT scannersTrouves();
}

void FenScanner::Scannez()
{
    if (enCours())
        return;
    // The device name comes from the item data, not from the text shown.
    const QString device = m_devices->currentData().toString();
    m_progress->setValue(0);
    m_progress->show();
    m_scan->setEnabled(false);
    m_select->setEnabled(false);
    m_cancel->setEnabled(true);
    // The stop flag is given to the scan so Annuler can end it; percentages go to the progress bar
    // through progressChanged.
    m_scanning.start([device](BackgroundTaskBase::Control& control) {
        return SaneScanner::Scanner(
            device, [&control](int percent) { control.progress(percent); }, &control.stopFlag());
    });
}

void FenScanner::Annuler()
{
    // This only asks the scan to stop; scanFinished still runs, and its annule flag silences the
    // error.
    m_scanning.requestStop();
}

void FenScanner::stopScan()
{
    // Its end, still on its way, is not shown.
    m_listing.cancel();
    m_scanning.cancel();
}

void FenScanner::scanFinished()
{
    m_progress->hide();
    m_scan->setEnabled(true);
    m_select->setEnabled(true);
    m_cancel->setEnabled(false);
    const SaneScanner::Resultat& result = m_scanning.result();
    // A scan with no image leaves the previous page in m_image; the label shows a copy scaled to
    // its size, while the full image is kept.
    if (!result.image.isNull()) {
        m_image = result.image;
        m_picture->setPixmap(QPixmap::fromImage(
            m_image.scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else if (!result.annule) {
        m_ui.message(result.erreur, QStringLiteral("Scanner"), Ui::Icon::Critical, Ui::Buttons::Ok);
    }
    Q_EMIT scanTermine();
}

void FenScanner::done(int result)
{
    // A page being scanned when the window closes is given up.
    stopScan();
    QDialog::done(result);
}
