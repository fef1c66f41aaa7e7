#include "ZipFile.h"

#include "core/FnZidurad.h"
#include "core/LittleEndian.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <utility>
#include <zlib.h>

namespace
{
using LittleEndian::append16;
using LittleEndian::append32;
bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 127)
            return false;
    return true;
}
} // namespace

// The format holds the years 1980 to 2107: a date outside takes the nearest one it holds
// instead of wrapping into another century.
quint16 ZipFile::DosDate(const QDate& d)
{
    if (d.year() < 1980)
        return DosDate(QDate(1980, 1, 1));
    if (d.year() > 2107)
        return DosDate(QDate(2107, 12, 31));
    return quint16((d.year() - 1980) * 512 + d.month() * 32 + d.day());
}

quint16 ZipFile::DosTime(const QTime& t)
{
    return quint16(t.hour() * 2048 + t.minute() * 32 + t.second() / 2);
}

ZipFile::ZipFile(const QString& sourcePath)
{
    QFile f(sourcePath);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QDateTime modified = QFileInfo(f).lastModified();
    m_date = DosDate(modified.date());
    m_time = modified.date().year() < 1980   ? DosTime(QTime(0, 0))
             : modified.date().year() > 2107 ? DosTime(QTime(23, 59, 58))
                                             : DosTime(modified.time());
    FileName = FnZidurad::FileNameOfPath(sourcePath);
    m_source = f.readAll();
    if (m_source.size() > 0xFFFFFFFFLL || f.error() != QFileDevice::NoError)
        return; // no zip64
    m_uncompressed = quint32(m_source.size());
    m_valid = true;
}

namespace
{
// Raw deflate (no zlib header) of the whole input at zlib's default level, as Info-ZIP's;
// empty when it fails.
QByteArray deflateRaw(const char* in, qsizetype size)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(size))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const qsizetype length = qsizetype(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        return {};
    out.truncate(length);
    return out;
}

// The first block tells whether the rest is worth deflating: data already compressed or
// random (pictures, archives) gains nothing, and deflate would only slow the write.
constexpr qsizetype ProbeSize = 64 * 1024;
} // namespace

bool ZipFile::compress()
{
    const QByteArray source = std::exchange(m_source, QByteArray());
    m_crc =
        quint32(crc32(0L, reinterpret_cast<const Bytef*>(source.constData()), uInt(source.size())));
    bool worth = !source.isEmpty();
    if (worth && source.size() > ProbeSize) {
        const QByteArray probe = deflateRaw(source.constData(), ProbeSize);
        if (probe.isEmpty())
            return false;
        worth = probe.size() < ProbeSize - ProbeSize / 32;
    }
    if (worth) {
        QByteArray deflated = deflateRaw(source.constData(), source.size());
        if (deflated.isEmpty())
            return false;
        if (deflated.size() < source.size()) {
            m_method = 8;
            m_data = std::move(deflated);
            return true;
        }
    }
    m_method = 0;
    m_data = source;
    return true;
}

QByteArray ZipFile::encodedName() const
{
    return FileName.toUtf8().left(0xFFFF);
}

// The fields both headers share, from the flags to the uncompressed size.
void ZipFile::appendCommon(QByteArray& h, bool asciiTexts) const
{
    // Bit 11: the texts are UTF-8; bit 1 of a deflated entry: the level used.
    append16(h, quint16((asciiTexts ? 0 : 0x800) | (m_method == 8 ? 2 : 0)));
    append16(h, m_method);
    append16(h, m_time);
    append16(h, m_date);
    append32(h, m_crc);
    append32(h, quint32(m_data.size()));
    append32(h, m_uncompressed);
}

QByteArray ZipFile::localHeader() const
{
    const QByteArray name = encodedName();
    QByteArray h;
    append32(h, 0x04034B50);
    append16(h, versionNeeded());
    appendCommon(h, isAscii(FileName));
    append16(h, quint16(name.size()));
    append16(h, 0);
    h.append(name);
    return h;
}

QByteArray ZipFile::centralHeader(quint32 localOffset) const
{
    const QByteArray name = encodedName();
    const QByteArray comment = Comment.toUtf8().left(0xFFFF);
    QByteArray h;
    append32(h, 0x02014B50);
    // Made on Unix: Info-ZIP's unzip reads names of a DOS-made entry in the DOS code page,
    // even with the UTF-8 flag, which turns "été" into "+®t+®".
    append16(h, 0x0300 | 20);
    append16(h, versionNeeded());
    appendCommon(h, isAscii(FileName) && isAscii(Comment));
    append16(h, quint16(name.size()));
    append16(h, 0);
    append16(h, quint16(comment.size()));
    append16(h, 0);
    append16(h, 0);
    append32(h, (0100644u << 16) | 0x20); // a plain file, rw-r--r--, and the DOS archive bit
    append32(h, localOffset);
    h.append(name);
    h.append(comment);
    return h;
}
