/*
 * Prepares and inspects fixtures for scanning tests. writeSaneTestConfig writes a dll.conf and
 * test.conf pair into a folder, so a SANE run pointed at that folder loads only the test backend
 * with a fixed page. readJpeg walks the marker headers of a produced JPEG up to the scan.
 * standardLuminance computes the quantisation table libjpeg would use at a given quality, so a
 * test can compare it with JpegFacts::luminance. The three functions share no state and can be
 * called in any order.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// SANE's own "test" backend, enabled through a private SANE_CONFIG_DIR: a colour page of
// 1000 x 1414 pixels (254 dpi over 100.01 x 141.41 mm), or a status that sane_read
// returns instead of the page ("SANE_STATUS_JAMMED" for a jammed feeder).
inline bool writeSaneTestConfig(const QString& folder, const QByteArray& readStatus = "Default")
{
    // mkpath's result is not checked; a folder that cannot be made shows up as the open failure
    // just below.
    QDir().mkpath(folder);
    QFile dll(folder + QStringLiteral("/dll.conf"));
    // dll.conf names the backends SANE's dll loader may load; listing only test keeps real
    // scanners out of the run.
    if (!dll.open(QIODevice::WriteOnly) || dll.write("test\n") < 0)
        return false;
    dll.close();
    QFile test(folder + QStringLiteral("/test.conf"));
    if (!test.open(QIODevice::WriteOnly))
        return false;
    // The geometry gives the page size named above: 100.01 mm / 25.4 * 254 dpi is 1000.1, hence
    // 1000 pixels, and 141.41 mm gives 1414.1, hence 1414.
    const QByteArray conf = "number_of_devices 1\n"
                            "mode Color\n"
                            "depth 8\n"
                            "hand-scanner false\n"
                            "three-pass false\n"
                            "three-pass-order RGB\n"
                            "resolution_min 1.0\n"
                            "resolution_max 1200.0\n"
                            "resolution_quant 0.0\n"
                            "resolution 254.0\n"
                            "test-picture \"Color pattern\"\n"
                            "invert-endianess false\n"
                            "read-limit false\n"
                            "read-limit-size 1\n"
                            "read-delay false\n"
                            "read-delay-duration 1000\n"
                            "read-status-code \"" +
                            readStatus +
                            "\"\n"
                            "ppl-loss 0\n"
                            "fuzzy-parameters false\n"
                            "non-blocking false\n"
                            "select-fd false\n"
                            "enable-test-options false\n"
                            "geometry_min 0.0\n"
                            "geometry_max 200.0\n"
                            "geometry_quant 0.0\n"
                            "tl_x 0.0\n"
                            "tl_y 0.0\n"
                            "br_x 100.01\n"
                            "br_y 141.41\n";
    // A short write counts as failure as well as an error, since write returns -1 or the number of
    // bytes it wrote.
    return test.write(conf) == conf.size();
}

// What a JPEG file says of itself: its size, whether it is baseline, and its first
// quantisation table in the file's zigzag order.
struct JpegFacts {
    // Width and height stay zero until a SOF0 or SOF2 frame header is met.
    int width = 0;
    int height = 0;
    bool baseline = false;
    bool progressive = false;
    // Empty when no table with 8-bit entries comes before the start of scan.
    QList<int> luminance;
};

inline JpegFacts readJpeg(const QString& path)
{
    JpegFacts f;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return f;
    const QByteArray b = file.readAll();
    // Reads past the end give 0, so a truncated segment yields zeros instead of an out-of-range
    // read.
    const auto byte = [&b](qsizetype i) { return i < b.size() ? int(quint8(b[i])) : 0; };
    // A JPEG must begin with the SOI marker FF D8; anything else returns the empty facts.
    if (byte(0) != 0xFF || byte(1) != 0xD8)
        return f;
    qsizetype i = 2;
    // Each segment is FF, a marker byte and a big-endian length that counts itself but not the two
    // marker bytes, which is why the step adds 2. The walk ends at the first position that does
    // not hold FF, or when fewer than four bytes remain.
    while (i + 4 <= b.size() && byte(i) == 0xFF) {
        const int marker = byte(i + 1);
        const int length = (byte(i + 2) << 8) | byte(i + 3);
        if (marker == 0xDA) // start of scan: the headers are over
            break;
        if (marker == 0xC0 || marker == 0xC2) {
            f.baseline = marker == 0xC0;
            f.progressive = marker == 0xC2;
            // In a frame header, byte i+4 is the sample precision, then come height and width as
            // 16-bit big-endian values.
            f.height = (byte(i + 5) << 8) | byte(i + 6);
            f.width = (byte(i + 7) << 8) | byte(i + 8);
        } else if (marker == 0xDB && f.luminance.isEmpty()) {
            // Pq/Tq, then 64 values of 8 bits for table 0.
            if ((byte(i + 4) >> 4) == 0)
                for (int k = 0; k < 64; ++k)
                    f.luminance << byte(i + 5 + k);
        }
        i += 2 + length;
    }
    return f;
}

// libjpeg's luminance table at a quality, in zigzag order (jpeg_set_quality, baseline).
inline QList<int> standardLuminance(int quality)
{
    // table is in row-major order and zigzag[k] gives the row-major index of zigzag position k, so
    // out follows the order readJpeg collects from the file.
    static const int table[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                  58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                  22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                  77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                  103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    // Below 50 the scale grows and from 50 up it shrinks. Quality 75 gives 200 - 150 = 50, so an
    // entry of 16 becomes (16*50+50)/100 = 8. Quality 25 gives 5000/25 = 200, which doubles each
    // entry.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    QList<int> out;
    for (int k = 0; k < 64; ++k)
        out << qBound(1, (table[zigzag[k]] * scale + 50) / 100, 255);
    return out;
}
