#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <memory>

// Reads a zip archive (single volume, stored or deflated entries, zip64 and streamed
// entries included) and extracts its entries into a folder. Each file is written beside
// its target and renamed over it only once complete and checked, so a failure keeps the
// previous file. Progress, status and errors are signals; a receiver may set *cancel in
// progress to stop the extraction.
class ZipExtractionClass : public QObject
{
    Q_OBJECT
public:
    explicit ZipExtractionClass(QObject* parent = nullptr);
    ~ZipExtractionClass() override;

    bool OpenZip(const QString& ZipPath);
    bool Extract(const QString& FolderPath, bool PreservePath, bool Overwrite);
    void CloseZip();
    QString ZLibVersion();

    // Errors beyond the classic ones.
    static constexpr int DamagedEntry = 6;
    static constexpr int UnsafeName = 14;   // a name that would leave the folder
    static constexpr int Encrypted = 15;    // an entry needing a password
    static constexpr int MultiDisk = 16;    // one part of a split archive
    static constexpr int Overlapping = 17;  // entries sharing data: a zip bomb
    static constexpr int NoSpace = 18;      // declared sizes beyond the free space
    static constexpr int WriteFailed = 19;  // the system refused a write (reason given)
    static constexpr int SymbolicLink = 20; // a link already in the folder is not followed

protected:
    // Free bytes of the folder's file system (a test may pretend a full disk).
    virtual qint64 availableBytes(const QString& folder) const;

public:
Q_SIGNALS:
    void progress(int Percent, bool* Cancel);
    void status(const QString& Text);
    void error(int Number, const QString& Description);

private:
    struct Entry;
    struct Directory;
    bool readDirectory(Directory* dir);
    bool readEntries(const Directory& dir, QList<Entry>* entries);
    bool localData(Entry* e) const;
    void extractEntry(const Entry& e, const QString& target, const QString& shownName);
    void notAZip();
    const uchar* data() const { return m_data; }

    std::unique_ptr<QFile> m_file;
    QByteArray m_buffer; // when the file cannot be mapped
    const uchar* m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_endRecord = 0;
    QString m_path;
};
