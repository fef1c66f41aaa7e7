/*
 * Lists the SANE devices and scans one page into an RGB888 QImage. Each public call takes one
 * process-wide mutex and then a Session that initialises SANE and exits it when the call returns.
 * In Scanner, a Handle owns the open device; the scan starts each frame, reads it until EOF and
 * writes it into the page, with the three-frame formats filling one channel each. Every failure
 * goes through TexteStatut into Resultat.erreur.
 */
#include "SaneScanner.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <csignal>
#include <cstring>
#include <memory>

namespace
{
// SANE is initialised and left by each call; one call at a time.
QMutex& saneLock()
{
    // A function-local static is built once and thread-safely, so every caller locks the same
    // mutex.
    static QMutex lock;
    return lock;
}

// ok records whether sane_exit is owed; status keeps sane_init's failure so the caller can word
// the error.
struct Session {
    bool ok = false;
    SANE_Status status = SANE_STATUS_GOOD;
    Session()
    {
        // A backend's reader thread writes the page into a pipe that a cancel or the
        // end of the scan closes: that write must fail, not end the program.
        static const bool pipeIgnored = [] {
            // Set once per process, on the first Session, and never restored, so it applies to
            // every pipe in the program.
            std::signal(SIGPIPE, SIG_IGN);
            return true;
        }();
        Q_UNUSED(pipeIgnored);
        // sane_init needs somewhere to write the version; the value is not read.
        SANE_Int version = 0;
        status = sane_init(&version, nullptr);
        ok = status == SANE_STATUS_GOOD;
    }
    ~Session()
    {
        if (ok)
            sane_exit();
    }
};

// A null h means there is nothing to cancel or close, which is why a failed sane_open puts it back
// to null.
struct Handle {
    SANE_Handle h = nullptr;
    // A frame started and not read to its end: the backend's reader may still run.
    bool reading = false;
    ~Handle()
    {
        if (!h)
            return;
        // SANE's threaded backends cancel their reader asynchronously; cancelled while it
        // is still allocating its buffer, just after the start, it dies holding the
        // allocator's lock and the cancel waits for it for ever. Given a moment, it is
        // blocked writing its pipe, where cancelling it is safe.
        if (reading)
            QThread::msleep(300);
        // Runs after a complete scan as well as an interrupted one; SANE returns a device to idle
        // through sane_cancel before it is closed.
        sane_cancel(h);
        sane_close(h);
    }
};

// Colour when the device offers it, whatever its default.
void chooseColour(SANE_Handle h)
{
    SANE_Int count = 0;
    // Under the SANE standard, option 0 holds the number of options, so the loop starts at 1 and
    // stops at that count.
    const SANE_Option_Descriptor* first = sane_get_option_descriptor(h, 0);
    if (!first ||
        sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        // Only the scan-mode option that is a settable string restricted to a list is considered.
        if (!d || !d->name || std::strcmp(d->name, SANE_NAME_SCAN_MODE) != 0 ||
            d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(d->cap) ||
            d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
            continue;
        for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v)
            if (std::strcmp(*v, "Color") == 0) {
                // The buffer has the option's declared size, but at least the 6 bytes of "Color"
                // and its terminator, and it is zero-filled. For a size of 32 that is "Color"
                // followed by 27 zero bytes.
                QByteArray value(qMax<SANE_Int>(d->size, 6), '\0');
                std::memcpy(value.data(), "Color", 6);
                SANE_Int info = 0;
                // Its status is not checked: a device that refuses the value scans in its current
                // mode.
                sane_control_option(h, i, SANE_ACTION_SET_VALUE, value.data(), &info);
                return;
            }
    }
}

// One frame's samples as 8-bit values (16-bit samples are in the host's order).
quint8 sample8(const QByteArray& data, int depth, qsizetype byteIndex)
{
    // memcpy avoids an unaligned 16-bit read; only the high byte is kept, so 0xABCD becomes 0xAB.
    if (depth == 16) {
        quint16 v;
        std::memcpy(&v, data.constData() + byteIndex, 2);
        return quint8(v >> 8);
    }
    return quint8(data[byteIndex]);
}
} // namespace

// GOOD gives the empty text, so callers can test erreur.isEmpty(); any status not listed falls
// back to SANE's own text.
QString SaneScanner::TexteStatut(int status)
{
    switch (status) {
    case SANE_STATUS_GOOD:
        return QString();
    case SANE_STATUS_CANCELLED:
        return QStringLiteral("Numérisation annulée");
    case SANE_STATUS_DEVICE_BUSY:
        return QStringLiteral("Le scanner est occupé");
    case SANE_STATUS_JAMMED:
        return QStringLiteral("Bourrage du chargeur de documents");
    case SANE_STATUS_NO_DOCS:
        return QStringLiteral("Plus de document dans le chargeur");
    case SANE_STATUS_COVER_OPEN:
        return QStringLiteral("Le capot du scanner est ouvert");
    case SANE_STATUS_IO_ERROR:
        return QStringLiteral("Erreur de communication avec le scanner");
    case SANE_STATUS_NO_MEM:
        return QStringLiteral("Mémoire insuffisante pour la numérisation");
    case SANE_STATUS_ACCESS_DENIED:
        return QStringLiteral("Accès au scanner refusé");
    default:
        return QStringLiteral("Erreur du scanner : %1")
            .arg(QString::fromLocal8Bit(sane_strstatus(SANE_Status(status))));
    }
}

QList<SaneScanner::Device> SaneScanner::Peripheriques(QString* error)
{
    // The lock is held for the whole call, so a call from another thread waits until this one
    // returns.
    QMutexLocker locker(&saneLock());
    QList<Device> out;
    Session session;
    if (!session.ok) {
        if (error)
            *error = TexteStatut(session.status);
        return out;
    }
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices too, not only local ones.
    const SANE_Status s = sane_get_devices(&list, SANE_FALSE);
    if (s != SANE_STATUS_GOOD) {
        if (error)
            *error = TexteStatut(s);
        return out;
    }
    // The list ends at a null entry; a null list gives no devices.
    for (int i = 0; list && list[i]; ++i) {
        const SANE_Device* d = list[i];
        out.append({QString::fromLocal8Bit(d->name),
                    QStringLiteral("%1 %2 (%3)")
                        .arg(QString::fromLocal8Bit(d->vendor), QString::fromLocal8Bit(d->model),
                             QString::fromLocal8Bit(d->type))});
    }
    return out;
}

SaneScanner::Resultat SaneScanner::Scanner(const QString& name,
                                           const std::function<void(int)>& progress,
                                           const std::atomic_bool* cancel)
{
    // Held through the whole scan, so Peripheriques called during a scan waits for it to end.
    QMutexLocker locker(&saneLock());
    Resultat r;
    // Clears any page, flags only a cancellation as annule, and returns a copy of r.
    const auto fail = [&r](SANE_Status s) {
        r.image = QImage();
        r.annule = s == SANE_STATUS_CANCELLED;
        r.erreur = TexteStatut(s);
        return r;
    };
    Session session;
    if (!session.ok)
        return fail(session.status);
    QByteArray device = name.toLocal8Bit();
    // An empty name takes the first device SANE lists; with none, the error is set directly and
    // annule stays false.
    if (device.isEmpty()) {
        const SANE_Device** list = nullptr;
        if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list || !list[0]) {
            r.erreur = QStringLiteral("Aucun scanner n'est disponible");
            return r;
        }
        device = list[0]->name;
    }
    // Declared after session, so it is destroyed first: the device is cancelled and closed before
    // sane_exit.
    Handle handle;
    if (const SANE_Status s = sane_open(device.constData(), &handle.h); s != SANE_STATUS_GOOD) {
        handle.h = nullptr;
        return fail(s);
    }
    // Set before sane_start, because the frame parameters are read after the start.
    chooseColour(handle.h);

    // One page: one RGB or grey frame, or three frames (red, green, blue).
    QImage page;
    bool last = false;
    int frames = 0;
    while (!last) {
        if (const SANE_Status s = sane_start(handle.h); s != SANE_STATUS_GOOD)
            return fail(s);
        // Set right after the start, so any return from here until EOF goes through the
        // destructor's pause before the cancel.
        handle.reading = true;
        SANE_Parameters p;
        if (const SANE_Status s = sane_get_parameters(handle.h, &p); s != SANE_STATUS_GOOD)
            return fail(s);
        last = p.last_frame;
        if (p.pixels_per_line < 1 || p.bytes_per_line < 1 ||
            (p.depth != 1 && p.depth != 8 && p.depth != 16)) {
            r.erreur = QStringLiteral("Format de numérisation non pris en charge");
            return r;
        }
        // The data of the frame; a hand scanner does not know its length.
        QByteArray data;
        // When the line count is unknown (not positive), expected is 0, no progress is sent during
        // the read and 256 lines are reserved. With 2550 bytes per line and 3300 lines, 8,415,000
        // bytes are reserved.
        const qsizetype expected = p.lines > 0 ? qsizetype(p.bytes_per_line) * p.lines : 0;
        data.reserve(expected > 0 ? expected : p.bytes_per_line * 256);
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        for (;;) {
            // Polled before each read, so a cancel takes effect after at most one more 64 KiB
            // read.
            if (cancel && cancel->load())
                return fail(SANE_STATUS_CANCELLED); // the handle cancels
            SANE_Int length = 0;
            const SANE_Status s = sane_read(handle.h, reinterpret_cast<SANE_Byte*>(buffer.data()),
                                            SANE_Int(buffer.size()), &length);
            if (length > 0)
                data.append(buffer.constData(), length);
            if (s == SANE_STATUS_EOF) {
                handle.reading = false;
                break;
            }
            if (s != SANE_STATUS_GOOD)
                return fail(s);
            // Earlier frames count 100 each. On the second of three frames (frames = 1), half
            // read: (100 + 50) / 3 = 50.
            if (progress && expected > 0) {
                const int framesTotal =
                    p.format == SANE_FRAME_RGB || p.format == SANE_FRAME_GRAY ? 1 : 3;
                progress(int((frames * 100 + 100 * data.size() / expected) / framesTotal));
            }
        }
        // The integer division drops an incomplete last line.
        const int lines = int(data.size() / p.bytes_per_line);
        if (lines < 1) {
            r.erreur = QStringLiteral("Le scanner n'a rien envoyé");
            return r;
        }
        const int width = p.pixels_per_line;
        // The first frame sets the page size; later frames are clipped to it by the qMin bounds
        // below.
        if (page.isNull()) {
            page = QImage(width, lines, QImage::Format_RGB888);
            // Black, so channels a three-frame scan has not written yet, and lines a shorter later
            // frame lacks, stay 0.
            page.fill(Qt::black);
        }
        const int h = qMin(lines, page.height());
        for (int y = 0; y < h; ++y) {
            uchar* out = page.scanLine(y);
            const qsizetype row = qsizetype(y) * p.bytes_per_line;
            for (int x = 0; x < qMin(width, page.width()); ++x) {
                switch (p.format) {
                case SANE_FRAME_RGB: {
                    const int step = p.depth == 16 ? 2 : 1;
                    for (int c = 0; c < 3; ++c) {
                        // Bits are packed three per pixel, most significant first. For x = 3 and c
                        // = 1, bit 10 is in byte 1, shifted right by 7 − 2 = 5.
                        if (p.depth == 1) {
                            const qsizetype bit = qsizetype(x) * 3 + c;
                            out[x * 3 + c] =
                                (quint8(data[row + bit / 8]) >> (7 - bit % 8)) & 1 ? 255 : 0;
                        } else {
                            out[x * 3 + c] = sample8(data, p.depth, row + (x * 3 + c) * step);
                        }
                    }
                    break;
                }
                case SANE_FRAME_GRAY: {
                    quint8 v;
                    if (p.depth == 1) // 1 is black
                        v = (quint8(data[row + x / 8]) >> (7 - x % 8)) & 1 ? 0 : 255;
                    else
                        v = sample8(data, p.depth, row + x * (p.depth == 16 ? 2 : 1));
                    out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = v;
                    break;
                }
                // Red and green frames write their own channel; any other format writes the blue
                // one.
                default: {
                    const int c = p.format == SANE_FRAME_RED     ? 0
                                  : p.format == SANE_FRAME_GREEN ? 1
                                                                 : 2;
                    // In a single-colour line-art frame a set bit is full intensity, the opposite
                    // of the grey case.
                    out[x * 3 + c] =
                        p.depth == 1 ? ((quint8(data[row + x / 8]) >> (7 - x % 8)) & 1 ? 255 : 0)
                                     : sample8(data, p.depth, row + x * (p.depth == 16 ? 2 : 1));
                }
                }
            }
        }
        // Counted only for the progress formula.
        ++frames;
    }
    // Sent even when the length was unknown and no progress came during the reads.
    if (progress)
        progress(100);
    r.image = page;
    return r;
}
