#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The picture services shared by the article pictures and the report
// previews: scaling, quarter turns and baseline JPEG writing, all in memory.
namespace Picture
{

// A new picture of that size, the old one drawn into it stretched (smooth filter).
QImage Reechantillonner(const QImage& image, int height, int width);
// A quarter turn clockwise: width and height exchanged.
QImage TournerImage(const QImage& image);
// Writes a baseline JPEG (24-bit colour) of that quality through a temporary file
// renamed at the end, so that a failed write leaves an existing file as it was.
// Answers whether the file was written; error receives the reason otherwise.
bool EnregistrerJPEG(const QImage& image, const QString& path, int quality,
                     QString* error = nullptr);

// The size a picture is shown at for a given height, keeping its proportions.
QSize TailleAffichee(const QSize& picture, int height);
// Reads a picture decoded straight at the size it is shown (a JPEG decodes its
// reduced scale directly); a null picture when it cannot be read (error says why).
QImage ChargerReduite(const QString& path, int height, QString* error = nullptr);

} // namespace Picture
