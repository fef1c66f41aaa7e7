#include "app/FolderSetup.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/db/Database.h"
#include "tests/common/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The first start on a folder without automat.ini: it is said, and the folder is prepared
// with a demonstration or an empty base, or the folder of a prepared workstation is taken.
class TstFolderSetup : public QObject
{
    Q_OBJECT

    static QString templates()
    {
        return QDir::cleanPath(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt"));
    }

    // Counted by SQLite itself, apart from the program's database layer.
    static qint64 count(const QString& path, const QString& table)
    {
        qint64 n = -1;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("compte"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM ") + table, db);
                if (q.next())
                    n = q.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("compte"));
        return n;
    }

private Q_SLOTS:
    void preparesAnEmptyBase()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("poste/automat"));
        QVERIFY(!FolderSetup::isPrepared(folder));
        ScriptedUi ui;
        ui.queueAnswer(Ui::Answer::No); // an empty base
        FolderSetup setup(ui, folder, templates());
        QCOMPARE(setup.offer(), folder);
        // Said first: which folder, and that its automat.ini is missing.
        QVERIFY2(ui.shown().first().text.contains(
                     QStringLiteral("Le dossier de l'application « %1 » n'est pas préparé : il "
                                    "n'existe pas")
                         .arg(folder)),
                 qPrintable(ui.shown().first().text));
        QCOMPARE(ui.shown().first().buttons, Ui::Buttons::YesNoCancel);
        QVERIFY(FolderSetup::isPrepared(folder));

        // automat.ini names the base; the program's settings find it.
        const AppSettings s = AppSettings::load(folder, QStringLiteral(","));
        const QString base = QDir(folder).filePath(QStringLiteral("base.sqlite"));
        QCOMPARE(s.DatabaseFile, base);
        QCOMPARE(QFileInfo(base).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
        QCOMPARE(count(base, QStringLiteral("ArticleEnStock")), 0);
        QVERIFY(Database::openFile(base));
        // The templates are the workstation's own copy; the error log exists.
        const QStringList shipped = QDir(templates()).entryList(QDir::Files);
        QVERIFY(!shipped.isEmpty());
        QCOMPARE(QDir(folder + QStringLiteral("/RPT SQL")).entryList(QDir::Files), shipped);
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("MAINTEN.MDB"))));
        QVERIFY(ui.lastMessage().contains(QStringLiteral("base vide")));
    }

    void preparesTheDemonstration()
    {
        QTemporaryDir root;
        ScriptedUi ui;
        ui.queueAnswer(Ui::Answer::Yes);
        QCOMPARE(FolderSetup(ui, root.path(), templates()).offer(), root.path());
        QVERIFY(ui.shown().first().text.contains(
            QStringLiteral("il existe mais n'a pas de configuration")));
        const QString base = root.filePath(QStringLiteral("base.sqlite"));
        QVERIFY(count(base, QStringLiteral("ArticleEnStock")) > 0);
        QVERIFY(count(base, QStringLiteral("Ventes")) > 0);
        QVERIFY(!QFile::exists(base + QStringLiteral(".nouveau")));
    }

    // "Annuler": the folder of a prepared workstation, or the end when it is not one.
    void takesAPreparedFolder_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::addColumn<bool>("chooses");
        QTest::addRow("prepared") << true << true;
        QTest::addRow("no automat.ini") << false << true;
        QTest::addRow("choice cancelled") << false << false;
    }
    void takesAPreparedFolder()
    {
        QFETCH(bool, prepared);
        QFETCH(bool, chooses);
        QTemporaryDir empty;
        QTemporaryDir other;
        if (prepared) {
            QFile ini(other.filePath(QStringLiteral("automat.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Base de donnée]\nFichier=base.sqlite\n");
        }
        ScriptedUi ui;
        ui.queueAnswer(Ui::Answer::Cancel);
        ui.queueFileName(chooses ? other.path() : QString());
        const QString used = FolderSetup(ui, empty.path(), templates()).offer();
        QCOMPARE(used, prepared ? other.path() : QString());
        // Nothing is written in the folder that was not chosen to be prepared.
        QCOMPARE(QDir(empty.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        if (prepared)
            QVERIFY(ui.lastMessage().contains(
                QStringLiteral("automat --dossier %1").arg(other.path())));
        else if (chooses)
            QVERIFY(ui.lastMessage().contains(QStringLiteral("n'a pas d'automat.ini")));
    }

    void aPreparedFolderIsNotPreparedAgain()
    {
        QTemporaryDir root;
        QFile ini(root.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[App]\n");
        ini.close();
        QVERIFY_THROWS_EXCEPTION(AppException,
                                 FolderSetup::prepare(root.path(), templates(), false));
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("base.sqlite"))));
    }
};

QTEST_MAIN(TstFolderSetup)
#include "tst_foldersetup.moc"
