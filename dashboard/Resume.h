#pragma once

#include "TableauDeBord.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

class Database;

// The daily digest: what the morning's visit and orders need, as one French text (the
// mail's body) and the same as a PDF (attached).
namespace Resume
{

struct Section {
    QString title;
    QStringList lines; // none: the section says "Rien à signaler."
};

// What every section reads from: the dashboard's reading of the day, and its connection.
struct Sources {
    Database& db;
    const TableauDeBord::Data& data;
    QDate today;
};

// One section of the digest. The digest is the list kSections of Resume.cpp, in order: a
// section is one more function there.
using SectionMaker = Section (*)(Sources& sources);

struct Digest {
    QDate today;
    QVector<Section> sections;
    // "Résumé automat du JJ/MM/AAAA"
    QString subject() const;
    QString text() const;
    // Writes the text as a PDF (A4); false with the reason.
    bool writePdf(const QString& path, QString* error) const;
};

// Throws AppException when the database fails.
Digest make(Database& db, const QDate& today, const Previsions::Rules& rules);

} // namespace Resume
