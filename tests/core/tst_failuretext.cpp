/*
 * Checks FailureText, which turns a system, SQLite or unixODBC message into a French sentence. The
 * sentence begins with what happened, carries a hint of what to do, and ends with the original
 * text as a detail. french() is tested row by row against the start and the advice of the
 * sentence. ofErrno() is tested on errno numbers, and the empty-text case is checked for both
 * french() and detail().
 */
#include "core/FailureText.h"

#include <QtTest>
#include <cerrno>

// The texts of the system, SQLite and unixODBC become one French sentence that says what
// to do, the library's words only as the detail after it.
class TstFailureText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void french_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("todo");
        QTest::addRow("missing file") << "No such file or directory"
                                      << "le fichier ou le dossier n'existe pas"
                                      << "vérifiez le chemin";
        QTest::addRow("not a database") << "file is not a database"
                                        << "le fichier n'est pas une base de données"
                                        << "automat-cmd init-db";
        QTest::addRow("malformed") << "database disk image is malformed"
                                   << "la base de données est endommagée"
                                   << "restaurez la dernière sauvegarde";
        QTest::addRow("disk I/O") << "disk I/O error"
                                  << "erreur d'entrée-sortie du disque"
                                  << "vérifiez la place libre";
        // The ODBC text has two parts, and the library's name is taken from inside it, so matching
        // cannot require the whole string.
        QTest::addRow("ODBC driver library")
            << "[unixODBC][Driver Manager]Can't open lib '/x/libtdsodbc.so' : file not found "
               "QODBC: Unable to connect"
            << "le pilote ODBC nommé n'est pas installé"
            << "installez le paquet du pilote";
        // The text matches regardless of case, but the detail keeps the original upper-case words.
        QTest::addRow("case ignored") << "FILE IS NOT A DATABASE"
                                      << "le fichier n'est pas une base de données"
                                      << "créez une base";
        QTest::addRow("unknown text") << "something else happened"
                                      << "échec signalé par le système"
                                      << "";
    }
    void french()
    {
        QFETCH(QString, library);
        QFETCH(QString, start);
        QFETCH(QString, todo);
        const QString text = FailureText::french(library);
        QVERIFY2(text.startsWith(start), qPrintable(text));
        QVERIFY2(text.contains(todo), qPrintable(text));
        // The library's words come last, once, as the detail.
        QVERIFY2(text.endsWith(QStringLiteral(" (détail : %1)").arg(library.simplified())),
                 qPrintable(text));
        // simplified() collapses runs of whitespace, so the detail is compared in that form and
        // must appear exactly once.
        QCOMPARE(text.count(library.simplified()), 1);
    }

    // Whatever the locale's language of strerror, the number gives the same sentence.
    void fromErrno_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("start");
        QTest::addRow("ENOENT") << ENOENT << "le fichier ou le dossier n'existe pas";
        QTest::addRow("EACCES") << EACCES << "accès refusé";
        QTest::addRow("ENOSPC") << ENOSPC << "le disque est plein";
        QTest::addRow("EROFS") << EROFS << "le disque est en lecture seule";
    }
    void fromErrno()
    {
        QFETCH(int, error);
        QFETCH(QString, start);
        // The sentence depends only on the number, so the result does not vary with the language
        // strerror would use.
        QVERIFY2(FailureText::ofErrno(error).startsWith(start),
                 qPrintable(FailureText::ofErrno(error)));
    }

    void emptyTextHasNoDetail()
    {
        QCOMPARE(FailureText::detail(QString()), QString());
        // With no library text, the sentence stands alone and has no " (détail : …)" suffix.
        QCOMPARE(FailureText::french(QString()), QStringLiteral("échec signalé par le système"));
    }
};

QTEST_GUILESS_MAIN(TstFailureText)
#include "tst_failuretext.moc"
