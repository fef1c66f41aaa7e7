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
#include <QThread>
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
}

FenScanner::~FenScanner()
{
    stopScan();
}

void FenScanner::SelectionnerScanner()
{
    // Looking for scanners on the network may take a while: off the interface thread.
    if (m_thread)
        return;
    m_scan->setEnabled(false);
    m_select->setEnabled(false);
    m_devices->clear();
    m_thread = QThread::create([this] { m_found = SaneScanner::Peripheriques(&m_foundError); });
    connect(m_thread, &QThread::finished, this, [this] {
        if (!m_thread)
            return;
        m_thread->wait();
        m_thread->deleteLater();
        m_thread = nullptr;
        m_scan->setEnabled(true);
        m_select->setEnabled(true);
        for (const SaneScanner::Device& d : std::as_const(m_found))
            m_devices->addItem(
                d.label.isEmpty() ? d.name : d.name + QStringLiteral(" — ") + d.label, d.name);
        if (!m_foundError.isEmpty())
            m_ui.message(m_foundError, QStringLiteral("Scanner"), Ui::Icon::Critical,
                         Ui::Buttons::Ok);
        else if (m_found.isEmpty())
            m_ui.message(QStringLiteral("Aucun scanner n'est disponible"),
                         QStringLiteral("Scanner"), Ui::Icon::Warning, Ui::Buttons::Ok);
        m_found.clear();
        m_foundError.clear();
        Q_EMIT scannersTrouves();
    });
    m_thread->start();
}

void FenScanner::Scannez()
{
    if (m_thread)
        return;
    const QString device = m_devices->currentData().toString();
    m_cancelRequested = false;
    m_progress->setValue(0);
    m_progress->show();
    m_scan->setEnabled(false);
    m_select->setEnabled(false);
    m_cancel->setEnabled(true);
    m_thread = QThread::create([this, device] {
        m_result = SaneScanner::Scanner(
            device,
            [this](int percent) {
                QMetaObject::invokeMethod(
                    m_progress, [this, percent] { m_progress->setValue(percent); },
                    Qt::QueuedConnection);
            },
            &m_cancelRequested);
    });
    connect(m_thread, &QThread::finished, this, &FenScanner::scanFinished);
    m_thread->start();
}

void FenScanner::Annuler()
{
    m_cancelRequested = true;
}

void FenScanner::stopScan()
{
    if (!m_thread)
        return;
    m_cancelRequested = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void FenScanner::scanFinished()
{
    if (!m_thread)
        return;
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    m_progress->hide();
    m_scan->setEnabled(true);
    m_select->setEnabled(true);
    m_cancel->setEnabled(false);
    if (!m_result.image.isNull()) {
        m_image = m_result.image;
        m_picture->setPixmap(QPixmap::fromImage(
            m_image.scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else if (!m_result.annule) {
        m_ui.message(m_result.erreur, QStringLiteral("Scanner"), Ui::Icon::Critical,
                     Ui::Buttons::Ok);
    }
    m_result = {};
    Q_EMIT scanTermine();
}

void FenScanner::done(int result)
{
    // A page being scanned when the window closes is given up.
    stopScan();
    QDialog::done(result);
}
