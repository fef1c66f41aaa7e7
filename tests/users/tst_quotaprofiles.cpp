/*
 * Exercises QuotaProfiles, which keeps quota profiles in ProfileQuota and their article lines in
 * Quota, against the fixture's seeded profiles 1 (OPERATEUR) and 2 (VIDE). Each case selects a
 * profile with selectProfile and calls one profile or line operation. It then checks the stored
 * rows through two helpers that read the tables directly rather than through the object. Expected
 * refusals run through FailureBoundary so their message lands in the scripted UI, while database
 * failures must reach the caller as exceptions without any dialog. Dialog answers and typed texts
 * are queued before the call that consumes them.
 */
#include "core/FailureBoundary.h"
#include "core/Refusal.h"
#include "core/db/Recordset.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "users/QuotaProfiles.h"

#include <QtTest>

namespace
{
// Returns profile names in NoQuota order, so a newly created profile appears last.
QStringList profileNames(Database& db)
{
    QStringList out;
    for (const auto& row :
         db.queryNative(QStringLiteral("SELECT Profile FROM ProfileQuota ORDER BY NoQuota")).rows)
        out << row.value(0).toString();
    return out;
}

// Renders the lines of one profile as RefArticle:QtePermise/Periodicite, separated by spaces, with
// a NULL giving an empty part. For example, a line with only a quantity of 3 reads 1001:3/, and a
// profile with no line gives an empty string.
QString lines(Database& db, qint64 profile)
{
    QStringList out;
    for (const auto& row : db.queryNative(QStringLiteral("SELECT RefArticle, QtePermise, "
                                                         "Periodicite FROM Quota WHERE NoQota = "
                                                         "? ORDER BY RefArticle"),
                                          {profile})
                               .rows)
        out << QStringLiteral("%1:%2/%3")
                   .arg(row.value(0).toString(), row.value(1).toString(), row.value(2).toString());
    return out.join(u' ');
}
} // namespace

class TstQuotaProfiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesOfTheCurrentProfile()
    {
        DbFixture f;
        ScriptedUi ui;
        QuotaProfiles p(*f.db, ui, f.settings());
        p.selectProfile(1);
        // Profile 1 has two lines, and lines() exposes the article's Designation and Taille
        // alongside the quota values.
        QCOMPARE(p.lines().RecordCount(), 2);
        p.lines().setPosition(0);
        QCOMPARE(p.lines().value(QStringLiteral("Designation")).toString(),
                 QStringLiteral("Gant nitrile"));
        QCOMPARE(p.lines().value(QStringLiteral("Taille")).toString(), QStringLiteral("8"));
        // No profile: no line, not the lines that belong to no profile.
        f.db->executeNative(
            QStringLiteral("INSERT INTO Quota (NoQota, RefArticle) VALUES (NULL, 1001)"));
        // A null profile key must select nothing, even though a line with a NULL NoQota now
        // exists, so that having no profile never shows lines that belong to no profile.
        Recordset none(*f.db, QuotaProfiles::requeteLignes(QVariant()));
        QCOMPARE(none.RecordCount(), 0);
    }

    void addingAProfileTwice()
    {
        DbFixture f;
        ScriptedUi ui;
        QuotaProfiles p(*f.db, ui, f.settings());
        // A new profile is created with the name - and becomes current.
        QVERIFY(p.AjouterProfil());
        QCOMPARE(p.currentProfileName(), QStringLiteral("-"));
        const qint64 first = p.currentProfile();
        p.selectProfile(1);
        // The second "Ajouter Profile" goes back to the unnamed one.
        QVERIFY(p.AjouterProfil());
        QCOMPARE(p.currentProfile(), first);
        QCOMPARE(profileNames(*f.db), (QStringList{"OPERATEUR", "VIDE", "-"}));
        // Renaming stores the name in upper case, and none of these steps shows a dialog.
        QVERIFY(p.RenommerProfil(QStringLiteral("chantier")));
        QCOMPARE(profileNames(*f.db), (QStringList{"OPERATEUR", "VIDE", "CHANTIER"}));
        QVERIFY(ui.shown().isEmpty());
    }

    void renaming_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("message");
        QTest::addRow("new name") << "atelier" << true << "";
        QTest::addRow("apostrophe") << "chef d'équipe" << true << "";
        // Names are trimmed and upper-cased before the check, so "vide " collides with VIDE. A
        // blank name is refused without a message, and an apostrophe is stored as typed.
        QTest::addRow("existing name") << "VIDE" << false << "Ce profile existe déjà !";
        QTest::addRow("existing name, other case")
            << "vide " << false << "Ce profile existe déjà !";
        QTest::addRow("empty") << "  " << false << "";
    }
    void renaming()
    {
        QFETCH(QString, typed);
        QFETCH(bool, saved);
        QFETCH(QString, message);
        DbFixture f;
        ScriptedUi ui;
        QuotaProfiles p(*f.db, ui, f.settings());
        p.selectProfile(1);
        bool renamed = false;
        // As the window runs it: a refusal is shown as its message.
        FailureBoundary::run(ui, QStringLiteral("RenommerProfil"),
                             [&] { renamed = p.RenommerProfil(typed); });
        QCOMPARE(renamed, saved);
        QCOMPARE(ui.lastMessage(), message);
        // Profile 1 is first in NoQuota order. On refusal it keeps the name OPERATEUR, and profile
        // 1 stays current in every row.
        QCOMPARE(profileNames(*f.db).first(),
                 saved ? typed.trimmed().toUpper() : QStringLiteral("OPERATEUR"));
        QCOMPARE(p.currentProfile(), 1);
    }

    void employeeProfile()
    {
        DbFixture f;
        ScriptedUi ui;
        QuotaProfiles p(*f.db, ui, f.settings());
        // AjoutProfileSalarie reports through Creation rather than through dialogs: NumQuota holds
        // the new profile's key, ErreurFenQuota is 0, and the new profile becomes current.
        const QuotaProfiles::Creation made = p.AjoutProfileSalarie(QStringLiteral("100001"));
        QVERIFY(made.NumQuota > 0);
        QCOMPARE(made.ErreurFenQuota, 0);
        QCOMPARE(p.currentProfile(), made.NumQuota);
        // The same name a second time gives NumQuota 0 and ErreurFenQuota 1.
        const QuotaProfiles::Creation again = p.AjoutProfileSalarie(QStringLiteral("100001"));
        QCOMPARE(again.NumQuota, 0);
        QCOMPARE(again.ErreurFenQuota, 1);
        QVERIFY(ui.shown().isEmpty());
        // A name the database refuses for its length is a refusal too: no profile.
        const QuotaProfiles::Creation tooLong = p.AjoutProfileSalarie(QString(151, u'9'));
        QCOMPARE(tooLong.NumQuota, 0);
        QCOMPARE(tooLong.ErreurFenQuota, 1);
    }

    void deleting_data()
    {
        QTest::addColumn<qint64>("profile");
        QTest::addColumn<bool>("fromUsers");
        QTest::addColumn<int>("reserved");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("left");
        // Each row gives the profile, whether the deletion comes from the users window, the
        // ReservedProfile setting, the answer to the confirmation, the last message and the names
        // left.
        QTest::addRow("unused") << qint64(2) << false << 0 << true
                                << "Confirmer la suppression de: VIDE !"
                                << QStringList{"OPERATEUR"};
        QTest::addRow("answered no")
            << qint64(2) << false << 0 << false << "Confirmer la suppression de: VIDE !"
            << QStringList{"OPERATEUR", "VIDE"};
        QTest::addRow("used") << qint64(1) << false << 0 << true
                              << "Ce profile est utilisée, la suppression n'est pas autorisée !"
                              << QStringList{"OPERATEUR", "VIDE"};
        QTest::addRow("reserved") << qint64(2) << false << 2 << false
                                  << "Suppression non autorisée !"
                                  << QStringList{"OPERATEUR", "VIDE"};
        // From the users window the deletion asks nothing and removes nothing.
        QTest::addRow("from the users window")
            << qint64(2) << true << 0 << false << "" << QStringList{"OPERATEUR", "VIDE"};
    }
    void deleting()
    {
        QFETCH(qint64, profile);
        QFETCH(bool, fromUsers);
        QFETCH(int, reserved);
        QFETCH(bool, answerYes);
        QFETCH(QString, message);
        QFETCH(QStringList, left);
        DbFixture f;
        AppSettings s = f.settings();
        s.ReservedProfile = reserved;
        ScriptedUi ui;
        // A Yes/No answer is queued only when a confirmation is expected, that is, outside the
        // users window and with no reserved profile. An Ok is queued for the used and reserved
        // refusals.
        if (!fromUsers && !reserved)
            ui.queueAnswer(answerYes ? Ui::Answer::Yes : Ui::Answer::No);
        if (message.startsWith(QLatin1String("Ce profile")) || reserved)
            ui.queueAnswer(Ui::Answer::Ok);
        QuotaProfiles p(*f.db, ui, s);
        p.DepuisFenUtilisateur = fromUsers;
        p.selectProfile(profile);
        FailureBoundary::run(ui, QStringLiteral("SupprimerProfil"), [&] { p.SupprimerProfil(); });
        QCOMPARE(ui.lastMessage(), message);
        QCOMPARE(profileNames(*f.db), left);
    }

    void addingArticles()
    {
        DbFixture f;
        ScriptedUi ui;
        QuotaProfiles p(*f.db, ui, f.settings());
        p.selectProfile(1);
        // Article 0 is refused. Article 1000, already on profile 1, adds no second line but
        // becomes the current line.
        QVERIFY(!p.AjouterArticleProfil(0));
        QVERIFY(!p.AjouterArticleProfil(1000)); // already there: no second line
        QCOMPARE(p.lines().value(QStringLiteral("RefArticle")).toInt(), 1000);
        // A new line takes the article's Taille and starts with QtePermise and Periodicite NULL,
        // which lines() renders as 1001:/.
        QVERIFY(p.AjouterArticleProfil(1001));
        QCOMPARE(p.lines().value(QStringLiteral("RefArticle")).toInt(), 1001);
        QCOMPARE(p.lines().value(QStringLiteral("Taille")).toString(), QStringLiteral("9"));
        QVERIFY(p.lines().value(QStringLiteral("QtePermise")).isNull());
        QCOMPARE(lines(*f.db, 1), QStringLiteral("1000:2/30 1001:/ 1002:10/7"));
        // The reserved profile takes no line.
        AppSettings s = f.settings();
        s.ReservedProfile = 2;
        QuotaProfiles reserved(*f.db, ui, s);
        reserved.selectProfile(2);
        QVERIFY(!reserved.AjouterArticleProfil(1000));
        QCOMPARE(lines(*f.db, 2), QString());
    }

    void lineValues_data()
    {
        QTest::addColumn<QString>("quantite");
        QTest::addColumn<QString>("periode");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("canLeave");
        // Each row gives the typed quantity, the typed period, the line as stored, and whether
        // PeutQuitterLigne lets the user leave it.
        QTest::addRow("filled") << "3"
                                << "15"
                                << "1001:3/15" << true;
        // Periods 0 and 1000 are not stored while 999 is, and letters store neither value.
        QTest::addRow("period 0") << "3"
                                  << "0"
                                  << "1001:3/" << false;
        QTest::addRow("period 1000") << "3"
                                     << "1000"
                                     << "1001:3/" << false;
        QTest::addRow("period 999") << "3"
                                    << "999"
                                    << "1001:3/999" << true;
        QTest::addRow("no quantity") << ""
                                     << "30"
                                     << "1001:/30" << false;
        QTest::addRow("letters") << "x"
                                 << "3a"
                                 << "1001:/" << false;
    }
    void lineValues()
    {
        QFETCH(QString, quantite);
        QFETCH(QString, periode);
        QFETCH(QString, stored);
        QFETCH(bool, canLeave);
        DbFixture f;
        ScriptedUi ui;
        QuotaProfiles p(*f.db, ui, f.settings());
        p.selectProfile(2);
        QVERIFY(p.AjouterArticleProfil(1001));
        // Each value is saved on its own, so a refused period still leaves a valid quantity
        // stored.
        FailureBoundary::run(ui, QStringLiteral("EnregistrerLigne"),
                             [&] { p.EnregistrerQuantite(quantite); });
        FailureBoundary::run(ui, QStringLiteral("EnregistrerLigne"),
                             [&] { p.EnregistrerPeriodicite(periode); });
        QCOMPARE(lines(*f.db, 2), stored);
        // Messages from refused values are cleared, so that lastMessage holds only what
        // PeutQuitterLigne showed.
        ui.clear();
        bool left = false;
        FailureBoundary::run(ui, QStringLiteral("PeutQuitterLigne"),
                             [&] { left = p.PeutQuitterLigne(); });
        // Leaving is allowed only when both the quantity and the period are stored; otherwise
        // texteLigneIncomplete is shown.
        QCOMPARE(left, canLeave);
        QCOMPARE(ui.lastMessage(), canLeave ? QString() : QuotaProfiles::texteLigneIncomplete());
    }

    void deletingALineByItsKey()
    {
        DbFixture f;
        // The same article in another profile must stay.
        f.db->executeNative(QStringLiteral("INSERT INTO Quota (NoQota, RefArticle, QtePermise, "
                                           "Periodicite) VALUES (2, 1000, 1, 1)"));
        ScriptedUi ui;
        // This Yes answers the deletion's confirmation, which names the article.
        ui.queueAnswer(Ui::Answer::Yes);
        QuotaProfiles p(*f.db, ui, f.settings());
        p.selectProfile(1);
        p.lines().setPosition(0);
        QCOMPARE(p.lines().value(QStringLiteral("RefArticle")).toInt(), 1000);
        // Deletion goes by profile and article together, so profile 2's line for 1000 stays.
        // lines() is refreshed to the one line left.
        QVERIFY(p.SupprimerArticleProfil());
        QCOMPARE(ui.lastMessage(), QStringLiteral("Confirmer la suppression de: 1000 !"));
        QCOMPARE(lines(*f.db, 1), QStringLiteral("1002:10/7"));
        QCOMPARE(lines(*f.db, 2), QStringLiteral("1000:1/1"));
        QCOMPARE(p.lines().RecordCount(), 1);
    }

    void duplicating()
    {
        DbFixture f;
        ScriptedUi ui;
        // Each DupliquerProfil asks for a name. The first gets operateur bis; the second gets
        // vide, which already exists, and the queued Ok closes the refusal box.
        ui.queueText(QStringLiteral("operateur bis"));
        ui.queueText(QStringLiteral("vide"));
        ui.queueAnswer(Ui::Answer::Ok);
        QuotaProfiles p(*f.db, ui, f.settings());
        p.selectProfile(1);
        QVERIFY(p.DupliquerProfil());
        QCOMPARE(p.currentProfileName(), QStringLiteral("OPERATEUR BIS"));
        // The copy carries the same lines as profile 1 and becomes current.
        QCOMPARE(lines(*f.db, p.currentProfile()), lines(*f.db, 1));
        QCOMPARE(p.lines().RecordCount(), 2);
        // FailureBoundary::run returns false when the call was refused.
        QVERIFY(!FailureBoundary::run(ui, QStringLiteral("DupliquerProfil"),
                                      [&] { p.DupliquerProfil(); }));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Ce profile existe déjà !"));
        QCOMPARE(profileNames(*f.db), (QStringList{"OPERATEUR", "VIDE", "OPERATEUR BIS"}));
    }

    // A failure of the database is thrown to the window, never shown by the logic.
    void databaseFailuresAreThrown_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("ajout d'article") << "article";
        QTest::newRow("quantité") << "quantite";
        QTest::newRow("ajout de profil") << "profil";
    }
    void databaseFailuresAreThrown()
    {
        QFETCH(QString, operation);
        DbFixture f;
        ScriptedUi ui;
        QuotaProfiles p(*f.db, ui, f.settings());
        p.selectProfile(2);
        QVERIFY(p.AjouterArticleProfil(1001));
        // These triggers are created after the setup line is added. They make every later update
        // or insert on Quota, and every insert on ProfileQuota, abort with the text refus.
        f.db->executeNative(QStringLiteral("CREATE TRIGGER refus BEFORE UPDATE ON Quota BEGIN "
                                           "SELECT RAISE(ABORT, 'refus'); END"));
        f.db->executeNative(QStringLiteral("CREATE TRIGGER refus2 BEFORE INSERT ON Quota BEGIN "
                                           "SELECT RAISE(ABORT, 'refus'); END"));
        f.db->executeNative(QStringLiteral("CREATE TRIGGER refus3 BEFORE INSERT ON ProfileQuota "
                                           "BEGIN SELECT RAISE(ABORT, 'refus'); END"));
        bool thrown = false;
        // A Refusal fails the test at once. An AppException counts only if its description carries
        // the trigger's text, and nothing may have been shown.
        try {
            if (operation == QLatin1String("article"))
                p.AjouterArticleProfil(1002);
            else if (operation == QLatin1String("quantite"))
                p.EnregistrerQuantite(QStringLiteral("3"));
            else
                p.AjouterProfil();
        } catch (const Refusal&) {
            QFAIL("a failure of the database is not a refusal");
        } catch (const AppException& e) {
            thrown = e.description().contains(QStringLiteral("refus"));
        }
        QVERIFY(thrown);
        QVERIFY(ui.shown().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstQuotaProfiles)
#include "tst_quotaprofiles.moc"
