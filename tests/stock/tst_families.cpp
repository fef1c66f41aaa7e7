/*
 * Tests FamilyCatalogue and SizeCatalogue against a fresh DbFixture database in each test.
 * ScriptedUi plays back queued Yes/No answers and records every message shown. Refusals arrive as
 * Refusal exceptions, and refusalOf turns each one into its description text. The scalar and text
 * queries then read the rows back, to check what was actually written rather than what the
 * recordsets show. Direct SQL inserts always run before the catalogue is built, so the catalogue's
 * recordsets load those rows.
 */
#include "core/Refusal.h"
#include "core/db/Recordset.h"
#include "stock/FamilyCatalogue.h"
#include "stock/SizeCatalogue.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/SqlProbe.h"

#include <QtTest>

namespace
{
// Makes the row whose field equals key the current row of rs, which is the row that the catalogue
// methods then act on. Both sides are compared as strings, so the int 1 matches a stored 1 or "1".
// The first match wins. If nothing matches, a test failure is recorded.
void moveTo(Recordset& rs, const QString& field, const QVariant& key)
{
    for (int row = 0; row < rs.RecordCount(); ++row)
        if (rs.valueAt(row, rs.fieldIndex(field)).toString() == key.toString()) {
            rs.setPosition(row);
            return;
        }
    QFAIL("row not found");
}

// The text of the refusal fn throws (its title in *title); empty when it throws none.
QString refusalOf(const std::function<void()>& fn, QString* title = nullptr)
{
    try {
        fn();
    } catch (const Refusal& r) {
        if (title)
            *title = r.title();
        return r.description();
    }
    return QString();
}

// Counts families with a NULL or empty NomFamille. The tests treat these as rows that were added
// but not yet named, including rows inserted by other code.
const QString kUnnamed =
    QStringLiteral("SELECT COUNT(*) FROM Familles WHERE NomFamille IS NULL OR NomFamille = ''");
} // namespace

// Each private slot is one test; a slot ending in _data supplies rows, and its partner test runs
// once per row. Every test builds its own DbFixture, so no rows carry over from one test to the
// next.
class TstFamilies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Families.

    void addingTwiceLeavesOneUnnamedFamily()
    {
        DbFixture f;
        ScriptedUi ui;
        FamilyCatalogue c(*f.db, ui);
        // Adding with nothing typed inserts a row at once and marks it as pending (enAttente).
        // familleAjoutee gives its NoFamille.
        c.AjouterFamille(QString(), QString());
        const qint64 first = c.familleAjoutee();
        QVERIFY(c.enAttente());
        // The list recordset is positioned on the new row, whose Fonction is empty.
        QCOMPARE(c.list().value(QStringLiteral("NoFamille")).toLongLong(), first);
        QCOMPARE(c.list().value(QStringLiteral("Fonction")).toString(), QString());
        // A second empty addition deletes the still-unnamed first family before inserting a new
        // one. As a result the unnamed count stays 1, and the first number no longer exists.
        c.AjouterFamille(QString(), QString());
        QVERIFY(c.familleAjoutee() != first);
        QCOMPARE(scalar(*f.db, kUnnamed), 1);
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Familles WHERE NoFamille = ?"),
                        {first}),
                 0);
        // Replacing the pending family happens silently, without any message.
        QVERIFY(ui.messages().isEmpty());
    }

    void familiesMadeElsewhereSurviveAdding()
    {
        DbFixture f;
        // Row 50 has a Libele but no NomFamille, and row 51 has neither, so both count as unnamed
        // even though the catalogue did not add them.
        f.db->executeNative(QStringLiteral("INSERT INTO Familles (NoFamille, Libele) VALUES "
                                           "(50, 'Casques'); INSERT INTO Familles (NoFamille) "
                                           "VALUES (51)"));
        ScriptedUi ui;
        FamilyCatalogue c(*f.db, ui);
        c.AjouterFamille(QString(), QString());
        c.AjouterFamille(QString(), QString());
        QCOMPARE(scalar(*f.db, QStringLiteral(
                                   "SELECT COUNT(*) FROM Familles WHERE NoFamille IN (50, 51)")),
                 2);
        // 3 = rows 50 and 51 plus the one pending family; the first pending family was replaced by
        // the second addition.
        QCOMPARE(scalar(*f.db, kUnnamed), 3);
        // Closing drops only the window's own empty family.
        c.PurgerFamilleAjoutee();
        // Only the catalogue's own pending row went away, leaving 50 and 51.
        QCOMPARE(scalar(*f.db, kUnnamed), 2);
    }

    void savingNamesTheAddedFamily()
    {
        DbFixture f;
        ScriptedUi ui;
        FamilyCatalogue c(*f.db, ui);
        c.AjouterFamille(QString(), QString());
        const qint64 no = c.familleAjoutee();
        // Saving returns true, writes the name and function onto the pending row, and clears the
        // pending state.
        QVERIFY(c.EnregistrerFamille(QStringLiteral("CASQUES"), QStringLiteral("Protection")));
        QVERIFY(!c.enAttente());
        QCOMPARE(text(*f.db,
                      QStringLiteral("SELECT NomFamille || '/' || Fonction FROM Familles "
                                     "WHERE NoFamille = ?"),
                      {no}),
                 QStringLiteral("CASQUES/Protection"));
        // After the save, the list cursor stays on the family that was just saved.
        QCOMPARE(c.list().value(QStringLiteral("NoFamille")).toLongLong(), no);
        // A named family is not purged by the next addition.
        c.AjouterFamille(QString(), QString());
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Familles WHERE NoFamille = ?"),
                        {no}),
                 1);
        // "Ajouter" while a family waits saves the typed name first.
        const qint64 waiting = c.familleAjoutee();
        // With BOUCHONS typed, the waiting family is named first, then a new pending one is
        // created.
        c.AjouterFamille(QStringLiteral("BOUCHONS"), QString());
        QCOMPARE(text(*f.db, QStringLiteral("SELECT NomFamille FROM Familles WHERE NoFamille = ?"),
                      {waiting}),
                 QStringLiteral("BOUCHONS"));
    }

    void emptyFieldsKeepStoredValues()
    {
        DbFixture f;
        ScriptedUi ui;
        FamilyCatalogue c(*f.db, ui);
        // Family 1 is the seeded GANTS row.
        moveTo(c.list(), QStringLiteral("NoFamille"), 1);
        QVERIFY(c.EnregistrerFamille(QString(), QStringLiteral("Mains")));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT NomFamille || '/' || Fonction FROM Familles "
                                            "WHERE NoFamille = 1")),
                 QStringLiteral("GANTS/Mains"));
        QVERIFY(c.EnregistrerFamille(QStringLiteral("GANTS NITRILE"), QString()));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT NomFamille || '/' || Fonction FROM Familles "
                                            "WHERE NoFamille = 1")),
                 QStringLiteral("GANTS NITRILE/Mains"));
    }

    // The typed column holds the user's text, and shown holds what the refusal quotes. The clash
    // check ignores case and surrounding blanks, and the message quotes the trimmed text in its
    // typed case: "  Divers " is shown as "Divers".
    void renameToAnExistingNameIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addRow("same") << "DIVERS"
                              << "DIVERS";
        QTest::addRow("case") << "divers"
                              << "divers";
        QTest::addRow("blanks") << "  Divers "
                                << "Divers";
    }

    void renameToAnExistingNameIsRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        DbFixture f;
        ScriptedUi ui;
        FamilyCatalogue c(*f.db, ui);
        moveTo(c.list(), QStringLiteral("NoFamille"), 1);
        QString title;
        QCOMPARE(refusalOf([&] { c.EnregistrerFamille(typed, QStringLiteral("x")); }, &title),
                 QStringLiteral("La famille %1 existe déjà !").arg(shown));
        QCOMPARE(title, QStringLiteral("Erreur"));
        // COALESCE is needed because the refused save wrote neither field: the name stays GANTS
        // and "x" never reaches Fonction, which stays NULL.
        QCOMPARE(text(*f.db, QStringLiteral("SELECT NomFamille || '/' || COALESCE(Fonction, '') "
                                            "FROM Familles WHERE NoFamille = 1")),
                 QStringLiteral("GANTS/"));
        // The family keeps its own name in another case.
        QVERIFY(c.EnregistrerFamille(QStringLiteral("gants"), QString()));
    }

    void apostropheNameAcceptedOnce()
    {
        DbFixture f;
        ScriptedUi ui;
        FamilyCatalogue c(*f.db, ui);
        c.AjouterFamille(QString(), QString());
        // A name containing a quote is stored as typed.
        QVERIFY(c.EnregistrerFamille(QStringLiteral("BOUCHONS D'OREILLE"), QString()));
        c.AjouterFamille(QString(), QString());
        // The second, lowercase spelling clashes with the stored one, and the quote survives
        // intact in the message.
        QCOMPARE(refusalOf([&] { c.EnregistrerFamille(QStringLiteral("bouchons d'oreille"), {}); }),
                 QStringLiteral("La famille bouchons d'oreille existe déjà !"));
        QVERIFY(c.enAttente()); // the new family still waits for its name
        // The SQL literal doubles the quote, so this counts the exact stored name.
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Familles WHERE NomFamille = "
                                              "'BOUCHONS D''OREILLE'")),
                 1);
    }

    void deletingAFamily()
    {
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO Familles (NoFamille, NomFamille, Libele) VALUES (9, "
                           "'VIDE', 'Vide')"));
        ScriptedUi ui;
        FamilyCatalogue c(*f.db, ui);
        // Used by articles and sizes: said at once, nothing asked, the row stays.
        moveTo(c.list(), QStringLiteral("NoFamille"), 1);
        // The refusal quotes how many articles and how many sizes use GANTS.
        QCOMPARE(refusalOf([&] { c.SupprimerFamille(); }),
                 QStringLiteral("Suppression non autorisé !\r\nGANTS est utilisée "
                                "par 2 articles et 2 tailles."));
        // The refusal is thrown without passing through the Ui, so nothing was shown.
        QVERIFY(ui.shown().isEmpty());
        // Unused: asked, "Non" keeps it, "Oui" deletes it.
        moveTo(c.list(), QStringLiteral("NoFamille"), 9);
        // The queued answer is consumed by the confirmation that SupprimerFamille asks.
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(!c.SupprimerFamille());
        // The confirmation quotes the Libele (Vide), not the NomFamille (VIDE).
        QCOMPARE(ui.lastMessage(), QStringLiteral("Confirmer la suppression de: Vide !"));
        QCOMPARE(ui.shown().last().title, QStringLiteral("Confirmation"));
        QCOMPARE(ui.shown().last().buttons, Ui::Buttons::YesNo);
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(c.SupprimerFamille());
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Familles WHERE NoFamille = 9")),
                 0);
        // 2 = the seeded families that remain after family 9 is gone, so the list was reloaded.
        QCOMPARE(c.list().RecordCount(), 2);
    }

    void refusedDeletionIsShown()
    {
        DbFixture f;
        // The trigger aborts every DELETE on Familles, so the row delete fails inside the database
        // even after the user answers Yes.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Familles (NoFamille, NomFamille, Libele) VALUES (9, 'VIDE', 'Vide');"
            "CREATE TRIGGER KeepFamilies BEFORE DELETE ON Familles BEGIN SELECT RAISE(ABORT, "
            "'refused'); END;"));
        ScriptedUi ui;
        FamilyCatalogue c(*f.db, ui);
        moveTo(c.list(), QStringLiteral("NoFamille"), 9);
        ui.queueAnswer(Ui::Answer::Yes);
        // The database failure surfaces as a Refusal carrying only the short text, with no usage
        // counts.
        QCOMPARE(refusalOf([&] { c.SupprimerFamille(); }),
                 QStringLiteral("Suppression non autorisé !"));
        // After the failure, the list keeps both its cursor on family 9 and all 3 rows.
        QCOMPARE(c.list().value(QStringLiteral("NoFamille")).toLongLong(), 9);
        QCOMPARE(c.list().RecordCount(), 3);
    }

    // Sizes.

    void addingSizesNumbersTheirOrder()
    {
        // Family 3 starts with no sizes.
        DbFixture f;
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Familles (NoFamille, NomFamille) VALUES (3, 'CHAUSSURES')"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        SizeCatalogue c(*f.db, ui, s);
        // ChargerTailles loads the sizes of the families() current row, so it must follow moveTo.
        moveTo(c.families(), QStringLiteral("NoFamille"), 3);
        c.ChargerTailles();
        QCOMPARE(c.sizes().RecordCount(), 0);
        // AjouterTaille returns the stored text. Ordre is numbered in adding order: the first size
        // gets 1 and the next gets 2.
        QCOMPARE(c.AjouterTaille(QStringLiteral("42")), QStringLiteral("42"));
        QCOMPARE(c.AjouterTaille(QStringLiteral("43")), QStringLiteral("43"));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT group_concat(Taille || ':' || Ordre, ' ') FROM "
                                            "(SELECT * FROM Tailles WHERE NoFamille = 3 ORDER BY "
                                            "Ordre)")),
                 QStringLiteral("42:1 43:2"));
        QCOMPARE(c.sizes().RecordCount(), 2);
        // The size just added becomes the current size.
        QCOMPARE(c.tailleCourante(), QStringLiteral("43"));
        // Empty input returns an empty string and adds no row.
        QCOMPARE(c.AjouterTaille(QString()), QString());
        QCOMPARE(c.sizes().RecordCount(), 2);
    }

    void duplicateSizeIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addRow("same") << "9";
        QTest::addRow("blanks") << " 9 ";
        // The "t.u." row shows that the clash check ignores case against the stored T.U.
        QTest::addRow("single size in another case") << "t.u.";
    }

    void duplicateSizeIsRefused()
    {
        QFETCH(QString, typed);
        DbFixture f;
        // Family 1 now has three sizes, which is the count checked after the refusal.
        f.db->executeNative(
            QStringLiteral("INSERT INTO Tailles (Taille, NoFamille, Ordre) VALUES ('T.U.', 1, 3)"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        SizeCatalogue c(*f.db, ui, s);
        moveTo(c.families(), QStringLiteral("NoFamille"), 1);
        c.ChargerTailles();
        QString title;
        QCOMPARE(refusalOf([&] { c.AjouterTaille(typed); }, &title),
                 QStringLiteral("La taille %1 existe déjà !").arg(typed.trimmed()));
        QCOMPARE(title, QStringLiteral("Erreur"));
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Tailles WHERE NoFamille = 1")),
                 3);
        // The same text in another family is accepted.
        moveTo(c.families(), QStringLiteral("NoFamille"), 2);
        c.ChargerTailles();
        // Family 2's only size is T.U., so "t.u." would clash there too; that row skips this part.
        // Otherwise the count becomes 2, meaning T.U. plus the new size.
        if (typed.trimmed() != QLatin1String("t.u.")) {
            QCOMPARE(c.AjouterTaille(typed), typed.trimmed());
            QCOMPARE(
                scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Tailles WHERE NoFamille = 2")),
                2);
        }
    }

    void apostropheSizeAcceptedOnce()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        SizeCatalogue c(*f.db, ui, s);
        // Without moveTo, the size goes to whichever family the families recordset starts on. The
        // quote is stored as typed.
        QCOMPARE(c.AjouterTaille(QStringLiteral("5'6")), QStringLiteral("5'6"));
        QCOMPARE(refusalOf([&] { c.AjouterTaille(QStringLiteral("5'6")); }),
                 QStringLiteral("La taille 5'6 existe déjà !"));
        // The literal doubles the quote, to count the one exact stored row.
        QCOMPARE(
            scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Tailles WHERE Taille = '5''6'")), 1);
    }

    void renamingASize()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        SizeCatalogue c(*f.db, ui, s);
        moveTo(c.families(), QStringLiteral("NoFamille"), 1);
        c.ChargerTailles();
        // Size 1 is "8" in family 1, which also holds a size "9".
        moveTo(c.sizes(), QStringLiteral("NoTaille"), 1);
        // "Non": the stored name comes back.
        ui.queueAnswer(Ui::Answer::No);
        // Renaming asks first under the title "Attention!". Answering No writes nothing and
        // returns the stored name.
        QCOMPARE(c.ModifierTaille(QStringLiteral("7")), QStringLiteral("8"));
        QCOMPARE(ui.lastMessage(),
                 QStringLiteral("Cette modification une incidence sur les tailles "
                                "des salariés.\r\nEtes vous sûr ?"));
        QCOMPARE(ui.shown().last().title, QStringLiteral("Attention!"));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT Taille FROM Tailles WHERE NoTaille = 1")),
                 QStringLiteral("8"));
        // To another size's name: refused, the old name stays.
        ui.queueAnswer(Ui::Answer::Yes);
        // Renaming to "9" is refused after Yes, because "9" is another size of the same family.
        QCOMPARE(refusalOf([&] { c.ModifierTaille(QStringLiteral("9")); }),
                 QStringLiteral("Cette taille existe déjà, opération annulée !"));
        QCOMPARE(c.tailleCourante(), QStringLiteral("8"));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT Taille FROM Tailles WHERE NoTaille = 1")),
                 QStringLiteral("8"));
        // An empty field changes nothing.
        ui.queueAnswer(Ui::Answer::Yes);
        // An empty name returns empty and leaves the stored "8".
        QCOMPARE(c.ModifierTaille(QString()), QString());
        QCOMPARE(text(*f.db, QStringLiteral("SELECT Taille FROM Tailles WHERE NoTaille = 1")),
                 QStringLiteral("8"));
        // A free name is written and the size stays current.
        ui.queueAnswer(Ui::Answer::Yes);
        QCOMPARE(c.ModifierTaille(QStringLiteral("7")), QStringLiteral("7"));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT Taille FROM Tailles WHERE NoTaille = 1")),
                 QStringLiteral("7"));
        // After the rename, the cursor is still on size 1.
        QCOMPARE(c.sizes().value(QStringLiteral("NoTaille")).toLongLong(), 1);
    }

    void singleSizeIsNeitherRenamedNorDeleted()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        SizeCatalogue c(*f.db, ui, s);
        moveTo(c.families(), QStringLiteral("NoFamille"), 2);
        c.ChargerTailles();
        // Family 2 holds a single size, T.U.
        QCOMPARE(c.tailleCourante(), QStringLiteral("T.U."));
        QCOMPARE(refusalOf([&] { c.ModifierTaille(QStringLiteral("XL")); }),
                 QStringLiteral("Modification non autorisée !"));
        QCOMPARE(refusalOf([&] { c.SupprimerTaille(); }),
                 QStringLiteral("Suppression non autorisé !"));
        // Both refusals come before any question is asked.
        QVERIFY(ui.shown().isEmpty()); // nothing asked
        QCOMPARE(text(*f.db, QStringLiteral("SELECT Taille FROM Tailles WHERE NoTaille = 3")),
                 QStringLiteral("T.U."));
    }

    void deletingASize()
    {
        DbFixture f;
        // Size 10 is added to family 1 unused, next to the seeded "8" and "9".
        f.db->executeNative(
            QStringLiteral("INSERT INTO Tailles (NoTaille, Taille, NoFamille, Ordre) VALUES (4, "
                           "'10', 1, 3)"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        SizeCatalogue c(*f.db, ui, s);
        moveTo(c.families(), QStringLiteral("NoFamille"), 1);
        c.ChargerTailles();
        moveTo(c.sizes(), QStringLiteral("NoTaille"), 2);
        // Size 2 ("9") is in use, and the message counts it in the singular: 1 article and 1
        // salarié.
        QCOMPARE(refusalOf([&] { c.SupprimerTaille(); }),
                 QStringLiteral("Suppression non autorisé !\r\n9 est utilisée par "
                                "1 article et 1 salarié."));
        moveTo(c.sizes(), QStringLiteral("NoTaille"), 4);
        c.SupprimerTaille();
        // An unused size is deleted without asking for confirmation.
        QVERIFY(ui.shown().isEmpty());
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM Tailles WHERE NoFamille = 1")),
                 2);
        // 2 = "8" and "9" remain in both the database and the reloaded recordset.
        QCOMPARE(c.sizes().RecordCount(), 2);
    }

    void movingASize_data()
    {
        // The orders column holds the Ordre values given to A, B and C, where an empty item means
        // NULL. Direction +1 moves the current size later and -1 earlier; expected is the
        // resulting order. Moving past either end swaps the first and last sizes: "last with
        // first" moves C forward and yields "C B A". With equal, NULL or gapped orders the move
        // still acts on the displayed neighbours: with 10,20,40, B moving back gives "B A C".
        QTest::addColumn<QString>("orders");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("expected");
        QTest::addRow("next") << "1,2,3"
                              << "A" << 1 << "B A C";
        QTest::addRow("previous") << "1,2,3"
                                  << "B" << -1 << "B A C";
        QTest::addRow("last with first") << "1,2,3"
                                         << "C" << 1 << "C B A";
        QTest::addRow("first with last") << "1,2,3"
                                         << "A" << -1 << "C B A";
        QTest::addRow("equal orders") << "5,5,5"
                                      << "A" << 1 << "B A C";
        QTest::addRow("empty orders") << ",,"
                                      << "B" << 1 << "A C B";
        QTest::addRow("gaps") << "10,20,40"
                              << "B" << -1 << "B A C";
    }

    void movingASize()
    {
        QFETCH(QString, orders);
        QFETCH(QString, current);
        QFETCH(int, direction);
        QFETCH(QString, expected);
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("INSERT INTO Familles (NoFamille, NomFamille) VALUES (3, 'TEST')"));
        // ",," splits into three empty strings, so every size gets a NULL Ordre.
        const QStringList o = orders.split(u',');
        const QStringList names = {"A", "B", "C"};
        // The sizes are numbered 20 to 22 and named A, B, C, each with its listed order.
        for (int i = 0; i < 3; ++i)
            f.db->executeNative(
                QStringLiteral("INSERT INTO Tailles (NoTaille, Taille, NoFamille, Ordre) VALUES "
                               "(?, ?, 3, ?)"),
                {20 + i, names[i], o[i].isEmpty() ? QVariant() : QVariant(o[i].toInt())});
        ScriptedUi ui;
        AppSettings s = f.settings();
        SizeCatalogue c(*f.db, ui, s);
        moveTo(c.families(), QStringLiteral("NoFamille"), 3);
        c.ChargerTailles();
        // The size to move is found by its Taille name.
        moveTo(c.sizes(), QStringLiteral("Taille"), current);
        c.DeplacerTaille(direction);
        QStringList shown;
        // The recordset's row order must match the database's Ordre order, so the recordset was
        // reloaded after the move.
        for (int row = 0; row < c.sizes().RecordCount(); ++row)
            shown << c.sizes()
                         .valueAt(row, c.sizes().fieldIndex(QStringLiteral("Taille")))
                         .toString();
        QCOMPARE(shown.join(u' '), expected);
        // The moved size stays the current size.
        QCOMPARE(c.tailleCourante(), current);
        QCOMPARE(text(*f.db, QStringLiteral("SELECT group_concat(Taille, ' ') FROM (SELECT * FROM "
                                            "Tailles WHERE NoFamille = 3 ORDER BY Ordre)")),
                 expected);
        QVERIFY(ui.messages().isEmpty());
    }

    void sizeKeys_data()
    {
        // sizeKey filters one typed key for a size field, given a separator string. Letters and
        // digits pass through, and a comma stays a comma. A dot becomes a comma when the separator
        // is ",", but is refused when it is ".". Blanks, quotes and accented letters yield an
        // empty result, and backspace passes through.
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("entered");
        QTest::addRow("letter") << ","
                                << "x"
                                << "x";
        QTest::addRow("capital") << ","
                                 << "L"
                                 << "L";
        QTest::addRow("digit") << ","
                               << "7"
                               << "7";
        QTest::addRow("comma") << "."
                               << ","
                               << ",";
        QTest::addRow("dot to comma") << ","
                                      << "."
                                      << ",";
        QTest::addRow("dot refused") << "."
                                     << "."
                                     << "";
        QTest::addRow("blank") << ","
                               << " "
                               << "";
        QTest::addRow("apostrophe") << ","
                                    << "'"
                                    << "";
        QTest::addRow("accent") << ","
                                << "é"
                                << "";
        QTest::addRow("backspace") << ","
                                   << "\b"
                                   << "\b";
    }

    void sizeKeys()
    {
        QFETCH(QString, separator);
        QFETCH(QString, typed);
        QFETCH(QString, entered);
        // Only the first character of typed is passed in; no database is needed because sizeKey is
        // static.
        QCOMPARE(SizeCatalogue::sizeKey(typed.at(0), separator), entered);
    }
};

// Runs the tests under a QCoreApplication, with no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TstFamilies)
#include "tst_families.moc"
