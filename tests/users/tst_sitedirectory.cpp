/*
 * Exercises SiteDirectory against a fresh DbFixture database in each test, with ScriptedUi
 * standing in for the dialogs. ScriptedUi records each message shown and answers confirmations
 * from a queue that queueAnswer fills before the call. Calls that may refuse go through attempt,
 * which runs them inside FailureBoundary as a window does, so a refusal shows up as a false result
 * plus ui.lastMessage(). As the expectations show, the fixture holds sites 1 LYON and 2 BRON,
 * services 1 PRODUCTION and 3 QUALITE of LYON, and one employee on LYON and PRODUCTION.
 */
#include "core/FailureBoundary.h"
#include "core/db/Recordset.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/SqlProbe.h"
#include "users/SiteDirectory.h"

#include <QtTest>

namespace
{
// As a window runs it: a refusal is shown as its message, and nothing was written.
template <class Fn> bool attempt(Ui& ui, Fn fn)
{
    // Stays false when fn does not return normally, so a refusal handled by the boundary reads as
    // "not done".
    bool done = false;
    FailureBoundary::run(ui, QStringLiteral("test"), [&] { done = fn(); });
    return done;
}

// Compares as text, so an int key such as 3 matches the field however it is read back. Sets the
// first matching row current and fails the test when no row matches.
void moveTo(Recordset& rs, const QString& field, const QVariant& key)
{
    for (int row = 0; row < rs.RecordCount(); ++row)
        if (rs.valueAt(row, rs.fieldIndex(field)).toString() == key.toString()) {
            rs.setPosition(row);
            return;
        }
    QFAIL("row not found");
}

// Reads every row by index without moving the current row, so a test can list a column and still
// act on the row it selected.
QStringList column(Recordset& rs, const QString& field)
{
    QStringList out;
    for (int row = 0; row < rs.RecordCount(); ++row)
        out << rs.valueAt(row, rs.fieldIndex(field)).toString();
    return out;
}
} // namespace

class TstSiteDirectory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Site 3 is written straight to the table before the directory is built, so it appears with no
    // services and an employee count of 0; NbSalaries is counted per site and per service.
    void sitesAndTheirServices()
    {
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO Sites (NoSite, NomSite) VALUES (3, 'VIDE')"));
        ScriptedUi ui;
        SiteDirectory d(*f.db, ui);
        QCOMPARE(column(d.sites(), QStringLiteral("NomSite")),
                 QStringList({"LYON", "BRON", "VIDE"}));
        QCOMPARE(column(d.sites(), QStringLiteral("NbSalaries")), QStringList({"1", "1", "0"}));
        QCOMPARE(column(d.services(), QStringLiteral("NomService")),
                 QStringList({"PRODUCTION", "QUALITE"}));
        QCOMPARE(column(d.services(), QStringLiteral("NbSalaries")), QStringList({"1", "0"}));
        // Selecting the empty site and asking for its services empties the service list and leaves
        // no current service, read as 0.
        moveTo(d.sites(), QStringLiteral("NoSite"), 3);
        d.AfficherServicesSite();
        QCOMPARE(d.services().RecordCount(), 0);
        QCOMPARE(d.currentService(), 0);
    }

    // Names are compared trimmed and regardless of case: " lyon " clashes with LYON and is
    // reported as lyon, and a blank-only name is refused with no message at all. The apostrophe
    // row checks that a quote in a name reaches the table intact.
    void addingASite_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("message");
        QTest::addRow("new") << "VENISSIEUX" << true << "";
        QTest::addRow("apostrophe") << "Villeneuve-d'Ascq" << true << "";
        QTest::addRow("existing") << "LYON" << false << "Le Site LYON existe déjà !";
        QTest::addRow("case and blanks") << " lyon " << false << "Le Site lyon existe déjà !";
        QTest::addRow("empty") << "  " << false << "";
    }

    void addingASite()
    {
        QFETCH(QString, typed);
        QFETCH(bool, added);
        QFETCH(QString, message);
        DbFixture f;
        ScriptedUi ui;
        SiteDirectory d(*f.db, ui);
        QCOMPARE(attempt(ui,
                         [&] {
                             return d.EnregistrerSite(true, typed, QStringLiteral("info"),
                                                      QStringLiteral("1 rue"));
                         }),
                 added);
        // The site count rises from the fixture's 2 to 3 only when the site was added.
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Sites")), added ? 3 : 2);
        QCOMPARE(ui.lastMessage(), message);
        if (added) {
            // The new site becomes the current row of sites(), so its fields are read straight
            // from there.
            QCOMPARE(d.sites().value(QStringLiteral("NomSite")).toString(), typed);
            QCOMPARE(d.sites().value(QStringLiteral("Adresse")).toString(),
                     QStringLiteral("1 rue"));
            // The same name a second time is refused.
            QVERIFY(!attempt(ui, [&] {
                // The upper-cased name must clash with the row just written, and the message
                // quotes the name as it was typed.
                return d.EnregistrerSite(true, typed.toUpper(), QString(), QString());
            }));
            QCOMPARE(ui.lastMessage(),
                     QStringLiteral("Le Site %1 existe déjà !").arg(typed.toUpper()));
            QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Sites")), 3);
        }
    }

    void renamingASite()
    {
        DbFixture f;
        ScriptedUi ui;
        SiteDirectory d(*f.db, ui);
        // BRON is renamed. Another site's name in any case is refused and the row is left as it
        // was. Its own name in another case passes, so the duplicate check leaves out the row
        // being edited.
        moveTo(d.sites(), QStringLiteral("NoSite"), 2);
        QVERIFY(!attempt(ui, [&] {
            return d.EnregistrerSite(false, QStringLiteral("Lyon"), QString(), QString());
        }));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Le Site Lyon existe déjà !"));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT NomSite FROM Sites WHERE NoSite = 2")),
                 QStringLiteral("BRON"));
        // Its own name in another case, with new details.
        QVERIFY(attempt(ui, [&] {
            return d.EnregistrerSite(false, QStringLiteral("Bron"), QStringLiteral("Est"),
                                     QStringLiteral("2 av."));
        }));
        // Name, Info and Adresse are all written by the same update.
        QCOMPARE(text(*f.db, QStringLiteral("SELECT NomSite || '/' || Info || '/' || Adresse FROM "
                                            "Sites WHERE NoSite = 2")),
                 QStringLiteral("Bron/Est/2 av."));
        QCOMPARE(d.currentSite(), 2);
    }

    // Service names are unique per site only: QUALITE, a service of site 1, can be added to site
    // 2, while qualite on site 1 clashes whatever its case.
    void addingAService_data()
    {
        QTest::addColumn<int>("site");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("added");
        QTest::addRow("new") << 1 << "LOGISTIQUE" << true;
        QTest::addRow("name of another site's service") << 2 << "QUALITE" << true;
        QTest::addRow("same site") << 1 << "qualite" << false;
        QTest::addRow("apostrophe") << 1 << "D'ACCUEIL" << true;
    }

    void addingAService()
    {
        QFETCH(int, site);
        QFETCH(QString, typed);
        QFETCH(bool, added);
        DbFixture f;
        ScriptedUi ui;
        SiteDirectory d(*f.db, ui);
        // The service list is reloaded for the chosen site before adding; the count below checks
        // that the new service lands under that site.
        moveTo(d.sites(), QStringLiteral("NoSite"), site);
        d.AfficherServicesSite();
        const qint64 before = scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Services"));
        QCOMPARE(
            attempt(ui, [&] { return d.EnregistrerService(true, typed, QStringLiteral("note")); }),
            added);
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Services")),
                 before + (added ? 1 : 0));
        if (added) {
            QCOMPARE(d.services().value(QStringLiteral("NomService")).toString(), typed);
            QCOMPARE(scalar(*f.db,
                            QStringLiteral(
                                "SELECT COUNT(*) FROM Services WHERE NomService = ? AND Site = ?"),
                            {typed, site}),
                     1);
            QVERIFY(!attempt(ui, [&] { return d.EnregistrerService(true, typed, QString()); }));
        }
        // For an added name, the second attempt produced this message; for a refused one, the
        // first attempt did. Both paths therefore end on the same text, quoting the name as typed.
        QCOMPARE(ui.lastMessage(), QStringLiteral("Le Service %1 existe déjà !").arg(typed));
    }

    void renamingAService()
    {
        DbFixture f;
        ScriptedUi ui;
        SiteDirectory d(*f.db, ui);
        // QUALITE (service 3) cannot take PRODUCTION's name in another case. After a valid rename
        // it stays current, and the list is re-sorted by name with CONTROLE now first.
        moveTo(d.services(), QStringLiteral("NoService"), 3);
        QVERIFY(!attempt(ui, [&] {
            return d.EnregistrerService(false, QStringLiteral("Production"), QString());
        }));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Le Service Production existe déjà !"));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT NomService FROM Services WHERE NoService = 3")),
                 QStringLiteral("QUALITE"));
        QVERIFY(attempt(ui, [&] {
            return d.EnregistrerService(false, QStringLiteral("CONTROLE"), QStringLiteral("x"));
        }));
        QCOMPARE(d.currentService(), 3);
        QCOMPARE(column(d.services(), QStringLiteral("NomService")),
                 QStringList({"CONTROLE", "PRODUCTION"}));
    }

    // LYON has services and an employee, so deleting it is refused with an error box and no
    // confirmation. The unused site asks Yes/No: a No deletes nothing, a Yes deletes it and leaves
    // site 2 current.
    void deletingASite()
    {
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO Sites (NoSite, NomSite) VALUES (3, 'Villeneuve-d''Ascq')"));
        ScriptedUi ui;
        SiteDirectory d(*f.db, ui);
        QVERIFY(!attempt(ui, [&] { return d.SupprimerSite(); }));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Suppression non autorisé !\r\nLYON est utilisé "
                                                  "par 2 services et 1 salarié."));
        QCOMPARE(ui.shown().last().title, QStringLiteral("Erreur"));
        // Only one dialog so far: a refused deletion asks for no confirmation first.
        QCOMPARE(ui.shown().size(), 1);
        moveTo(d.sites(), QStringLiteral("NoSite"), 3);
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(!attempt(ui, [&] { return d.SupprimerSite(); }));
        QCOMPARE(ui.lastMessage(),
                 QStringLiteral("Confirmer la suppression de: Villeneuve-d'Ascq !"));
        QCOMPARE(ui.shown().last().buttons, Ui::Buttons::YesNo);
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(attempt(ui, [&] { return d.SupprimerSite(); }));
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Sites")), 2);
        QCOMPARE(d.sites().RecordCount(), 2);
        QCOMPARE(d.currentSite(), 2);
    }

    void deletingAService()
    {
        DbFixture f;
        ScriptedUi ui;
        SiteDirectory d(*f.db, ui);
        moveTo(d.services(), QStringLiteral("NoService"), 1);
        QVERIFY(!attempt(ui, [&] { return d.SupprimerService(); }));
        // With a single employee the count is worded in the singular, and the services part is
        // left out.
        QCOMPARE(
            ui.lastMessage(),
            QStringLiteral("Suppression non autorisé !\r\nPRODUCTION est utilisé par 1 salarié."));
        moveTo(d.services(), QStringLiteral("NoService"), 3);
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(attempt(ui, [&] { return d.SupprimerService(); }));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Confirmer la suppression de: QUALITE !"));
        QCOMPARE(column(d.services(), QStringLiteral("NomService")), QStringList({"PRODUCTION"}));
    }

    // The trigger makes the DELETE itself fail after confirmation. The refusal then carries no
    // usage detail, and the recordset keeps all its rows and its current row.
    void refusedDeletionKeepsTheRow()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Sites (NoSite, NomSite) VALUES (3, 'VIDE');"
            "CREATE TRIGGER Keep BEFORE DELETE ON Sites BEGIN SELECT RAISE(ABORT, 'non'); END;"));
        ScriptedUi ui;
        SiteDirectory d(*f.db, ui);
        moveTo(d.sites(), QStringLiteral("NoSite"), 3);
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(!attempt(ui, [&] { return d.SupprimerSite(); }));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Suppression non autorisé !"));
        QCOMPARE(d.sites().RecordCount(), 3);
        QCOMPARE(d.currentSite(), 3);
    }

    // Letters and digits pass unchanged, a capital staying a capital, and so does backspace. A
    // blank, an apostrophe, an accented letter or a hyphen gives the empty string.
    void serviceKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enters");
        QTest::addRow("letter") << "q" << true;
        QTest::addRow("capital") << "W" << true;
        QTest::addRow("digit") << "0" << true;
        QTest::addRow("blank") << " " << false;
        QTest::addRow("apostrophe") << "'" << false;
        QTest::addRow("accent") << "é" << false;
        QTest::addRow("hyphen") << "-" << false;
        QTest::addRow("backspace") << "\b" << true;
    }

    void serviceKeys()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enters);
        // Only the first character of each row is tried; a key that passes comes back as itself.
        QCOMPARE(SiteDirectory::serviceKey(typed.at(0)), enters ? typed : QString());
    }
};

// Runs without a GUI application; ScriptedUi takes the place of every dialog.
QTEST_GUILESS_MAIN(TstSiteDirectory)
#include "tst_sitedirectory.moc"
