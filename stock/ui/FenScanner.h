#pragma once

#include "core/BackgroundTask.h"
#include "stock/SaneScanner.h"

#include <QDialog>
#include <QImage>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class Ui;

// The scanner window "Scanner": choose the scanner, scan one page (off the interface
// thread, with its progress and "Annuler"), see it, "OK". The page is given back by
// image(); what becomes of it is the caller's business.
class FenScanner : public QDialog
{
    Q_OBJECT
public:
    explicit FenScanner(Ui& ui, QWidget* parent = nullptr);

    // "Selectionnez le scanner": the devices SANE sees, in the list (looked for off the
    // interface thread; scannersTrouves() when the list is filled).
    void SelectionnerScanner();
    // "Scannez": one page from the scanner of the list (the first one when none).
    void Scannez();
    // "Annuler" while a page is being scanned.
    void Annuler();
    bool enCours() const { return m_listing.isRunning() || m_scanning.isRunning(); }

    // The last page scanned whole; null when none.
    QImage image() const { return m_image; }

Q_SIGNALS:
    void scanTermine();
    void scannersTrouves();

protected:
    void done(int result) override;

private:
    struct Found {
        QList<SaneScanner::Device> devices;
        QString error;
    };
    void listingFinished();
    void scanFinished();
    void stopScan();

    Ui& m_ui;
    QComboBox* m_devices = nullptr;
    QLabel* m_picture = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_select = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    BackgroundTask<Found> m_listing;
    BackgroundTask<SaneScanner::Resultat> m_scanning;
    QImage m_image;
};
