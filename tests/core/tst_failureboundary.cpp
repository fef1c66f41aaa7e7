#include "../common/UserInput.h"
#include "AutomatApplication.h"
#include "ErrorReport.h"
#include "FenQuota.h"
#include "FenSites.h"
#include "FenTailles.h"
#include "ScriptedUi.h"
#include "db/DbFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// A database failure in a user's operation is reported by the window itself, never left
// to the application's last resort; a window dies cleanly with an edited field focused.
class TstFailureBoundary : public QObject
{
    Q_OBJECT

    static std::unique_ptr<QDialog> make(const QString& window, DbFixture& f, Ui& ui,
                                         const AppSettings& s)
    {
        if (window == QLatin1String("FenTailles"))
            return std::make_unique<FenTailles>(*f.db, ui, s);
        if (window == QLatin1String("FenSites"))
            return std::make_unique<FenSites>(*f.db, ui, s);
        if (window == QLatin1String("FenQuota"))
            return std::make_unique<FenQuota>(*f.db, ui, s, std::function<int()>());
        return nullptr;
    }

    static bool showActive(QWidget& w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        return QTest::qWaitForWindowActive(&w);
    }

private Q_SLOTS:
    void refusedOperationIsReportedByTheWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("field"); // given a new text before the click
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("shown"); // the refusal as the window reports it
        QTest::newRow("taille ajoutée") << "FenTailles"
                                        << "tailleLineEdit"
                                        << "97"
                                        << "ajouterPushButton"
                                        << "BEFORE INSERT ON Tailles"
                                        << "La taille 97 existe déjà !";
        QTest::newRow("site modifié") << "FenSites"
                                      << "nomSiteLineEdit"
                                      << "NANTES"
                                      << "modifierSitePushButton"
                                      << "BEFORE UPDATE ON Sites"
                                      << "Le Site NANTES existe déjà !";
        QTest::newRow("profil renommé") << "FenQuota"
                                        << "libelleLineEdit"
                                        << "NOUVEAU" << QString() << "BEFORE UPDATE ON ProfileQuota"
                                        << "Ce profile existe déjà !";
    }

    void refusedOperationIsReportedByTheWindow()
    {
        QFETCH(QString, window);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, control);
        QFETCH(QString, trigger);
        QFETCH(QString, shown);
        QTemporaryDir logDir;
        QVERIFY(ErrorReport::CreateErrorLog(logDir.path()));
        ErrorReport::setErrorLogFolder(logDir.path());
        ScriptedUi lastResort;
        static_cast<AutomatApplication*>(qApp)->setUi(&lastResort);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        std::unique_ptr<QDialog> w = make(window, f, ui, s);
        QVERIFY(w);
        QVERIFY(showActive(*w));
        f.db->executeNative(QStringLiteral("CREATE TRIGGER refus %1 BEGIN "
                                           "SELECT RAISE(ABORT, 'refus'); END;")
                                .arg(trigger));
        auto* edit = w->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        edit->setFocus();
        edit->selectAll();
        typeText(edit, text);
        if (control.isEmpty())
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QVERIFY(userClick(w->findChild<QPushButton*>(control)));
        QCOMPARE(ui.lastMessage(), shown);
        QVERIFY(lastResort.messages().isEmpty());
        static_cast<AutomatApplication*>(qApp)->setUi(nullptr);
        ErrorReport::resetErrorLogFolder();
    }

    void destroyedWithAnEditedFieldFocused()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        auto* w = new FenQuota(*f.db, ui, s, std::function<int()>());
        QVERIFY(showActive(*w));
        auto* quantite = w->findChild<QLineEdit*>(QStringLiteral("quantiteLineEdit"));
        QVERIFY(quantite && quantite->isEnabled());
        quantite->setFocus();
        QTRY_VERIFY(quantite->hasFocus());
        typeText(quantite, QStringLiteral("7"));
        delete w; // its members go before the field loses the focus
        QVERIFY(ui.messages().isEmpty());
    }
};

int main(int argc, char* argv[])
{
    AutomatApplication app(argc, argv);
    TstFailureBoundary test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failureboundary.moc"
