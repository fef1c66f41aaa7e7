// The picture area of the article window and its scanner window, with SANE's
// "test" backend behind a private SANE_CONFIG_DIR.
#include "SaneTestBackend.h"
#include "core/Picture.h"
#include "core/db/Recordset.h"
#include "core/db/ResultTable.h"
#include "stock/ui/FenScanner.h"
#include "stock/ui/FrmStock.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

// Drives the article window's picture area and its scanner window end to end, with SANE's test
// backend configured in a private folder that initTestCase points SANE_CONFIG_DIR at. Each test
// builds a fresh database fixture, an image folder under it and a scripted UI that records
// messages instead of showing them. Scanning tests arm scanWhenAsked before they click the scanner
// button, because that click opens a modal window and the queued lambda runs inside that window's
// event loop; the test resumes only once the window is gone. The scanner configuration is
// rewritten before each scan, since one test switches the backend to a jammed feeder.
class TstPictureWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_sane;

    // Gives the fixture's settings an image folder inside the fixture directory and creates it, so
    // saved and scanned JPEG files land in a folder each test owns.
    static AppSettings settingsWithFolder(const DbFixture& f)
    {
        AppSettings s = f.settings();
        s.ImageFolder = f.dir.filePath(QStringLiteral("image"));
        QDir().mkpath(s.ImageFolder);
        return s;
    }
    // Reads the Image column straight from the database, not through the window; rows[0] requires
    // the reference to exist.
    static QVariant imageOf(DbFixture& f, int reference)
    {
        return f.db
            ->queryNative(QStringLiteral("SELECT Image FROM ArticleEnStock WHERE Reference = ?"),
                          {reference})
            .rows[0][0];
    }
    // How the user leaves the scanner window after the scan.
    enum class WayOut { Ok, Escape, CloseBox };

    // Scans in the scanner window that the article window opens, then leaves it.
    static void scanWhenAsked(QObject* context, bool* scanned, WayOut out = WayOut::Ok)
    {
        // The zero-delay timer fires once the scanner window's modal loop is running; a failing
        // check here only leaves the lambda, so *scanned stays false and the caller's
        // QVERIFY(scanned) reports it.
        QTimer::singleShot(0, context, [scanned, out] {
            auto* w = qobject_cast<FenScanner*>(QApplication::activeModalWidget());
            QVERIFY(w);
            QCOMPARE(w->windowTitle(), QStringLiteral("Scanner"));
            QSignalSpy found(w, &FenScanner::scannersTrouves);
            QVERIFY(userClick(
                w->findChild<QPushButton*>(QStringLiteral("selectionnerScannerPushButton"))));
            QVERIFY(found.wait(60000));
            auto* devices = w->findChild<QComboBox*>(QStringLiteral("scannersComboBox"));
            // Exactly one device is expected from the private configuration, and its data must
            // start with "test".
            QCOMPARE(devices->count(), 1);
            QVERIFY(devices->currentData().toString().startsWith(QStringLiteral("test")));
            QSignalSpy done(w, &FenScanner::scanTermine);
            QVERIFY(userClick(w->findChild<QPushButton*>(QStringLiteral("scannezPushButton"))));
            // enCours is checked as soon as the click returns, so the scan must still be running
            // then and finish later, which scanTermine signals.
            QVERIFY(w->enCours());
            QVERIFY(done.wait(60000));
            *scanned = true;
            // Ok accepts the scan; Escape and the close box leave without accepting it.
            switch (out) {
            case WayOut::Ok:
                QVERIFY(userClick(w->findChild<QPushButton*>(QStringLiteral("okPushButton"))));
                break;
            case WayOut::Escape:
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                break;
            case WayOut::CloseBox:
                QVERIFY(w->close());
                break;
            }
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any SANE call so the backend reads its configuration from the temporary
        // directory, which lives as long as the test object.
        qputenv("SANE_CONFIG_DIR", m_sane.path().toLocal8Bit());
        QVERIFY(writeSaneTestConfig(m_sane.path()));
    }

    void pictureAreaFollowsTheList()
    {
        DbFixture f;
        AppSettings s = settingsWithFolder(f);
        QImage image(400, 300, QImage::Format_RGB888);
        image.fill(Qt::blue);
        // The file is named "Gant.jpg" while the article's Image column holds "gant  ", with other
        // case and trailing spaces, and the area must still show it.
        QVERIFY(Picture::EnregistrerJPEG(image, s.ImageFolder + QStringLiteral("/Gant.jpg"), 90));
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET Image = 'gant  ' WHERE Reference = 1000"));
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* area = w.findChild<QLabel*>(QStringLiteral("imageLabel"));
        auto* preview = w.findChild<QLabel*>(QStringLiteral("apercuLabel"));
        QVERIFY(area->isVisible());
        // The area scales the 400x300 picture to a height of 190, keeping its 4:3 ratio: 400 x 190
        // / 300 = 253.3, truncated to 253.
        QCOMPARE(area->pixmap().height(), 190);
        QCOMPARE(area->pixmap().width(), 253);
        // The full picture while the mouse is over the area.
        QEvent enter(QEvent::Enter);
        // Enter and Leave are sent directly, so the hover preview is tested without depending on
        // where the real pointer is.
        QApplication::sendEvent(area, &enter);
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->pixmap().size(), QSize(400, 300));
        QCOMPARE(preview->pos(), QPoint(0, 0));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(area, &leave);
        QVERIFY(!preview->isVisible());
        // An article without picture hides the area; back again shows it.
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        // Row 1 is an article without a picture, so the area hides; row 0 brings it back, and no
        // message may have been shown.
        list->selectRow(1);
        QVERIFY(!area->isVisible());
        list->selectRow(0);
        QVERIFY(area->isVisible());
        QVERIFY(ui.shown().isEmpty());
    }

    // A file that is no picture: said once by the window, the article keeps its picture.
    void chosenFileThatIsNoPicture()
    {
        DbFixture f;
        AppSettings s = settingsWithFolder(f);
        QFile text(f.dir.filePath(QStringLiteral("notes.jpg")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("texte");
        text.close();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        w.findChild<QTableView*>(QStringLiteral("listeTableView"))->selectRow(2);
        QCOMPARE(w.catalogue().card().value(QStringLiteral("Reference")).toInt(), 1002);
        // The scripted UI answers the next file dialog with this text file, whose .jpg extension
        // alone must not pass it as a picture.
        ui.queueFileName(text.fileName());
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("imagePushButton"))));
        QCOMPARE(ui.messages(), QStringList{QStringLiteral("A picture file is no good format")});
        QCOMPARE(ui.shown().last().icon, Ui::Icon::Critical);
        QVERIFY(imageOf(f, 1002).isNull());
    }

    void scanFromTheWindow()
    {
        // Rewritten here so this test does not depend on which configuration an earlier test left,
        // such as the jammed one.
        QVERIFY(writeSaneTestConfig(m_sane.path()));
        DbFixture f;
        AppSettings s = settingsWithFolder(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        w.findChild<QTableView*>(QStringLiteral("listeTableView"))->selectRow(2);
        QCOMPARE(w.catalogue().card().value(QStringLiteral("Reference")).toInt(), 1002);
        ModalWatchdog watchdog(90000);
        bool scanned = false;
        scanWhenAsked(&w, &scanned);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("scannerPushButton"))));
        QVERIFY(scanned);
        QVERIFY(!watchdog.fired());
        QVERIFY2(ui.shown().isEmpty(), qPrintable(ui.lastMessage()));
        // A successful scan names the picture after the reference: the column holds "1002" and
        // 1002.jpg must be a 190x269 baseline JPEG whose luminance table equals
        // standardLuminance(90).
        QCOMPARE(imageOf(f, 1002).toString(), QStringLiteral("1002"));
        const JpegFacts facts = readJpeg(s.ImageFolder + QStringLiteral("/1002.jpg"));
        QCOMPARE(QSize(facts.width, facts.height), QSize(190, 269));
        QVERIFY(facts.baseline);
        QCOMPARE(facts.luminance, standardLuminance(90));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("imageLabel"))->isVisible());
        QCOMPARE(w.catalogue().card().value(QStringLiteral("Image")).toString(),
                 QStringLiteral("1002"));
    }

    // The way out is stored as int, a type QTest's data table accepts without registering WayOut.
    void leavingWithoutOkKeepsThePicture_data()
    {
        QTest::addColumn<int>("out");
        QTest::newRow("Escape") << int(WayOut::Escape);
        QTest::newRow("close box") << int(WayOut::CloseBox);
    }

    void leavingWithoutOkKeepsThePicture()
    {
        QFETCH(int, out);
        QVERIFY(writeSaneTestConfig(m_sane.path()));
        DbFixture f;
        AppSettings s = settingsWithFolder(f);
        QImage old(20, 20, QImage::Format_RGB888);
        old.fill(Qt::green);
        QVERIFY(Picture::EnregistrerJPEG(old, s.ImageFolder + QStringLiteral("/1000.jpg"), 90));
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET Image = 'ancienne' WHERE Reference = 1000"));
        // The old picture's bytes are read before the scan so the file can be compared byte for
        // byte afterwards.
        QFile before(s.ImageFolder + QStringLiteral("/1000.jpg"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        QCOMPARE(w.catalogue().card().value(QStringLiteral("Reference")).toInt(), 1000);
        ModalWatchdog watchdog(90000);
        bool scanned = false;
        // Escape or the close box must leave both the column and the file untouched and show no
        // message.
        scanWhenAsked(&w, &scanned, WayOut(out));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("scannerPushButton"))));
        QVERIFY(scanned);
        QVERIFY(!watchdog.fired());
        QVERIFY2(ui.shown().isEmpty(), qPrintable(ui.lastMessage()));
        QCOMPARE(imageOf(f, 1000).toString(), QStringLiteral("ancienne"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), bytes);
    }

    void jammedFeederChangesNothing()
    {
        // Makes the test backend report a jammed feeder for this test only; the last line restores
        // the plain configuration.
        QVERIFY(writeSaneTestConfig(m_sane.path(), "SANE_STATUS_JAMMED"));
        DbFixture f;
        AppSettings s = settingsWithFolder(f);
        // The article has a picture already, named after its reference.
        QImage old(20, 20, QImage::Format_RGB888);
        old.fill(Qt::green);
        QVERIFY(Picture::EnregistrerJPEG(old, s.ImageFolder + QStringLiteral("/1000.jpg"), 90));
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET Image = '1000' WHERE Reference = 1000"));
        QFile before(s.ImageFolder + QStringLiteral("/1000.jpg"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        ModalWatchdog watchdog(90000);
        bool scanned = false;
        scanWhenAsked(&w, &scanned);
        // Called directly instead of through the button; the scripted scan still runs, and the jam
        // must end as a message while 1000.jpg and its column stay as they were.
        w.ScannerImage();
        QVERIFY(scanned);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Bourrage du chargeur de documents"));
        QCOMPARE(imageOf(f, 1000).toString(), QStringLiteral("1000"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), bytes);
        QVERIFY(writeSaneTestConfig(m_sane.path()));
    }
};

QTEST_MAIN(TstPictureWindows)
#include "tst_picturewindows.moc"
