#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>

// The scanner through SANE, in place of TWAIN: the devices, and one page scanned into
// memory. Each call opens and closes the SANE library itself, one call at a time in the
// process; the scan may run on any thread (it is meant for a worker thread).
class SaneScanner
{
public:
    struct Device {
        QString name;  // what sane_open takes
        QString label; // vendor, model and kind, for the list
    };
    // The devices SANE sees; error set when the library fails.
    static QList<Device> Peripheriques(QString* error = nullptr);

    struct Resultat {
        QImage image;        // null unless the page was read whole
        bool annule = false; // the user cancelled
        QString erreur;      // why there is no page, in French
    };
    // Scans one page in colour on the device (the first one when name is empty).
    // progress gets 0..100 from the scanning thread; cancel is polled between reads.
    static Resultat Scanner(const QString& name, const std::function<void(int)>& progress = {},
                            const std::atomic_bool* cancel = nullptr);

    // The French text of a SANE status.
    static QString TexteStatut(int status);
};
