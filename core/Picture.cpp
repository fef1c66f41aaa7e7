/*
 * Scales, turns, writes and reads pictures as standalone functions with no shared state.
 * ChargerReduite asks TailleAffichee for the display size so the reader decodes at that size, and
 * EnregistrerJPEG writes through QSaveFile so the file at the path changes only on commit.
 */
#include "Picture.h"

#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>
#include <cmath>

namespace Picture
{

QImage Reechantillonner(const QImage& image, int height, int width)
{
    // A null picture, or a height or width below one, answers a null picture.
    if (image.isNull() || height < 1 || width < 1)
        return QImage();
    // Qt's scaled takes the width first, while this function takes the height first.
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage TournerImage(const QImage& image)
{
    return image.transformed(QTransform().rotate(90));
}

bool EnregistrerJPEG(const QImage& image, const QString& path, int quality, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (image.isNull())
        return fail(QStringLiteral("image vide"));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    QImageWriter writer(&out, "jpeg");
    // Out-of-range qualities are clamped, e.g. 0 becomes 1 and 150 becomes 100.
    writer.setQuality(qBound(1, quality, 100));
    writer.setOptimizedWrite(false);
    writer.setProgressiveScanWrite(false); // baseline, readable by any viewer
    // Converting to RGB888 drops any alpha channel, giving 24-bit colour.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) {
        // Drops the temporary file, so the existing file at the path stays as it was.
        out.cancelWriting();
        return fail(writer.errorString());
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

QSize TailleAffichee(const QSize& picture, int height)
{
    if (picture.width() < 1 || picture.height() < 1)
        return QSize();
    // A 400×300 picture at height 150 gives lround(150·400/300) = 200 wide; qMax keeps very narrow
    // pictures at least one pixel wide, e.g. 1×1000 at height 100 gives 0, raised to 1.
    const int width = int(std::lround(double(height) * picture.width() / picture.height()));
    return QSize(qMax(1, width), height);
}

QImage ChargerReduite(const QString& path, int height, QString* error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Only shrinks: a picture already at or below the height, or one whose size the reader cannot
    // tell, is decoded at full size.
    if (full.isValid() && full.height() > height)
        reader.setScaledSize(TailleAffichee(full, height));
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

} // namespace Picture
