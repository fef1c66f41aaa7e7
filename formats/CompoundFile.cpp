/*
 * Reads an OLE2 compound file held in memory and gives back its workbook stream, throwing Damaged
 * on any structural fault. The Compound constructor checks the header, collects the FAT's sector
 * numbers from the header's DIFAT slots and any chained DIFAT sectors, then loads the FAT itself.
 * workbook reads the directory, keeps the first root entry and the first stream named Workbook or
 * Book, reads every other stream so that each must be whole, and reads the book last. Every chain
 * goes through chain(), which bounds its length and sets the shared m_oddEnd flag, so the plain
 * verdict can only be settled after the book's stream is read.
 */
#include "CompoundFile.h"

#include <QList>
#include <QtEndian>
#include <algorithm>

namespace
{

using CompoundFile::Damaged;

quint16 u16At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// The compound file around the workbook: its "Workbook" stream, every sector chain
// followed with a bound so that a loop in the tables ends as a fault.
class Compound
{
public:
    explicit Compound(QByteArray file) : m_file(std::move(file))
    {
        static const QByteArray magic = QByteArray::fromHex("D0CF11E0A1B11AE1");
        if (m_file.size() < 512 || !m_file.startsWith(magic))
            throw Damaged{QStringLiteral("en-tête du fichier absent")};
        m_shift = u16At(m_file, 30);
        // Version 3 has sectors of 512 bytes, version 4 of 4,096; little-endian only.
        const quint16 version = u16At(m_file, 26);
        // Only two pairs pass: shift 9 with version 3, or shift 12 with version 4.
        if ((m_shift != 9 || version != 3) && (m_shift != 12 || version != 4))
            throw Damaged{QStringLiteral("taille de secteur impossible")};
        if (u16At(m_file, 28) != 0xFFFE)
            throw Damaged{QStringLiteral("en-tête du fichier abîmé")};
        const quint32 fatSectors = u32At(m_file, 44);
        QList<quint32> difat;
        // The header holds at most 109 DIFAT entries from byte 76, and only as many as the FAT
        // sector count at byte 44 are taken.
        for (int i = 0; i < 109 && quint32(difat.size()) < fatSectors; ++i)
            difat << u32At(m_file, 76 + 4 * i);
        quint32 next = u32At(m_file, 68);
        // Each DIFAT sector gives sectorSize/4 - 1 entries and keeps the next sector's number in
        // its last slot; with 512-byte sectors that is 127 entries, then a pointer at byte 508.
        // Needing more DIFAT sectors than the file holds can only be a loop.
        for (quint32 guard = 0; quint32(difat.size()) < fatSectors; ++guard) {
            const qsizetype at = offset(next);
            if (guard > sectorCount() || at < 0)
                throw Damaged{QStringLiteral("table des secteurs abîmée")};
            const int per = sectorSize() / 4 - 1;
            for (int i = 0; i < per && quint32(difat.size()) < fatSectors; ++i)
                difat << u32At(m_file, at + 4 * i);
            next = u32At(m_file, at + 4 * per);
        }
        for (const quint32 s : std::as_const(difat)) {
            const qsizetype at = offset(s);
            if (at < 0)
                throw Damaged{QStringLiteral("table des secteurs abîmée")};
            for (int i = 0; i < sectorSize() / 4; ++i)
                m_fat << u32At(m_file, at + 4 * i);
        }
    }

    QByteArray workbook(bool* plain) const
    {
        const QByteArray directory = regular(u32At(m_file, 48), -1);
        QByteArray root;
        // An entry's name up to its NUL, and whether its length field says the same.
        const auto exactName = [](const QByteArray& entry, QLatin1String expected) {
            const auto* chars = reinterpret_cast<const char16_t*>(entry.constData());
            // The length field at byte 64 counts bytes, NUL included: "Workbook" is 8 units, so it
            // must read 18.
            const qsizetype length = std::find(chars, chars + 32, u'\0') - chars;
            return length < 32 && u16At(entry, 64) == (length + 1) * 2 &&
                   QStringView(chars, length) == expected;
        };
        QList<QByteArray> streams;
        QByteArray book;
        for (qsizetype at = 0; at + 128 <= directory.size(); at += 128) {
            const QByteArray entry = directory.mid(at, 128);
            // Clamped to 2..64 bytes, then the NUL dropped, so a wrong length never reads past the
            // 64-byte name field.
            const int nameBytes = std::clamp<int>(u16At(entry, 64), 2, 64) - 2;
            const QString name = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(entry.constData()), nameBytes / 2);
            // Type 5 is the root storage and type 2 a stream; any other entry is skipped.
            const quint8 type = quint8(entry.at(66));
            if (type == 5 && root.isEmpty()) {
                root = entry;
                if (plain)
                    *plain = at == 0 && exactName(entry, QLatin1String("Root Entry"));
                continue;
            }
            if (type != 2)
                continue;
            streams << entry;
            // The name match ignores case, and only the first match is kept; later ones are
            // checked as ordinary streams.
            if (!book.isEmpty() ||
                (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) != 0 &&
                 name.compare(QLatin1String("Book"), Qt::CaseInsensitive) != 0))
                continue;
            if (plain)
                *plain = *plain && exactName(entry, QLatin1String("Workbook"));
            book = entry;
        }
        if (book.isEmpty())
            throw Damaged{QStringLiteral("pas de flux « Workbook »")};
        // Every stream of the file is whole, as the spreadsheet wants it to open the file.
        for (const QByteArray& entry : std::as_const(streams))
            if (entry != book)
                stream(entry, root);
        // m_oddEnd gathers marks from every chain read so far, the directory and mini FAT
        // included, so it is read only after this call.
        QByteArray out = stream(book, root);
        if (plain && m_oddEnd)
            *plain = false;
        return out;
    }

private:
    // A stream's bytes, from the regular sectors or the mini stream. Throws Damaged.
    QByteArray stream(const QByteArray& entry, const QByteArray& root) const
    {
        const quint32 start = u32At(entry, 116);
        const qint64 size = u32At(entry, 120);
        // The cutoff size sits at header byte 56; a stream at or above it lives in regular
        // sectors.
        if (size >= u32At(m_file, 56))
            return regular(start, size);
        if (root.isEmpty())
            throw Damaged{QStringLiteral("dossier racine absent")};
        // A small stream lives in the mini stream, in 64-byte sectors.
        const QByteArray mini = regular(u32At(root, 116), u32At(root, 120));
        const QByteArray miniFatBytes = regular(u32At(m_file, 60), -1);
        QList<quint32> miniFat;
        for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            miniFat << u32At(miniFatBytes, i);
        QByteArray out;
        // An empty stream follows no chain, so its start sector is never checked.
        if (size == 0)
            return out;
        for (const quint32 s : chain(miniFat, start)) {
            // Computed in qsizetype so a large sector number cannot wrap before the bound check.
            if (qsizetype(s) * 64 + 64 > mini.size())
                throw Damaged{QStringLiteral("flux du classeur hors du fichier")};
            out += mini.mid(qsizetype(s) * 64, 64);
        }
        if (out.size() < size)
            throw Damaged{QStringLiteral("flux du classeur coupé")};
        return out.left(size);
    }

    int sectorSize() const { return 1 << m_shift; }
    quint32 sectorCount() const { return quint32(m_file.size() >> m_shift); }
    // The file offset of a sector, -1 when outside the file.
    qsizetype offset(quint32 sector) const
    {
        if (sector >= sectorCount())
            return -1;
        // The header fills the first sector slot, so sector n starts at (n + 1) << shift; sector 0
        // with shift 9 starts at byte 512.
        const qsizetype at = (qsizetype(sector) + 1) << m_shift;
        return at + sectorSize() <= m_file.size() ? at : -1;
    }
    QList<quint32> chain(const QList<quint32>& table, quint32 start) const
    {
        QList<quint32> out;
        quint32 s = start;
        // Values from 0xFFFFFFFA up are marks, not sectors. A chain longer than the table can only
        // loop, so the size bound ends it.
        for (; s < 0xFFFFFFFA; s = table.at(s)) {
            if (s >= quint32(table.size()) || out.size() > table.size())
                throw Damaged{QStringLiteral("chaîne de secteurs abîmée")};
            out << s;
        }
        // Another mark than the end of chain: read, but not plain.
        if (s != 0xFFFFFFFE)
            m_oddEnd = true;
        return out;
    }
    // A stream of regular sectors; size -1: the whole chain.
    QByteArray regular(quint32 start, qint64 size) const
    {
        QByteArray out;
        for (const quint32 s : chain(m_fat, start)) {
            const qsizetype at = offset(s);
            if (at < 0)
                throw Damaged{QStringLiteral("secteur hors du fichier")};
            out += m_file.mid(at, sectorSize());
            // Stops once enough bytes are read, leaving the rest of the chain unchecked.
            if (size >= 0 && out.size() >= size)
                break;
        }
        if (size >= 0 && out.size() < size)
            throw Damaged{QStringLiteral("flux coupé")};
        // Cuts off the padding at the end of the last sector.
        return size >= 0 ? out.left(size) : out;
    }

    QByteArray m_file;
    int m_shift = 9;
    mutable bool m_oddEnd = false;
    QList<quint32> m_fat;
};

} // namespace

QByteArray CompoundFile::workbookStream(const QByteArray& file, bool* plainDirectory)
{
    // Set false first, so that only a well-placed root entry can make it true, and a throw leaves
    // it false.
    if (plainDirectory)
        *plainDirectory = false;
    return Compound(file).workbook(plainDirectory);
}
