#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One entry of an archive being written: its header fields and its bytes, read when the
// entry is made and then deflated, or stored when deflate does not shrink them.
class ZipFile
{
public:
    // Reads the source file; isValid() is false when it cannot be read.
    explicit ZipFile(const QString& sourcePath);

    bool isValid() const { return m_valid; }
    // Deflates or stores the bytes read; may run on another thread than the one that
    // made the entry. No when deflate failed (no memory).
    bool compress();

    QString FileName;
    QString Comment;

    quint16 dosTime() const { return m_time; }
    quint16 dosDate() const { return m_date; }
    quint32 crc() const { return m_crc; }
    // 0 stored, 8 deflated.
    quint16 method() const { return m_method; }
    quint32 uncompressedSize() const { return m_uncompressed; }
    const QByteArray& data() const { return m_data; }

    // The MS-DOS packing of the zip format.
    static quint16 DosDate(const QDate& d);
    static quint16 DosTime(const QTime& t);

    QByteArray localHeader() const;
    QByteArray centralHeader(quint32 localOffset) const;

private:
    QByteArray encodedName() const;
    quint16 versionNeeded() const { return m_method == 8 ? 20 : 10; }
    void appendCommon(QByteArray& h, bool asciiTexts) const;
    bool m_valid = false;
    quint16 m_time = 0;
    quint16 m_date = 0;
    quint32 m_crc = 0;
    quint32 m_uncompressed = 0;
    quint16 m_method = 8;
    QByteArray m_source;
    QByteArray m_data;
};
