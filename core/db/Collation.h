#pragma once

#include <QString>
#include <QStringView>

struct sqlite3;

// Text comparison as the site's server does it with its French case-insensitive,
// accent-sensitive collation: case folds for every letter, accents count, French order,
// trailing blanks ignored. One rule for the engine (column collation, LIKE, UPPER) and
// for the client-side finds and sorts of result sets.
namespace Collation
{

// The collation's name in the schema: "COLLATE French_CI_AS".
inline constexpr const char* kName = "French_CI_AS";

int compare(QStringView a, QStringView b);

// T-SQL LIKE: "%" any text, "_" one character, "[abc]", "[a-f]", "[^x]" classes (so
// "[%]" is a literal "%"), an optional escape character. With findWildcards (a result
// set's find), "*" is also any text and "_" is itself.
bool like(QStringView text, QStringView pattern, QChar escape = QChar(),
          bool findWildcards = false);

// Registers the collation, and like, upper and lower with these rules, on a connection.
bool registerOn(sqlite3* db);

} // namespace Collation
