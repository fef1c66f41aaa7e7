/*
 * Tests the report logic without widgets: period arithmetic and date parsing, filling the CA
 * turnover table from sales, building machine refill sheets and their report pictures, and laying
 * out report templates as text compared with golden files. Each test seeds a DbFixture database
 * with native SQL and builds a ReportCatalogue over it, a ScriptedUi that records messages, and
 * AppSettings that outlive the catalogue. Results are checked either with SQL or by searching the
 * layout text for captions in « ». Several tests run on both the embedded SQLite file and the
 * tests' PostgreSQL server. The background fill of CA on a second connection is checked for
 * repeated starts, concurrent writers and failures.
 */
#include "core/ErrorNumbers.h"
#include "core/FailureBoundary.h"
#include "core/Periode.h"
#include "reports/ReportCatalogue.h"
#include "reports/ReportData.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMap>
#include <QtTest>
#include <algorithm>
#include <thread>

// The report window's work without widgets: periods, CA, the machine sheets and the
// report pictures, with the layouts of the templates compared with golden files.
class TstReportCatalogue : public QObject
{
    Q_OBJECT

    static QString rpt(const QString& name)
    {
        // Builds a template's path in the rpt folder three levels above the test data folder;
        // AUTOMAT_TEST_DATA is a string literal, so the two literals join at compile time.
        return QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/") + name;
    }

    static QString readText(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as an empty string, so a missing golden file fails
        // the comparison unless the layout is empty too; the UTF-8 decoding matches how golden()
        // writes.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Compares with the golden file; AUTOMAT_UPDATE_GOLDEN=1 rewrites it.
    static void golden(const QString& actual, const QString& name)
    {
        const QString path = QStringLiteral(AUTOMAT_TEST_DATA "/") + name;
        // Any nonzero integer value rewrites the golden file; an unset or non-numeric variable
        // reads as 0 and only compares.
        if (qEnvironmentVariableIntValue("AUTOMAT_UPDATE_GOLDEN")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(actual.toUtf8());
        }
        // After a rewrite this reads back the text just written, so the comparison passes;
        // otherwise it compares with the stored file.
        QCOMPARE(actual, readText(path));
    }

    // Each named table is read whole with SELECT *, in the order given, and passed as the layout's
    // sources. A parse or build failure is logged with qWarning and yields an empty string, which
    // callers catch with isEmpty or with a contains check that cannot match.
    static QString layoutText(Database& db, const QString& templateName, const QStringList& tables,
                              QStringList* cutCaptions = nullptr)
    {
        ReportTemplate t;
        QString error;
        ReportLayout layout;
        QList<ResultTable> sources;
        for (const QString& n : tables)
            sources << db.query(QStringLiteral("SELECT * FROM ") + n);
        if (!ReportTemplate::parse(rpt(templateName), &t, &error) ||
            !ReportLayout::build(t, sources, &layout, &error)) {
            qWarning("%s", qPrintable(error));
            return QString();
        }
        // On screen at the viewer's zooms (96 dpi) and in the PDF (300 dpi).
        if (cutCaptions)
            for (const double resolution : {72.0, 96.0, 120.0, 144.0, 192.0, 300.0})
                for (int page = 0; page < layout.pages.size(); ++page)
                    for (const QString& text : layout.cutTexts(page, true, resolution))
                        *cutCaptions << QStringLiteral("%1 (%2 dpi)").arg(text).arg(resolution);
        return layout.toText();
    }

    static void writeImage(const QString& path, int w, int h, Qt::GlobalColor color)
    {
        // A solid fill saved as JPEG at quality 90 keeps the colour close enough for the threshold
        // checks (a channel above 200) made on read-back.
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        QVERIFY(image.save(path, "JPEG", 90));
    }

    // Two machines with refill lines; the articles' pictures in the fixture's folder.
    static void refillLines(Database& db)
    {
        // Inserts machine 2 only; machine 1's row is not inserted here, yet its location "Atelier"
        // is checked later. The refill lines give article 1000 code 1, 1001 code 12 and 1002 a
        // NULL code. Machine 1 gets three lines on floors 1 to 3, machine 2 gets two, and InfoEtat
        // gets a title with an empty period.
        db.executeNative(QStringLiteral(R"SQL(
INSERT INTO Machines (NoMachine, Type, Chargement, NbEmplacement, NbPorte, Location) VALUES (2, 1, 'COLONNE', 6, 1, 'Magasin');
UPDATE ArticleEnStock SET Image = '1000' WHERE Reference = 1000;
UPDATE ArticleEnStock SET Image = '1001' WHERE Reference = 1001;
UPDATE ArticleEnStock SET CodeArticle = 12 WHERE Reference = 1001;
INSERT INTO TRemplissageMachine (Etage, Reference, CodeArticle, NbUnite, Aremplir, NumMach) VALUES
    (1, 1000, 1, 2, 4, 1), (2, 1001, 12, 0, 6, 1), (3, 1002, NULL, 1, 1, 1),
    (1, 1000, 1, 5, 1, 2), (2, 1002, NULL, 0, 3, 2);
INSERT INTO InfoEtat (Titre, Periode) VALUES ('Fiche de réapprovisionnement', '');
)SQL"));
    }

private Q_SLOTS:
    void periods_data()
    {
        // The kind column selects the factory used in periods(): 0 last month, 1 last week, 2
        // month so far, 3 year so far. debut and fin are the expected inclusive bounds.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QDate>("debut");
        QTest::addColumn<QDate>("fin");
        QTest::addRow("last month in March")
            << QDate(2026, 3, 15) << 0 << QDate(2026, 2, 1) << QDate(2026, 2, 28);
        // The month before January falls in December of the previous year.
        QTest::addRow("last month in January")
            << QDate(2026, 1, 1) << 0 << QDate(2025, 12, 1) << QDate(2025, 12, 31);
        // 2024 is a leap year, so the February that precedes March ends on the 29th.
        QTest::addRow("last month, leap year")
            << QDate(2024, 3, 31) << 0 << QDate(2024, 2, 1) << QDate(2024, 2, 29);
        // Last week runs Monday to Sunday of the week before today's: 11 March 2026 is a
        // Wednesday, so the answer is Monday 2 to Sunday 8 March.
        QTest::addRow("last week on a Wednesday")
            << QDate(2026, 3, 11) << 1 << QDate(2026, 3, 2) << QDate(2026, 3, 8);
        // A Sunday belongs to the week that began on the Monday before it, so on Sunday 15 March
        // the previous week is still 2 to 8 March, not 9 to 15.
        QTest::addRow("last week on a Sunday")
            << QDate(2026, 3, 15) << 1 << QDate(2026, 3, 2) << QDate(2026, 3, 8);
        // On Monday 16 March a new week has begun, and the previous one is 9 to 15 March.
        QTest::addRow("last week on a Monday")
            << QDate(2026, 3, 16) << 1 << QDate(2026, 3, 9) << QDate(2026, 3, 15);
        // The two "so far" periods end on today itself.
        QTest::addRow("month so far")
            << QDate(2026, 3, 11) << 2 << QDate(2026, 3, 1) << QDate(2026, 3, 11);
        QTest::addRow("year so far")
            << QDate(2026, 3, 11) << 3 << QDate(2026, 1, 1) << QDate(2026, 3, 11);
    }
    void periods()
    {
        QFETCH(QDate, today);
        QFETCH(int, kind);
        QFETCH(QDate, debut);
        QFETCH(QDate, fin);
        // Any kind other than 0, 1 or 2 falls through to year so far.
        const Periode p = kind == 0   ? Periode::LeMoisDernier(today)
                          : kind == 1 ? Periode::LaSemaineDerniere(today)
                          : kind == 2 ? Periode::DepuisDebutMois(today)
                                      : Periode::DepuisDebutAnnee(today);
        QCOMPARE(p.debut, debut);
        QCOMPARE(p.fin, fin);
    }

    void dates_data()
    {
        // Texts are in day/month/year order; an expected QDate() marks a refused text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::addRow("full") << "01/02/2026" << QDate(2026, 2, 1);
        // The day and the month may each have a single digit.
        QTest::addRow("short parts") << "1/2/2026" << QDate(2026, 2, 1);
        // Two-digit years pivot between 29 and 30: "29" reads as 2029 and "30" as 1930.
        QTest::addRow("two-digit year 29") << "31/12/29" << QDate(2029, 12, 31);
        QTest::addRow("two-digit year 30") << "01/01/30" << QDate(1930, 1, 1);
        // 30 February matches the pattern but is not a calendar day, so it is refused.
        QTest::addRow("not a day") << "30/02/2026" << QDate();
        QTest::addRow("words") << "hier" << QDate();
        // Anything after the year makes the whole text a refusal; the leading date is not kept.
        QTest::addRow("quote") << "01/02/2026' OR 1=1 --" << QDate();
        QTest::addRow("empty") << "" << QDate();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const auto d = Periode::parseDate(text);
        // parseDate returns an optional; value_or(QDate()) turns a refusal into the invalid date
        // that the refused rows expect.
        QCOMPARE(d.value_or(QDate()), date);
    }

    // CA is filled from the fixture's sales plus these. Sale number 900 is shared by sales No 50
    // and 51, so each detail line must follow its own sale through nove: 7 gloves go to 100001 and
    // 11 earplugs to 100002.
    void turnoverTableOfAPeriod()
    {
        DbFixture f;
        // A counter sale and a machine sale that both carry sale number 900.
        f.db->executeNative(QStringLiteral(R"SQL(
INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, Utilisateur, Nom, IdentMachine) VALUES
    (50, 900, '2026-02-10 08:00:00', 1, '100001', 'MARTIN', 'M1'),
    (51, 900, '2026-02-11 09:00:00', 2, '100002', 'D''ALMEIDA', NULL),
    (52, 901, '2026-03-01 00:00:00', 1, '100001', 'MARTIN', 'M1');
INSERT INTO DetailVente (nove, NoVente, NumVente, Reference, Designation, Quantite) VALUES
    (50, 900, 900, 1000, 'Gant nitrile', 7), (51, 900, 900, 1002, 'Bouchons', 11), (52, 901, 901, 1000, 'Gant nitrile', 13);
)SQL"));
        ScriptedUi ui;
        // The catalogue keeps a reference to the settings: they outlive it.
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings);
        // "26" is a two-digit year and reads as 2026 by the pivot that dates() checks; the end
        // date is written in full.
        cat.TextDebut = QStringLiteral("01/02/26");
        cat.TextFin = QStringLiteral("28/02/2026");
        // CreerEtatCA answers true when the period holds sales, and a successful fill sends no
        // message to the window.
        QVERIFY(cat.CreerEtatCA());
        QCOMPARE(ui.messages(), QStringList());
        const ResultTable r =
            f.db->query(QStringLiteral("SELECT Utilisateur, SUM(Quantite), COUNT(*) FROM CA GROUP "
                                       "BY Utilisateur ORDER BY Utilisateur"));
        // 100001: 1 (00:00:00 of the first day) + 1 + 1 (two identical lines) + 2 (23:59:59
        // of the last day) + 7; 100002: 3 + 1 + 11; the sale of 1 March is out.
        QCOMPARE(r.rows.size(), 2);
        QCOMPARE(r.rows[0][1].toInt(), 12);
        QCOMPARE(r.rows[0][2].toInt(), 5);
        QCOMPARE(r.rows[1][1].toInt(), 15);
        // The 5 lines of 100001 and the 3 lines of 100002 account for all 8 lines, so no line of
        // CA falls outside these two users.
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt(), 8);
    }

    void invalidPeriodRunsNothing_data()
    {
        QTest::addColumn<QString>("debut");
        QTest::addColumn<QString>("fin");
        QTest::addColumn<QString>("message");
        QTest::addRow("start") << "31/02/2026"
                               << "28/02/2026"
                               << "La date de départ n'est pas valide";
        // A valid date with a statement appended: the whole text is refused as a date, and the
        // unchanged sales count below shows that the statement never ran.
        QTest::addRow("end") << "01/02/2026"
                             << "28/02/2026'; DELETE FROM Ventes; --"
                             << "La date de fin n'est pas valide";
        // Both dates parse here, but the start comes after the end, which has its own message.
        QTest::addRow("start after end") << "01/03/2026"
                                         << "28/02/2026"
                                         << "La date de départ est postérieure à la date de fin";
    }
    void invalidPeriodRunsNothing()
    {
        QFETCH(QString, debut);
        QFETCH(QString, fin);
        QFETCH(QString, message);
        DbFixture f;
        // A line already in CA lets the test show that a refusal leaves the table untouched.
        f.db->execute(QStringLiteral("INSERT INTO CA (Nom) VALUES ('ancienne ligne')"));
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings);
        cat.TextDebut = debut;
        cat.TextFin = fin;
        // Refused before anything runs; the window's boundary shows the refusal.
        QVERIFY(!FailureBoundary::run(ui, QStringLiteral("Imprimer"), [&] { cat.CreerEtatCA(); }));
        // Exactly one message is shown, the row's own text, with a warning icon.
        QCOMPARE(ui.messages(), QStringList{message});
        QCOMPARE(ui.shown().first().icon, Ui::Icon::Warning);
        QCOMPARE(f.db->query(QStringLiteral("SELECT Nom FROM CA")).rows.size(), 1);
        // The fixture's five sales are still all there afterwards.
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM Ventes")).rows[0][0].toInt(), 5);
    }

    void emptyPeriodAnswersNo()
    {
        DbFixture f;
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings);
        // The fixture has no sale in January 2025, so CreerEtatCA answers false without a message
        // and CA stays empty.
        cat.setPeriod({QDate(2025, 1, 1), QDate(2025, 1, 31)});
        QVERIFY(!cat.CreerEtatCA());
        QCOMPARE(ui.messages(), QStringList());
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt(), 0);
    }

    void refillSheetTable()
    {
        DbFixture f;
        refillLines(*f.db);
        // An image folder inside the fixture's folder becomes the settings' ImageFolder below;
        // only article 1000 gets a picture file.
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("image")));
        writeImage(f.dir.filePath(QStringLiteral("image/1000.jpg")), 60, 120,
                   Qt::red); // portrait: turned
        // A modifiable copy of the settings; the catalogue below holds s, which lives until the
        // end of the test.
        AppSettings s = f.settings();
        s.ImageFolder = f.dir.filePath(QStringLiteral("image"));
        ScriptedUi ui;
        ReportCatalogue cat(*f.db, ui, s);
        QVERIFY(cat.CreerEtatRemplissageMach(1, 1, QStringLiteral("RemplissageMachine")));
        QCOMPARE(ui.messages(), QStringList());
        const ResultTable t = f.db->query(QStringLiteral(
            "SELECT Etage, CodeArticle, Reference, Aremplir, Location, length(Picture) AS Taille "
            "FROM ARemplissageMachine ORDER BY Etage"));
        QCOMPARE(t.rows.size(), 3);
        // Codes read back as text padded to two digits: 1 becomes "01", 12 stays "12", and a NULL
        // code stays NULL.
        QCOMPARE(t.rows[0][1].toString(), QStringLiteral("01"));
        QCOMPARE(t.rows[1][1].toString(), QStringLiteral("12"));
        QVERIFY(t.rows[2][1].isNull());
        // Aremplir comes from the refill line on floor 2 (6 to fill), and Location comes from
        // machine 1's row.
        QCOMPARE(t.rows[1][3].toInt(), 6);
        QCOMPARE(t.rows[0][4].toString(), QStringLiteral("Atelier"));
        QVERIFY(t.rows[0][5].toInt() > 0);                           // the report picture of 1000
        // 1001 has Image '1001' but no file in the folder, so its Picture is NULL or empty and the
        // sheet is still made.
        QVERIFY(t.rows[1][5].isNull() || t.rows[1][5].toInt() == 0); // 1001 has no picture file
        // The report copy is written beside the picture, named RPT plus the file name; the 60 by
        // 120 portrait comes out 129 by 73, wider than tall.
        const QImage rptImage(f.dir.filePath(QStringLiteral("image/RPT1000.jpg")));
        QCOMPARE(rptImage.size(), QSize(129, 73));

        // Another machine replaces the rows.
        QVERIFY(cat.CreerEtatRemplissageMach(2, 2, QStringLiteral("RemplissageMachine")));
        // After machine 2's sheet is made, its two lines are the whole table: the total count
        // equals machine 2's count, so none of machine 1's three lines remain.
        QCOMPARE(f.db->query(QStringLiteral(
                                 "SELECT COUNT(*) FROM ARemplissageMachine WHERE NumMach = 2"))
                     .rows[0][0]
                     .toInt(),
                 2);
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM ARemplissageMachine"))
                     .rows[0][0]
                     .toInt(),
                 2);

        // The presentation of the articles planned in the machine.
        QVERIFY(cat.CreerEtatRemplissageMach(1, 1, QStringLiteral("PresentationArticle")));
        const ResultTable p =
            f.db->query(QStringLiteral("SELECT Reference, CodeArticle FROM ARemplissageMachine"));
        // With this procedure, machine 1 yields a single row, for the article coded "01", instead
        // of its three refill lines.
        QCOMPARE(p.rows.size(), 1);
        QCOMPARE(p.rows[0][1].toString(), QStringLiteral("01"));
    }

    void refillSheetFailuresKeepTheTable_data()
    {
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QString>("message");
        // An unknown procedure fails with a message that contains its name.
        QTest::addRow("unknown procedure") << "Absente"
                                           << "Absente";
        // A text that is not a bare name gets its own refusal; the unchanged sales count shows
        // that the appended DELETE never ran.
        QTest::addRow("not a name") << "RemplissageMachine 1; DELETE FROM Ventes"
                                    << "Procédure stockée incorrecte";
    }
    void refillSheetFailuresKeepTheTable()
    {
        QFETCH(QString, proc);
        QFETCH(QString, message);
        DbFixture f;
        refillLines(*f.db);
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings);
        // A successful sheet first fills the table with machine 1's three lines, so the failing
        // call below has rows it could lose.
        QVERIFY(cat.CreerEtatRemplissageMach(1, 1, QStringLiteral("RemplissageMachine")));
        QVERIFY(!FailureBoundary::run(ui, QStringLiteral("CreerEtatRemplissageMach"),
                                      [&] { cat.CreerEtatRemplissageMach(2, 1, proc); }));
        // There is one message only, in the numbered form that starts with "N°: " and contains the
        // row's text.
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY2(ui.lastMessage().startsWith(QStringLiteral("N°: ")) &&
                     ui.lastMessage().contains(message),
                 qPrintable(ui.lastMessage()));
        // The three lines of the earlier sheet are still there after the failure.
        QCOMPARE(f.db->query(QStringLiteral(
                                 "SELECT COUNT(*) FROM ARemplissageMachine WHERE NumMach = 1"))
                     .rows[0][0]
                     .toInt(),
                 3);
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM Ventes")).rows[0][0].toInt(), 5);
    }

    void reportPictureIsRemadeWhenThePictureChanges()
    {
        // A folder of its own keeps the copies made here apart from other files; it is passed with
        // a trailing slash.
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        // No picture: nothing is made.
        ReportCatalogue::CreerImageRPT(folder, QStringLiteral("absent.jpg"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("RPTabsent.jpg"))));
        writeImage(dir.filePath(QStringLiteral("A.JPG")), 200, 100, Qt::blue);
        // The name is matched ignoring case, as the pictures' folder was on Windows.
        ReportCatalogue::CreerImageRPT(folder, QStringLiteral("a.jpg"));
        // The copy is named after the requested name, "RPTa.jpg", not after the file that was
        // found, "A.JPG".
        const QString made = dir.filePath(QStringLiteral("RPTa.jpg"));
        QVERIFY(QFile::exists(made));
        // JPEG is lossy, so the colour is checked against a threshold rather than exactly.
        QCOMPARE(QImage(made).pixelColor(60, 30).blue() > 200, true);
        // Up to date: kept as it is.
        QFile::setPermissions(made, QFile::ReadOwner);
        // The copy is read-only during this call, so writing into it would fail; the call
        // succeeding shows that the up-to-date copy was left alone.
        ReportCatalogue::CreerImageRPT(folder, QStringLiteral("a.jpg"));
        // Write permission is restored so that the newer picture below can replace the copy.
        QFile::setPermissions(made, QFile::ReadOwner | QFile::WriteOwner);
        // A newer picture makes it again.
        writeImage(dir.filePath(QStringLiteral("A.JPG")), 200, 100, Qt::green);
        QFile src(dir.filePath(QStringLiteral("A.JPG")));
        QVERIFY(src.open(QIODevice::ReadWrite));
        // The source's modification time is moved 60 seconds past the copy's, so it is newer even
        // where file times have coarse resolution.
        QVERIFY(src.setFileTime(QFileInfo(made).lastModified().addSecs(60),
                                QFileDevice::FileModificationTime));
        src.close();
        ReportCatalogue::CreerImageRPT(folder, QStringLiteral("a.jpg"));
        QVERIFY(QImage(made).pixelColor(60, 30).green() > 200);
        // A file that is not a picture throws, and nothing is written.
        QFile bad(dir.filePath(QStringLiteral("b.jpg")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("pas une image");
        bad.close();
        // failureOf's result is compared with an ErrorNumbers code: a file that does not decode as
        // a picture raises InvalidPicture.
        QCOMPARE(
            failureOf([&] { ReportCatalogue::CreerImageRPT(folder, QStringLiteral("b.jpg")); }),
            ErrorNumbers::InvalidPicture);
        // No copy is written for the bad picture.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("RPTb.jpg"))));
        // A copy that cannot be written throws too, naming the file.
        writeImage(dir.filePath(QStringLiteral("c.jpg")), 200, 100, Qt::red);
        // A folder with the copy's name blocks the write, so making the copy fails with
        // PathFileAccess.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("RPTc.jpg"))); // a folder in its way
        QCOMPARE(
            failureOf([&] { ReportCatalogue::CreerImageRPT(folder, QStringLiteral("c.jpg")); }),
            ErrorNumbers::PathFileAccess);
    }

    // A sheet whose article picture is not a picture still prints every line, that picture
    // left out and named; the window is not told by the logic.
    void badPictureIsLeftOutOfTheSheet()
    {
        DbFixture f;
        refillLines(*f.db);
        AppSettings settings = f.settings();
        QTemporaryDir images;
        settings.ImageFolder = images.path();
        // 1000.jpg is a valid 200 by 100 picture, while 1001.jpg holds text that no image reader
        // decodes.
        writeImage(images.filePath(QStringLiteral("1000.jpg")), 200, 100, Qt::blue);
        QFile bad(images.filePath(QStringLiteral("1001.jpg")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("pas une image");
        bad.close();
        ScriptedUi ui;
        ReportCatalogue cat(*f.db, ui, settings);
        QVERIFY(cat.CreerEtatRemplissageMach(1, 1, QStringLiteral("RemplissageMachine")));
        QCOMPARE(ui.messages(), QStringList());
        // picturesLeftOut has exactly one entry, naming 1001.jpg; the valid 1000.jpg is not in it.
        QCOMPARE(cat.picturesLeftOut().size(), 1);
        QVERIFY(cat.picturesLeftOut().first().contains(QStringLiteral("1001.jpg")));
        const ResultTable expected = f.db->queryNative(
            QStringLiteral("SELECT COUNT(*) FROM TRemplissageMachine WHERE NumMach = 1"));
        const ResultTable lines = f.db->queryNative(QStringLiteral(
            "SELECT COUNT(*), SUM(CASE WHEN LENGTH(Picture) > 0 THEN 1 ELSE 0 END) FROM "
            "ARemplissageMachine"));
        // Every refill line of machine 1 reaches the sheet, including the line whose picture was
        // left out.
        QCOMPARE(lines.rows[0][0].toInt(), expected.rows[0][0].toInt());
        QCOMPARE(lines.rows[0][1].toInt(), 1); // the good picture only
    }

    void machineSheetLayouts_data()
    {
        // Each row pairs a sheet template with the procedure that fills ARemplissageMachine for
        // it, and with a caption that its layout must print, in the layout text's « » quotes.
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QString>("expected");
        QTest::addRow("refill sheet") << "RemplissageMachine.RPT"
                                      << "RemplissageMachine"
                                      << "« Total à apporter »";
        QTest::addRow("presentation") << "FicheSelectProduit.RPT"
                                      << "PresentationArticle"
                                      << "« Gant nitrile »";
        QTest::addRow("global sheet") << "RemplissageMachineGlobal.RPT"
                                      << "RemplissageMachine"
                                      << "« Total machine 1 »";
        QTest::addRow("total of articles") << "RemplissageMachineGlobalTotalArt.RPT"
                                           << "RemplissageMachine"
                                           << "« 1000  Gant nitrile  8 »";
    }
    void machineSheetLayouts()
    {
        QFETCH(QString, templateName);
        QFETCH(QString, proc);
        QFETCH(QString, expected);
        DbFixture f;
        refillLines(*f.db);
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings);
        // Machine 1's sheet is filled first, then laid out from the sheet table with InfoEtat and
        // InfoSociete, collecting cut captions at every resolution.
        QVERIFY(cat.CreerEtatRemplissageMach(1, 1, proc));
        QStringList cut;
        const QString text = layoutText(*f.db, templateName,
                                        {QStringLiteral("ARemplissageMachine"),
                                         QStringLiteral("InfoEtat"), QStringLiteral("InfoSociete")},
                                        &cut);
        QVERIFY2(text.contains(expected), qPrintable(text));
        // A refiller reads every caption and total whole on the printed sheet.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        // The golden file is named after the template without its extension, e.g.
        // "RemplissageMachine.layout".
        golden(text, QFileInfo(templateName).completeBaseName() + QStringLiteral(".layout"));
    }

    // Every template of the report window, over the fixture, as the viewer attaches it.
    void windowTemplateLayouts_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("expected");
        // CA templates and one caption each; every one of them is laid out from CA after it is
        // filled for February 2026.
        const char* const ca[][2] = {{"ConsParSite.RPT", "Total LYON"},
                                     {"ConsParFamille.RPT", "Total gants"},
                                     {"ConsParMoisParSite.RPT", "Total BRON"},
                                     {"ConsParMois.RPT", "février"},
                                     {"ConsParMoisGrap.RPT", "Total général"},
                                     {"ConsParService.RPT", "Total service PRODUCTION"},
                                     {"ConsParSalarie.RPT", "Total MARTIN Jean"},
                                     {"ConsParProfile.RPT", "Total OPERATEUR"},
                                     {"ConsParFournisseur.RPT", "Total EPI DIFFUSION"},
                                     {"ConsParServiceParSalarie.RPT", "Total D'ALMEIDA Zoé"},
                                     {"ConsParProfileParSalarie.RPT", "Total profil OPERATEUR"},
                                     {"ConsParRefGlobal.RPT", "1002  Bouchons d'oreille  T.U."},
                                     {"consParDesiGlobal.RPT", "Bouchons d'oreille  T.U.  (1002)"}};
        // Each template's file name also serves as its row name.
        for (const auto& c : ca)
            QTest::newRow(c[0]) << QString::fromUtf8(c[0]) << "CA" << QString::fromUtf8(c[1]);
        QTest::newRow("StockParDesi.RPT") << "StockParDesi.RPT"
                                          << "StockGlobal"
                                          << "Article nu";
        QTest::newRow("ValeurStock.RPT") << "ValeurStock.RPT"
                                         << "StockGlobal"
                                         << "Total GANTS";
        QTest::newRow("ValeurStockpardesi.RPT") << "ValeurStockpardesi.RPT"
                                                << "StockGlobal"
                                                << "Total EPI DIFFUSION";
        // An empty table name selects the stock sources in a different order, InfoSociete before
        // InfoEtat, as the branch below shows.
        QTest::newRow("ArticleRupture.RPT") << "ArticleRupture.RPT"
                                            << ""
                                            << "Gant nitrile";
        // Staff templates read GrUtilisateur and InfoSociete only, without InfoEtat.
        const char* const staff[][2] = {{"SalarieNom.RPT", "Salariés par nom"},
                                        {"Salariebadge.RPT", "Salariés par badge"},
                                        {"Salariesite.RPT", "Site : LYON"},
                                        {"SalarieService.RPT", "Service : PRODUCTION"},
                                        {"SalarieProfile.RPT", "Profil : OPERATEUR"},
                                        {"SalarieTailleCh.RPT", "Pointure : 42"},
                                        {"SalarieTailleMa.RPT", "Taille de main : 9"},
                                        {"SalarieMatricule.RPT", "M0002"},
                                        {"SalarieParMachine.RPT", "Machine 2"}};
        for (const auto& c : staff)
            QTest::newRow(c[0]) << QString::fromUtf8(c[0]) << "GrUtilisateur"
                                << QString::fromUtf8(c[1]);
    }
    void windowTemplateLayouts()
    {
        QFETCH(QString, templateName);
        QFETCH(QString, table);
        QFETCH(QString, expected);
        DbFixture f;
        // Gives every line a supplier and a service, moves sale 504's lines to another service,
        // and gives two articles an alert level. It also adds size 42 (NoTaille 4) for badge
        // 100002, whose machines 1 and 2 are separated by a semicolon, and sets both employees'
        // matricules.
        f.db->executeNative(QStringLiteral(R"SQL(
INSERT INTO InfoEtat (Titre, Periode) VALUES ('Titre du rapport', 'Période du 01/02/2026 au 28/02/2026');
UPDATE DetailVente SET CodeFournisseur = 'F001', Societe = 'EPI DIFFUSION', NomService = 'PRODUCTION';
UPDATE DetailVente SET NomService = 'QUALITE' WHERE NumVente = 504;
UPDATE ArticleEnStock SET StockAlert = 10 WHERE Reference IN (1001, 1002);
INSERT INTO Tailles (NoTaille, Taille, NoFamille, Ordre) VALUES (4, '42', 2, 2);
UPDATE Utilisateurs SET MatriculeSalarie = 'M0002', TailleChaussure = 4, MachineAutorise = '1;2' WHERE NoBadge = '100002';
UPDATE Utilisateurs SET MatriculeSalarie = 'M0001' WHERE NoBadge = '100001';
)SQL"));
        QStringList tables;
        // For CA templates, CA is filled for February 2026 first; the ui and settings exist only
        // inside this block, while CreerEtatCA runs.
        if (table == QLatin1String("CA")) {
            ScriptedUi ui;
            const AppSettings settings = f.settings();
            ReportCatalogue cat(*f.db, ui, settings);
            cat.TextDebut = QStringLiteral("01/02/2026");
            cat.TextFin = QStringLiteral("28/02/2026");
            QVERIFY(cat.CreerEtatCA());
            tables = {QStringLiteral("CA"), QStringLiteral("InfoEtat"),
                      QStringLiteral("InfoSociete")};
        } else if (table.isEmpty()) {
            tables = {QStringLiteral("StockGlobal"), QStringLiteral("InfoSociete"),
                      QStringLiteral("InfoEtat")};
        } else if (table == QLatin1String("GrUtilisateur")) {
            tables = {table, QStringLiteral("InfoSociete")};
        } else {
            tables = {table, QStringLiteral("InfoEtat"), QStringLiteral("InfoSociete")};
        }
        const QString text = layoutText(*f.db, templateName, tables);
        // The expected caption must appear between « and » as a whole text of the layout.
        QVERIFY2(text.contains(QStringLiteral("« %1 »").arg(expected)), qPrintable(text));
        // Window templates keep their golden files under "fenetre/".
        golden(text, QStringLiteral("fenetre/") + QFileInfo(templateName).completeBaseName() +
                         QStringLiteral(".layout"));
    }

    // CA filled for the period as the report window fills it, laid out by a template.
    static QString caLayout(DbFixture& f, const Periode& p, const QString& templateName)
    {
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings);
        cat.setPeriod(p);
        // An empty string means either that CreerEtatCA answered false (no sale in the period) or
        // that the layout failed; callers check that the text is not empty.
        if (!cat.CreerEtatCA())
            return QString();
        return layoutText(
            *f.db, templateName,
            {QStringLiteral("CA"), QStringLiteral("InfoEtat"), QStringLiteral("InfoSociete")});
    }

    // The texts printed after a label of the first column, up to the next line: the
    // figures of a total or a group footer.
    static QStringList figuresAfter(const QString& layout, const QString& label)
    {
        // A line that holds " 12.0," and the label in « » starts the search. The « » texts of the
        // following lines are collected until the next line holding " 12.0,". Only the first such
        // label line is used, and a label that is not found gives an empty list. For example, «
        // Total LYON » followed by lines with « 25 » and « 80,00 € » gives {"25", "80,00 €"}.
        const QStringList lines = layout.split(u'\n');
        QStringList figures;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].contains(QLatin1String(" 12.0,")) ||
                !lines[i].contains(QStringLiteral("« %1 »").arg(label)))
                continue;
            for (qsizetype j = i + 1;
                 j < lines.size() && !lines[j].contains(QLatin1String(" 12.0,")); ++j) {
                const qsizetype open = lines[j].indexOf(QStringLiteral("« "));
                if (open >= 0)
                    figures << lines[j].mid(open + 2).chopped(2);
            }
            break;
        }
        return figures;
    }

    static QString euros(double value)
    {
        // French formatting with two decimals. The group separator may be the narrow no-break
        // space U+202F or the no-break space U+A0, depending on the locale data, and both become a
        // plain space; " €" is then added, so 1234.5 gives "1 234,50 €".
        return QLocale(QLocale::French, QLocale::France)
                   .toString(value, 'f', 2)
                   .replace(QChar(0x202F), u' ')
                   .replace(QChar(0xA0), u' ') +
               QStringLiteral(" €");
    }

    // The turnover reports show each group's value, quantity x unit price of its lines,
    // as SQL sums them, beside the quantities.
    void turnoverIsInMoney()
    {
        DbFixture f;
        // A unit price with more than two decimals counts whole: each line is rounded once.
        f.db->executeNative(
            QStringLiteral("UPDATE DetailVente SET PrixAchatUnit = 0.4449 WHERE Reference = 1002"));
        const QString text = caLayout(f, Periode(QDate(2026, 2, 1), QDate(2026, 2, 28)),
                                      QStringLiteral("ConsParSite.RPT"));
        QVERIFY(!text.isEmpty());
        // Per site: the quantity, and the value summed in cents then divided by 100.0 to give a
        // decimal.
        const ResultTable sites = f.db->queryNative(QStringLiteral(
            "SELECT NomSite, SUM(Quantite), SUM(ROUND(Quantite * PrixAchatUnit * 100)) / 100.0 "
            "FROM CA GROUP BY NomSite"));
        // The fixture's February lines fall into two sites.
        QCOMPARE(sites.rows.size(), 2);
        for (const auto& row : sites.rows)
            QCOMPARE(figuresAfter(text, QStringLiteral("Total ") + row[0].toString()),
                     QStringList({row[1].toString(), euros(row[2].toDouble())}));
        const ResultTable all = f.db->queryNative(QStringLiteral(
            "SELECT SUM(Quantite), SUM(ROUND(Quantite * PrixAchatUnit * 100)) / 100.0 FROM CA"));
        QCOMPARE(figuresAfter(text, QStringLiteral("Total général")),
                 QStringList({all.rows[0][0].toString(), euros(all.rows[0][1].toDouble())}));
    }

    // Sales of five months over two years; site names that differ by case or a trailing
    // blank (the last line of March spelt as the first), a unit price with four decimals,
    // lines without price or site.
    static void severalMonths(Database& db)
    {
        // Sale 703 at 23:59:59 on 31 December and sale 709 at midnight on 1 April sit on the edges
        // of a period ending 31 March. Sale 705 has two identical lines, and 707's line has no
        // site, profile or price. Each sale's No equals its lines' nove, so the joins below go
        // through No.
        db.executeNative(QStringLiteral(R"SQL(
INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, Utilisateur, Nom, Prenom) VALUES
    (700, 700, '2025-11-03 08:00:00', 1, '100001', 'MARTIN', 'Jean'),
    (701, 701, '2025-11-20 09:00:00', 1, '100002', 'D''ALMEIDA', 'Zoé'),
    (702, 702, '2025-12-05 10:00:00', 1, '100002', 'D''ALMEIDA', 'Zoé'),
    (703, 703, '2025-12-31 23:59:59', 1, '100001', 'MARTIN', 'Jean'),
    (704, 704, '2026-01-10 11:00:00', 1, '100001', 'MARTIN', 'Jean'),
    (705, 705, '2026-01-15 12:00:00', 1, '100001', 'MARTIN', 'Jean'),
    (706, 706, '2026-03-02 13:00:00', 1, '100002', 'D''ALMEIDA', 'Zoé'),
    (707, 707, '2026-03-10 14:00:00', 1, '100002', 'D''ALMEIDA', 'Zoé'),
    (708, 708, '2026-03-31 23:00:00', 1, '100001', 'MARTIN', 'Jean'),
    (709, 709, '2026-04-01 00:00:00', 1, '100001', 'MARTIN', 'Jean'),
    (710, 710, '2026-03-20 15:00:00', 1, '100001', 'MARTIN', 'Jean'),
    (711, 711, '2026-03-05 10:00:00', 1, '100001', 'MARTIN', 'Jean');
INSERT INTO DetailVente (nove, NoVente, NumVente, Reference, Designation, Quantite, NomFamille, NomSite, Profile, PrixAchatUnit, Taille) VALUES
    (700, 700, 700, 1000, 'Gant nitrile', 2, 'gants', 'LYON', 1, 3.2, '8'),
    (700, 700, 700, 1002, 'Bouchons d''oreille', 5, 'DIVERS', 'LYON', 1, 0.4449, 'T.U.'),
    (701, 701, 701, 1001, 'Gant nitrile', 1, 'gants', 'LYON ', NULL, 3.2, '9'),
    (702, 702, 702, 1000, 'Gant nitrile', 3, 'gants', 'BRON', NULL, 3.2, '8'),
    (703, 703, 703, 1002, 'Bouchons d''oreille', 7, 'DIVERS', 'LYON', 1, 0.4449, 'T.U.'),
    (704, 704, 704, 1000, 'Gant nitrile', 1, 'gants', 'Lyon', 1, 3.2, '8'),
    (705, 705, 705, 1000, 'Gant nitrile', 4, 'gants', 'LYON', 1, 3.2, '8'),
    (705, 705, 705, 1000, 'Gant nitrile', 4, 'gants', 'LYON', 1, 3.2, '8'),
    (706, 706, 706, 1001, 'Gant nitrile', 2, 'gants', 'BRON', NULL, 3.2, '9'),
    (707, 707, 707, 1002, 'Bouchons d''oreille', 1, 'DIVERS', NULL, NULL, NULL, 'T.U.'),
    (708, 708, 708, 1000, 'Gant nitrile', 2, 'gants', 'LYON', 1, 3.2, '8'),
    (709, 709, 709, 1000, 'Gant nitrile', 9, 'gants', 'LYON', 1, 3.2, '8'),
    (710, 710, 710, 1000, 'Gant nitrile', 1, 'gants', 'Lyon', 1, 3.2, '8'),
    (711, 711, 711, 1001, 'Gant nitrile', 1, 'gants', 'LYON', 1, 3.2, '9');
)SQL"));
    }

    // The quantity and the value (each line rounded to cents) of the sale lines of a period,
    // read from the sales themselves.
    static QStringList soldIn(Database& db, const Periode& p)
    {
        // Lines join their sale by No = nove, or by sale number where nove is NULL. bornes()
        // supplies both bounds, used as an inclusive start and an exclusive end. Cents are summed
        // as SQL rounds them and divided by 100 only at the end.
        const ResultTable r = db.queryNative(
            QStringLiteral("SELECT SUM(D.Quantite), SUM(ROUND(D.Quantite * D.PrixAchatUnit * 100)) "
                           "FROM DetailVente D JOIN Ventes V ON V.No = D.nove OR (D.nove IS NULL "
                           "AND D.NumVente = V.NumVente) WHERE V.LaDate >= ? AND V.LaDate < ?"),
            p.bornes());
        // The quantity is SQL's own text, and the value is formatted like the report's euros.
        return {r.rows[0][0].toString(), euros(r.rows[0][1].toDouble() / 100)};
    }

    // A database of the engine of the row: the embedded file, or the tests' server.
    static std::unique_ptr<DbFixture> fixtureOn(bool server)
    {
        QString why;
        // PgServer::shared reports whether the tests' server can be used, with the reason in why;
        // without it, null is returned and the caller hands the row to AUTOMAT_PEER_UNAVAILABLE.
        if (server && !PgServer::shared(&why))
            return nullptr;
        return std::make_unique<DbFixture>(true, server);
    }

    // A summary reads one row per group, of CA or straight from the sales of the period,
    // and prints the same pages as from every line of CA, on both engines.
    void summariesReadGroups_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<bool>("server");
        // Five templates on each engine make ten rows, named e.g. "ConsParMois.RPT SQLite".
        for (const bool server : {false, true})
            for (const char* name :
                 {"ConsParMois.RPT", "ConsParMoisGrap.RPT", "ConsParMoisParSite.RPT",
                  "ConsParRefGlobal.RPT", "consParDesiGlobal.RPT"})
                QTest::addRow("%s %s", name, server ? "PostgreSQL" : "SQLite")
                    << QString::fromLatin1(name) << server;
    }
    void summariesReadGroups()
    {
        QFETCH(QString, templateName);
        QFETCH(bool, server);
        const std::unique_ptr<DbFixture> fixture = fixtureOn(server);
        if (!fixture)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible"));
        DbFixture& f = *fixture;
        severalMonths(*f.db);
        f.db->executeNative(QStringLiteral("INSERT INTO InfoEtat (Titre, Periode) VALUES ('Titre', "
                                           "'Période du 01/11/2025 au 31/03/2026')"));
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings);
        // The period covers all five months of severalMonths, from 1 November 2025 to 31 March
        // 2026, so the 1 April sale stays out.
        const Periode period(QDate(2025, 11, 1), QDate(2026, 3, 31));
        cat.setPeriod(period);
        ReportTemplate t;
        QString error;
        QVERIFY2(ReportTemplate::parse(rpt(templateName), &t, &error), qPrintable(error));
        // Straight from the sales, before CA holds anything.
        QVERIFY(cat.LitDesGroupes(t));
        // IlYaDesOperations says that the period has sales; LireGroupes then reads one row per
        // group without writing to CA, whose count stays 0.
        QVERIFY(cat.IlYaDesOperations());
        const std::optional<ResultTable> direct = cat.LireGroupes(t);
        QVERIFY(direct);
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt(),
                 0);
        QVERIFY(cat.CreerEtatCA());
        // ReportData::read with this template reads CA's groups; with a default ReportTemplate, as
        // below, it reads every line of CA.
        const ResultTable grouped = ReportData::read(*f.db, t, QStringLiteral("CA"));
        // One row per group and month, not CA's columns.
        QVERIFY(grouped.columns.size() <
                f.db->query(QStringLiteral("SELECT * FROM CA WHERE 1 = 0")).columns.size());
        // Reading from the sales and reading CA's groups give the same number of groups.
        QCOMPARE(direct->rows.size(), grouped.rows.size());
        const QList<ResultTable> others = {
            f.db->query(QStringLiteral("SELECT * FROM InfoEtat")),
            f.db->query(QStringLiteral("SELECT * FROM InfoSociete"))};
        ReportLayout fromGroups, fromLines, fromSales;
        // The same template is laid out three ways: from CA's groups, from all of CA's lines, and
        // from the groups read off the sales. All three texts must be equal.
        QVERIFY2(ReportLayout::build(t, QList<ResultTable>{grouped} + others, &fromGroups, &error),
                 qPrintable(error));
        QVERIFY(ReportLayout::build(
            t,
            QList<ResultTable>{ReportData::read(*f.db, ReportTemplate(), QStringLiteral("CA"))} +
                others,
            &fromLines, &error));
        QVERIFY(ReportLayout::build(t, QList<ResultTable>{*direct} + others, &fromSales, &error));
        QCOMPARE(fromSales.toText(), fromGroups.toText());
        const QString text = fromGroups.toText();
        QCOMPARE(text, fromLines.toText());
        // The grand total, and each month's figures where the report prints them.
        const QStringList total = soldIn(*f.db, period);
        // When the template has two total sums, the grand total prints both quantity and value;
        // otherwise only the quantity, which is the first of soldIn's two figures.
        QCOMPARE(figuresAfter(text, QStringLiteral("Total général")),
                 t.totalSums.size() == 2 ? total : total.mid(0, 1));
        // For ConsParMois, each month's footer is checked against the sales of that calendar
        // month, from its first day to the day before the next month's first.
        if (templateName == QLatin1String("ConsParMois.RPT"))
            for (const auto& [label, first] : {std::pair{"novembre 2025", QDate(2025, 11, 1)},
                                               {"décembre 2025", QDate(2025, 12, 1)},
                                               {"janvier 2026", QDate(2026, 1, 1)},
                                               {"février 2026", QDate(2026, 2, 1)},
                                               {"mars 2026", QDate(2026, 3, 1)}})
                QCOMPARE(figuresAfter(text, QString::fromUtf8(label)),
                         soldIn(*f.db, Periode(first, first.addMonths(1).addDays(-1))));
        // Read again with a second connection reading the second half of the days on a
        // thread of its own: March is on both sides of the middle (2 March), and the pages
        // are those of one reading.
        const Periode spring(QDate(2026, 2, 1), QDate(2026, 3, 31));
        // The first catalogue reads spring on its one connection; the second gets a connection
        // factory and reads spring in two parts.
        cat.setPeriod(spring);
        ReportCatalogue halves(*f.db, ui, settings, [&f] { return f.connect(); });
        halves.setPeriod(spring);
        ReportLayout whole, twoParts;
        QVERIFY(ReportLayout::build(t, QList<ResultTable>{*cat.LireGroupes(t)} + others, &whole,
                                    &error));
        QVERIFY(ReportLayout::build(t, QList<ResultTable>{*halves.LireGroupes(t)} + others,
                                    &twoParts, &error));
        QCOMPARE(twoParts.toText(), whole.toText());
        // The spring grand total must still match the sales, once read in two parts.
        QCOMPARE(figuresAfter(twoParts.toText(), QStringLiteral("Total général")),
                 t.totalSums.size() == 2 ? soldIn(*f.db, spring) : soldIn(*f.db, spring).mid(0, 1));
        // Sites that differ only by a trailing blank read as one: one group, one footer.
        if (templateName == QLatin1String("ConsParMoisParSite.RPT")) {
            // The LYON group has one header, and one footer under either of the two spellings.
            // "Lyon", as spelt in sales 704 and 710, prints nowhere, so case variants join the
            // same group.
            QCOMPARE(text.count(QStringLiteral("« Site : LYON »")), 1);
            QCOMPARE(text.count(QStringLiteral("« Total LYON »")) +
                         text.count(QStringLiteral("« Total LYON  »")),
                     1);
            QCOMPARE(text.count(QStringLiteral("Lyon")), 0);
        }
    }

    // Groups of the profile read its name through the profile's join, which groups that
    // never read it go without: each profile with its quantity as SQL counts it.
    void profileGroupsKeepTheirNames()
    {
        DbFixture f;
        severalMonths(*f.db);
        ReportTemplate t;
        QString error;
        // An inline template over CA with no detail lines: a Profile column and a quantity column,
        // grouped by Profile with a footer, and the quantity summed.
        QVERIFY2(ReportTemplate::parseText(
                     QStringLiteral("[rapport]\ntables = CA\ndetails = non\n[colonnes]\n"
                                    "colonne = Profile | Profil | 60 | gauche\n"
                                    "colonne = Quantite | Quantité | 30 | droite | 0\n"
                                    "[groupe]\nchamp = Profile\npied = Total {Profile}\n"
                                    "sommes = Quantite\n"),
                     QStringLiteral("profils.RPT"), &t, &error),
                 qPrintable(error));
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        const Periode period(QDate(2025, 11, 1), QDate(2026, 3, 31));
        // A second connection, or one refused: the first connection then reads every part.
        for (const bool refused : {false, true}) {
            // On the refused pass, the factory throws Database::Unreachable, as when a second
            // connection cannot be opened.
            ReportCatalogue cat(*f.db, ui, settings, [&f, refused]() -> std::unique_ptr<Database> {
                if (refused)
                    throw AppException(Database::Unreachable, QStringLiteral("refusée"));
                return f.connect();
            });
            cat.setPeriod(period);
            const std::optional<ResultTable> groups = cat.LireGroupes(t);
            QVERIFY(groups);
            QHash<QString, qlonglong> read;
            // Finds a column index by name, ignoring case, or returns -1; PostgreSQL returns
            // unquoted names in lower case.
            const auto at = [&](const char* name) {
                for (int i = 0; i < groups->columns.size(); ++i)
                    if (groups->columns[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) ==
                        0)
                        return i;
                return -1;
            };
            QVERIFY(at("Profile") >= 0 && at("Quantite") >= 0);
            for (const auto& row : groups->rows)
                read[row[at("Profile")].toString()] += row[at("Quantite")].toLongLong();
            // The reference query joins ProfileQuota to turn each line's profile number into its
            // name; lines with no profile keep a NULL name.
            const ResultTable expected = f.db->queryNative(
                QStringLiteral("SELECT P.Profile, SUM(D.Quantite) FROM DetailVente D JOIN Ventes V "
                               "ON V.No = D.nove OR (D.nove IS NULL AND D.NumVente = V.NumVente) "
                               "LEFT JOIN ProfileQuota P ON P.NoQuota = D.Profile "
                               "WHERE V.LaDate >= ? AND V.LaDate < ? GROUP BY P.Profile"),
                period.bornes());
            // The same set of names with the same totals; OPERATEUR must be among them with a
            // positive quantity, which shows that names rather than numbers were read.
            QCOMPARE(read.size(), expected.rows.size());
            for (const auto& row : expected.rows)
                QCOMPARE(read.value(row[0].toString()), row[1].toLongLong());
            QVERIFY(read.value(QStringLiteral("OPERATEUR")) > 0);
        }
    }

    // The lines, quantity and cents of CA, and of the sales of a period read by SQL.
    static QStringList caFigures(Database& db)
    {
        // Line count, quantity and value in cents; the cents pass through toLongLong so that both
        // engines print them alike, without a decimal part.
        const ResultTable r = db.queryNative(
            QStringLiteral("SELECT COUNT(*), SUM(Quantite), SUM(ROUND(Quantite * PrixAchatUnit * "
                           "100)) FROM CA"));
        return {r.rows[0][0].toString(), r.rows[0][1].toString(),
                QString::number(r.rows[0][2].toLongLong())};
    }
    static QStringList salesFigures(Database& db, const Periode& p)
    {
        // The same three figures read from the sales, with soldIn's join and bounds, for
        // comparison with caFigures.
        const ResultTable r = db.queryNative(
            QStringLiteral("SELECT COUNT(*), SUM(D.Quantite), SUM(ROUND(D.Quantite * "
                           "D.PrixAchatUnit * 100)) FROM DetailVente D JOIN Ventes V ON V.No = "
                           "D.nove OR (D.nove IS NULL AND D.NumVente = V.NumVente) WHERE V.LaDate "
                           ">= ? AND V.LaDate < ?"),
            p.bornes());
        return {r.rows[0][0].toString(), r.rows[0][1].toString(),
                QString::number(r.rows[0][2].toLongLong())};
    }

    static void engines()
    {
        // Data rows for the tests that run once per engine.
        QTest::addColumn<bool>("server");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    // CA is filled behind the report on a second connection; a second report right after
    // the first leaves CA with the lines of the second period.
    void caFilledBehindTheReport_data() { engines(); }
    void caFilledBehindTheReport()
    {
        QFETCH(bool, server);
        const std::unique_ptr<DbFixture> fixture = fixtureOn(server);
        if (!fixture)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible"));
        DbFixture& f = *fixture;
        severalMonths(*f.db);
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        // The factory gives the background fill a connection of its own.
        ReportCatalogue cat(*f.db, ui, settings, [&f] { return f.connect(); });
        const Periode winter(QDate(2025, 11, 1), QDate(2025, 12, 31));
        const Periode spring(QDate(2026, 1, 1), QDate(2026, 3, 31));
        cat.setPeriod(winter);
        // The fill runs in the background: remplissageEnCours is true right after the start and
        // false once AttendreCA returns.
        cat.RemplirCAEnArrierePlan();
        QVERIFY(cat.remplissageEnCours());
        cat.AttendreCA();
        QVERIFY(!cat.remplissageEnCours());
        QCOMPARE(caFigures(*f.db), salesFigures(*f.db, winter));
        // Winter by hand: 640 + 222 (5 × 0.4449 = 2.2245 €, rounded to 222 cents) + 320 + 960 +
        // 311 (7 × 0.4449 = 3.1143 €) = 2453 cents, over 5 lines and 2 + 5 + 1 + 3 + 7 = 18
        // pieces.
        QCOMPARE(caFigures(*f.db), QStringList({"5", "18", "2453"})); // by hand
        // Three fills started back to back, ending with spring: after the wait, CA holds spring's
        // lines only, neither winter's nor a mix.
        cat.setPeriod(spring);
        cat.RemplirCAEnArrierePlan();
        cat.setPeriod(winter);
        cat.RemplirCAEnArrierePlan();
        cat.setPeriod(spring);
        cat.RemplirCAEnArrierePlan();
        cat.AttendreCA();
        QCOMPARE(caFigures(*f.db), salesFigures(*f.db, spring));
    }

    // A writer of CA on another connection that starts once the fill has its lock waits
    // for it and writes after it.
    void writerOfCAComesAfterTheFill_data() { engines(); }
    void writerOfCAComesAfterTheFill()
    {
        QFETCH(bool, server);
        const std::unique_ptr<DbFixture> fixture = fixtureOn(server);
        if (!fixture)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible"));
        DbFixture& f = *fixture;
        severalMonths(*f.db);
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings, [&f] { return f.connect(); });
        // The fill covers all five months, so it has lines to write when the writer begins.
        cat.setPeriod(Periode(QDate(2025, 11, 1), QDate(2026, 3, 31)));
        cat.RemplirCAEnArrierePlan();
        QString failure;
        // The writer runs on its own thread with its own connection; failure is written there and
        // read only after join.
        std::thread writer([&] {
            try {
                // Another workstation: a connection of this thread.
                const std::unique_ptr<Database> other = f.connect();
                Database::Transaction transaction(*other);
                // Replaces all of CA with a single line of 3 pieces at 2 each, that is 600 cents.
                other->executeNative(QStringLiteral("DELETE FROM CA"));
                other->executeNative(QStringLiteral("INSERT INTO CA (Designation, Quantite, "
                                                    "PrixAchatUnit) VALUES ('AUTRE', 3, 2)"));
                transaction.commit();
            } catch (const AppException& e) {
                failure = e.description();
            }
        });
        writer.join();
        cat.AttendreCA();
        QCOMPARE(failure, QString());
        // CA ends with the writer's single line and none of the fill's lines, so the writer's
        // DELETE ran after the fill had written.
        QCOMPARE(caFigures(*f.db), QStringList({"1", "3", "600"}));
    }

    // A fill that fails leaves CA as it was, and the next wait says so, once.
    void failedFillLeavesCA_data() { engines(); }
    void failedFillLeavesCA()
    {
        QFETCH(bool, server);
        const std::unique_ptr<DbFixture> fixture = fixtureOn(server);
        if (!fixture)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible"));
        DbFixture& f = *fixture;
        severalMonths(*f.db);
        // refuseInCA adds a February sale whose line CA rejects; winter contains no such line.
        refuseInCA(*f.db);
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings, [&f] { return f.connect(); });
        const Periode winter(QDate(2025, 11, 1), QDate(2025, 12, 31));
        cat.setPeriod(winter);
        // The winter report succeeds, so CA holds winter's lines before the failing fill starts.
        QVERIFY(cat.CreerEtatCA());
        cat.setPeriod(Periode(QDate(2026, 2, 1), QDate(2026, 2, 28)));
        cat.RemplirCAEnArrierePlan();
        QString told;
        try {
            // AttendreCA raises the fill's failure as an AppException.
            cat.AttendreCA();
        } catch (const AppException& e) {
            told = e.description();
        }
        // The message names the period, says that CA was left as it was, and carries the trigger's
        // text.
        QVERIFY2(told.startsWith(QStringLiteral("La table CA n'a pas pu être remplie pour la "
                                                "période du 01/02/2026 au 28/02/2026 ; elle est "
                                                "restée telle qu'avant le rapport.")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("refusée")), qPrintable(told));
        // CA still holds exactly winter's lines.
        QCOMPARE(caFigures(*f.db), salesFigures(*f.db, winter));
        // A second wait raises nothing: the failure is reported once.
        cat.AttendreCA();
    }

    // A sale of February whose line CA refuses.
    static void refuseInCA(Database& db)
    {
        // The trigger differs by engine: PostgreSQL needs a plpgsql function, while SQLite raises
        // ABORT inside the trigger. Both refuse only lines designated 'REFUS'.
        if (db.engine() == Database::Engine::PostgreSql)
            db.executeNative(QStringLiteral(R"SQL(
CREATE FUNCTION ca_refus() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NEW.Designation = 'REFUS' THEN RAISE EXCEPTION 'ligne refusée'; END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER CARefus BEFORE INSERT ON CA FOR EACH ROW EXECUTE FUNCTION ca_refus();
)SQL"));
        else
            db.executeNative(
                QStringLiteral("CREATE TRIGGER CARefus BEFORE INSERT ON CA WHEN NEW.Designation = "
                               "'REFUS' BEGIN SELECT RAISE(ABORT, 'ligne refusée'); END"));
        // Sale 712 on 10 February 2026 with a single line, whose nove matches No and whose
        // designation is 'REFUS'.
        db.executeNative(QStringLiteral(
            "INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, Utilisateur) VALUES (712, "
            "712, '2026-02-10 10:00:00', 1, '100001')"));
        db.executeNative(
            QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, Designation, "
                           "Quantite) VALUES (712, 712, 1000, 'REFUS', 1)"));
    }

    // Which templates read groups: only those printing no line, whose groups follow from
    // their sort and whose texts show no summed field.
    void whichTemplatesReadGroups_data()
    {
        // body holds [rapport] keys and then sections; keys holds the expected grouping keys,
        // joined by commas, with "mois" for grouping by month.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("keys"); // empty: every line is read
        const QString months =
            QStringLiteral("[groupe]\nchamp = MoisAnnee\nordre = tri\npied = {MoisAnnee}\n"
                           "sommes = Quantite, Valeur\n");
        // Month groups over lines sorted by date, with no detail lines: read as groups by month.
        QTest::addRow("months") << QStringLiteral("tri = LaDate\ndetails = non\n") + months
                                << "mois";
        // Printing the detail lines means every line must be read.
        QTest::addRow("lines printed") << QStringLiteral("tri = LaDate\n") + months << "";
        // Without tri, the month groups do not follow from the sort.
        QTest::addRow("months without their dates' order")
            << QStringLiteral("details = non\n") + months << "";
        // A site group kept in the lines' date order, rather than sorted by site, is not read as
        // groups.
        QTest::addRow("site in the order of the lines")
            << QStringLiteral("tri = LaDate\ndetails = non\n[groupe]\nchamp = NomSite\nordre = "
                              "tri\npied = {NomSite}\nsommes = Quantite\n")
            << "";
        // Site groups sorted on their own field, with months inside them: keys NomSite, then mois.
        QTest::addRow("site sorted, then months")
            << QStringLiteral("tri = LaDate\ndetails = non\n[groupe]\nchamp = NomSite\npied = "
                              "{NomSite}\nsommes = Quantite\n") +
                   months
            << "NomSite,mois";
        // A footer that shows the summed field itself turns grouping off.
        QTest::addRow("a summed field shown")
            << QStringLiteral("tri = Reference\ndetails = non\n[groupe]\nchamp = Reference\npied = "
                              "{Reference} {Quantite}\nsommes = Quantite\n")
            << "";
        // A footer that prints LaDate groups on LaDate itself, without the month flag.
        QTest::addRow("a footer showing the date")
            << QStringLiteral("tri = LaDate\ndetails = non\n[groupe]\nchamp = MoisAnnee\nordre = "
                              "tri\npied = {MoisAnnee} {LaDate}\nsommes = Quantite\n")
            << "LaDate";
        // A filter on a line field turns grouping off.
        QTest::addRow("filter")
            << QStringLiteral("tri = Reference\ndetails = non\nfiltre = Quantite > 1\n[groupe]\n"
                              "champ = Reference\npied = {Reference}\nsommes = Quantite\n")
            << "";
    }
    void whichTemplatesReadGroups()
    {
        QFETCH(QString, body);
        QFETCH(QString, keys);
        // The [rapport] keys first, then the sections.
        const qsizetype sections = body.indexOf(u'[');
        // For "months" this gives "[rapport]\ntables = CA\n", then "tri = LaDate\ndetails =
        // non\n", the [colonnes] section, the [groupe] section and "[total]\nsommes = Quantite\n".
        const QString text =
            QStringLiteral("[rapport]\ntables = CA\n") + body.left(sections) +
            QStringLiteral("[colonnes]\ncolonne = Quantite | Qté | 20 | droite\n") +
            body.mid(sections) + QStringLiteral("[total]\nsommes = Quantite\n");
        ReportTemplate t;
        QString error;
        QVERIFY2(ReportTemplate::parseText(text, QStringLiteral("essai.RPT"), &t, &error),
                 qPrintable(error));
        DbFixture f;
        QStringList columns;
        // WHERE 1 = 0 gives CA's columns with no rows.
        for (const auto& c : f.db->query(QStringLiteral("SELECT * FROM CA WHERE 1 = 0")).columns)
            columns << c.name;
        const auto g = ReportData::grouping(t, columns);
        // grouping answers nothing for templates that must read every line; otherwise it gives the
        // keys and whether months are grouped.
        QCOMPARE(g.has_value(), !keys.isEmpty());
        if (!g)
            return;
        // Keys are joined by commas with "mois" last, e.g. "NomSite,mois".
        QStringList got = g->keys;
        if (g->months)
            got << QStringLiteral("mois");
        QCOMPARE(got.join(u','), keys);
    }

    // A period over two years keeps December of each year apart, in the graph as in its
    // table, and names the year.
    void monthsOfTwoYearsStayApart()
    {
        DbFixture f;
        // Two sales on 10 December, one in 2025 and one in 2026. Their lines are made by SELECT
        // from Ventes, with quantity NumVente - 595: 5 for sale 600 and 6 for sale 601.
        f.db->executeNative(QStringLiteral(R"SQL(
INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, Utilisateur, Nom, Prenom) VALUES
    (600, '2025-12-10 09:00:00', 1, '100001', 'MARTIN', 'Jean'),
    (601, '2026-12-10 09:00:00', 1, '100001', 'MARTIN', 'Jean');
INSERT INTO DetailVente (nove, NoVente, NumVente, Reference, Designation, Quantite, NomFamille, NomSite, Profile, PrixAchatUnit, Taille)
    SELECT No, NumVente, NumVente, 1000, 'Gant nitrile', NumVente - 595, 'gants', 'LYON', 1, 3.2, '8'
    FROM Ventes WHERE NumVente IN (600, 601);
)SQL"));
        const QString text = caLayout(f, Periode(QDate(2025, 12, 1), QDate(2026, 12, 31)),
                                      QStringLiteral("ConsParMoisGrap.RPT"));
        QVERIFY(!text.isEmpty());
        // CA's quantity for December of the given year, read from CA itself.
        const auto december = [&](int year) {
            return f.db
                ->queryNative(QStringLiteral("SELECT SUM(Quantite) FROM CA WHERE LaDate >= ? AND "
                                             "LaDate < ?"),
                              Periode(QDate(year, 12, 1), QDate(year, 12, 31)).bornes())
                .rows[0][0]
                .toString();
        };
        QCOMPARE(december(2025), QStringLiteral("5"));
        QCOMPARE(december(2026), QStringLiteral("6"));
        // Each bar: its figure, then its label.
        const QStringList lines = text.split(u'\n');
        QMap<QString, QString> bars;
        // A bar is two consecutive lines that both hold "centre 7 « ", with the figure on the
        // first and the label on the second; the map goes from label to figure.
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (lines[i].contains(QStringLiteral("centre 7 « ")) &&
                lines[i - 1].contains(QStringLiteral("centre 7 « ")))
                bars.insert(lines[i].section(QStringLiteral("« "), 1).chopped(2),
                            lines[i - 1].section(QStringLiteral("« "), 1).chopped(2));
        QCOMPARE(bars.value(QStringLiteral("décembre 2025")), december(2025));
        QCOMPARE(bars.value(QStringLiteral("décembre 2026")), december(2026));
        // No bar is labelled "décembre" alone: each December names its year.
        QVERIFY(!bars.contains(QStringLiteral("décembre")));
        // The table under the graph gives each December its own figure as well.
        QCOMPARE(figuresAfter(text, QStringLiteral("décembre 2025")).value(0), december(2025));
        QCOMPARE(figuresAfter(text, QStringLiteral("décembre 2026")).value(0), december(2026));
    }

    // A service name that several sites share makes one group per site.
    void servicesGroupWithinTheirSite()
    {
        DbFixture f;
        // Every line gets service QUALITE, so both sites share the name.
        f.db->executeNative(QStringLiteral("UPDATE DetailVente SET NomService = 'QUALITE'"));
        const QString text = caLayout(f, Periode(QDate(2026, 2, 1), QDate(2026, 2, 28)),
                                      QStringLiteral("ConsParServiceParSalarie.RPT"));
        QVERIFY(!text.isEmpty());
        const ResultTable sites = f.db->queryNative(QStringLiteral(
            "SELECT NomSite, SUM(Quantite) FROM CA GROUP BY NomSite ORDER BY NomSite"));
        QCOMPARE(sites.rows.size(), 2);
        // There is one service footer per site, and each header names its site in parentheses.
        QCOMPARE(text.count(QStringLiteral("« Total service QUALITE »")), 2);
        for (const auto& row : sites.rows) {
            QVERIFY2(
                text.contains(QStringLiteral("« Service : QUALITE (%1) »").arg(row[0].toString())),
                qPrintable(text));
            // Each site's total equals that site's quantity in CA.
            QCOMPARE(figuresAfter(text, QStringLiteral("Total site ") + row[0].toString()).value(0),
                     row[1].toString());
        }
    }

    // "Salariés par No Machine": one group per machine number, each employee under every
    // machine he may use, the machines in numeric order; compared with SQL that matches whole
    // entries of MachineAutorise.
    void employeesUnderEachMachine()
    {
        DbFixture f;
        // Machine lists use commas, semicolons and spaces. '10,2' must not land under machine 1,
        // '12; 1' counts for both 12 and 1, and an empty list goes under "(aucune)".
        f.db->executeNative(QStringLiteral(R"SQL(
UPDATE Utilisateurs SET MachineAutorise = '1,2,3,4,5' WHERE NoBadge = '100001';
UPDATE Utilisateurs SET MachineAutorise = '3' WHERE NoBadge = '100002';
INSERT INTO Utilisateurs (NoBadge, Nom, Prenom, Site, MachineAutorise) VALUES
    ('100004', 'DUPONT', 'Luc', 1, '10,2'), ('100005', 'BLANC', 'Ana', 2, '12; 1'),
    ('100006', 'NOIR', 'Eva', NULL, '');
)SQL"));
        const QString text =
            layoutText(*f.db, QStringLiteral("SalarieParMachine.RPT"),
                       {QStringLiteral("GrUtilisateur"), QStringLiteral("InfoSociete")});
        QVERIFY(!text.isEmpty());
        // The badges printed under each header, in the order of the headers.
        QStringList headers;
        QMap<QString, QStringList> badges;
        // Headers capture the machine; a header ending in " (suite)" repeats an earlier one and is
        // not counted as a new header.
        static const QRegularExpression header(QStringLiteral("« Machine (.+?)( \\(suite\\))? »"));
        // Badge lines are first-column lines (" 12.0,") that hold " gauche 8 " and a six-digit
        // badge.
        static const QRegularExpression badge(QStringLiteral(" 12\\.0,.* gauche 8 « (\\d{6}) »"));
        for (const QString& line : text.split(u'\n')) {
            const auto h = header.match(line);
            if (h.hasMatch() && !h.capturedView(2).size()) {
                headers << h.captured(1);
                continue;
            }
            const auto b = badge.match(line);
            // Badges seen before the first header are dropped.
            if (b.hasMatch() && !headers.isEmpty())
                badges[headers.last()] << b.captured(1);
        }
        // "(aucune)" comes first, then the machines in numeric order, so 10 and 12 come after 5
        // rather than after 1.
        QCOMPARE(headers,
                 QStringList({QStringLiteral("(aucune)"), QStringLiteral("1"), QStringLiteral("2"),
                              QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                              QStringLiteral("10"), QStringLiteral("12")}));
        for (const QString& machine : headers) {
            // The reference query turns separators into commas without blanks and wraps the list
            // in commas, so LIKE matches whole entries: for '10,2' and machine 1, ",10,2," does
            // not contain ",1,". Badges come ordered by name, then first name.
            const ResultTable expected =
                machine == QLatin1String("(aucune)")
                    ? f.db->queryNative(QStringLiteral(
                          "SELECT NoBadge FROM Utilisateurs WHERE TRIM(COALESCE(MachineAutorise, "
                          "'')) = '' ORDER BY Nom, Prenom"))
                    : f.db->queryNative(
                          QStringLiteral("SELECT NoBadge FROM Utilisateurs WHERE ',' || "
                                         "REPLACE(REPLACE(MachineAutorise, ' ', ''), ';', ',') "
                                         "|| ',' LIKE '%,' || ? || ',%' ORDER BY Nom, Prenom"),
                          {machine});
            QStringList want;
            for (const auto& row : expected.rows)
                want << row[0].toString();
            QCOMPARE(badges.value(machine), want);
        }
        // Each line still shows every machine the employee may use.
        QVERIFY(text.contains(QStringLiteral("« 1,2,3,4,5 »")));
    }

    void articlesToOrderAreBelowTheirLevel()
    {
        DbFixture f;
        // Articles 1000, 1001 and 1002 get alert level 5, and 1002 gets a supplier.
        f.db->executeNative(QStringLiteral(
            "UPDATE ArticleEnStock SET StockAlert = 5 WHERE Reference IN (1000, 1001, 1002); "
            "UPDATE ArticleEnStock SET NoFournisseur = 1 WHERE Reference = 1002"));
        // 1000: 40 in stock, kept out; 1001: 5, at its level, kept out; 1002: none, to order;
        // 1003: no level, kept out.
        const QString text =
            layoutText(*f.db, QStringLiteral("ArticleRupture.RPT"),
                       {QStringLiteral("StockGlobal"), QStringLiteral("InfoSociete"),
                        QStringLiteral("InfoEtat")});
        QVERIFY2(text.contains(QStringLiteral("« 1002 »")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("« 1000 »")));
        QVERIFY(!text.contains(QStringLiteral("« 1001 »")));
        QVERIFY(!text.contains(QStringLiteral("« 1003 »")));
        // The line says which size to order and from whom.
        const ResultTable article = f.db->queryNative(
            QStringLiteral("SELECT T.Taille, Fo.Societe FROM ArticleEnStock A JOIN Tailles T ON "
                           "T.NoTaille = A.Taille JOIN Fournisseur Fo ON Fo.No = A.NoFournisseur "
                           "WHERE A.Reference = 1002"));
        QCOMPARE(article.rows.size(), 1);
        // The texts after the 1002 label, up to the next first-column line, are that article's
        // line.
        const QStringList line = figuresAfter(text, QStringLiteral("1002"));
        // The line must show the article's size text and the supplier's name, as read through the
        // joins above.
        QVERIFY2(line.contains(article.rows[0][0].toString()), qPrintable(line.join(u'|')));
        QVERIFY2(line.contains(article.rows[0][1].toString()), qPrintable(line.join(u'|')));
    }

    // A group of lines without a site (or service, profile...) is named, not left "Site :".
    void emptyGroupsAreNamed_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("footer");
        QTest::addRow("sales by site") << "ConsParSite.RPT"
                                       << "Site : (sans site)"
                                       << "Total (sans site)";
        QTest::addRow("sales by profile") << "ConsParProfile.RPT"
                                          << "Profil : (sans profil)"
                                          << "Total (sans profil)";
        QTest::addRow("sales by employee")
            << "ConsParSalarie.RPT"
            << "SANS Vente (badge 100003) - (sans site) / (sans service)"
            << "Total SANS Vente";
    }
    void emptyGroupsAreNamed()
    {
        QFETCH(QString, templateName);
        QFETCH(QString, header);
        QFETCH(QString, footer);
        DbFixture f;
        // A sale of the employee who has neither site nor service, its line without a site.
        f.db->executeNative(QStringLiteral(R"SQL(
INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, Utilisateur, Nom, Prenom) VALUES
    (505, '2026-02-10 08:00:00', 1, '100003', 'SANS', 'Vente');
INSERT INTO DetailVente (nove, NoVente, NumVente, Reference, Designation, Quantite, PrixAchatUnit)
    VALUES (6, 505, 505, 1002, 'Bouchons d''oreille', 7, 0.4);
)SQL"));
        const QString text =
            caLayout(f, Periode(QDate(2026, 2, 1), QDate(2026, 2, 28)), templateName);
        QVERIFY2(text.contains(QStringLiteral("« %1 »").arg(header)), qPrintable(text));
        // No header ends in a bare colon, and no empty parentheses appear.
        QVERIFY(!text.contains(QStringLiteral(" : »")));
        QVERIFY(!text.contains(QStringLiteral("()")));
        // The row picks its SQL filter: lines without a site, lines without a profile, or the
        // employee's badge.
        const int column = templateName == QLatin1String("ConsParSite.RPT")      ? 0
                           : templateName == QLatin1String("ConsParProfile.RPT") ? 1
                                                                                 : 2;
        const char* const where[] = {"COALESCE(NomSite, '') = ''", "COALESCE(Profile, '') = ''",
                                     "Utilisateur = '100003'"};
        const ResultTable sum = f.db->queryNative(
            QStringLiteral("SELECT SUM(Quantite) FROM CA WHERE ") + QLatin1String(where[column]));
        // The footer's first figure is the group's quantity.
        QCOMPARE(figuresAfter(text, footer).value(0), sum.rows[0][0].toString());
    }

    // Sizes come in the order of their sizes table, not as texts ("10" after "9").
    void sizesInTheirOrder()
    {
        DbFixture f;
        // Family 9 sizes with Ordre L 1, 9 2, 10 3, XL 4; users get 10, 9 and XL; four articles,
        // one per size.
        f.db->executeNative(QStringLiteral(R"SQL(
INSERT INTO Familles (NoFamille, NomFamille) VALUES (9, 'chaussures');
INSERT INTO Tailles (NoTaille, Taille, NoFamille, Ordre) VALUES
    (90, 'XL', 9, 4), (91, '10', 9, 3), (92, '9', 9, 2), (93, 'L', 9, 1);
UPDATE Utilisateurs SET TailleChaussure = 91 WHERE NoBadge = '100001';
UPDATE Utilisateurs SET TailleChaussure = 92 WHERE NoBadge = '100002';
UPDATE Utilisateurs SET TailleChaussure = 90 WHERE NoBadge = '100003';
INSERT INTO ArticleEnStock (Reference, Designation, Famille, Taille, NoFournisseur) VALUES
    (2000, 'Chaussure basse', 9, 90, 1), (2001, 'Chaussure basse', 9, 91, 1),
    (2002, 'Chaussure basse', 9, 92, 1), (2003, 'Chaussure basse', 9, 93, 1);
INSERT INTO InfoEtat (Titre) VALUES ('Articles en stock');
)SQL"));
        // The position of each label in « », or -1 when it is absent.
        const auto order = [](const QString& text, const QStringList& labels) {
            QList<qsizetype> at;
            for (const QString& l : labels)
                at << text.indexOf(QStringLiteral("« %1 »").arg(l));
            return at;
        };
        // True only when every label was found and they appear in ascending order.
        const auto sorted = [](QList<qsizetype> at) {
            return !at.contains(-1) && std::is_sorted(at.begin(), at.end());
        };
        const ResultTable shoes = f.db->queryNative(QStringLiteral(
            "SELECT DISTINCT T.Taille, T.Ordre FROM Utilisateurs U JOIN Tailles T ON T.NoTaille = "
            "U.TailleChaussure ORDER BY T.Ordre"));
        QStringList headers;
        for (const auto& row : shoes.rows)
            headers << QStringLiteral("Pointure : ") + row[0].toString();
        // The users' shoe sizes by Ordre are 9, 10, XL, and the headers must appear in that order,
        // though "10" sorts before "9" as text.
        QCOMPARE(headers.size(), 3);
        const QString staff =
            layoutText(*f.db, QStringLiteral("SalarieTailleCh.RPT"),
                       {QStringLiteral("GrUtilisateur"), QStringLiteral("InfoSociete")});
        QVERIFY2(sorted(order(staff, headers)), qPrintable(staff));
        const ResultTable sizes = f.db->queryNative(
            QStringLiteral("SELECT Taille FROM Tailles WHERE NoFamille = 9 ORDER BY Ordre"));
        QStringList lines;
        for (const auto& row : sizes.rows)
            lines << row[0].toString();
        for (const char* name : {"StockParDesi.RPT", "ValeurStock.RPT", "ValeurStockpardesi.RPT"}) {
            const QString stock =
                layoutText(*f.db, QString::fromLatin1(name),
                           {QStringLiteral("StockGlobal"), QStringLiteral("InfoEtat"),
                            QStringLiteral("InfoSociete")});
            QVERIFY2(sorted(order(stock, lines)), name);
        }
    }

    void totalOfArticlesAddsTheMachines()
    {
        DbFixture f;
        refillLines(*f.db);
        // The global sheets are made of the lines of several machines.
        f.db->executeNative(
            QStringLiteral("INSERT INTO ARemplissageMachine (NumMach, Etage, "
                           "Reference, Designation, Aremplir, AApporter) VALUES "
                           "(1, 1, 1000, 'Gant nitrile', 4, 4), (2, 1, 1000, "
                           "'Gant nitrile', 1, 1), (2, 2, 1002, 'Bouchons', 3, 3)"));
        // Sheet lines inserted directly: 1000 on machines 1 and 2 with 4 and 1 to bring, and 1002
        // on machine 2 with 3.
        const QString text =
            layoutText(*f.db, QStringLiteral("RemplissageMachineGlobalTotalArt.RPT"),
                       {QStringLiteral("ARemplissageMachine"), QStringLiteral("InfoEtat"),
                        QStringLiteral("InfoSociete")});
        QVERIFY2(text.contains(QStringLiteral("« 1000  Gant nitrile   »")), qPrintable(text));
        // 4 + 1 = 5 for article 1000 and 5 + 3 = 8 in all; "4" is absent because no per-machine
        // line prints.
        QVERIFY(text.contains(QStringLiteral("« 5 »")));
        QVERIFY(text.contains(QStringLiteral("« 8 »")));  // the total
        QVERIFY(!text.contains(QStringLiteral("« 4 »"))); // no detail line
    }
};

// QTEST_MAIN runs every private slot, each one after its _data slot; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstReportCatalogue)
#include "tst_reportcatalogue.moc"
