/*
 * Reads a zip archive straight from memory, either a mapping of the file or, when mapping fails, a
 * full read into a buffer, and extracts its entries into a folder. OpenZip only locates the end
 * record. Extract then parses that record and its zip64 form through readDirectory, and reads
 * every central header through readEntries, which checks each matching local header with
 * localData. Before anything is written, the whole archive is refused if entries overlap or the
 * free space is too small. Each remaining entry passes name and symbolic-link checks and goes to
 * extractEntry, which commits the file only when its sizes and CRC match.
 */
#include "ZipExtractionClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QStringDecoder>

#include "ZipNames.h"
#include "core/Windows1252.h"
#include <algorithm>
#include <cmath>
#include <zlib.h>

namespace
{

// Little-endian readers over raw bytes, and the caller must have checked that enough bytes follow
// p. For example, bytes 50 4B 05 06 give u32 0x06054B50.
quint16 u16(const uchar* p)
{
    return quint16(p[0] | (p[1] << 8));
}
quint32 u32(const uchar* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
quint64 u64(const uchar* p)
{
    // The low word comes first, so bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
    return quint64(u32(p)) | (quint64(u32(p + 4)) << 32);
}

// A name that would write outside the target folder: "..", an absolute path, a drive.
bool unsafeName(const QString& name)
{
    // Both separators are tested here, though readEntries has already turned every '/' into '\\'.
    if (name.startsWith(u'\\') || name.startsWith(u'/'))
        return true;
    // A ':' as second character marks a drive, as in "C:foo", which is refused even with no slash
    // after it.
    if (name.size() >= 2 && name[1] == u':')
        return true;
    // Only a whole component is compared, so "a\\..\\b" is refused while "a..b" and "..." pass.
    for (const QString& part : name.split(u'\\'))
        if (part == QLatin1String(".."))
            return true;
    return false;
}

// Deflate cannot expand data more than about 1032 to 1.
constexpr qint64 kMaxRatio = 1100;

} // namespace

// One central directory record as parsed, plus what localData learned from the matching local
// header.
struct ZipExtractionClass::Entry {
    // General-purpose bits as tested here: 1 encrypted, 0x8 data descriptor, 0x800 UTF-8 name.
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    // The sizes and offset are 64-bit so that the zip64 extra field can replace the 32-bit values
    // in place.
    quint64 compressed = 0;
    quint64 uncompressed = 0;
    quint64 localOffset = 0;
    QString name;               // control characters shown escaped
    bool badCharacters = false; // the name held control characters
    // Where the data starts, from the local header; -1 when that header is unusable.
    qint64 dataStart = -1;
    // Empty unless localData found a problem, and its text completes the damaged-entry message.
    QString damage;
    QByteArray rawName; // as the directory writes it
};

// readDirectory guarantees offset <= end and room for total headers of at least 46 bytes each.
struct ZipExtractionClass::Directory {
    quint64 total = 0;
    quint64 offset = 0;
    qint64 end = 0; // where the directory must stop (the zip64 record or the end record)
};

ZipExtractionClass::ZipExtractionClass(QObject* parent) : QObject(parent) {}

ZipExtractionClass::~ZipExtractionClass()
{
    // Closed without the status signal: its receivers may be gone already.
    blockSignals(true);
    CloseZip();
}

QString ZipExtractionClass::ZLibVersion()
{
    // A null version is reported as error 1 and gives an empty string, which makes Extract stop at
    // once.
    const char* v = zlibVersion();
    if (!v) {
        Q_EMIT error(1, QStringLiteral("Zlib is not installed"));
        return QString();
    }
    return QString::fromLatin1(v);
}

bool ZipExtractionClass::OpenZip(const QString& ZipPath)
{
    Q_EMIT status(QStringLiteral("Opening Zip"));
    // Any archive already open is closed first, so a failed open leaves none open.
    CloseZip();
    const QFileInfo info(ZipPath);
    if (!info.exists() || !info.isFile()) {
        Q_EMIT error(10, QStringLiteral("The file ") + ZipPath + QStringLiteral(" doesn't exist"));
        return false;
    }
    auto file = std::make_unique<QFile>(ZipPath);
    if (!file->open(QIODevice::ReadOnly)) {
        Q_EMIT error(10, QStringLiteral("The file ") + ZipPath + QStringLiteral(" doesn't exist"));
        return false;
    }
    m_size = file->size();
    // An empty file maps nothing and keeps m_data null.
    m_data = m_size > 0 ? file->map(0, m_size) : nullptr;
    if (!m_data && m_size > 0) {
        // When mapping fails, the whole file is read into m_buffer, which must outlive every use
        // of m_data.
        m_buffer = file->readAll();
        m_data = reinterpret_cast<const uchar*>(m_buffer.constData());
        m_size = m_buffer.size();
    }
    // The end record, searched backwards from the last four bytes.
    qint64 found = -1;
    // The end record may be followed by a comment, so the signature nearest the end is taken. The
    // loop does not run for files under 4 bytes.
    for (qint64 pos = m_size - 4; pos >= 0; --pos)
        if (u32(m_data + pos) == 0x06054B50u) {
            found = pos;
            break;
        }
    // A signature less than 22 bytes from the end cannot hold a full record. In a 100-byte file, a
    // signature at 80 is refused and one at 78 is accepted.
    if (found < 0 || found + 22 > m_size) {
        m_data = nullptr;
        m_buffer.clear();
        Q_EMIT error(2,
                     QStringLiteral("The file ") + ZipPath + QStringLiteral(" is not a Zip file"));
        return false;
    }
    // The file is kept only on success. On failure, the unique_ptr destroys the QFile, which
    // closes it.
    m_file = std::move(file);
    m_endRecord = found;
    m_path = ZipPath;
    Q_EMIT status(QStringLiteral("Zip Opened"));
    return true;
}

void ZipExtractionClass::CloseZip()
{
    // When no archive is open, nothing is done and no status is emitted.
    if (!m_file)
        return;
    m_file->close();
    m_file.reset();
    m_buffer.clear();
    m_data = nullptr;
    m_size = 0;
    m_endRecord = 0;
    Q_EMIT status(QStringLiteral("Zip Closed"));
}

qint64 ZipExtractionClass::availableBytes(const QString& folder) const
{
    QStorageInfo storage(folder);
    storage.refresh();
    // A folder whose volume cannot be identified gives -1, and Extract then skips the space check.
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

void ZipExtractionClass::notAZip()
{
    Q_EMIT error(2, QStringLiteral("The file ") + m_path + QStringLiteral(" is not a Zip file"));
}

// The end record, and the zip64 one when the archive has it. A split archive is named as
// such: its parts must be joined before it can be read.
bool ZipExtractionClass::readDirectory(Directory* dir)
{
    // The classic record holds the disk numbers at 4 and 6, entry counts at 8 and 10, directory
    // size at 12 and offset at 16.
    const uchar* end = m_data + m_endRecord;
    quint32 disk = u16(end + 4);
    quint32 cdDisk = u16(end + 6);
    quint64 onThisDisk = u16(end + 8);
    dir->total = u16(end + 10);
    quint64 cdSize = u32(end + 12);
    dir->offset = u32(end + 16);
    dir->end = m_endRecord;
    // The zip64 locator, when present, takes the 20 bytes just before the end record.
    const qint64 locator = m_endRecord - 20;
    if (locator >= 0 && u32(m_data + locator) == 0x07064B50u) {
        const quint64 record = u64(m_data + locator + 8);
        const quint32 disks = u32(m_data + locator + 16);
        // More than one disk forces a non-zero disk number, so the multi-disk error below is
        // raised. For example, 3 disks give disk 2.
        if (disks > 1) {
            disk = disks - 1;
        } else if (record + 56 > quint64(locator) || u32(m_data + record) != 0x06064B50u) {
            notAZip();
            return false;
        } else {
            const uchar* z = m_data + record;
            disk = u32(z + 16);
            cdDisk = u32(z + 20);
            onThisDisk = u64(z + 24);
            dir->total = u64(z + 32);
            cdSize = u64(z + 40);
            dir->offset = u64(z + 48);
            // The directory must then end before the zip64 record rather than before the end
            // record.
            dir->end = qint64(record);
        }
    }
    // A single-volume archive has both disk numbers 0 and every entry on this disk.
    if (disk != 0 || cdDisk != 0 || onThisDisk != dir->total) {
        Q_EMIT error(
            MultiDisk,
            QStringLiteral("The file ") + m_path +
                QStringLiteral(" is one part of a multi-disk archive: join its parts first"));
        return false;
    }
    // Every central header takes at least 46 bytes before the end record.
    if (dir->offset > quint64(dir->end) || cdSize > quint64(dir->end) - dir->offset ||
        dir->total > (quint64(dir->end) - dir->offset) / 46) {
        notAZip();
        return false;
    }
    return true;
}

bool ZipExtractionClass::readEntries(const Directory& dir, QList<Entry>* entries)
{
    qint64 pos = qint64(dir.offset);
    // total is bounded by readDirectory, so this reservation stays proportional to the directory's
    // bytes.
    entries->reserve(qsizetype(dir.total));
    for (quint64 i = 0; i < dir.total; ++i) {
        if (pos + 46 > dir.end || u32(m_data + pos) != 0x02014B50u) {
            // A damaged directory: nothing after it can be trusted.
            notAZip();
            return false;
        }
        const uchar* h = m_data + pos;
        Entry e;
        e.flags = u16(h + 8);
        e.method = u16(h + 10);
        e.crc = u32(h + 16);
        e.compressed = u32(h + 20);
        e.uncompressed = u32(h + 24);
        const quint16 nameLength = u16(h + 28);
        const quint16 extraLength = u16(h + 30);
        const quint16 commentLength = u16(h + 32);
        e.localOffset = u32(h + 42);
        // The next header follows the name, extra field and comment, and is checked against
        // dir.end before any of them is read.
        const qint64 next = pos + 46 + nameLength + extraLength + commentLength;
        if (next > dir.end) {
            notAZip();
            return false;
        }
        // Sizes and offset too large for 32 bits are in the zip64 extra field, in this order.
        const uchar* extra = h + 46 + nameLength;
        // Each extra block is an id and a size followed by that many bytes. A block running past
        // the field ends the scan.
        for (qint64 x = 0; x + 4 <= extraLength;) {
            const quint16 id = u16(extra + x);
            const quint16 size = u16(extra + x + 2);
            if (x + 4 + size > extraLength)
                break;
            if (id == 0x0001) {
                const uchar* f = extra + x + 4;
                int left = size;
                // Only fields holding 0xFFFFFFFF appear in the block. With only the offset marked,
                // the block's first 8 bytes are the offset.
                for (quint64* field : {&e.uncompressed, &e.compressed, &e.localOffset}) {
                    if (*field != 0xFFFFFFFFu)
                        continue;
                    // A block too short for the next marked field leaves that field and the later
                    // ones at the marker value.
                    if (left < 8)
                        break;
                    *field = u64(f);
                    f += 8;
                    left -= 8;
                }
            }
            x += 4 + size;
        }
        const QByteArray rawName(reinterpret_cast<const char*>(h + 46), nameLength);
        e.rawName = rawName;
        if (e.flags & 0x800) {
            e.name = QString::fromUtf8(rawName);
        } else {
            // Names of archives made on Windows are in its code page; Info-ZIP writes UTF-8.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            e.name = utf8(rawName);
            if (utf8.hasError())
                e.name = Windows1252::decode(rawName);
        }
        // From here on the backslash is the only separator, and unsafeName and the path split in
        // Extract rely on it.
        e.name.replace(u'/', u'\\');
        // Such names keep an escaped form for messages, and Extract never writes them.
        if (ZipNames::hasControlCharacters(e.name)) {
            e.badCharacters = true;
            e.name = ZipNames::printable(e.name);
        }
        // A failure does not drop the entry. It keeps its damage text so that extractEntry can
        // report it in order.
        localData(&e);
        entries->append(e);
        pos = next;
    }
    return true;
}

// Finds the entry's data after its local header; a header that is missing, disagrees with
// the directory or whose data runs into the directory makes the entry damaged.
bool ZipExtractionClass::localData(Entry* e) const
{
    const qint64 limit = m_endRecord;
    // The offset is compared before the sum, so a huge 64-bit offset cannot wrap when cast.
    if (e->localOffset > quint64(limit) || qint64(e->localOffset) + 30 > limit ||
        u32(m_data + e->localOffset) != 0x04034B50u) {
        e->damage = QStringLiteral("its local header is missing");
        return false;
    }
    const uchar* h = m_data + e->localOffset;
    // The data follows the 30-byte header, its name (length at 26) and its own extra field (length
    // at 28), which may differ from the directory's.
    const qint64 dataStart = qint64(e->localOffset) + 30 + u16(h + 26) + u16(h + 28);
    // A subtraction avoids overflow. For example, with limit 1000 and dataStart 900, at most 100
    // compressed bytes fit.
    if (dataStart > limit || e->compressed > quint64(limit - dataStart)) {
        e->damage = QStringLiteral("its data runs past the end of the archive");
        return false;
    }

    // A streamed entry (data descriptor) leaves the local values at zero; the directory's
    // hold. Otherwise both must agree, except the 32-bit markers of zip64.
    if (!(e->flags & 0x8)) {
        const quint32 localCompressed = u32(h + 18);
        if (u32(h + 14) != e->crc ||
            (localCompressed != 0xFFFFFFFFu && localCompressed != e->compressed)) {
            e->damage = QStringLiteral("its local header does not match the directory");
            return false;
        }
    }
    e->dataStart = dataStart;
    // Another reader would write the data under the local name: two names for one entry
    // is a forged archive. Its data still counts for the overlap check.
    if (QByteArray::fromRawData(reinterpret_cast<const char*>(h + 30), u16(h + 26)) != e->rawName) {
        e->damage = QStringLiteral("its local header names another file");
        return false;
    }
    return true;
}

bool ZipExtractionClass::Extract(const QString& FolderPath, bool PreservePath, bool Overwrite)
{
    // An empty version means the error has already been emitted.
    if (ZLibVersion().isEmpty())
        return false;
    Q_EMIT status(QStringLiteral("Extracting Files"));
    if (!m_file) {
        Q_EMIT error(3, QStringLiteral("There is no Zip File Open"));
        return false;
    }
    QString folder = FolderPath;
    // For example, "C:/out//" becomes "C:/out", while a lone "/" is left as is.
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        folder.chop(1);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        Q_EMIT error(13, QStringLiteral("Can't create the folder ") + folder);
        return false;
    }
    Directory dir;
    QList<Entry> entries;
    // Both parse steps emit their own error before answering no.
    if (!readDirectory(&dir) || !readEntries(dir, &entries))
        return false;

    // Before anything is written: entries sharing their data (a zip bomb repeats one
    // entry's data many times) refuse the archive, as Info-ZIP does, and the declared
    // sizes must fit in the free space.
    QList<const Entry*> byOffset;
    quint64 declared = 0;
    for (const Entry& e : std::as_const(entries)) {
        // Entries without usable local data are left out of both checks, and extractEntry reports
        // them as damaged.
        if (e.dataStart < 0)
            continue;
        byOffset << &e;
        // Encrypted entries are never written, so they are not counted. The sum saturates at the
        // largest quint64 instead of wrapping.
        if (e.uncompressed > 0 && !(e.flags & 1))
            declared =
                e.uncompressed > ~quint64(0) - declared ? ~quint64(0) : declared + e.uncompressed;
    }
    // Once sorted, each entry's data must end at or before the next local header. Data at 30 with
    // 100 compressed bytes ends at 130, so a header at 120 overlaps.
    std::sort(byOffset.begin(), byOffset.end(),
              [](const Entry* a, const Entry* b) { return a->localOffset < b->localOffset; });
    for (qsizetype k = 1; k < byOffset.size(); ++k) {
        const Entry* a = byOffset[k - 1];
        const Entry* b = byOffset[k];
        if (quint64(a->dataStart) + a->compressed > b->localOffset) {
            Q_EMIT error(Overlapping,
                         QStringLiteral("The entries ") + a->name + QStringLiteral(" and ") +
                             b->name + QStringLiteral(" overlap in ") + m_path +
                             QStringLiteral(": the archive is refused (possible zip bomb)"));
            return false;
        }
    }
    const qint64 available = availableBytes(folder);
    if (available >= 0 && declared > quint64(available)) {
        Q_EMIT error(NoSpace, QStringLiteral("Not enough free space in ") + folder +
                                  QStringLiteral(": ") + QString::number(declared) +
                                  QStringLiteral(" bytes to extract, ") +
                                  QString::number(available) + QStringLiteral(" free"));
        return false;
    }

    const qsizetype total = entries.size();
    for (qsizetype i = 0; i < total; ++i) {
        const Entry& e = entries[i];
        // Entries of size zero, folders among them, create nothing but still count toward
        // progress.
        if (e.uncompressed > 0) {
            QString name = e.name;
            // Names with control characters or that could leave the folder are reported and
            // skipped, and the loop continues.
            if (e.badCharacters) {
                Q_EMIT error(UnsafeName, QStringLiteral("The entry name ") + name +
                                             QStringLiteral(" holds control characters"));
            } else if (unsafeName(name)) {
                Q_EMIT error(UnsafeName,
                             QStringLiteral("The entry name ") + name +
                                 QStringLiteral(" would be written outside the folder"));
            } else {
                bool ok = true;
                if (PreservePath) {
                    // Every part but the last is a folder. The folders are made one level at a
                    // time, so a symbolic link at any level is found before anything is written
                    // through it.
                    const QStringList parts = name.split(u'\\', Qt::SkipEmptyParts);
                    QString sub = folder;
                    for (int k = 0; k + 1 < parts.size() && ok; ++k) {
                        sub += u'/' + parts[k];
                        const QFileInfo info(sub);
                        if (info.isSymLink()) {
                            Q_EMIT error(
                                SymbolicLink,
                                QStringLiteral("The folder ") + sub +
                                    QStringLiteral(
                                        " is a symbolic link: nothing is written through it"));
                            ok = false;
                        } else if (!info.isDir() && !QDir().mkdir(sub)) {
                            Q_EMIT error(13, QStringLiteral("Can't create the folder ") + sub);
                            ok = false;
                        }
                    }
                    // Empty parts from doubled separators are dropped from the joined name.
                    name = parts.join(u'\\');
                } else {
                    // Only the text after the last separator is kept, so a name ending in a
                    // separator becomes empty and nothing is written.
                    name = name.mid(name.lastIndexOf(u'\\') + 1);
                }
                if (ok && !name.isEmpty()) {
                    Q_EMIT status(QStringLiteral("Extracting ...\\") + name);
                    const QString target = folder + u'/' + QString(name).replace(u'\\', u'/');
                    const QFileInfo info(target);
                    // A link is never written through. A missing file is created, while an
                    // existing one needs Overwrite and must be a plain file.
                    if (info.isSymLink())
                        Q_EMIT error(SymbolicLink,
                                     QStringLiteral("The file ") + target +
                                         QStringLiteral(
                                             " is a symbolic link: nothing is written through it"));
                    else if (!info.exists())
                        extractEntry(e, target, name);
                    else if (!Overwrite)
                        Q_EMIT error(11, QStringLiteral("The file ") + target +
                                             QStringLiteral(" already exists"));
                    else if (!info.isFile())
                        Q_EMIT error(12, QStringLiteral("Can't remove the file ") + target);
                    else
                        extractEntry(e, target, name); // replaced only once the new one is complete
                }
            }
        }
        // Events are processed between entries so that receivers can update and ask to cancel.
        QCoreApplication::processEvents();
        bool cancel = false;
        // For example, with 3 entries, progress is 33 after the first, 67 after the second and 100
        // after the third.
        Q_EMIT progress(int(std::lround(double(i + 1) / double(total) * 100.0)), &cancel);
        // A cancel returns without the completion status, and the files already written stay.
        if (cancel)
            return false;
    }
    Q_EMIT status(QStringLiteral("Extraction Complete"));
    return true;
}

void ZipExtractionClass::extractEntry(const Entry& e, const QString& target,
                                      const QString& shownName)
{
    const auto damaged = [&](const QString& why) {
        Q_EMIT error(DamagedEntry, QStringLiteral("The entry ") + shownName +
                                       QStringLiteral(" is damaged: ") + why);
    };
    // Encryption is checked first, so an encrypted entry is never decoded.
    if (e.flags & 1) {
        Q_EMIT error(
            Encrypted,
            QStringLiteral("The entry ") + shownName +
                QStringLiteral(" is encrypted: it cannot be extracted without its password"));
        return;
    }
    if (e.method != 0 && e.method != 8) {
        Q_EMIT error(4, QStringLiteral("The compression Method for ") + e.name +
                            QStringLiteral(" is unsupported"));
        return;
    }
    // Damage found by localData is reported here, in extraction order.
    if (e.dataStart < 0 || !e.damage.isEmpty()) {
        damaged(e.damage);
        return;
    }
    const quint64 compressed = e.compressed;
    // A size that the data cannot hold is a lie, not a reason to allocate.
    if ((e.method == 0 && compressed != e.uncompressed) ||
        (e.method == 8 && e.uncompressed > compressed * kMaxRatio + 1024)) {
        damaged(QStringLiteral("its sizes do not match its data"));
        return;
    }
    // Written beside the target and renamed over it at the end: the old file stays
    // until the new one is complete and its checksum right.
    QSaveFile out(target);
    const auto writeFailed = [&] {
        // The error text is taken before cancelWriting discards the temporary file.
        const QString why = out.errorString();
        out.cancelWriting();
        Q_EMIT error(WriteFailed,
                     QStringLiteral("Can't write the file ") + target + QStringLiteral(": ") + why);
    };
    if (!out.open(QIODevice::WriteOnly)) {
        writeFailed();
        return;
    }
    // The loop repeats because a write may take fewer bytes than asked, and a count of zero or
    // less stops it.
    const auto write = [&](const char* p, qint64 n) {
        while (n > 0) {
            const qint64 w = out.write(p, n);
            if (w <= 0)
                return false;
            p += w;
            n -= w;
        }
        return true;
    };
    // The CRC covers the uncompressed bytes and is compared with the directory's value at the end.
    uLong crc = crc32(0L, Z_NULL, 0);
    const uchar* src = m_data + e.dataStart;
    if (e.method == 0) {
        // Pieces of at most 1 MiB keep each count within crc32's uInt.
        for (quint64 done = 0; done < compressed;) {
            const uInt n = uInt(qMin<quint64>(compressed - done, 1u << 20));
            crc = crc32(crc, src + done, n);
            if (!write(reinterpret_cast<const char*>(src + done), n)) {
                writeFailed();
                return;
            }
            done += n;
        }
    } else {
        z_stream zs{};
        // Negative window bits select raw deflate, with no zlib header or trailer, as zip stores
        // it.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
            Q_EMIT error(1, QStringLiteral("Zlib is not installed"));
            return;
        }
        zs.next_in = const_cast<Bytef*>(src);
        quint64 inLeft = compressed;
        QByteArray chunk(256 * 1024, Qt::Uninitialized);
        quint64 produced = 0;
        int rc = Z_OK;
        bool writeError = false;
        while (rc != Z_STREAM_END) {
            // Input is fed in slices of up to 1 GiB because avail_in is 32-bit, while next_in
            // keeps advancing through the data.
            if (zs.avail_in == 0 && inLeft > 0) {
                zs.avail_in = uInt(qMin<quint64>(inLeft, 1u << 30));
                inLeft -= zs.avail_in;
            }
            zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
            zs.avail_out = uInt(chunk.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            const qint64 got = chunk.size() - zs.avail_out;
            produced += quint64(got);
            // This is checked before writing, so no byte beyond the declared size reaches the
            // file.
            if (produced > e.uncompressed) {
                rc = Z_DATA_ERROR; // more data than announced
                break;
            }
            crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(got));
            if (!write(chunk.constData(), got)) {
                writeError = true;
                break;
            }
            if (rc != Z_OK && rc != Z_STREAM_END)
                break;
            // No output, no input left and no stream end mean that the data stops early.
            if (rc == Z_OK && got == 0 && zs.avail_in == 0 && inLeft == 0) {
                rc = Z_DATA_ERROR; // truncated stream
                break;
            }
        }
        // inflateEnd runs on every path after a successful init.
        inflateEnd(&zs);
        if (writeError) {
            writeFailed();
            return;
        }
        // The temporary file is discarded and any old target is left untouched.
        if (rc != Z_STREAM_END || produced != e.uncompressed) {
            out.cancelWriting();
            Q_EMIT error(5, QStringLiteral("Data checksum error in ") + target);
            return;
        }
    }
    if (crc != e.crc) {
        out.cancelWriting();
        Q_EMIT error(5, QStringLiteral("Data checksum error in ") + target);
        return;
    }
    // commit renames the temporary file over the target, and its failure is reported like a write
    // failure.
    if (!out.commit())
        writeFailed();
}
