/*
 * Wraps one recordset on the table InfoSociete and reads and writes its current row. Every reader
 * checks hasRow() first, so with no row the fields come back empty or null. save() is the only
 * method that can add a row; writeEmail() only updates an existing one.
 */
#include "CompanyRecord.h"

#include "core/db/Database.h"
#include "core/db/Recordset.h"

CompanyRecord::CompanyRecord(Database& db)
    : m_rs(std::make_unique<Recordset>(db, QStringLiteral("InfoSociete")))
{
}

CompanyRecord::~CompanyRecord() = default;

const QStringList& CompanyRecord::panelFields()
{
    static const QStringList fields = {QStringLiteral("Nom"),   QStringLiteral("Adresse"),
                                       QStringLiteral("Ville"), QStringLiteral("CodePostal"),
                                       QStringLiteral("Tel"),   QStringLiteral("Fax")};
    return fields;
}

bool CompanyRecord::hasRow() const
{
    // A row is current only when the cursor is neither before the first row nor past the last; an
    // empty table is both.
    return !m_rs->isBOF() && !m_rs->isEOF();
}

QString CompanyRecord::field(const QString& name) const
{
    if (!hasRow())
        return QString();
    const QVariant v = m_rs->value(name);
    return v.isNull() ? QString() : v.toString();
}

QVariant CompanyRecord::motPasse() const
{
    return hasRow() ? m_rs->value(QStringLiteral("MotPasse")) : QVariant();
}

QVariant CompanyRecord::adEmail() const
{
    return hasRow() ? m_rs->value(QStringLiteral("AdEmail")) : QVariant();
}

void CompanyRecord::save(const QMap<QString, QString>& fields)
{
    if (!hasRow())
        m_rs->AddNew();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (field(it.key()) != it.value() || m_rs->isNewRow())
            m_rs->setValue(it.key(), it.value());
    m_rs->Update();
}

void CompanyRecord::writeEmail(const QString& email)
{
    if (!hasRow())
        return;
    // A null text becomes the empty text, so the column gets an empty value, not null.
    m_rs->setValue(QStringLiteral("AdEmail"), email.isNull() ? QString(QLatin1String("")) : email);
    m_rs->Update();
}
