/*
 * Finds, shows and stores article pictures. A picture is named by the article's Image value and
 * looked up in the picture folder as that name plus ".jpg" or ".jpeg". It is decoded at the
 * display height, with a cache keyed on the file's path, modification time and size. Choosing a
 * file copies it into the folder when it lies elsewhere, and a scanned page is resampled to a
 * fixed width and written under the article's reference. Both then store the bare name in
 * ArticleEnStock.Image, so Fichier finds the picture again.
 */
#include "ArticlePicture.h"

#include "core/Refusal.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/FnZidurad.h"
#include "core/Picture.h"
#include "core/Ui.h"
#include "core/db/Database.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <cmath>

namespace
{
// Only the extension is checked here, ignoring case; the content itself is tested by QImageReader
// in ChoisirImage.
bool isJpegName(const QString& name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}
} // namespace

ArticlePicture::ArticlePicture(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_settings(settings)
{
}

QString ArticlePicture::Dossier() const
{
    // An empty setting falls back to the "image" subfolder of the application folder.
    return m_settings.ImageFolder.isEmpty()
               ? m_settings.ApplicationFolder + QStringLiteral("/image")
               : m_settings.ImageFolder;
}

QString ArticlePicture::Fichier(const QVariant& image) const
{
    // A null or blank Image value means no picture, so no disk lookup is made.
    const QString name = image.isNull() ? QString() : image.toString().trimmed();
    if (name.isEmpty())
        return QString();
    // The ".jpg" spelling wins when both exist; ".jpeg" is tried only when the ".jpg" lookup comes
    // back empty.
    const QString jpg = FnZidurad::RealFilePath(Dossier(), name + QStringLiteral(".jpg"));
    return jpg.isEmpty() ? FnZidurad::RealFilePath(Dossier(), name + QStringLiteral(".jpeg")) : jpg;
}

ArticlePicture::Affichage ArticlePicture::ChargerImage(const QVariant& image)
{
    Affichage a;
    a.fichier = Fichier(image);
    if (a.fichier.isEmpty())
        return a;
    const QFileInfo info(a.fichier);
    // The key joins the path, the modification time in milliseconds and the size, so a file
    // replaced on disk misses the cache and is decoded again, while an unchanged one is reused.
    const QString key = a.fichier + u'|' +
                        QString::number(info.lastModified().toMSecsSinceEpoch()) + u'|' +
                        QString::number(info.size());
    if (const QImage* cached = m_cache.object(key)) {
        a.image = *cached;
        a.visible = true;
        return a;
    }
    QString why;
    // A null image means the file exists but could not be decoded; that case is reported as a bad
    // format rather than hidden.
    a.image = Picture::ChargerReduite(a.fichier, Hauteur, &why);
    if (a.image.isNull())
        throw badFormat();
    // The cache owns the copy; with the default cost of 1 per entry and the capacity of 48, at
    // most 48 pictures are kept.
    m_cache.insert(key, new QImage(a.image));
    a.visible = true;
    return a;
}

Refusal ArticlePicture::badFormat()
{
    return Refusal(QStringLiteral("A picture file is no good format"), Ui::Icon::Critical,
                   QStringLiteral("Erreur"));
}

Refusal ArticlePicture::notWritten(const QString& target)
{
    return Refusal(QStringLiteral("Erreur sur l'image: '") + target + QStringLiteral("'"),
                   Ui::Icon::Critical);
}

void ArticlePicture::storeImage(qint64 reference, const QString& image)
{
    m_db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET Image = ? WHERE Reference = ?"),
                       {image, reference});
}

bool ArticlePicture::ChoisirImage(qint64 reference)
{
    const QString chosen =
        m_ui.openFileName(QStringLiteral("Séléctionner l'image"), Dossier(),
                          QStringLiteral("JPEG Files (*.jpg *.jpeg *.JPG *.JPEG)"));
    if (chosen.isEmpty())
        return false;
    {
        const QFileInfo source(chosen);
        // Besides the name, the decoder must recognise the content as JPEG, so a renamed file of
        // another format is refused.
        if (!source.isFile() || !isJpegName(source.fileName()) ||
            QImageReader(chosen).format() != "jpeg")
            throw badFormat();
        // The name without its extension, ".jpg" or ".jpeg".
        const QString name = source.completeBaseName();
        // The target keeps the chosen base name but always ends in ".jpg"; an existing file in the
        // folder of that name, in any case spelling, becomes the target.
        QString target = FnZidurad::RealFilePath(Dossier(), name + QStringLiteral(".jpg"));
        if (target.isEmpty())
            target = QDir(Dossier()).filePath(name + QStringLiteral(".jpg"));
        const QFileInfo targetInfo(target);
        // Comparing canonical paths detects that the chosen file already is the folder's file,
        // even under another spelling, so it is not copied onto itself.
        const bool same =
            targetInfo.exists() && targetInfo.canonicalFilePath() == source.canonicalFilePath();
        if (!same) {
            // Only a file of the picture folder is found again: the chosen one is copied.
            if (targetInfo.exists() &&
                !m_ui.confirm(QStringLiteral("Le fichier « %1 » existe déjà dans le dossier des "
                                             "images.\nVoulez-vous le remplacer ?")
                                  .arg(targetInfo.fileName())))
                return false;
            QDir().mkpath(Dossier());
            QFile in(chosen);
            // QSaveFile replaces the target only on commit, so a failed copy leaves any existing
            // file as it was.
            QSaveFile out(target);
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
                out.write(in.readAll()) < 0 || !out.commit())
                throw notWritten(target);
        }
        // Only the base name is stored; Fichier adds the extension when reading it back.
        storeImage(reference, name);
        return true;
    }
}

QSize ArticlePicture::TailleScan(const QSize& page)
{
    if (page.width() < 1 || page.height() < 1)
        return QSize();
    // The height keeps the page's proportions: a 2480×3508 page gives 190 × 3508 / 2480 ≈ 268.8,
    // rounded to 269.
    const long height = std::lround(double(LargeurScan) * page.height() / page.width());
    return QSize(LargeurScan, int(qMax(1L, height)));
}

bool ArticlePicture::EnregistrerScan(qint64 reference, const QImage& page)
{
    if (page.isNull() || page.width() == 0)
        return false;
    // The scan is named after the reference, so a new scan replaces the article's previous scan
    // file.
    const QString image = QString::number(reference);
    QString target = FnZidurad::RealFilePath(Dossier(), image + QStringLiteral(".jpg"));
    if (target.isEmpty())
        target = QDir(Dossier()).filePath(image + QStringLiteral(".jpg"));
    const QSize size = TailleScan(page.size());
    QDir().mkpath(Dossier());
    if (!Picture::EnregistrerJPEG(Picture::Reechantillonner(page, size.height(), size.width()),
                                  target, QualiteJPEG))
        throw notWritten(target);
    // Image is updated only once the write has succeeded.
    storeImage(reference, image);
    return true;
}
