/*
 * Implements Connection directly on libpq for PostgreSQL. parametersOf turns an ODBC-style
 * connection text that names a PostgreSQL driver into libpq keywords, and open connects with them.
 * Every statement goes through run: ? marks become $n, Bound lays out the parameters, and a
 * statement seen a second time is prepared under a generated name. Once prepared, it is read in
 * binary when all its result types allow. query decodes each cell by type through textValue or
 * binaryValue, and every failure passes through fail, which always throws. insertRows sends many
 * rows by COPY under a savepoint or by a pipelined prepared INSERT, and collects the generated
 * keys.
 */
#include "PgConnection.h"

#include "Database.h"
#include "PgCatalog.h"
#include "core/AppException.h"
#include "core/ErrorNumbers.h"
#include "core/FailureText.h"

#include <QDateTime>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <odbcinst.h>

namespace
{

// The server's numbers of the types read and written here (pg_type.oid).
enum Oid : unsigned {
    Bool = 16,
    Bytea = 17,
    Name = 19,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    Text = 25,
    ObjectId = 26,
    Float4 = 700,
    Float8 = 701,
    Unknown = 705,
    Bpchar = 1042,
    Varchar = 1043,
    Date = 1082,
    Time = 1083,
    Timestamp = 1114,
    Timestamptz = 1184,
    Numeric = 1700,
};

// The types whose binary form is read here: a result of only these comes in binary.
bool readsBinary(unsigned type)
{
    switch (type) {
    case Bool:
    case Bytea:
    case Name:
    case Int8:
    case Int2:
    case Int4:
    case Text:
    case ObjectId:
    case Float4:
    case Float8:
    case Bpchar:
    case Varchar:
    case Date:
    case Timestamp:
    case Numeric:
        // Time, Timestamptz and any unlisted type fall through here, so a result holding one stays
        // in text form.
        return true;
    default:
        return false;
    }
}

// The server's binary dates and timestamps count from this day.
const QDate kEpoch(2000, 1, 1);

QDateTime timestampOf(qint64 micros)
{
    constexpr qint64 perDay = 86400LL * 1000000LL;
    qint64 days = micros / perDay;
    qint64 rest = micros % perDay;
    // Integer division truncates toward zero, so a time before the epoch leaves a negative rest;
    // borrowing a day brings it back into range. For example -1 µs gives days -1 and rest
    // 86399999999, which is 1999-12-31 23:59:59.999.
    if (rest < 0) {
        rest += perDay;
        --days;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest / 1000)));
}

// "2026-02-01 10:30:00[.123456]" as the server writes a timestamp.
QDateTime timestampOf(const char* text, int length)
{
    const QByteArray t = QByteArray::fromRawData(text, length);
    const QDate date = QDate::fromString(QString::fromLatin1(t.left(10)), Qt::ISODate);
    // A text shorter than date plus time (19 characters) gives midnight.
    if (length < 19)
        return QDateTime(date, QTime(0, 0));
    int ms = 0;
    // The fraction is cut or padded to three digits: ".5" gives 500 ms and ".123456" gives 123 ms.
    if (length > 20 && t[19] == '.') {
        QByteArray fraction = t.mid(20, 3);
        while (fraction.size() < 3)
            fraction += '0';
        ms = fraction.toInt();
    }
    return QDateTime(date,
                     QTime(t.mid(11, 2).toInt(), t.mid(14, 2).toInt(), t.mid(17, 2).toInt(), ms));
}

// The digits of the binary form of a numeric (base 10,000 groups, a weight, a scale).
QByteArray numericText(const char* p, int length)
{
    // Anything shorter than the 8-byte header of groups, weight, sign and scale reads as NaN.
    if (length < 8)
        return "NaN";
    const int groups = qFromBigEndian<quint16>(p);
    const int weight = qFromBigEndian<qint16>(p + 2);
    const quint16 sign = qFromBigEndian<quint16>(p + 4);
    const int scale = qFromBigEndian<quint16>(p + 6);
    // A sign of 0xC000 gives NaN, and so does a payload shorter than its group count says.
    if (sign == 0xC000 || length < 8 + 2 * groups)
        return "NaN";
    // A group outside the stored ones reads as zero, which fills out the integer part and the
    // fraction.
    const auto group = [&](int i) {
        return i >= 0 && i < groups ? int(qFromBigEndian<quint16>(p + 8 + 2 * i)) : 0;
    };
    QByteArray s;
    if (sign == 0x4000)
        s += '-';
    // A negative weight means the value is below one: the integer part is "0" and the loop below
    // writes nothing.
    if (weight < 0)
        s += '0';
    // The first group is written bare and later ones are padded to four digits. For example groups
    // {12, 345} with weight 1 give "12" + "0345", that is "120345".
    for (int i = 0; i <= weight; ++i)
        s += i == 0 ? QByteArray::number(group(i))
                    : QByteArray::number(group(i)).rightJustified(4, '0');
    if (scale > 0) {
        QByteArray fraction;
        // Fraction groups follow the integer ones, four digits each, until scale is reached, and
        // the result is cut to scale. With weight -2, group {1000} and scale 5, the fraction reads
        // "0000" + "1000", cut to "00001": "0.00001".
        for (int i = weight + 1; fraction.size() < scale; ++i)
            fraction += QByteArray::number(group(i)).rightJustified(4, '0');
        s += '.' + fraction.left(scale);
    }
    return s;
}

// Decodes a cell in the server's text form. Numeric becomes a double, and Name, Text, Varchar and
// any unlisted type become UTF-8 strings.
QVariant textValue(unsigned type, const char* v, int length)
{
    switch (type) {
    case Bool:
        return QVariant(v[0] == 't');
    case Int2:
    case Int4:
        return QVariant(QByteArray::fromRawData(v, length).toInt());
    case Int8:
    case ObjectId:
        return QVariant(QByteArray::fromRawData(v, length).toLongLong());
    case Float4:
    case Float8:
    case Numeric:
        return QVariant(QByteArray::fromRawData(v, length).toDouble());
    case Date:
        return QVariant(QDate::fromString(QString::fromLatin1(v, length), Qt::ISODate));
    case Time:
        return QVariant(QTime::fromString(QString::fromLatin1(v, length), Qt::ISODateWithMs));
    case Timestamp:
        return QVariant(timestampOf(v, length));
    case Timestamptz:
        // The space between date and time becomes a 'T' for ISO parsing, and the instant is then
        // shown in local time.
        return QVariant(
            QDateTime::fromString(QString::fromLatin1(v, length).replace(u' ', u'T'), Qt::ISODate)
                .toLocalTime());
    case Bytea:
        // A hex-format bytea starts with \x and is decoded; any other text is kept as raw bytes.
        return QVariant(length >= 2 && v[0] == '\\' && v[1] == 'x'
                            ? QByteArray::fromHex(QByteArray::fromRawData(v + 2, length - 2))
                            : QByteArray(v, length));
    default:
        return QVariant(QString::fromUtf8(v, length));
    }
}

// Decodes a cell in binary form. Only types that readsBinary accepts arrive here, because any
// other result is asked for in text. Text-like types fall to the default, as their binary form is
// the UTF-8 bytes.
QVariant binaryValue(unsigned type, const char* v, int length)
{
    switch (type) {
    case Bool:
        return QVariant(length > 0 && v[0] != 0);
    case Int2:
        return QVariant(int(qFromBigEndian<qint16>(v)));
    case Int4:
        return QVariant(qFromBigEndian<qint32>(v));
    case Int8:
        return QVariant(qlonglong(qFromBigEndian<qint64>(v)));
    case ObjectId:
        return QVariant(qlonglong(qFromBigEndian<quint32>(v)));
    case Float4: {
        // The bytes are swapped to host order and then reinterpreted as the float they encode.
        const quint32 bits = qFromBigEndian<quint32>(v);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return QVariant(double(f));
    }
    case Float8: {
        const quint64 bits = qFromBigEndian<quint64>(v);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case Numeric:
        // A numeric goes through its decimal text into a double.
        return QVariant(numericText(v, length).toDouble());
    case Date:
        return QVariant(kEpoch.addDays(qFromBigEndian<qint32>(v)));
    case Timestamp:
        return QVariant(timestampOf(qFromBigEndian<qint64>(v)));
    case Bytea:
        return QVariant(QByteArray(v, length));
    default:
        return QVariant(QString::fromUtf8(v, length));
    }
}

bool preparable(const QString& sql)
{
    // The first seven characters of the trimmed text cover the longest word tested. Statements
    // such as SET or CREATE are never prepared by run.
    const QString head = sql.trimmed().left(7).toUpper();
    return head.startsWith(QLatin1String("SELECT")) || head.startsWith(QLatin1String("INSERT")) ||
           head.startsWith(QLatin1String("UPDATE")) || head.startsWith(QLatin1String("DELETE")) ||
           head.startsWith(QLatin1String("WITH"));
}

// A value as the server reads its text form ("1"/"0" for a truth, which both a boolean
// and an integer column take).
QByteArray textOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "1" : "0";
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isnan(d))
            return "NaN";
        if (std::isinf(d))
            return d > 0 ? "Infinity" : "-Infinity";
        // The shortest text that reads back as the same double.
        return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QDateTime:
        // Milliseconds are kept and no time zone is written, so the server reads a local
        // timestamp.
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QTime:
        return v.toTime().toString(Qt::ISODateWithMs).toLatin1();
    case QMetaType::QByteArray:
        // Bytes go in the server's hex escape form.
        return "\\x" + v.toByteArray().toHex();
    default:
        return v.toString().toUtf8();
    }
}

// The library that the driver manager's odbcinst.ini gives to a driver name; empty for a
// name it does not know.
QString driverLibrary(const QString& name)
{
    // A name with a slash is a library path, not a driver name, and is not looked up.
    if (name.isEmpty() || name.contains(u'/'))
        return QString();
    char library[1024] = {};
    const int n = SQLGetPrivateProfileString(name.toUtf8().constData(), "Driver", "", library,
                                             sizeof library, "ODBCINST.INI");
    // The length is bounded to the buffer, and the path is lower-cased for the callers' substring
    // tests.
    return n > 0 ? QString::fromLocal8Bit(library, qMin<int>(n, sizeof library - 1)).toLower()
                 : QString();
}
} // namespace

// The parameters of one statement in the library's form.
struct PgConnection::Bound {
    // Owns the bytes that `values` points into, so a Bound must outlive the libpq call that reads
    // its arrays. There is exactly one entry per parameter, which keeps the index in step with the
    // other arrays.
    QList<QByteArray> texts;
    std::vector<const char*> values;
    std::vector<int> lengths;
    // 0 marks text and 1 binary; only bytea is sent in binary.
    std::vector<int> formats;
    // 0 leaves the type for the server to infer from where the value goes.
    std::vector<unsigned> types;

    // `typed`: each value with the type of its variant, as a literal of it would have;
    // otherwise every value untyped, its type taken from where it goes.
    Bound(const QVariantList& params, bool typed)
    {
        const qsizetype n = params.size();
        texts.reserve(n);
        values.resize(n);
        lengths.assign(n, 0);
        formats.assign(n, 0);
        types.assign(n, 0);
        for (qsizetype i = 0; i < n; ++i) {
            const QVariant& v = params[i];
            // A null is sent as a null pointer. The empty entry in texts keeps texts.last() on the
            // current parameter.
            if (v.isNull()) {
                texts << QByteArray();
                values[i] = nullptr;
                continue;
            }
            unsigned type = 0;
            switch (v.typeId()) {
            case QMetaType::Bool:
                type = typed ? unsigned(Bool) : 0U;
                texts << (v.toBool() ? QByteArray("t") : QByteArray("f"));
                break;
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::LongLong:
            case QMetaType::ULongLong: {
                const qlonglong x = v.toLongLong();
                // A value that fits 32 bits goes as int4 and any larger one as int8; 3000000000
                // becomes int8.
                type = x >= INT_MIN && x <= INT_MAX ? unsigned(Int4) : unsigned(Int8);
                texts << QByteArray::number(x);
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float:
                // A finite double goes as numeric. NaN and the infinities, which textOf writes as
                // words, go as float8.
                type = std::isfinite(v.toDouble()) ? unsigned(Numeric) : unsigned(Float8);
                texts << textOf(v);
                break;
            case QMetaType::QDateTime:
                type = Timestamp;
                texts << textOf(v);
                break;
            case QMetaType::QDate:
                type = Date;
                texts << textOf(v);
                break;
            case QMetaType::QTime:
                type = Time;
                texts << textOf(v);
                break;
            case QMetaType::QByteArray:
                type = Bytea;
                // The bytes are sent as they are, in binary format, so no escaping is needed.
                formats[i] = 1;
                texts << v.toByteArray();
                break;
            default:
                // Strings and any other variant go as UTF-8 text with type 0.
                texts << v.toString().toUtf8();
                break;
            }
            // Untyped parameters drop their type, except bytea, whose value is binary and needs
            // its type given.
            if (!typed && type != Bytea)
                type = 0;
            types[i] = type;
            values[i] = texts.last().constData();
            lengths[i] = int(texts.last().size());
        }
    }
};

// Gives libpq keywords for a connection text naming a PostgreSQL driver with only plain settings,
// and nothing otherwise.
std::optional<PgConnection::Parameters> PgConnection::parametersOf(const QString& connectionText)
{
    const QString text = connectionText.trimmed();
    if (text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return Parameters{{"dbname", text.toUtf8()}};
    // The ODBC keywords, a braced value ("pwd={a;b}") being one part whatever it holds.
    QHash<QString, QString> words;
    QString part;
    bool braced = false;
    // Splits a part at its first '=': the key is lower-cased and trimmed, and the value is trimmed
    // and unbraced, with "}}" turned back into "}". A part without '=' goes under "?", which is no
    // known keyword, so the text is then refused.
    const auto take = [&] {
        const qsizetype eq = part.indexOf(u'=');
        if (eq > 0) {
            QString value = part.mid(eq + 1).trimmed();
            if (value.startsWith(u'{') && value.endsWith(u'}'))
                value = value.mid(1, value.size() - 2)
                            .replace(QStringLiteral("}}"), QStringLiteral("}"));
            words.insert(part.left(eq).trimmed().toLower(), value);
        } else if (!part.trimmed().isEmpty()) {
            words.insert(QStringLiteral("?"), part);
        }
        part.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside braces ';' is kept. A "}}" pair is an escaped brace and stays, while a lone '}'
        // ends the braced value.
        if (braced) {
            part += c;
            if (c == u'}') {
                if (i + 1 < text.size() && text[i + 1] == u'}')
                    part += text[++i];
                else
                    braced = false;
            }
        } else if (c == u';') {
            take();
        } else {
            // Braces open only right after "key=", so "pwd={a;b}" keeps "a;b" as one value.
            if (c == u'{' && part.trimmed().endsWith(u'='))
                braced = true;
            part += c;
        }
    }
    take();
    const QString driver = words.value(QStringLiteral("driver")).toLower();
    // The driver matches by name, or by the library that odbcinst.ini gives for the name.
    const bool psqlOdbc =
        driver.contains(QLatin1String("psqlodbc")) ||
        driver.contains(QLatin1String("postgresql")) ||
        // automat.ini's text names "SQL Server"; a site on PostgreSQL maps it to psqlODBC.
        driverLibrary(words.value(QStringLiteral("driver"))).contains(QLatin1String("psqlodbc"));
    if (!psqlOdbc)
        return std::nullopt;
    static const QStringList known = {QStringLiteral("driver"), QStringLiteral("server"),
                                      QStringLiteral("port"),   QStringLiteral("database"),
                                      QStringLiteral("uid"),    QStringLiteral("pwd"),
                                      QStringLiteral("dsn")};
    // Any keyword outside the list, "?" included, returns nothing.
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        if (!known.contains(it.key()))
            return std::nullopt; // a setting of psqlODBC's own: the site keeps that driver
    }
    const QString dsn = words.value(QStringLiteral("dsn"));
    // A DSN other than a quoted empty name points to an ODBC data source, so the text is left to
    // ODBC.
    if (!dsn.isEmpty() && dsn != QLatin1String("''") && dsn != QLatin1String("\"\""))
        return std::nullopt;
    const QString database = words.value(QStringLiteral("database"));
    // libpq would read such a database as a connection string itself, so these texts return
    // nothing.
    if (database.contains(u'=') || database.contains(QLatin1String("://")))
        return std::nullopt;
    Parameters p;
    // An empty value is skipped and leaves libpq's default for that keyword.
    const auto add = [&](const char* key, const QString& word) {
        const QString value = words.value(word);
        if (!value.isEmpty())
            p.append(std::pair<QByteArray, QByteArray>(key, value.toUtf8()));
    };
    add("host", QStringLiteral("server"));
    add("port", QStringLiteral("port"));
    add("dbname", QStringLiteral("database"));
    add("user", QStringLiteral("uid"));
    add("password", QStringLiteral("pwd"));
    return p;
}

std::unique_ptr<PgConnection> PgConnection::open(const Parameters& parameters)
{
    Parameters all = parameters;
    all.append(std::pair<QByteArray, QByteArray>("client_encoding", "UTF8"));
    all.append(std::pair<QByteArray, QByteArray>("application_name", "automat"));
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [k, v] : all) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
    // PQconnectdbParams reads both arrays up to a null entry.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    // libpq gives a null connection only when it cannot allocate one.
    if (!conn)
        throw AppException(ErrorNumbers::Unreachable,
                           QStringLiteral("Mémoire insuffisante pour la connexion."));
    // A failed connection is still freed before the throw.
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        throw AppException(ErrorNumbers::Unreachable, FailureText::french(why));
    }
    // The server's notices ("view ... does not exist, skipping") are English lines on
    // standard error of a timer's run, mailed by cron: nothing the user has to act on.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    std::unique_ptr<PgConnection> c(new PgConnection(conn));
    // Texts that the program compares with dates are French ones: dd/mm/yyyy.
    c->simple("SET DateStyle = 'ISO, DMY'");
    return c;
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

QString PgConnection::serverSchema() const
{
    return Database::postgreSqlSchema();
}

// Rewrites each ? outside texts, quoted names, comments and dollar-quoted bodies as $1, $2… in
// order. For example "SELECT '?', ? -- ?\n WHERE x = ?" becomes "SELECT '?', $1 -- ?\n WHERE x =
// $2".
QByteArray PgConnection::numberedParameters(const QString& sql)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int n = 0;
    qsizetype i = 0;
    const qsizetype size = in.size();
    while (i < size) {
        const char c = in[i];
        if (c == '\'' || c == '"') {
            // A text or a quoted name; E'...' texts escape with backslashes.
            const bool backslashes =
                c == '\'' && i > 0 && (in[i - 1] == 'E' || in[i - 1] == 'e') &&
                (i < 2 || !(QChar::fromLatin1(in[i - 2]).isLetterOrNumber() || in[i - 2] == '_'));
            out += c;
            ++i;
            while (i < size) {
                const char d = in[i];
                out += d;
                ++i;
                if (backslashes && d == '\\' && i < size) {
                    out += in[i++];
                } else if (d == c) {
                    // A doubled quote is one quote character and the text goes on.
                    if (i < size && in[i] == c) {
                        out += in[i++];
                        continue;
                    }
                    break;
                }
            }
        } else if (c == '-' && i + 1 < size && in[i + 1] == '-') {
            // The comment runs to the end of the line; the newline itself is copied on the next
            // pass.
            const qsizetype end = in.indexOf('\n', i);
            const qsizetype stop = end < 0 ? size : end;
            out += in.mid(i, stop - i);
            i = stop;
        } else if (c == '/' && i + 1 < size && in[i + 1] == '*') {
            // Block comments nest by depth. An unclosed one runs to the end of the text.
            int depth = 0;
            const qsizetype start = i;
            do {
                if (in[i] == '/' && i + 1 < size && in[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (in[i] == '*' && i + 1 < size && in[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (i < size && depth > 0);
            out += in.mid(start, i - start);
        } else if (c == '$' && (i == 0 || !(QChar::fromLatin1(in[i - 1]).isLetterOrNumber() ||
                                            in[i - 1] == '_'))) {
            // $tag$ ... $tag$
            qsizetype j = i + 1;
            while (j < size && (QChar::fromLatin1(in[j]).isLetter() || in[j] == '_'))
                ++j;
            if (j < size && in[j] == '$') {
                const QByteArray tag = in.mid(i, j - i + 1);
                // An unclosed tag copies the rest of the text unchanged.
                const qsizetype end = in.indexOf(tag, j + 1);
                const qsizetype stop = end < 0 ? size : end + tag.size();
                out += in.mid(i, stop - i);
                i = stop;
            } else {
                out += c;
                ++i;
            }
        } else if (c == '?') {
            out += '$' + QByteArray::number(++n);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Always throws, and frees the result first. A null result, as from the pipeline and send calls,
// takes its text from the connection. A broken connection wins over any state, and a state that
// failureOfState does not map becomes a refused write.
void PgConnection::fail(pg_result* result)
{
    const QString state =
        result ? QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    QString text = result ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed() : QString();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    PQclear(result);
    if (PQstatus(m_conn) == CONNECTION_BAD)
        throw AppException(ErrorNumbers::Unreachable, text);
    if (auto failure = PgCatalog::failureOfState(state, text))
        throw *failure;
    throw AppException(ErrorNumbers::RefusedWrite, text);
}

void PgConnection::simple(const char* sql)
{
    // PQexec takes no parameters but may run several statements separated by ';', as insertRows
    // uses for its rollback.
    PGresult* r = PQexec(m_conn, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        fail(r);
    PQclear(r);
}

pg_result* PgConnection::run(const QString& sql, const QVariantList& params)
{
    const Bound bound(params, true);
    // The key is the text, a NUL and the parameter types. So the same text with int4 and then int8
    // parameters gets two entries, each prepared with its own types.
    QString key = sql;
    key += QChar(0);
    for (unsigned t : bound.types)
        key += QString::number(t) + u',';
    // Texts of literals that never come again are not kept for ever.
    Statement spare;
    auto it = m_statements.find(key);
    if (it == m_statements.end() && m_statements.size() < 4000)
        it = m_statements.insert(key, Statement());
    Statement& st = it == m_statements.end() ? spare : *it;
    if (st.text.isEmpty())
        st.text = numberedParameters(sql);
    const QByteArray& text = st.text;
    const int n = int(params.size());
    // Prepared at its second run: a text run once costs no more than before.
    if (st.name.isEmpty() && st.runs >= 1 && m_prepared < 1000 && preparable(sql)) {
        const QByteArray name = "automat_" + QByteArray::number(++m_nextName);
        PGresult* p = PQprepare(m_conn, name.constData(), text.constData(), n, bound.types.data());
        if (PQresultStatus(p) != PGRES_COMMAND_OK)
            fail(p);
        PQclear(p);
        st.name = name;
        ++m_prepared;
    }
    // Binary results are asked for only from a prepared statement whose recorded column types all
    // pass readsBinary. A statement with no result columns stays in text.
    bool binary = !st.name.isEmpty() && !st.resultTypes.isEmpty();
    for (unsigned t : std::as_const(st.resultTypes))
        binary = binary && readsBinary(t);
    PGresult* r =
        st.name.isEmpty()
            ? PQexecParams(m_conn, text.constData(), n, bound.types.data(), bound.values.data(),
                           bound.lengths.data(), bound.formats.data(), 0)
            : PQexecPrepared(m_conn, st.name.constData(), n, bound.values.data(),
                             bound.lengths.data(), bound.formats.data(), binary ? 1 : 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(r);
    // The result types come from the first, unprepared run and are used by every later run.
    if (st.runs == 0) {
        for (int c = 0; c < PQnfields(r); ++c)
            st.resultTypes << PQftype(r, c);
    }
    ++st.runs;
    // The caller owns the result and must free it with PQclear.
    return r;
}

ResultTable PgConnection::query(const QString& sql, const QVariantList& params)
{
    PGresult* r = run(sql, params);
    ResultTable result;
    const int columns = PQnfields(r);
    const int rows = PQntuples(r);
    std::vector<unsigned> types(columns);
    std::vector<bool> binary(columns);
    result.columns.resize(columns);
    for (int c = 0; c < columns; ++c) {
        types[c] = PQftype(r, c);
        binary[c] = PQfformat(r, c) == 1;
        // Result names take the schema's spelling back from the lower-case names the server
        // reports.
        result.columns[c].name = PgCatalog::spelling(QString::fromUtf8(PQfname(r, c)));
        result.columns[c].isDate =
            types[c] == Date || types[c] == Timestamp || types[c] == Timestamptz;
    }
    result.rows.resize(rows);
    for (int i = 0; i < rows; ++i) {
        QVector<QVariant>& row = result.rows[i];
        row.resize(columns);
        for (int c = 0; c < columns; ++c) {
            // A null cell keeps the null QVariant that resize left.
            if (PQgetisnull(r, i, c))
                continue;
            const char* v = PQgetvalue(r, i, c);
            const int length = PQgetlength(r, i, c);
            row[c] = binary[c] ? binaryValue(types[c], v, length) : textValue(types[c], v, length);
        }
    }
    PQclear(r);
    return result;
}

qint64 PgConnection::execute(const QString& sql, const QVariantList& params)
{
    PGresult* r = run(sql, params);
    const char* changed = PQcmdTuples(r);
    // A statement that counts no rows (DROP, CREATE) changed none, as psqlODBC says.
    const qint64 n = changed && *changed ? QByteArray(changed).toLongLong() : 0;
    PQclear(r);
    return n;
}

QStringList PgConnection::scriptStatements(const QString& sql, const QVariantList& params)
{
    // A script is split only when it has no parameters and holds a ';', and only a split into
    // several statements is returned. An empty list means the text runs as one.
    if (!params.isEmpty() || !sql.contains(u';'))
        return {};
    const QStringList statements = Database::splitScript(sql);
    return statements.size() > 1 ? statements : QStringList();
}

QVariant PgConnection::lastInsertId()
{
    // lastval() fails when this session has drawn no sequence value yet, and query then throws.
    const ResultTable r = query(QStringLiteral("SELECT lastval()"), {});
    return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
}

void PgConnection::begin()
{
    simple("BEGIN");
    // The flag is set only after BEGIN succeeds, since simple throws first on failure.
    m_inTransaction = true;
}

void PgConnection::commit()
{
    // A commit that fails ends the transaction all the same.
    m_inTransaction = false;
    PGresult* r = PQexec(m_conn, "COMMIT");
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail(r);
    // The server answers ROLLBACK to the commit of a transaction a failure aborted.
    const bool rolledBack = qstrcmp(PQcmdStatus(r), "ROLLBACK") == 0;
    PQclear(r);
    if (rolledBack)
        throw AppException(ErrorNumbers::RefusedWrite,
                           QStringLiteral("La transaction a été annulée par le serveur."));
}

void PgConnection::rollback()
{
    m_inTransaction = false;
    // The result is freed without a check, so a failed rollback raises nothing.
    PQclear(PQexec(m_conn, "ROLLBACK"));
}

void PgConnection::lockTask(const QString& name)
{
    // The lock holds until the current transaction ends. Names with the same hashtext value share
    // one lock.
    query(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {name});
}

QStringList PgConnection::primaryKey(const QString& table)
{
    return PgCatalog::primaryKey(*this, table);
}

QStringList PgConnection::columnsOf(const QString& table)
{
    return PgCatalog::columnsOf(*this, table);
}

bool PgConnection::isView(const QString& table)
{
    return PgCatalog::isView(*this, table);
}

QStringList PgConnection::tablesAndViews()
{
    return PgCatalog::tablesAndViews(*this);
}

std::shared_ptr<const SqlDialect::ColumnTypes> PgConnection::columnTypes()
{
    return PgCatalog::columnTypes(*this);
}

void PgConnection::schemaChanged()
{
    // Cached identities and statement texts may no longer fit the schema.
    m_identities.clear();
    m_statements.clear();
    // DEALLOCATE ALL runs only when something is prepared. m_nextName keeps counting, so later
    // names stay unique.
    if (m_prepared == 0)
        return;
    m_prepared = 0;
    simple("DEALLOCATE ALL");
}

QVariantList PgConnection::insertRows(const QString& table, const QStringList& columns,
                                      const QList<QVariantList>& rows, int* written)
{
    *written = 0;
    const QString lower = table.toLower();
    auto it = m_identities.constFind(lower);
    // The identity is cached per lower-case table name; a table without one caches the empty pair.
    if (it == m_identities.constEnd())
        it = m_identities.insert(lower, PgCatalog::identity(*this, table));
    const auto [key, sequence] = *it;
    // The generic path is taken outside a transaction, when there is nothing to insert, when the
    // table has no identity, or when the caller supplies the key column itself.
    if (!m_inTransaction || rows.isEmpty() || columns.isEmpty() || key.isEmpty() ||
        columns.contains(key, Qt::CaseInsensitive))
        return Connection::insertRows(table, columns, rows, written);
    // COPY is used only for several rows, and only when a sequence exists to draw the keys
    // beforehand.
    if (rows.size() > 1 && !sequence.isEmpty()) {
        // COPY takes the rows whole or refuses them all: a refused copy is undone and the
        // rows go again one by one, so that the refused row tells its own failure.
        simple("SAVEPOINT automat_copie");
        try {
            QVariantList keys = copyRows(table, key, sequence, columns, rows);
            simple("RELEASE SAVEPOINT automat_copie");
            *written = int(rows.size());
            return keys;
        } catch (const AppException&) {
            // A broken connection has no savepoint to return to, so the failure goes on up.
            if (PQstatus(m_conn) == CONNECTION_BAD)
                throw;
            simple("ROLLBACK TO SAVEPOINT automat_copie; RELEASE SAVEPOINT automat_copie");
        }
    }
    // A single row, a table without a sequence, or a refused copy ends here.
    return pipelinedRows(table, key, columns, rows, written);
}

QVariantList PgConnection::copyRows(const QString& table, const QString& key,
                                    const QString& sequence, const QStringList& columns,
                                    const QList<QVariantList>& rows)
{
    const qsizetype n = rows.size();
    // All n numbers are drawn in one query, sorted, so keys rise in row order.
    const ResultTable given = query(
        QStringLiteral(
            "SELECT nextval(CAST(? AS text)::regclass) FROM generate_series(1, ?) ORDER BY 1"),
        {sequence, n});
    // The counts are compared before any row is sent.
    if (given.rows.size() != n)
        throw AppException(ErrorNumbers::RefusedWrite,
                           QStringLiteral("%1 : %2 numéros demandés, %3 reçus.")
                               .arg(table)
                               .arg(n)
                               .arg(given.rows.size()));
    // The key column goes first, then the given columns, with table and column names put in
    // unquoted.
    const QByteArray copy = QStringLiteral("COPY %1 (%2, %3) FROM STDIN")
                                .arg(table, key, columns.join(QStringLiteral(", ")))
                                .toUtf8();
    PGresult* r = PQexec(m_conn, copy.constData());
    if (PQresultStatus(r) != PGRES_COPY_IN)
        fail(r);
    PQclear(r);
    QVariantList keys;
    keys.reserve(n);
    QByteArray buffer;
    buffer.reserve(1 << 20);
    bool sent = true;
    for (qsizetype i = 0; i < n && sent; ++i) {
        const QVariant number = given.rows[i].value(0);
        keys << number;
        // Each line holds the key, then the tab-separated values, with \N for null and backslash,
        // tab, newline and carriage return escaped as COPY's text format requires.
        buffer += QByteArray::number(number.toLongLong());
        for (const QVariant& v : rows[i]) {
            buffer += '\t';
            if (v.isNull()) {
                buffer += "\\N";
                continue;
            }
            const QByteArray t = textOf(v);
            for (const char c : t) {
                switch (c) {
                case '\\':
                    buffer += "\\\\";
                    break;
                case '\t':
                    buffer += "\\t";
                    break;
                case '\n':
                    buffer += "\\n";
                    break;
                case '\r':
                    buffer += "\\r";
                    break;
                default:
                    buffer += c;
                }
            }
        }
        buffer += '\n';
        // The buffer is flushed at 1 MiB and at the last row. A failed send stops the loop.
        if (buffer.size() >= (1 << 20) || i + 1 == n) {
            sent = PQputCopyData(m_conn, buffer.constData(), int(buffer.size())) == 1;
            buffer.clear();
        }
    }
    // A non-null message makes the server abort the copy.
    PQputCopyEnd(m_conn, sent ? nullptr : "envoi interrompu");
    PGresult* failed = nullptr;
    // Every result is read until none is left, so the connection is free again; only the first
    // failure is kept.
    while (PGresult* end = PQgetResult(m_conn)) {
        if (PQresultStatus(end) != PGRES_COMMAND_OK && !failed)
            failed = end;
        else
            PQclear(end);
    }
    // When sending failed with no failed result, fail takes the connection's own message.
    if (failed || !sent)
        fail(failed);
    return keys;
}

QVariantList PgConnection::pipelinedRows(const QString& table, const QString& key,
                                         const QStringList& columns,
                                         const QList<QVariantList>& rows, int* written)
{
    QStringList marks;
    // The $n marks are written directly, so this text skips numberedParameters.
    for (qsizetype i = 1; i <= columns.size(); ++i)
        marks << u'$' + QString::number(i);
    const QString sql =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
            .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), key);
    // Untyped parameters: the server gives each the type of its column, once.
    Statement& st = m_statements[QStringLiteral("pipeline\n") + sql];
    // The "pipeline" key prefix keeps this entry apart from run's entries, whose keys hold a NUL
    // and the types.
    if (st.name.isEmpty()) {
        const QByteArray name = "automat_" + QByteArray::number(++m_nextName);
        PGresult* p = PQprepare(m_conn, name.constData(), sql.toUtf8().constData(),
                                int(columns.size()), nullptr);
        if (PQresultStatus(p) != PGRES_COMMAND_OK)
            fail(p);
        PQclear(p);
        st.name = name;
        ++m_prepared;
    }
    QVariantList keys;
    keys.reserve(rows.size());
    // Answers are read every few hundred rows, before the server's replies could fill the
    // socket while this side still sends.
    constexpr qsizetype perSync = 500;
    // The rows go in batches of 500, each ended by its own sync.
    for (qsizetype at = 0; at < rows.size(); at += perSync) {
        const qsizetype end = qMin(rows.size(), at + perSync);
        if (PQenterPipelineMode(m_conn) != 1)
            fail(nullptr);
        for (qsizetype i = at; i < end; ++i) {
            const Bound bound(rows[i], false);
            if (PQsendQueryPrepared(m_conn, st.name.constData(), int(rows[i].size()),
                                    bound.values.data(), bound.lengths.data(), bound.formats.data(),
                                    0) != 1)
                fail(nullptr);
        }
        if (PQpipelineSync(m_conn) != 1)
            fail(nullptr);
        PGresult* refused = nullptr;
        qsizetype refusedAt = -1;
        for (qsizetype i = at; i < end; ++i) {
            PGresult* r = PQgetResult(m_conn);
            if (!r)
                fail(nullptr);
            // Each INSERT ... RETURNING gives one row holding the key. After the first refusal,
            // later statements come back as PGRES_PIPELINE_ABORTED and are discarded.
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && !refused) {
                // The key is decoded from its text form, as the statement was sent with text
                // results.
                keys << textValue(PQftype(r, 0), PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0));
                PQclear(r);
            } else if (!refused && PQresultStatus(r) != PGRES_PIPELINE_ABORTED) {
                refused = r;
                refusedAt = i;
            } else {
                PQclear(r);
            }
            // The end of this statement's results.
            while (PGresult* rest = PQgetResult(m_conn))
                PQclear(rest);
        }
        // The synchronisation point.
        while (PGresult* r = PQgetResult(m_conn)) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync)
                break;
        }
        PQexitPipelineMode(m_conn);
        if (refused) {
            *written = int(refusedAt);
            fail(refused);
        }
        *written = int(end);
    }
    return keys;
}
