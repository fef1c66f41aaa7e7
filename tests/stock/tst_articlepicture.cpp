// Article pictures without the window: the picture services, the file of an
// article, choosing a file, and a page scanned through SANE's "test" backend.
#include "SaneTestBackend.h"
#include "core/Picture.h"
#include "core/Refusal.h"
#include "core/db/ResultTable.h"
#include "stock/ArticlePicture.h"
#include "stock/SaneScanner.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"

#include <QImageReader>
#include <QtTest>

// The text of the refusal fn throws (its title in *title); empty when it throws none.
static QString refusalOf(const std::function<void()>& fn, QString* title = nullptr)
{
    // Only a Refusal is caught; any other exception thrown by fn goes on to the caller.
    try {
        fn();
    } catch (const Refusal& r) {
        if (title)
            *title = r.title();
        return r.description();
    }
    // Reaching here means fn returned normally, so a QCOMPARE against an expected refusal text
    // fails and shows an empty string.
    return QString();
}

// Every test slot builds its own fixture and objects; the only state shared between slots is
// m_sane, the SANE configuration folder, which initTestCase fills before any scan.
class TstArticlePicture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_sane;

    // A solid, non-grey RGB888 page that is used wherever any decodable picture content is needed.
    static QImage page(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB888);
        image.fill(QColor(200, 40, 40));
        return image;
    }
    // The Image column of one article: null while no picture is recorded, the file's base name
    // once one is. rows[0] assumes the fixture holds that reference.
    static QVariant imageOf(DbFixture& f, int reference)
    {
        return f.db
            ->queryNative(QStringLiteral("SELECT Image FROM ArticleEnStock WHERE Reference = ?"),
                          {reference})
            .rows[0][0];
    }
    // The folder is created here so picture writes can succeed; failedWriteChangesNothing uses
    // plain fixture settings instead, to get a folder that cannot exist.
    static AppSettings settingsWithFolder(const DbFixture& f)
    {
        AppSettings s = f.settings();
        s.ImageFolder = f.dir.filePath(QStringLiteral("image"));
        QDir().mkpath(s.ImageFolder);
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Before the first sane_init of the process.
        QVERIFY(m_sane.isValid());
        // The variable must be set before the configuration is written and before the first scan.
        qputenv("SANE_CONFIG_DIR", m_sane.path().toLocal8Bit());
        // Later slots rewrite this configuration; jammedFeeder changes it and then puts the
        // default back.
        QVERIFY(writeSaneTestConfig(m_sane.path()));
    }

    // TournerImage swaps width and height. Reechantillonner takes the height before the width: (7,
    // 11) gives 11x7. TailleAffichee fits the height: 1000 x 190 / 1414 = 134.4 gives 134x190.
    // TailleScan fixes the width at 190: 1414 x 190 / 1000 = 268.7 rounds to 269.
    void services()
    {
        const QImage tall = page(30, 50);
        const QImage turned = Picture::TournerImage(tall);
        QCOMPARE(turned.size(), QSize(50, 30));
        QCOMPARE(Picture::Reechantillonner(tall, 7, 11).size(), QSize(11, 7));
        QCOMPARE(Picture::TailleAffichee(QSize(1000, 1414), 190), QSize(134, 190));
        QCOMPARE(ArticlePicture::TailleScan(QSize(1000, 1414)), QSize(190, 269));
        // A very wide page keeps one pixel of height.
        QCOMPARE(ArticlePicture::TailleScan(QSize(100000, 10)), QSize(190, 1));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.jpg"));
        QVERIFY(Picture::EnregistrerJPEG(page(40, 20), path, 90));
        // The file must be a baseline JPEG, and its luminance table must be the one
        // standardLuminance gives for the quality passed, 90.
        const JpegFacts facts = readJpeg(path);
        QVERIFY(facts.baseline && !facts.progressive);
        QCOMPARE(facts.luminance, standardLuminance(90));
        // Writing to a folder that is not there fails and says why.
        QString why;
        // The optional last argument receives the reason only when the write fails; here it fails
        // because the folder x does not exist.
        QVERIFY(!Picture::EnregistrerJPEG(page(4, 4), dir.filePath(QStringLiteral("x/a.jpg")), 90,
                                          &why));
        QVERIFY(!why.isEmpty());
    }

    // Fichier finds the file of an article's Image value, ignoring case and trailing blanks and
    // accepting both .jpg and .jpeg. A null value or a missing file gives an empty path.
    void fileOfAnArticle()
    {
        DbFixture f;
        AppSettings s = settingsWithFolder(f);
        ScriptedUi ui;
        ArticlePicture p(*f.db, ui, s);
        QVERIFY(Picture::EnregistrerJPEG(page(60, 120), s.ImageFolder + QStringLiteral("/Gant.JPG"),
                                         90));
        QVERIFY(Picture::EnregistrerJPEG(page(60, 30),
                                         s.ImageFolder + QStringLiteral("/large.jpeg"), 90));
        // Trailing blanks, another case, the ".jpeg" suffix.
        QCOMPARE(QFileInfo(p.Fichier(QStringLiteral("gant  "))).fileName(),
                 QStringLiteral("Gant.JPG"));
        QCOMPARE(QFileInfo(p.Fichier(QStringLiteral("large"))).fileName(),
                 QStringLiteral("large.jpeg"));
        QVERIFY(p.Fichier(QVariant()).isEmpty());
        QVERIFY(p.Fichier(QStringLiteral("absent")).isEmpty());
        // Shown at the area's height, decoded at that size.
        ArticlePicture::Affichage a = p.ChargerImage(QStringLiteral("gant"));
        QVERIFY(a.visible);
        QCOMPARE(a.image.height(), 120); // smaller than the area: as it is
        QVERIFY(Picture::EnregistrerJPEG(page(1000, 1414),
                                         s.ImageFolder + QStringLiteral("/grand.jpg"), 90));
        a = p.ChargerImage(QStringLiteral("grand"));
        QVERIFY(a.visible);
        // A 1414-pixel-high page is brought down to Hauteur, with one pixel of slack for rounding.
        QVERIFY(a.image.height() <= ArticlePicture::Hauteur + 1);
        QVERIFY(a.image.height() >= ArticlePicture::Hauteur - 1);
        // No file: hidden, no message. Not a picture: refused, for the window to say.
        QVERIFY(!p.ChargerImage(QStringLiteral("absent")).visible);
        // No dialog or message went through the UI for a missing file.
        QVERIFY(ui.shown().isEmpty());
        QFile bad(s.ImageFolder + QStringLiteral("/faux.jpg"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("pas une image");
        bad.close();
        QString title;
        // A file with a picture suffix that does not decode makes ChargerImage throw a Refusal
        // titled "Erreur", rather than returning a hidden picture.
        QCOMPARE(refusalOf([&] { p.ChargerImage(QStringLiteral("faux")); }, &title),
                 QStringLiteral("A picture file is no good format"));
        QCOMPARE(title, QStringLiteral("Erreur"));
        // A picture changed since it was shown is shown anew.
        QTest::qWait(20);
        QVERIFY(Picture::EnregistrerJPEG(page(80, 40), s.ImageFolder + QStringLiteral("/Gant.JPG"),
                                         90));
        QFile changed(s.ImageFolder + QStringLiteral("/Gant.JPG"));
        QVERIFY(changed.open(QIODevice::ReadWrite));
        // Pushing the modification time five seconds ahead makes it differ from the time seen at
        // the earlier load, so the new 80x40 size must come back instead of the earlier picture.
        QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                    QFileDevice::FileModificationTime));
        changed.close();
        QCOMPARE(p.ChargerImage(QStringLiteral("gant")).image.size(), QSize(80, 40));
    }

    // ChoisirImage returns false when the ScriptedUi has no file name queued, which stands for a
    // cancelled dialog. The dialog opens on ImageFolder with a filter naming both suffixes.
    void choosingAFile()
    {
        DbFixture f;
        AppSettings s = settingsWithFolder(f);
        ScriptedUi ui;
        ArticlePicture p(*f.db, ui, s);
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("Photo.JPEG"));
        QVERIFY(Picture::EnregistrerJPEG(page(30, 30), outside, 90));
        // Cancelled: nothing.
        QVERIFY(!p.ChoisirImage(1000));
        QCOMPARE(ui.shown().last().kind, QStringLiteral("open"));
        QCOMPARE(ui.shown().last().text, s.ImageFolder);
        QVERIFY(ui.shown().last().filter.contains(QStringLiteral("*.jpg")));
        QVERIFY(ui.shown().last().filter.contains(QStringLiteral("*.jpeg")));
        QVERIFY(imageOf(f, 1000).isNull());
        // Outside the folder: copied into it, under the name the article keeps.
        ui.queueFileName(outside);
        QVERIFY(p.ChoisirImage(1000));
        QCOMPARE(imageOf(f, 1000).toString(), QStringLiteral("Photo"));
        QVERIFY(QFileInfo::exists(s.ImageFolder + QStringLiteral("/Photo.jpg")));
        QVERIFY(p.ChargerImage(imageOf(f, 1000)).visible);
        // Another file of that name: asked first; "Non" keeps it and changes nothing.
        const QString other = elsewhere.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(Picture::EnregistrerJPEG(page(50, 10), other, 90));
        ui.queueFileName(other);
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(!p.ChoisirImage(1001));
        QVERIFY(imageOf(f, 1001).isNull());
        QCOMPARE(QImageReader(s.ImageFolder + QStringLiteral("/Photo.jpg")).size(), QSize(30, 30));
        ui.queueFileName(other);
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(p.ChoisirImage(1001));
        QCOMPARE(QImageReader(s.ImageFolder + QStringLiteral("/Photo.jpg")).size(), QSize(50, 10));
        // A file of the folder itself is taken as it is.
        const int shown = int(ui.shown().size());
        ui.queueFileName(s.ImageFolder + QStringLiteral("/Photo.jpg"));
        QVERIFY(p.ChoisirImage(1002));
        QCOMPARE(imageOf(f, 1002).toString(), QStringLiteral("Photo"));
        QCOMPARE(ui.shown().size(), shown + 1); // the dialog only
        // Not a JPEG picture: refused.
        QFile text(elsewhere.filePath(QStringLiteral("notes.jpg")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("texte");
        text.close();
        ui.queueFileName(text.fileName());
        QCOMPARE(refusalOf([&] { p.ChoisirImage(1003); }),
                 QStringLiteral("A picture file is no good format"));
        QVERIFY(imageOf(f, 1003).isNull());
    }

    // Each scan slot writes the default configuration itself, so it does not depend on what an
    // earlier slot left. The test backend gives a 1000x1414 colour page, and progress values end
    // at 100.
    void scannedPage()
    {
        QVERIFY(writeSaneTestConfig(m_sane.path()));
        const QList<SaneScanner::Device> devices = SaneScanner::Peripheriques();
        QVERIFY(!devices.isEmpty());
        QVERIFY(devices.first().name.startsWith(QStringLiteral("test")));
        QList<int> steps;
        const SaneScanner::Resultat r =
            SaneScanner::Scanner(QString(), [&steps](int v) { steps << v; });
        QVERIFY2(!r.image.isNull(), qPrintable(r.erreur));
        QCOMPARE(r.image.size(), QSize(1000, 1414));
        QVERIFY(!r.image.isGrayscale());
        QVERIFY(!steps.isEmpty());
        QCOMPARE(steps.last(), 100);

        DbFixture f;
        AppSettings s = settingsWithFolder(f);
        ScriptedUi ui;
        ArticlePicture p(*f.db, ui, s);
        // EnregistrerScan names the file after the reference (1002.jpg), stores "1002" in Image,
        // and scales the page to TailleScan's 190x269 as a quality-90 baseline JPEG.
        QVERIFY(p.EnregistrerScan(1002, r.image));
        QCOMPARE(imageOf(f, 1002).toString(), QStringLiteral("1002"));
        const JpegFacts facts = readJpeg(s.ImageFolder + QStringLiteral("/1002.jpg"));
        QCOMPARE(QSize(facts.width, facts.height), QSize(190, 269));
        QVERIFY(facts.baseline);
        QCOMPARE(facts.luminance, standardLuminance(90));
    }

    void cancelledScan()
    {
        QVERIFY(writeSaneTestConfig(m_sane.path()));
        // The flag is already set before the scan starts: no image comes back, and annule tells a
        // cancel apart from an error. The empty function means no progress is reported.
        std::atomic_bool cancel{true};
        const SaneScanner::Resultat r = SaneScanner::Scanner(QString(), {}, &cancel);
        QVERIFY(r.image.isNull());
        QVERIFY(r.annule);
    }

    void jammedFeeder()
    {
        // The backend is made to report a jam; erreur carries the French text while annule stays
        // false.
        QVERIFY(writeSaneTestConfig(m_sane.path(), "SANE_STATUS_JAMMED"));
        const SaneScanner::Resultat r = SaneScanner::Scanner(QString());
        QVERIFY(r.image.isNull());
        QVERIFY(!r.annule);
        QCOMPARE(r.erreur, QStringLiteral("Bourrage du chargeur de documents"));
        // Nothing to save: the article keeps its picture and its file.
        DbFixture f;
        AppSettings s = settingsWithFolder(f);
        ScriptedUi ui;
        ArticlePicture p(*f.db, ui, s);
        // A null image is refused with false, not with an exception, and article 1002 keeps its
        // null Image.
        QVERIFY(!p.EnregistrerScan(1002, r.image));
        QVERIFY(imageOf(f, 1002).isNull());
        // Puts the default configuration back for any later scan.
        QVERIFY(writeSaneTestConfig(m_sane.path()));
    }

    // ImageFolder lies under a plain file, so it can never be created. Image is set to 'ancienne'
    // first to show that the failed save leaves the column as it was.
    void failedWriteChangesNothing()
    {
        DbFixture f;
        AppSettings s = f.settings();
        // A folder that cannot be: under a plain file.
        QFile plain(f.dir.filePath(QStringLiteral("fichier")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        s.ImageFolder = plain.fileName() + QStringLiteral("/image");
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET Image = 'ancienne' WHERE "
                                           "Reference = 1000"));
        ScriptedUi ui;
        ArticlePicture p(*f.db, ui, s);
        // The refusal names the full path of the file that could not be written.
        QCOMPARE(refusalOf([&] { p.EnregistrerScan(1000, page(300, 100)); }),
                 QStringLiteral("Erreur sur l'image: '") + s.ImageFolder +
                     QStringLiteral("/1000.jpg'"));
        QCOMPARE(imageOf(f, 1000).toString(), QStringLiteral("ancienne"));
    }
};

// A QCoreApplication is enough here: QImage and the JPEG reading and writing work without a GUI
// application.
QTEST_GUILESS_MAIN(TstArticlePicture)
#include "tst_articlepicture.moc"
