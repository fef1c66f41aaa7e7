#include "core/ui/QtUi.h"
#include "tests/common/DbFixture.h"
#include "tests/common/WidgetSteps.h"

#include <QFileSystemModel>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// The file dialogs list the database's folder while the program holds the database open.
// SQLite's locks are the process's: they must survive the dialogs, or the next process
// that closes the database deletes the WAL the program still writes to.
class TstFileDialogs : public QObject
{
    Q_OBJECT

    // The base of the fixture's folder, as the program has it open, with a picture and a
    // note beside it, and the settings that send automat-cmd to it.
    struct Folder {
        DbFixture f;
        Folder()
        {
            write(QStringLiteral("automat.ini"), "[Base de donnée]\nFichier=test.sqlite\n");
            write(QStringLiteral("photo.jpg"), "\xff\xd8\xff\xe0 pas une vraie image");
            write(QStringLiteral("notes.txt"), "à commander\n");
            write(QStringLiteral("rapport.pdf"), "%PDF-1.4\n%%EOF\n");
            write(QStringLiteral("ventes.xls"), "pas un classeur");
            QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("commandes")));
        }
        void write(const QString& name, const QByteArray& content)
        {
            QFile out(f.dir.filePath(name));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        QString wal() const { return f.path + QStringLiteral("-wal"); }
    };

    // automat-cmd sql on the folder, as another process (another workstation, a script):
    // its standard output, empty when it failed.
    static QString otherProcess(const QString& folder, const QString& sql)
    {
        QProcess cmd;
        cmd.start(QStringLiteral(AUTOMAT_CMD),
                  {QStringLiteral("sql"), QStringLiteral("--dossier"), folder, sql});
        if (!cmd.waitForFinished(60000) || cmd.exitCode() != 0) {
            qWarning() << cmd.readAllStandardError();
            return QString();
        }
        return QString::fromUtf8(cmd.readAllStandardOutput());
    }

    // Until the dialog lists the entry it shows (the folder is listed in one batch), then
    // drawn whole, as the user sees it.
    static void waitListed(QWidget* dialog, const QString& shown)
    {
        auto* files = dialog->findChild<QFileSystemModel*>();
        QVERIFY(files);
        QTRY_VERIFY(files->index(shown).isValid());
        dialog->grab();
        QCoreApplication::processEvents();
    }

    // The dialog of that kind on the folder, left with Escape once it has listed the folder.
    static QString openAndEscape(const QString& kind, const QString& folder)
    {
        QWidget owner;
        owner.show();
        QtUi ui(&owner);
        const QString shown = QDir(folder).filePath(kind == QLatin1String("image")   ? "photo.jpg"
                                                    : kind == QLatin1String("pdf")   ? "rapport.pdf"
                                                    : kind == QLatin1String("excel") ? "ventes.xls"
                                                                                     : "commandes");
        whenModal([shown](QWidget* dialog) {
            waitListed(dialog, shown);
            key(Qt::Key_Escape);
        });
        if (kind == QLatin1String("image"))
            return ui.openFileName(QStringLiteral("Séléctionner l'image"), folder,
                                   QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp)"));
        if (kind == QLatin1String("pdf"))
            return ui.saveFileName(QStringLiteral("Enregistrer en PDF"), folder,
                                   QStringLiteral("PDF (*.pdf)"));
        if (kind == QLatin1String("excel"))
            return ui.saveFileName(QStringLiteral("Export Excel"), folder,
                                   QStringLiteral("Classeur Excel (*.xls)"));
        return ui.folderName(QStringLiteral("Dossier des commandes"), folder);
    }

private slots:
    void initTestCase() { QVERIFY(QFileInfo::exists(QStringLiteral(AUTOMAT_CMD))); }

    // Each kind of dialog the windows open (pictures, PDF, Excel export, order folder).
    void locksSurviveTheDialog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("image") << "image";
        QTest::addRow("pdf") << "pdf";
        QTest::addRow("excel") << "excel";
        QTest::addRow("folder") << "folder";
    }
    void locksSurviveTheDialog()
    {
        QFETCH(QString, kind);
        Folder site;
        site.f.db->execute(
            QStringLiteral("UPDATE Familles SET Libele = 'Avant' WHERE NoFamille = 1"));
        QVERIFY(QFileInfo::exists(site.wal()));

        QCOMPARE(openAndEscape(kind, site.f.dir.path()), QString());

        // Another process opens and closes the base: the program's WAL stays.
        QCOMPARE(
            otherProcess(site.f.dir.path(), QStringLiteral("SELECT count(*) AS n FROM Familles")),
            QStringLiteral("n\n2\n"));
        QVERIFY(QFileInfo::exists(site.wal()));
        // The program's next save reaches the file every other process reads.
        site.f.db->execute(
            QStringLiteral("UPDATE Familles SET Libele = 'Après' WHERE NoFamille = 1"));
        QCOMPARE(otherProcess(site.f.dir.path(),
                              QStringLiteral("SELECT Libele FROM Familles WHERE NoFamille = 1")),
                 QStringLiteral("Libele\nAprès\n"));
    }

    // Typed by name, the base is refused, and the dialog comes back for another file.
    void databaseTypedByNameIsRefused()
    {
        Folder site;
        QWidget owner;
        owner.show();
        QtUi ui(&owner);
        QString refusal;
        whenModal([&](QWidget*) {
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("test.sqlite-shm"));
            key(Qt::Key_Return);
            whenModal([&](QWidget* box) {
                refusal = qobject_cast<QMessageBox*>(box) ? qobject_cast<QMessageBox*>(box)->text()
                                                          : QString();
                key(Qt::Key_Return);
                whenModal([&](QWidget*) {
                    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("photo.jpg"));
                    key(Qt::Key_Return);
                });
            });
        });
        const QString chosen = ui.openFileName(QStringLiteral("Séléctionner l'image"),
                                               site.f.dir.path(), QStringLiteral("Tous (*)"));
        QCOMPARE(refusal, QStringLiteral("« %1-shm » est la base de données du programme : "
                                         "choisissez un autre fichier.")
                              .arg(site.f.path));
        QCOMPARE(chosen, site.f.dir.filePath(QStringLiteral("photo.jpg")));
    }
};

QTEST_MAIN(TstFileDialogs)
#include "tst_filedialogs.moc"
