/*
 * Tests FieldBinder, which formats, validates and saves a record's fields without any window.
 * Every binder is built on a Recordset over ArticleEnStock with a decimal separator. format()
 * turns stored values into text, commit() writes typed text back through the recordset and reports
 * an Outcome, and createValidator() filters keystrokes. The stored helper reads the database
 * directly, so a save can be compared with what the recordset now shows.
 */
#include "core/db/FieldBinder.h"
#include "core/db/Recordset.h"
#include "tests/common/DbFixture.h"

#include <QValidator>
#include <QtTest>

// The card's field rules without a window: what is shown, what is read, what is saved.
class TstFieldBinder : public QObject
{
    Q_OBJECT

    static QVariant stored(Database& db, const QString& field)
    {
        // Reads the column straight from the database for Reference 1000, the row that commit
        // slots seed and edit.
        return db
            .query(
                QStringLiteral("SELECT %1 FROM ArticleEnStock WHERE Reference = 1000").arg(field))
            .rows[0][0];
    }

private Q_SLOTS:
    void display_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        using K = FieldBinder::Kind;
        // With "," as separator, Money always shows two decimals, so 3.2 shows as 3,20.
        QTest::addRow("money, two decimals") << int(K::Money) << QVariant(3.2) << "3,20";
        QTest::addRow("money, whole") << int(K::Money) << QVariant(48.0) << "48,00";
        // 13303.2 shows as 13303,20, with no thousands separator.
        QTest::addRow("money, no grouping") << int(K::Money) << QVariant(13303.2) << "13303,20";
        // Decimal shows as many places as the value needs, so 0.125 keeps three.
        QTest::addRow("decimal keeps its decimals")
            << int(K::Decimal) << QVariant(0.125) << "0,125";
        QTest::addRow("digits") << int(K::Digits) << QVariant(12) << "12";
        // A null value shows as an empty string, whatever its kind.
        QTest::addRow("null") << int(K::Money) << QVariant() << "";
        QTest::addRow("date") << int(K::ReadOnly)
                              << QVariant(QDateTime(QDate(2026, 1, 15), QTime(0, 0)))
                              << "15/01/2026";
    }
    void display()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        DbFixture f;
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock"));
        FieldBinder b(rs, QStringLiteral(","));
        QCOMPARE(b.format(FieldBinder::Kind(kind), value), shown);
    }

    void commit_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QVariant>("after");
        using K = FieldBinder::Kind;
        using O = FieldBinder::Outcome;
        // Moving through a field that shows 12,35 for 12.345 keeps 12.345.
        QTest::addRow("shown, not edited") << "Prix" << int(K::Money) << QVariant(12.345) << "12,35"
                                           << false << int(O::Unchanged) << QVariant(12.345);
        QTest::addRow("edited to the same value")
            << "Prix" << int(K::Money) << QVariant(12.5) << "12,50" << true << int(O::Unchanged)
            << QVariant(12.5);
        // 12,55555 is read with the comma as separator and rounded to four decimals, which gives
        // 12.5556.
        QTest::addRow("edited, rounded to the ten-thousandth")
            << "Prix" << int(K::Money) << QVariant(1.0) << "12,55555" << true << int(O::Saved)
            << QVariant(12.5556);
        QTest::addRow("French decimals, three places")
            << "PrixAchatUnit" << int(K::Decimal) << QVariant(1.0) << "0,125" << true
            << int(O::Saved) << QVariant(0.125);
        // A text that cannot be read leaves the stored 4 in place and reports Refused instead of
        // saving.
        QTest::addRow("refused text") << "Prix" << int(K::Money) << QVariant(4.0) << "1,2,3" << true
                                      << int(O::Refused) << QVariant(4.0);
        // Emptying a Money field stores NULL rather than 0.
        QTest::addRow("emptied") << "Prix" << int(K::Money) << QVariant(4.0) << "" << true
                                 << int(O::Saved) << QVariant();
        QTest::addRow("text") << "Designation" << int(K::Text) << QVariant(QStringLiteral("Gant"))
                              << "Gant d'hiver" << true << int(O::Saved)
                              << QVariant(QStringLiteral("Gant d'hiver"));
        QTest::addRow("digits") << "StockAlert" << int(K::Digits) << QVariant(3) << "12" << true
                                << int(O::Saved) << QVariant(12);
        // A read-only field ignores an edit, even when it is marked as edited.
        QTest::addRow("read-only") << "Reference" << int(K::ReadOnly) << QVariant(1000) << "5"
                                   << true << int(O::Unchanged) << QVariant(1000);
    }
    void commit()
    {
        QFETCH(QString, field);
        QFETCH(int, kind);
        QFETCH(QVariant, before);
        QFETCH(QString, typed);
        QFETCH(bool, edited);
        QFETCH(int, outcome);
        QFETCH(QVariant, after);
        DbFixture f;
        // The before value is bound as a parameter, so a string, number or NULL is stored with its
        // own type.
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET %1 = ? WHERE Reference = 1000").arg(field),
            {before});
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock order by Reference"));
        FieldBinder b(rs, QStringLiteral(","));
        b.add(field, FieldBinder::Kind(kind));
        QCOMPARE(int(b.commit(field, typed, edited)), outcome);
        const QVariant now = stored(*f.db, field);
        QCOMPARE(now.isNull(), after.isNull());
        if (!after.isNull())
            QCOMPARE(now.toString(), after.toString());
        // This check needs the recordset's current row to be Reference 1000. Whatever the outcome,
        // the row must end with the database's value and outside of edit mode.
        QCOMPARE(rs.value(field).toString(), now.toString()); // the row shows the database
        QVERIFY(!rs.isEditing());
    }

    void failedSaveIsCancelledAndThrown()
    {
        DbFixture f;
        // The trigger makes every update of Prix fail, so commit meets a refused write after it
        // has started editing.
        f.db->executeNative(
            QStringLiteral("CREATE TRIGGER panne BEFORE UPDATE OF Prix ON ArticleEnStock "
                           "BEGIN SELECT RAISE(ABORT, 'panne'); END"));
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock order by Reference"));
        FieldBinder b(rs, QStringLiteral(","));
        b.add(QStringLiteral("Prix"), FieldBinder::Kind::Money);
        // The failure is raised to the caller as RefusedWrite and is not swallowed by commit.
        QCOMPARE(failureOf([&] { b.commit(QStringLiteral("Prix"), QStringLiteral("9"), true); }),
                 Database::RefusedWrite);
        QVERIFY(!rs.isEditing());
        // The fixture's Prix is null, so a null value shows that the typed 9 was dropped together
        // with the cancelled edit.
        QVERIFY(rs.value(QStringLiteral("Prix")).isNull());
    }

    void keyRules_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("becomes");
        using K = FieldBinder::Kind;
        QTest::addRow("point becomes comma") << "," << int(K::Money) << "12.5" << true << "12,5";
        QTest::addRow("comma becomes point") << "." << int(K::Money) << "12,5" << true << "12.5";
        QTest::addRow("two separators") << "," << int(K::Decimal) << "1,2,3" << false << "";
        QTest::addRow("letters in a price") << "," << int(K::Money) << "12x" << false << "";
        QTest::addRow("pasted digits") << "," << int(K::Digits) << "123" << true << "123";
        QTest::addRow("pasted sign in digits") << "," << int(K::Digits) << "-3" << false << "";
    }
    void keyRules()
    {
        QFETCH(QString, separator);
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, becomes);
        DbFixture f(false);
        Recordset rs(*f.db, QStringLiteral("ArticleEnStock"));
        FieldBinder b(rs, separator);
        // F is not a column of ArticleEnStock. Only its kind matters here, since only a validator
        // is created for it.
        b.add(QStringLiteral("F"), FieldBinder::Kind(kind));
        std::unique_ptr<QValidator> v(b.createValidator(QStringLiteral("F"), nullptr));
        QVERIFY(v);
        QString text = typed;
        // The cursor is placed at the end of the text, as it would be after typing or pasting.
        int pos = int(text.size());
        // Intermediate counts as accepted, and only Invalid is refused. validate may rewrite the
        // text in place, for example swapping the separator.
        QCOMPARE(v->validate(text, pos) != QValidator::Invalid, accepted);
        if (accepted)
            QCOMPARE(text, becomes);
    }
};

QTEST_GUILESS_MAIN(TstFieldBinder)
#include "tst_fieldbinder.moc"
