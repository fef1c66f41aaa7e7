#pragma once

#include <QCache>
#include <QImage>
#include <QString>
#include <QVariant>

class Database;
class Ui;
struct AppSettings;

// The article pictures without the window: where an article's picture is,
// the picture shown for it, choosing a file and saving a scanned page.
class ArticlePicture
{
public:
    ArticlePicture(Database& db, Ui& ui, const AppSettings& settings);
    // The settings are kept by reference: a temporary would not outlive this.
    ArticlePicture(Database& db, Ui& ui, const AppSettings&& settings) = delete;

    // The picture area's height: 2850 twips.
    static constexpr int Hauteur = 190;
    // A scanned page is saved this wide, at this JPEG quality.
    static constexpr int LargeurScan = 190;
    static constexpr int QualiteJPEG = 90;

    // The picture folder ("Chemin Image", by default the application folder's "image").
    QString Dossier() const;
    // The picture file of an Image value as spelled on disk (trimmed name + ".jpg", or
    // ".jpeg" when only that exists, matched ignoring case); empty when there is none.
    QString Fichier(const QVariant& image) const;

    struct Affichage {
        bool visible = false; // false: the picture area is hidden
        QImage image;         // decoded at the shown height
        QString fichier;
    };
    // ChargerImage: the picture of an Image value at the area's height. No file: hidden,
    // silently. A file that is no picture: the Refusal "A picture file is no good format".
    // Pictures decoded are kept in a small cache, remade when the file changes.
    Affichage ChargerImage(const QVariant& image);

    // ChoisirImage: the file dialog on the picture folder (JPEG files, in any case). A
    // file chosen elsewhere is copied into the folder (asking before another file of
    // that name is replaced); then Image is stored. Answers whether it changed. A file
    // that is no JPEG or cannot be copied is a Refusal; a database failure throws.
    bool ChoisirImage(qint64 reference);

    // The page scanned for an article: LargeurScan pixels wide, the height in proportion
    // (at least 1), written as JPEG at QualiteJPEG to the folder under the reference
    // through a temporary file; only then Image is set to the reference. A failed write
    // is the Refusal "Erreur sur l'image: '<path>'" and changes nothing.
    bool EnregistrerScan(qint64 reference, const QImage& page);

    // The size a scanned page is saved at.
    static QSize TailleScan(const QSize& page);

private:
    static class Refusal badFormat();
    static class Refusal notWritten(const QString& target);
    void storeImage(qint64 reference, const QString& image);

    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    QCache<QString, QImage> m_cache{48};
};
