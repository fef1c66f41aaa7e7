/*
 * Brings an existing database up to the tables in kTables and the columns in kColumns, copying
 * their definitions from the engine's shipped schema script. A database without the articleenstock
 * table, names compared in lower case, is left alone. The script is split into statements lazily,
 * only once something is missing. Each missing table's CREATE TABLE and CREATE INDEX statements
 * run in one transaction, and a missing column is added by ALTER TABLE with the type read from its
 * CREATE TABLE. An AppException stops the work, and whatever was added before it is still
 * returned.
 */
#include "SchemaAdditions.h"

#include "Database.h"
#include "core/AppException.h"

#include <QRegularExpression>

namespace
{
// Later additions, oldest first: a table comes before the tables that refer to it.
const char* const kTables[] = {"CommandeFournisseur", "DetailCommandeFournisseur", "MachineIdent",
                               "FichierMachine"};
// Pairs of table and column. A column is added only when its table answers columns and none of
// them has this name, compared in lower case.
const std::pair<const char*, const char*> kColumns[] = {{"Fournisseur", "Email"}};

QString shippedScript(Database::Engine engine)
{
    switch (engine) {
    case Database::Engine::Sqlite:
        return Database::sqliteSchema();
    case Database::Engine::PostgreSql:
        return Database::postgreSqlSchema();
    case Database::Engine::SqlServer:
        break;
    }
    // sqlcmd's batch separators are not SQL.
    static const QRegularExpression go(QStringLiteral(R"(^\s*GO\s*$)"),
                                       QRegularExpression::MultilineOption);
    // MultilineOption makes ^ and $ hold at each line, so only a line holding GO alone, blanks
    // aside, is emptied.
    return Database::sqlServerSchema().replace(go, QString());
}

QRegularExpression statementOn(const QString& head, const QString& table)
{
    // head is pattern text, hence "CREATE\\s+TABLE". The name must be followed by blanks and "(",
    // so Fournisseur does not match a CREATE TABLE of FournisseurX.
    return QRegularExpression(QStringLiteral(R"(^\s*%1\s+(?:dbo\.)?%2\s*\()").arg(head, table),
                              QRegularExpression::CaseInsensitiveOption);
}
} // namespace

QStringList SchemaAdditions::apply(Database& db)
{
    QStringList added;
    try {
        QStringList present;
        for (const QString& t : db.tablesAndViews())
            present << t.toLower();
        // A database still empty gets the whole schema elsewhere.
        if (!present.contains(QStringLiteral("articleenstock")))
            return added;
        // The shipped script is read only when something is missing: a database of this
        // version opens without it.
        QStringList statements;
        const auto script = [&]() -> const QStringList& {
            if (statements.isEmpty()) {
                // The comments before a statement are not part of it.
                static const QRegularExpression comments(QStringLiteral(R"(^(?:\s*--[^\n]*\n)+)"));
                // Leading comment lines are stripped so that the ^-anchored patterns meet the
                // CREATE keyword first.
                statements = Database::splitScript(shippedScript(db.engine()));
                for (QString& s : statements)
                    s.remove(comments);
            }
            return statements;
        };
        for (const char* t : kTables) {
            const QString table = QString::fromLatin1(t);
            if (present.contains(table.toLower()))
                continue;
            const QRegularExpression create = statementOn(QStringLiteral("CREATE\\s+TABLE"), table);
            const QRegularExpression index = QRegularExpression(
                QStringLiteral(R"(^\s*CREATE\s+(?:UNIQUE\s+)?INDEX\s+\w+\s+ON\s+(?:dbo\.)?%1\s*\()")
                    .arg(table),
                QRegularExpression::CaseInsensitiveOption);
            Database::Transaction tx(db);
            // Every statement of the script is tested, so the table's indexes run wherever the
            // script places them, in script order.
            for (const QString& s : script())
                if (create.match(s).hasMatch() || index.match(s).hasMatch())
                    db.executeNative(s);
            // The table is listed only after the commit, so a throw before it leaves the table out
            // of the answer.
            tx.commit();
            added << table;
        }
        for (const auto& [t, c] : kColumns) {
            const QString table = QString::fromLatin1(t);
            const QString column = QString::fromLatin1(c);
            QStringList columns;
            for (const QString& name : db.columnsOf(table))
                columns << name.toLower();
            if (columns.isEmpty() || columns.contains(column.toLower()))
                continue;
            const QRegularExpression create = statementOn(QStringLiteral("CREATE\\s+TABLE"), table);
            // Captures the type after the column name: in ", Email varchar(100) NULL" it takes
            // "varchar(100)". A following NULL, default or constraint is not carried over.
            const QRegularExpression definition(
                QStringLiteral(R"([\s,(]%1\s+([A-Za-z]+(?:\(\d+\))?(?:\s+COLLATE\s+\w+)?))")
                    .arg(column),
                QRegularExpression::CaseInsensitiveOption);
            for (const QString& s : script()) {
                if (!create.match(s).hasMatch())
                    continue;
                const QRegularExpressionMatch m = definition.match(s);
                // The table's CREATE TABLE lacks the column, so nothing is added for it.
                if (!m.hasMatch())
                    break;
                const bool server = db.engine() == Database::Engine::SqlServer;
                // Gives "ALTER TABLE dbo.T ADD C type" on SQL Server and "ALTER TABLE T ADD COLUMN
                // C type" elsewhere.
                db.executeNative(QStringLiteral("ALTER TABLE %1%2 ADD %3%4 %5")
                                     .arg(server ? QStringLiteral("dbo.") : QString(), table,
                                          server ? QString() : QStringLiteral("COLUMN "), column,
                                          m.captured(1).trimmed()));
                added << table + u'.' + column;
                break;
            }
        }
    } catch (const AppException&) {
        // No right to change the schema: what needs the additions says so when used.
    }
    return added;
}
