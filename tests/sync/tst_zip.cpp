/*
 * Tests the ZIP writer ZipClass and the reader ZipExtractionClass against each other, against
 * Info-ZIP's zip, unzip and zipinfo and Python's zipfile, and against archives built byte by byte
 * to break the format. craft lays out local headers, a central directory and an end record, and
 * the overrides in Raw make a CRC, size, offset, flag or signature lie; localNamed renames the
 * first local header only. Recorder connects to the reader's error, status and progress signals
 * and can cancel at a chosen progress call. All tests share one QTemporaryDir, and sampleTree
 * builds its source folder once for all of them. FileSizeLimit imposes a file-size limit for a
 * scope, and the AUTOMAT_CMD tool is also run as a child process.
 */
#include "app/FrmPrincipal.h"
#include "core/AppSettings.h"
#include "core/LittleEndian.h"
#include "sync/ZipClass.h"
#include "sync/ZipExtractionClass.h"
#include "tests/common/ScriptedUi.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <zlib.h>

namespace
{

using LittleEndian::append16;
using LittleEndian::append32;

// An entry of a crafted archive; the overrides make it lie.
struct Raw {
    QByteArray name;
    QByteArray content;
    // 8 makes craft deflate the content; any other value stores the bytes unchanged, so 12 writes
    // raw bytes under a method the reader does not support.
    quint16 method = 8;
    qint64 crc = -1;          // the true CRC when negative
    qint64 uncompressed = -1; // the true size when negative
    qint64 localOffset = -1;  // the true offset when negative
    // Written into both headers; in the ZIP layout bit 0 (value 1) marks encryption and 0x800
    // marks a UTF-8 name, the two values the tests use.
    quint16 flags = 0;
    // The standard local header signature; overriding it leaves the central directory pointing at
    // a header the reader cannot recognise.
    quint32 localSignature = 0x04034B50;
};

// Produces raw deflate data (negative window bits: no zlib header or trailer), which is what ZIP
// method 8 stores. The output buffer is sized by deflateBound so that one Z_FINISH call finishes
// the stream, then it is cut to total_out.
QByteArray deflateRaw(const QByteArray& in)
{
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(in.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Each entry's local header and data go straight into zip while its central record accumulates
// apart; the directory and end record follow all the data. The compressed size is always the real
// data size, while CRC, uncompressed size and offset may lie. totalOverride 0xFFFF means the real
// count; any other value is written as both entry totals.
QByteArray craft(const QList<Raw>& entries, quint16 totalOverride = 0xFFFF)
{
    QByteArray zip, central;
    for (const Raw& e : entries) {
        // Only method 8 is deflated; the CRC and uncompressed size below are still computed from
        // the raw content, so a stored entry under method 12 keeps a true CRC.
        const QByteArray data = e.method == 8 ? deflateRaw(e.content) : e.content;
        const quint32 crc =
            e.crc >= 0 ? quint32(e.crc)
                       : quint32(crc32(0, reinterpret_cast<const Bytef*>(e.content.constData()),
                                       uInt(e.content.size())));
        const quint32 usize =
            e.uncompressed >= 0 ? quint32(e.uncompressed) : quint32(e.content.size());
        // By default the offset is the archive's length before this header, so the first entry
        // sits at 0.
        const quint32 offset = e.localOffset >= 0 ? quint32(e.localOffset) : quint32(zip.size());
        append32(zip, e.localSignature);
        // Version needed, flags, method, a zero time and a fixed date field, then CRC and the two
        // sizes.
        append16(zip, 20);
        append16(zip, e.flags);
        append16(zip, e.method);
        append16(zip, 0);
        append16(zip, 0x5821);
        append32(zip, crc);
        append32(zip, quint32(data.size()));
        append32(zip, usize);
        append16(zip, quint16(e.name.size()));
        // No extra field, so the data follows the name at once and a reader skips just 30 bytes
        // plus the name length.
        append16(zip, 0);
        zip += e.name + data;
        append32(central, 0x02014B50);
        // Version made by and version needed, then the same fields as the local header.
        append16(central, 20);
        append16(central, 20);
        append16(central, e.flags);
        append16(central, e.method);
        append16(central, 0);
        append16(central, 0x5821);
        append32(central, crc);
        append32(central, quint32(data.size()));
        append32(central, usize);
        append16(central, quint16(e.name.size()));
        append16(central, 0);
        // Comment length, disk number start and internal attributes are zero, followed by zero
        // external attributes and the offset of the local header.
        append16(central, 0);
        append16(central, 0);
        append16(central, 0);
        append32(central, 0);
        append32(central, offset);
        central += e.name;
    }
    // The directory starts where the last entry's data ends; the end record stores this offset.
    const quint32 cdStart = quint32(zip.size());
    zip += central;
    const quint16 total = totalOverride != 0xFFFF ? totalOverride : quint16(entries.size());
    append32(zip, 0x06054B50);
    // Disk numbers zero: a single-disk archive.
    append16(zip, 0);
    append16(zip, 0);
    append16(zip, total);
    append16(zip, total);
    append32(zip, quint32(central.size()));
    append32(zip, cdStart);
    // Archive comment length zero.
    append16(zip, 0);
    return zip;
}

// The archive with its first local header naming another file of the same length.
QByteArray localNamed(QByteArray zip, const QByteArray& name, const QByteArray& localName)
{
    // Only the first occurrence changes, which is in the first local header because all local
    // headers precede the directory. The new name must have the same length, or every later offset
    // would shift.
    return zip.replace(zip.indexOf(name), name.size(), localName);
}

// attach must be called before OpenZip to catch "Opening Zip". cancelAt 0 never cancels; a value N
// sets the cancel flag on the Nth progress call. numbers() keeps just the error codes, in the
// order they were emitted.
struct Recorder {
    QList<QPair<int, QString>> errors;
    QStringList statuses;
    int cancelAt = 0;
    int progressCount = 0;
    void attach(ZipExtractionClass& z)
    {
        QObject::connect(&z, &ZipExtractionClass::error,
                         [this](int n, const QString& d) { errors << qMakePair(n, d); });
        QObject::connect(&z, &ZipExtractionClass::status,
                         [this](const QString& t) { statuses << t; });
        QObject::connect(&z, &ZipExtractionClass::progress, [this](int, bool* cancel) {
            ++progressCount;
            if (cancelAt && progressCount == cancelAt)
                *cancel = true;
        });
    }
    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& e : errors)
            n << e.first;
        return n;
    }
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are created first so nested paths such as images/photo.bin can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QVERIFY returns from this helper only; the calling test carries on after a failed open.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing file reads as "<absent>", so a comparison fails with a visible value instead of
    // matching an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// Every file under a folder, by relative path, with its bytes' hash.
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included and subfolders walked; empty folders add no key, so two trees
    // compare equal when they hold the same files with the same bytes.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        files.insert(QDir(folder).relativeFilePath(p),
                     QCryptographicHash::hash(readFile(p), QCryptographicHash::Sha1));
    }
    return files;
}

int run(const QString& program, const QStringList& args, const QString& cwd = QString())
{
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    p.waitForFinished(60000);
    // A crash or kill gives -1, so it cannot pass for a zero exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A full disk for this process: files cannot grow beyond the limit, and the signal
// that would kill the process is ignored so that write() fails with EFBIG.
struct FileSizeLimit {
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignoring SIGXFSZ turns an over-limit write into an EFBIG error instead of killing the
        // test; the handler is not restored afterwards, which is why the child process below
        // resets it.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        // Only the soft limit is lowered; keeping the hard limit lets the destructor raise the
        // soft limit back to the saved value.
        const rlimit l{bytes, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

} // namespace

class TstZip : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A small tree of mixed files.
    QString sampleTree()
    {
        // Built once per test object; later calls return the existing folder, so every test that
        // uses it sees the same files.
        const QString root = path(QStringLiteral("source"));
        if (QFileInfo::exists(root))
            return root;
        writeFile(root + QStringLiteral("/ventes.csv"),
                  QByteArray("NumVente;Total\n").repeated(2000));
        QByteArray binary(70000, Qt::Uninitialized);
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) % 251);
        writeFile(root + QStringLiteral("/images/photo.bin"), binary);
        writeFile(root + QStringLiteral("/images/petit.txt"), "a");
        writeFile(root + QStringLiteral("/docs/notes.txt"), "Fichier d'exemple\r\n");
        return root;
    }

private Q_SLOTS:
    void missingAndNotZip()
    {
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(!z.OpenZip(path(QStringLiteral("absent.zip"))));
        writeFile(path(QStringLiteral("pas-un-zip.zip")), "PK\x03\x04 but nothing after");
        QVERIFY(!z.OpenZip(path(QStringLiteral("pas-un-zip.zip"))));
        writeFile(path(QStringLiteral("trois.zip")), "abc");
        QVERIFY(!z.OpenZip(path(QStringLiteral("trois.zip"))));
        // A missing file gives 10; a file starting with the local signature but holding nothing
        // else, and a three-byte file, both give 2.
        QCOMPARE(r.numbers(), QList<int>({10, 2, 2}));
        QCOMPARE(r.errors[1].second, QStringLiteral("The file ") +
                                         path(QStringLiteral("pas-un-zip.zip")) +
                                         QStringLiteral(" is not a Zip file"));
        // Extract without an open archive fails with 3.
        QVERIFY(!z.Extract(path(QStringLiteral("out")), true, true));
        QCOMPARE(r.errors.last(), qMakePair(3, QStringLiteral("There is no Zip File Open")));
        QVERIFY(!z.ZLibVersion().isEmpty());
    }

    void roundTripAndOtherReaders()
    {
        const QString root = sampleTree();
        ZipClass writer;
        QVERIFY(writer.AddFile(root + QStringLiteral("/ventes.csv")));
        // An empty entry name keeps just the file name, so photo.bin is extracted flat while the
        // explicit docs/notes.txt keeps its folder.
        QVERIFY(writer.AddFile(root + QStringLiteral("/images/photo.bin"), QString(),
                               QStringLiteral("une photo")));
        QVERIFY(writer.AddFile(root + QStringLiteral("/docs/notes.txt"),
                               QStringLiteral("docs/notes.txt")));
        // A missing source is refused and not counted, so FileCount stays at 3.
        QVERIFY(!writer.AddFile(root + QStringLiteral("/absent.txt")));
        QCOMPARE(writer.FileCount(), 3);
        writer.setComment(QStringLiteral("Archive de test"));
        const QString archive = path(QStringLiteral("ecrit.zip"));
        QVERIFY(writer.WriteZip(archive, false));
        // Without Overwrite an existing archive is left in place and WriteZip fails.
        QVERIFY(!writer.WriteZip(archive, false)); // kept without Overwrite
        QVERIFY(writer.WriteZip(archive, true));

        // Our reader.
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        // The second argument keeps the folders of entry names (flatCollisions passes false and
        // gets a flat x.txt); the third allows replacing existing files.
        QVERIFY(z.Extract(path(QStringLiteral("relu")), true, true));
        z.CloseZip();
        QVERIFY(r.errors.isEmpty());
        QCOMPARE(readFile(path(QStringLiteral("relu/ventes.csv"))),
                 readFile(root + QStringLiteral("/ventes.csv")));
        QCOMPARE(readFile(path(QStringLiteral("relu/photo.bin"))),
                 readFile(root + QStringLiteral("/images/photo.bin")));
        QCOMPARE(readFile(path(QStringLiteral("relu/docs/notes.txt"))),
                 readFile(root + QStringLiteral("/docs/notes.txt")));
        // Status messages show entry names with backslash separators after "Extracting ...", and
        // CloseZip emits the final "Zip Closed".
        QCOMPARE(r.statuses, QStringList({"Opening Zip", "Zip Opened", "Extracting Files",
                                          "Extracting ...\\ventes.csv", "Extracting ...\\photo.bin",
                                          "Extracting ...\\docs\\notes.txt", "Extraction Complete",
                                          "Zip Closed"}));

        // Info-ZIP tests it and Python's zipfile reads the same bytes.
        QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}), 0);
        // Python checks every CRC, reads the archive comment back and prints each entry's name
        // with the SHA-1 of its bytes.
        const QString py = QStringLiteral(
            "import sys, zipfile, hashlib\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "assert z.comment == b'Archive de test'\n"
            "for i in z.infolist(): print(i.filename, hashlib.sha1(z.read(i)).hexdigest())\n");
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral("-c"), py, archive});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString listing = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY(listing.contains(
            QStringLiteral("photo.bin ") +
            QString::fromLatin1(
                QCryptographicHash::hash(readFile(root + QStringLiteral("/images/photo.bin")),
                                         QCryptographicHash::Sha1)
                    .toHex())));
    }

    // What does not shrink is stored, the rest deflated; Info-ZIP and Python read both.
    void storedWhenItDoesNotShrink_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("method");
        QByteArray random(300000, Qt::Uninitialized);
        // A fixed seed keeps the random rows identical from run to run.
        QRandomGenerator rng(7);
        // Filled in 32-bit words, so the size must be a multiple of 4; 300000 is.
        rng.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        // Random bytes, empty content and a single letter would not shrink under deflate, so they
        // are expected stored (0); repetitive text is expected deflated (8).
        QTest::addRow("random bytes") << random << 0;
        QTest::addRow("small random") << random.left(100) << 0;
        QTest::addRow("empty") << QByteArray() << 0;
        QTest::addRow("text") << QByteArray("12345;2026-03-04;Gant nitrile;3\r\n").repeated(9000)
                              << 8;
        QTest::addRow("one letter") << QByteArray("a") << 0;
    }
    void storedWhenItDoesNotShrink()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, method);
        const QString folder =
            path(QStringLiteral("methode-") + QString::fromLatin1(QTest::currentDataTag()));
        writeFile(folder + QStringLiteral("/f.dat"), content);
        ZipClass writer;
        QVERIFY(writer.AddFile(folder + QStringLiteral("/f.dat")));
        const QString archive = folder + QStringLiteral("/a.zip");
        QVERIFY(writer.WriteZip(archive, true));
        const QByteArray zip = readFile(archive);
        // The local header's method (offset 8) and compressed size (offset 18).
        QCOMPARE(int(quint8(zip[8]) | quint8(zip[9]) << 8), method);
        const quint32 compressed = quint8(zip[18]) | quint8(zip[19]) << 8 | quint8(zip[20]) << 16 |
                                   quint32(quint8(zip[21])) << 24;
        // A stored entry's compressed size equals its length; deflated text must drop below a
        // quarter of it.
        if (method == 0)
            QCOMPARE(qsizetype(compressed), content.size());
        else
            QVERIFY(compressed < content.size() / 4);
        QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}), 0);
        QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"),
                                               folder + QStringLiteral("/out")}),
                 0);
        QCOMPARE(readFile(folder + QStringLiteral("/out/f.dat")), content);
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "assert z.testzip() is None\n"
                                "print(z.infolist()[0].compress_type)\n"),
                 archive});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        // Python's reading of the method must agree with the header bytes checked above.
        QCOMPARE(p.readAllStandardOutput().trimmed().toInt(), method);
    }

    // Entries of very different sizes, compressed side by side, land in the order given,
    // each with its own bytes.
    void mixedEntriesInTheOrderGiven()
    {
        const QString folder = path(QStringLiteral("melange"));
        QRandomGenerator rng(11);
        QStringList names;
        QList<QByteArray> contents;
        for (int i = 0; i < 12; ++i) {
            QByteArray bytes;
            if (i % 3 == 0) {
                // Entries 0, 3, 6 and 9 are random, alternating 50000 and 450000 bytes, and are
                // expected stored.
                bytes.resize(50000 + 400000 * (i % 2));
                rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            } else {
                // The big ones first, so that later small ones finish before them.
                const int lines = i < 4 ? 60000 : 10 * i;
                for (int l = 0; l < lines; ++l)
                    bytes += QByteArray::number(rng.bounded(100000)) + ";Gant " +
                             QByteArray::number(i) + "\r\n";
            }
            // Names run downwards (i = 0 gives dossier0/f11.dat), so an archive sorted by name
            // would put them out of the given order.
            names << QStringLiteral("dossier%1/f%2.dat").arg(i % 2).arg(11 - i);
            contents << bytes;
            writeFile(folder + QStringLiteral("/src%1").arg(i), bytes);
        }
        ZipClass writer;
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(writer.AddFile(folder + QStringLiteral("/src%1").arg(i), names[i]));
        const QString archive = folder + QStringLiteral("/a.zip");
        QVERIFY(writer.WriteZip(archive, true));
        QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}), 0);
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile, hashlib\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "assert z.testzip() is None\n"
                                "for i in z.infolist():\n"
                                "    print(i.filename, i.compress_type, i.header_offset,\n"
                                "          hashlib.sha1(z.read(i)).hexdigest())\n"),
                 archive});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), names.size());
        qint64 lastOffset = -1;
        for (int i = 0; i < names.size(); ++i) {
            const QStringList f = lines[i].split(u' ');
            QCOMPARE(f[0], names[i]);
            QCOMPARE(f[1].toInt(), i % 3 == 0 ? 0 : 8);
            // Strictly rising header offsets prove the data was laid out in the order entries were
            // added.
            QVERIFY(f[2].toLongLong() > lastOffset); // the data in the same order
            lastOffset = f[2].toLongLong();
            QCOMPARE(f[3],
                     QString::fromLatin1(
                         QCryptographicHash::hash(contents[i], QCryptographicHash::Sha1).toHex()));
        }
    }

    void archivesOfOtherWriters_data()
    {
        QTest::addColumn<QStringList>("command");
        // Each command gets the archive path and "." appended and runs inside the sample folder.
        QTest::addRow("Info-ZIP deflated") << QStringList{"zip", "-qr", "-9"};
        QTest::addRow("Info-ZIP stored") << QStringList{"zip", "-qr", "-0"};
        QTest::addRow("Info-ZIP zip64") << QStringList{"zip", "-qr", "-fz"};
        QTest::addRow("Info-ZIP streamed to a pipe")
            << QStringList{"sh", "-c", "zip -qr - \"$1\" | cat > \"$0\""};
        QTest::addRow("Python zipfile zip64")
            << QStringList{"python3", "-c",
                           "import sys, os, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    for d, _, fs in os.walk('.'):\n"
                           "        for f in fs:\n"
                           "            with open(os.path.join(d, f), 'rb') as src, "
                           "z.open(os.path.join(d, f), 'w', force_zip64=True) as dst:\n"
                           "                dst.write(src.read())\n"};
        QTest::addRow("Python zipfile")
            << QStringList{"python3", "-c",
                           "import sys, os, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    for d, _, fs in os.walk('.'):\n"
                           "        z.write(d)\n"
                           "        for f in fs: z.write(os.path.join(d, f))\n"};
    }
    void archivesOfOtherWriters()
    {
        QFETCH(QStringList, command);
        const QString root = sampleTree();
        const QString archive =
            path(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') +
                 QStringLiteral(".zip"));
        QFile::remove(archive);
        // The first word is the program and the rest become its arguments.
        const QString program = command.takeFirst();
        QCOMPARE(run(program, command + QStringList{archive, QStringLiteral(".")}, root), 0);
        const QString out = path(QStringLiteral("de-") + QFileInfo(archive).baseName());
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        QVERIFY(z.Extract(out, true, true));
        QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.value(0).second));
        // Identical trees mean every file came out with its bytes and nothing extra appeared.
        QCOMPARE(tree(out), tree(root));
    }

    void emptyEntriesCreateNothing()
    {
        const QString archive = path(QStringLiteral("vides.zip"));
        writeFile(archive,
                  craft({{"dossier/", "", 0}, {"dossier/vide.txt", "", 8}, {"plein.txt", "x", 8}}));
        ZipExtractionClass z;
        QVERIFY(z.OpenZip(archive));
        QVERIFY(z.Extract(path(QStringLiteral("vides")), true, true));
        QCOMPARE(
            QDir(path(QStringLiteral("vides"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"plein.txt"});
    }

    void flatCollisions()
    {
        const QString archive = path(QStringLiteral("doublons.zip"));
        writeFile(archive, craft({{"a/x.txt", "premier"}, {"b/x.txt", "second"}}));
        // With folders dropped both entries land on x.txt. Without overwrite the first is kept and
        // the second reports 11; with overwrite the second replaces the first silently.
        for (bool overwrite : {false, true}) {
            const QString out =
                path(overwrite ? QStringLiteral("plat-remplace") : QStringLiteral("plat-garde"));
            Recorder r;
            ZipExtractionClass z;
            r.attach(z);
            QVERIFY(z.OpenZip(archive));
            QVERIFY(z.Extract(out, false, overwrite));
            QCOMPARE(readFile(out + QStringLiteral("/x.txt")),
                     overwrite ? QByteArray("second") : QByteArray("premier"));
            QCOMPARE(r.numbers(), overwrite ? QList<int>{} : QList<int>{11});
            if (!overwrite)
                QCOMPARE(r.errors[0].second, QStringLiteral("The file ") + out +
                                                 QStringLiteral("/x.txt already exists"));
        }
    }

    void symbolicLinksInTheFolderAreNotFollowed()
    {
        const QString archive = path(QStringLiteral("liens.zip"));
        writeFile(archive, craft({{"d/x.txt", "par le dossier"},
                                  {"y.txt", "par le fichier"},
                                  {"z.txt", "normal"}}));
        for (bool overwrite : {false, true}) {
            const QString out =
                path(overwrite ? QStringLiteral("liens-remplace") : QStringLiteral("liens-garde"));
            const QString outside = out + QStringLiteral("-dehors");
            QVERIFY(QDir().mkpath(out));
            QVERIFY(QDir().mkpath(outside));
            // A folder that leads outside, and a file link whose target does not exist yet.
            QVERIFY(QFile::link(outside, out + QStringLiteral("/d")));
            QVERIFY(
                QFile::link(outside + QStringLiteral("/y.txt"), out + QStringLiteral("/y.txt")));
            Recorder r;
            ZipExtractionClass z;
            r.attach(z);
            QVERIFY(z.OpenZip(archive));
            // The return value is not checked here; the outcome is judged by the folders, the
            // errors and the links left behind.
            z.Extract(out, true, overwrite);
            QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList());
            QCOMPARE(r.numbers(), QList<int>({ZipExtractionClass::SymbolicLink,
                                              ZipExtractionClass::SymbolicLink}));
            QCOMPARE(readFile(out + QStringLiteral("/z.txt")), QByteArray("normal"));
            // The dangling link stays a link and no file is created at its target.
            QVERIFY(QFileInfo(out + QStringLiteral("/y.txt")).isSymLink()); // left as it was
        }
    }

    void wrongChecksum()
    {
        const QString archive = path(QStringLiteral("crc.zip"));
        // The deflated entry carries a wrong CRC and the stored one claims CRC 1; bon.txt is
        // correct.
        writeFile(archive, craft({{"abime.txt", "contenu", 8, 0x12345678},
                                  {"bon.txt", "ok", 8},
                                  {"stocke.txt", "brut", 0, 1}}));
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        QVERIFY(z.Extract(path(QStringLiteral("crc")), true, true)); // the others go on
        // Both bad entries report 5 while Extract still returns true because the good entry is
        // written.
        QCOMPARE(r.numbers(), QList<int>({5, 5}));
        QVERIFY(!QFile::exists(path(QStringLiteral("crc/abime.txt"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("crc/stocke.txt"))));
        QCOMPARE(readFile(path(QStringLiteral("crc/bon.txt"))), QByteArray("ok"));
        // Only bon.txt is in the folder, so the data of the failed entries was never left on disk
        // under any name.
        QCOMPARE(QDir(path(QStringLiteral("crc"))).entryList(QDir::Files | QDir::Hidden).size(),
                 1); // no temporary left
    }

    void cancelInTheFirstProgress()
    {
        const QString archive = path(QStringLiteral("annule.zip"));
        writeFile(archive, craft({{"un.txt", "1"}, {"deux.txt", "2"}}));
        Recorder r;
        ZipExtractionClass z;
        // Cancelling on the first progress call still lets the first entry be written, stops
        // before the second and makes Extract return false.
        r.cancelAt = 1;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        QVERIFY(!z.Extract(path(QStringLiteral("annule")), true, true));
        QVERIFY(QFile::exists(path(QStringLiteral("annule/un.txt"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("annule/deux.txt"))));
    }

    void unsupportedMethod()
    {
        const QString archive = path(QStringLiteral("methode.zip"));
        // Method 12 makes craft store the bytes raw; the reader reports 4 for that entry and goes
        // on to ok.txt.
        writeFile(archive, craft({{"bz.txt", "data", 12}, {"ok.txt", "ok", 8}}));
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        QVERIFY(z.Extract(path(QStringLiteral("methode")), true, true));
        QCOMPARE(r.errors.value(0),
                 qMakePair(4, QStringLiteral("The compression Method for bz.txt is unsupported")));
        QVERIFY(QFile::exists(path(QStringLiteral("methode/ok.txt"))));
    }

    // Entries that would escape the folder, sizes that lie, offsets that point nowhere.
    void craftedArchives_data()
    {
        QTest::addColumn<QByteArray>("archive");
        // answer is Extract's expected result, errors the expected codes in order, and extracted
        // the files expected in the target folder.
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QList<int>>("errors");
        QTest::addColumn<QStringList>("extracted");
        // 14 marks a name that would leave the folder or holds a control character; the good entry
        // beside it is still written.
        QTest::addRow("parent folder") << craft({{"../evil.txt", "x"}, {"ok.txt", "ok"}}) << true
                                       << QList<int>{14} << QStringList{"ok.txt"};
        QTest::addRow("nested parent")
            << craft({{"a/../../evil.txt", "x"}}) << true << QList<int>{14} << QStringList{};
        QTest::addRow("absolute path")
            << craft({{"/tmp/evil.txt", "x"}}) << true << QList<int>{14} << QStringList{};
        QTest::addRow("backslash root")
            << craft({{"\\evil.txt", "x"}}) << true << QList<int>{14} << QStringList{};
        QTest::addRow("NUL inside the name")
            << craft({{QByteArray("a\0b.txt", 7), "x"}}) << true << QList<int>{14} << QStringList{};
        QTest::addRow("line feed inside the name")
            << craft({{"a\nb.txt", "x"}, {"ok.txt", "ok"}}) << true << QList<int>{14}
            << QStringList{"ok.txt"};
        QTest::addRow("terminal escape inside the name")
            << craft({{"\x1b]0;titre\x07x.txt", "x"}}) << true << QList<int>{14} << QStringList{};
        // Flag 0x800 makes the name read as UTF-8, so the C1 control named by the row reaches the
        // name check.
        QTest::addRow("C1 control in a UTF-8 name") << craft({{"a\xc2\x9b"
                                                               "31mb.txt",
                                                               "x", 0, -1, -1, -1, 0x800}})
                                                    << true << QList<int>{14} << QStringList{};
        QTest::addRow("drive letter")
            << craft({{"C:\\evil.txt", "x"}}) << true << QList<int>{14} << QStringList{};
        // A declared size near the 32-bit limit is refused from the header with 6, before any data
        // is inflated.
        QTest::addRow("claims 4 GB")
            << craft({{"gros.bin", QByteArray(1000, 'a'), 8, -1, 0xFFFFFFF0LL}}) << true
            << QList<int>{6} << QStringList{};
        // A size off by one or far too small is caught after inflating, when the bytes do not
        // match the header: 5.
        QTest::addRow("claims a little more")
            << craft({{"plus.bin", QByteArray(1000, 'a'), 8, -1, 1001}}) << true << QList<int>{5}
            << QStringList{};
        QTest::addRow("claims less") << craft({{"moins.bin", QByteArray(100000, 'a'), 8, -1, 10}})
                                     << true << QList<int>{5} << QStringList{};
        // A stored entry whose declared size differs from its stored length is rejected from the
        // header with 6.
        QTest::addRow("stored with a wrong size")
            << craft({{"s.bin", "abc", 0, -1, 3000}}) << true << QList<int>{6} << QStringList{};
        QTest::addRow("local header past the end")
            << craft({{"loin.txt", "x", 8, -1, -1, 0x7FFFFFF0}}) << true << QList<int>{6}
            << QStringList{};
        // Both names are six bytes long, so offsets stay valid; the renamed entry gives 6 and
        // b.txt is still written.
        QTest::addRow("local name differs from the directory")
            << localNamed(craft({{"ok.txt", "x"}, {"b.txt", "y"}}), "ok.txt", "ko.txt") << true
            << QList<int>{6} << QStringList{"b.txt"};
        // Both names are eleven bytes long; a mismatch between the two headers is refused with 6
        // before the local name's escape is considered.
        QTest::addRow("local name climbs out")
            << localNamed(craft({{"aaaaaaa.txt", "x"}}), "aaaaaaa.txt", "../evil.txt") << true
            << QList<int>{6} << QStringList{};
        // 60000 entries are claimed for one; the directory problems in this and the next two rows
        // are found by Extract, which returns false with 2 while OpenZip still succeeds.
        QTest::addRow("impossible entry count")
            << craft({{"a.txt", "x"}}, 60000) << false << QList<int>{2} << QStringList{};
        QByteArray truncated = craft({{"a.txt", QByteArray(5000, 'z')}});
        // Removing 30 bytes shifts everything after offset 40, so the end record's directory
        // offset points 30 bytes past where the directory now starts.
        truncated.remove(40, 30); // the data is cut short: the directory no longer lines up
        QTest::addRow("truncated data") << truncated << false << QList<int>{2} << QStringList{};
        QByteArray badCentral = craft({{"a.txt", "x"}, {"b.txt", "y"}});
        // The first central record's signature loses its first byte.
        badCentral[badCentral.indexOf("PK\x01\x02") + 0] = 'X';
        QTest::addRow("damaged directory") << badCentral << false << QList<int>{2} << QStringList{};
    }
    void craftedArchives()
    {
        QFETCH(QByteArray, archive);
        QFETCH(bool, answer);
        QFETCH(QList<int>, errors);
        QFETCH(QStringList, extracted);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        const QString file = path(tag + QStringLiteral(".zip"));
        writeFile(file, archive);
        const QString base = path(QStringLiteral("piege-") + tag);
        // The target lies two levels under base, so a name climbing out with ../ would land in
        // dedans or base, both checked below.
        const QString out = base + QStringLiteral("/dedans/cible");
        QVERIFY(QDir().mkpath(out));
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(file));
        QCOMPARE(z.Extract(out, true, true), answer);
        QCOMPARE(r.numbers(), errors);
        // entryList sorts by name, matching the order of the expected lists.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), extracted);
        // Nothing was written beside or above the target folder.
        QCOMPARE(QDir(base + QStringLiteral("/dedans"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"cible"});
        // Only the absolute-path row could have produced this file.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/evil.txt")));
        // What the reader says may go to a terminal: no control character in it.
        QStringList said = r.statuses;
        // Every status and error text is checked, since both carry names taken from the archive.
        for (const auto& e : std::as_const(r.errors))
            said << e.second;
        for (const QString& t : std::as_const(said))
            for (const QChar c : t)
                QVERIFY2(c.category() != QChar::Other_Control,
                         qPrintable(t.toUtf8().toPercentEncoding()));
    }

    // A name with control characters is not written into an archive, and is shown escaped.
    void namesWithControlCharactersAreNotWritten_data()
    {
        // An empty entryName makes AddFile use the source file's own name.
        QTest::addColumn<QString>("fileName");  // of the source file
        QTest::addColumn<QString>("entryName"); // given to AddFile
        QTest::addColumn<QString>("shown");
        QTest::addRow("given name") << "propre.txt"
                                    << "a\nb.txt"
                                    << "a\\x0Ab.txt";
        QTest::addRow("source file's name") << "c\rd.txt"
                                            << ""
                                            << "c\\x0Dd.txt";
        QTest::addRow("terminal escape") << "\x1b[2Jz.txt"
                                         << ""
                                         << "\\x1B[2Jz.txt";
    }
    void namesWithControlCharactersAreNotWritten()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, entryName);
        QFETCH(QString, shown);
        const QString folder =
            path(QStringLiteral("noms-") + QString::fromLatin1(QTest::currentDataTag()));
        const QString source = folder + u'/' + fileName;
        writeFile(source, "contenu");
        ZipClass writer;
        // The entry is refused outright, so nothing is counted and ErrorText holds the escaped
        // name.
        QVERIFY(!writer.AddFile(source, entryName));
        QCOMPARE(writer.FileCount(), 0);
        QVERIFY2(writer.ErrorText().contains(shown), qPrintable(writer.ErrorText()));

        // Only rows whose name comes from the source file go on to the command-line check.
        if (!entryName.isEmpty())
            return;
        const QString archive = folder + QStringLiteral("/sortie.zip");
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("zip"), archive, source});
        QVERIFY(p.waitForFinished(60000));
        // The zip command exits 1, writes the escaped name to standard error with no control
        // character except line feeds, and creates no archive.
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(shown), qPrintable(err));
        for (const QChar c : err)
            QVERIFY(c == u'\n' || c.category() != QChar::Other_Control);
        QVERIFY(!QFile::exists(archive));
    }

    // A failed entry never costs the file it would have replaced.
    void oldFileKeptWhenTheEntryFails_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<int>("error");
        // A wrong CRC or data shorter than announced gives 5; a wrong local signature or a header
        // past the end gives 6.
        QTest::addRow("wrong checksum") << craft({{"cible.txt", "nouveau", 8, 0x1234}}) << 5;
        QTest::addRow("data shorter than announced")
            << craft({{"cible.txt", QByteArray(5000, 'n'), 8, -1, 5001}}) << 5;
        QTest::addRow("wrong local signature")
            << craft({{"cible.txt", "nouveau", 8, -1, -1, -1, 0, 0x04034B51}}) << 6;
        QTest::addRow("local header past the end")
            << craft({{"cible.txt", "nouveau", 8, -1, -1, 0x7FFFFFF0}}) << 6;
        // Flag bit 0 set marks the entry encrypted: 15. Method 12: 4.
        QTest::addRow("encrypted") << craft({{"cible.txt", "nouveau", 8, -1, -1, -1, 1}}) << 15;
        QTest::addRow("unsupported method") << craft({{"cible.txt", "nouveau", 12}}) << 4;
    }
    void oldFileKeptWhenTheEntryFails()
    {
        QFETCH(QByteArray, archive);
        QFETCH(int, error);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        const QString out = path(QStringLiteral("garde-") + tag);
        writeFile(out + QStringLiteral("/cible.txt"), "ancien contenu");
        writeFile(path(tag + QStringLiteral(".zip")), archive);
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(path(tag + QStringLiteral(".zip"))));
        // The failed entry is the only one, yet Extract returns true; the error alone reports it.
        QVERIFY(z.Extract(out, true, true));
        QCOMPARE(r.numbers(), QList<int>{error});
        QVERIFY(!r.errors[0].second.isEmpty());
        QCOMPARE(readFile(out + QStringLiteral("/cible.txt")), QByteArray("ancien contenu"));
        // Only the old file is there: no temporary copy of the failed entry remains.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"cible.txt"});
    }

    // A full disk (a file-size limit): the failure is reported with the system's reason,
    // the old file and the old archive stay, no temporary file is left.
    void fullDisk()
    {
        const QString out = path(QStringLiteral("plein"));
        writeFile(out + QStringLiteral("/gros.bin"), "ancien");
        // Random bytes from the global generator do not compress, so this test's archives hold
        // about 700000 bytes, far above the 100000-byte limit.
        QByteArray big(700000, Qt::Uninitialized);
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(QRandomGenerator::global()->bounded(256));
        writeFile(path(QStringLiteral("source-plein/gros.bin")), big);
        const QString archive = path(QStringLiteral("plein.zip"));
        // The large entry is stored and the small one deflated, so only the first exceeds the
        // limit.
        writeFile(archive, craft({{"gros.bin", big, 0}, {"petit.txt", "petit"}}));
        // The archive is read first so that the failed WriteZip can be shown to leave it
        // unchanged.
        const QByteArray archiveBefore = readFile(archive);
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        ZipClass writer;
        QVERIFY(writer.AddFile(path(QStringLiteral("source-plein/gros.bin"))));
        QVERIFY(z.OpenZip(archive));
        {
            // The limit applies to both the extraction and the rewrite of the archive, and is
            // lifted at the end of this block before the checks.
            FileSizeLimit limit(100000);
            // Only the large entry fails, with WriteFailed; petit.txt is still written, so Extract
            // returns true.
            QVERIFY(z.Extract(out, true, true));
            QVERIFY(!writer.WriteZip(archive, true));
        }
        QCOMPARE(r.numbers(), QList<int>{ZipExtractionClass::WriteFailed});
        QCOMPARE(r.errors[0].second, QStringLiteral("Can't write the file ") + out +
                                         QStringLiteral("/gros.bin: File too large"));
        QCOMPARE(readFile(out + QStringLiteral("/gros.bin")), QByteArray("ancien"));
        QCOMPARE(readFile(out + QStringLiteral("/petit.txt")), QByteArray("petit"));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // The writer's error is the system's reason alone, without a path.
        QCOMPARE(writer.ErrorText(), QStringLiteral("File too large"));
        // The reader is closed before the archive is read back and compared.
        z.CloseZip();
        QCOMPARE(readFile(archive), archiveBefore);
        // No file other than plein.zip matches plein.zip*: the failed rewrite left no temporary
        // file beside it.
        QCOMPARE(QDir(m_dir.path())
                     .entryList({QStringLiteral("plein.zip*")}, QDir::Files | QDir::Hidden),
                 QStringList{"plein.zip"});

        // The commands say so and end with a failure status, under a limit set as a shell
        // sets it: the signal at its default (this test ignores it), so the program must
        // not die of it.
        QProcess p;
        // Runs in the child before exec; an ignored signal would stay ignored across exec, so the
        // child sets it back to default.
        p.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit l{};
            getrlimit(RLIMIT_FSIZE, &l);
            // 200 × 1024 = 204800 bytes, still below the large entry's size.
            l.rlim_cur = 200 * 1024;
            setrlimit(RLIMIT_FSIZE, &l);
        });
        p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("unzip"), archive, out});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // unzip ends with 2 and writes an "Erreur 19" line to standard error; the old gros.bin
        // stays.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromUtf8(p.readAllStandardError())
                    .contains(QStringLiteral("Erreur 19 : Can't write the file ")));
        QCOMPARE(readFile(out + QStringLiteral("/gros.bin")), QByteArray("ancien"));
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("zip"), archive, path(QStringLiteral("source-plein/gros.bin"))});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // zip ends with 1 with the system's reason and leaves the archive as it was.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(
            QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("File too large")));
        QCOMPARE(readFile(archive), archiveBefore);
    }

    // Eight entries sharing one entry's data: refused before anything is written.
    void overlappingEntries()
    {
        const QByteArray zeros(200000, '\0');
        QList<Raw> entries{{"a.bin", zeros}};
        for (const char* n : {"b.bin", "c.bin", "d.bin", "e.bin", "f.bin", "g.bin", "h.bin"})
            entries.append(Raw{n, zeros, 8, -1, -1, 0});
        const QString archive = path(QStringLiteral("bombe.zip"));
        writeFile(archive, craft(entries));
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        // The overlap is detected before any entry is written: Extract fails with Overlapping and
        // the folder stays empty.
        QVERIFY(!z.Extract(path(QStringLiteral("bombe")), true, true));
        QCOMPARE(r.numbers(), QList<int>{ZipExtractionClass::Overlapping});
        QVERIFY(r.errors[0].second.contains(QStringLiteral("zip bomb")));
        QVERIFY(QDir(path(QStringLiteral("bombe"))).isEmpty());
    }

    void declaredSizesBeyondTheFreeSpace()
    {
        // Only availableBytes is overridden, so the free space seen by the reader is 1000 bytes.
        struct SmallDisk : ZipExtractionClass {
            qint64 availableBytes(const QString&) const override { return 1000; }
        };
        const QString archive = path(QStringLiteral("place.zip"));
        writeFile(archive,
                  craft({{"a.txt", QByteArray(600, 'a')}, {"b.txt", QByteArray(600, 'b')}}));
        const QString out = path(QStringLiteral("place"));
        writeFile(out + QStringLiteral("/a.txt"), "ancien");
        Recorder r;
        SmallDisk z;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        // 600 + 600 = 1200 declared bytes exceed 1000 free, so nothing is written, not even a.txt,
        // which would only replace an existing file.
        QVERIFY(!z.Extract(out, true, true));
        QCOMPARE(r.numbers(), QList<int>{ZipExtractionClass::NoSpace});
        QCOMPARE(r.errors[0].second, QStringLiteral("Not enough free space in ") + out +
                                         QStringLiteral(": 1200 bytes to extract, 1000 free"));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
        QCOMPARE(readFile(out + QStringLiteral("/a.txt")), QByteArray("ancien"));
    }

    // A link already in the folder is never written through, file or folder.
    void symbolicLinksInTheFolder()
    {
        const QString outside = path(QStringLiteral("dehors"));
        writeFile(outside + QStringLiteral("/secret.txt"), "secret");
        const QString out = path(QStringLiteral("liens"));
        QVERIFY(QDir().mkpath(out));
        // lien.txt points at a file outside the folder and sous at the outside folder itself.
        QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"),
                            out + QStringLiteral("/lien.txt")));
        QVERIFY(QFile::link(outside, out + QStringLiteral("/sous")));
        const QString archive = path(QStringLiteral("liens.zip"));
        writeFile(archive,
                  craft({{"lien.txt", "pirate"}, {"sous/x.txt", "pirate"}, {"ok.txt", "ok"}}));
        // Both modes must refuse the two linked paths, with or without overwrite.
        for (bool overwrite : {true, false}) {
            Recorder r;
            ZipExtractionClass z;
            r.attach(z);
            QVERIFY(z.OpenZip(archive));
            QVERIFY(z.Extract(out, true, overwrite));
            QCOMPARE(r.numbers(), QList<int>({ZipExtractionClass::SymbolicLink,
                                              ZipExtractionClass::SymbolicLink}));
            QCOMPARE(
                r.errors[0].second,
                QStringLiteral("The file ") + out +
                    QStringLiteral("/lien.txt is a symbolic link: nothing is written through it"));
            QCOMPARE(readFile(outside + QStringLiteral("/secret.txt")), QByteArray("secret"));
            QCOMPARE(QDir(outside).entryList(QDir::Files | QDir::Hidden),
                     QStringList{"secret.txt"});
            QVERIFY(QFileInfo(out + QStringLiteral("/lien.txt")).isSymLink());
            QCOMPARE(readFile(out + QStringLiteral("/ok.txt")), QByteArray("ok"));
            // Removing ok.txt lets the next pass write it afresh instead of finding it already
            // there.
            QFile::remove(out + QStringLiteral("/ok.txt"));
        }
    }

    void encryptedByInfoZip()
    {
        const QString root = sampleTree();
        const QString archive = path(QStringLiteral("chiffre.zip"));
        // zip -P encrypts all four sample files.
        QCOMPARE(run(QStringLiteral("zip"),
                     {QStringLiteral("-qr"), QStringLiteral("-P"), QStringLiteral("secret"),
                      archive, QStringLiteral(".")},
                     root),
                 0);
        const QString out = path(QStringLiteral("chiffre"));
        writeFile(out + QStringLiteral("/ventes.csv"), "ancien");
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        QVERIFY(z.Extract(out, true, true));
        // Each of the four entries reports Encrypted, yet Extract returns true.
        QCOMPARE(r.numbers(), QList<int>(4, ZipExtractionClass::Encrypted));
        QVERIFY(r.errors[0].second.endsWith(
            QStringLiteral(" is encrypted: it cannot be extracted without its password")));
        // Nothing new was written and the existing ventes.csv keeps its old bytes.
        QCOMPARE(tree(out).keys(), QStringList{"ventes.csv"});
        QCOMPARE(readFile(out + QStringLiteral("/ventes.csv")), QByteArray("ancien"));
    }

    void streamedFromAPipe()
    {
        const QString root = sampleTree();
        const QString archive = path(QStringLiteral("tube.zip"));
        QCOMPARE(
            run(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("zip -q \"$0\" - < ventes.csv"), archive},
                root),
            0);
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        QVERIFY(z.Extract(path(QStringLiteral("tube")), true, true));
        QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.value(0).second));
        QCOMPARE(readFile(path(QStringLiteral("tube/-"))),
                 readFile(root + QStringLiteral("/ventes.csv")));
    }

    // More than 65,535 entries: the zip64 end record gives the count.
    void seventyThousandEntries()
    {
        const QString archive = path(QStringLiteral("nombreux.zip"));
        QCOMPARE(
            run(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                                "    for i in range(70000): z.writestr('vide/%05d' % i, b'')\n"
                                "    z.writestr('fin.txt', b'fin')\n"),
                 archive}),
            0);
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(archive));
        QVERIFY(z.Extract(path(QStringLiteral("nombreux")), true, true));
        QVERIFY(r.errors.isEmpty());
        // Progress is emitted once per entry, empty ones included.
        QCOMPARE(r.progressCount, 70001);
        QCOMPARE(readFile(path(QStringLiteral("nombreux/fin.txt"))), QByteArray("fin"));
    }

    void multiDiskArchive()
    {
        const QString root = path(QStringLiteral("parts"));
        // 200000 random bytes do not compress, so the 64k split yields several parts.
        QByteArray noise(200000, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char(QRandomGenerator::global()->bounded(256));
        writeFile(root + QStringLiteral("/bruit.bin"), noise);
        QCOMPARE(run(QStringLiteral("zip"),
                     {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("64k"),
                      QStringLiteral("parts.zip"), QStringLiteral("bruit.bin")},
                     root),
                 0);
        Recorder r;
        ZipExtractionClass z;
        r.attach(z);
        QVERIFY(z.OpenZip(root + QStringLiteral("/parts.zip")));
        // The archive opens, but Extract refuses it with MultiDisk and writes nothing.
        QVERIFY(!z.Extract(path(QStringLiteral("parts-out")), true, true));
        QCOMPARE(r.numbers(), QList<int>{ZipExtractionClass::MultiDisk});
        QCOMPARE(r.errors[0].second,
                 QStringLiteral("The file ") + root +
                     QStringLiteral(
                         "/parts.zip is one part of a multi-disk archive: join its parts first"));
        QVERIFY(QDir(path(QStringLiteral("parts-out"))).isEmpty());
    }

    void dosDateAndTime()
    {
        // The year since 1980 sits in bits 9 to 15, the month in bits 5 to 8 and the day in bits 0
        // to 4.
        QCOMPARE(ZipFile::DosDate(QDate(2026, 12, 11)),
                 quint16((2026 - 1980) * 512 + 12 * 32 + 11));
        // Hours sit in bits 11 to 15, minutes in bits 5 to 10 and seconds halved in bits 0 to 4,
        // so 59 seconds stores 29.
        QCOMPARE(ZipFile::DosTime(QTime(13, 45, 59)), quint16(13 * 2048 + 45 * 32 + 29));
        // 33 is year offset 0, month 1, day 1; a date before the range is held there.
        QCOMPARE(ZipFile::DosDate(QDate(1980, 1, 1)), quint16(33));
        QCOMPARE(ZipFile::DosDate(QDate(1975, 6, 1)), quint16(33));
        // A date after the range is held at year offset 127, month 12, day 31.
        QCOMPARE(ZipFile::DosDate(QDate(2150, 1, 1)), quint16(127 * 512 + 12 * 32 + 31));
    }

    // What Info-ZIP's unzip lists of an archive written by automat-cmd zip: accented names
    // whole, and dates outside 1980-2107 held at the nearest one instead of wrapped.
    void namesAndDatesSeenByInfoZip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QString>("listed"); // zipinfo -T: yyyymmdd.hhmmss
        QTest::addRow("accented name")
            << QStringLiteral("été à Noël.txt") << QDateTime(QDate(2026, 7, 14), QTime(10, 20, 30))
            << QStringLiteral("20260714.102030");
        QTest::addRow("before 1980")
            << QStringLiteral("ancien.txt") << QDateTime(QDate(1975, 6, 1), QTime(12, 0))
            << QStringLiteral("19800101.000000");
        // The time is held at 23:59:58, the latest a halved-seconds field can record.
        QTest::addRow("after 2107")
            << QStringLiteral("futur.txt") << QDateTime(QDate(2150, 1, 1), QTime(12, 0))
            << QStringLiteral("21071231.235958");
    }
    void namesAndDatesSeenByInfoZip()
    {
        QFETCH(QString, name);
        QFETCH(QDateTime, modified);
        QFETCH(QString, listed);
        const QString source = path(QStringLiteral("dates/") + name);
        writeFile(source, "contenu");
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The modification time is set on the source, and AUTOMAT_CMD zip stores it in the entry.
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        const QString archive = path(QStringLiteral("dates.zip"));
        QFile::remove(archive);
        QCOMPARE(run(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("zip"), archive, source}), 0);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A UTF-8 locale keeps zipinfo's listing comparable with the accented name decoded here.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("zipinfo"), {QStringLiteral("-T"), archive});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral(" %1 %2\n").arg(listed, name)), qPrintable(out));
        // Extracted by unzip under its own name.
        const QString into = path(QStringLiteral("dates-unzip"));
        QDir().mkpath(into);
        p.setWorkingDirectory(into);
        // The same QProcess is reused in the new working directory; -o overwrites without asking.
        p.start(QStringLiteral("unzip"), {QStringLiteral("-oq"), archive});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(readFile(into + u'/' + name), QByteArray("contenu"));
    }

    void unzipOfTheMainWindow()
    {
        const QString archive = path(QStringLiteral("fenetre.zip"));
        writeFile(archive, craft({{"dossier/a.txt", "a"}}));
        ScriptedUi ui;
        AppSettings s;
        // Unzip is used without calling load().
        FrmPrincipal w(ui, s);
        w.Unzip(archive, path(QStringLiteral("fenetre")));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Zip files extracted successfully"));
        // Success is shown with the information icon.
        QVERIFY(ui.shown().last().icon == Ui::Icon::Information);
        QCOMPARE(readFile(path(QStringLiteral("fenetre/dossier/a.txt"))), QByteArray("a"));
        ui.clear();
        w.Unzip(path(QStringLiteral("absent.zip")), path(QStringLiteral("fenetre")));
        QCOMPARE(ui.lastMessage(), QStringLiteral("The file ") +
                                       path(QStringLiteral("absent.zip")) +
                                       QStringLiteral(" doesn't exist"));
        // A failed entry is shown, never the success message.
        ui.clear();
        // The changed archive's first entry carries a wrong CRC, so the earlier a.txt must
        // survive.
        writeFile(archive, craft({{"dossier/a.txt", "nouveau", 8, 0x1234}, {"b.txt", "b"}}));
        w.Unzip(archive, path(QStringLiteral("fenetre")));
        QCOMPARE(ui.shown().size(), 1);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Data checksum error in ") +
                                       path(QStringLiteral("fenetre/dossier/a.txt")));
        // A failed entry is shown as one box titled "Erreur" with the checksum message, not the
        // success message.
        QCOMPARE(ui.shown().last().title, QStringLiteral("Erreur"));
        QCOMPARE(readFile(path(QStringLiteral("fenetre/dossier/a.txt"))), QByteArray("a"));
    }

    void commandLine()
    {
        const QString root = sampleTree();
        const QString archive = path(QStringLiteral("cli.zip"));
        QCOMPARE(run(QStringLiteral(AUTOMAT_CMD),
                     {QStringLiteral("zip"), archive, root + QStringLiteral("/ventes.csv"),
                      root + QStringLiteral("/docs/notes.txt"), QStringLiteral("--comment"),
                      QStringLiteral("c")}),
                 0);
        QCOMPARE(run(QStringLiteral(AUTOMAT_CMD),
                     {QStringLiteral("unzip"), archive, path(QStringLiteral("cli"))}),
                 0);
        // The command-line zip keeps file names only, so notes.txt comes out flat.
        QCOMPARE(readFile(path(QStringLiteral("cli/notes.txt"))),
                 readFile(root + QStringLiteral("/docs/notes.txt")));
        // With --no-overwrite the existing files make unzip end with 2.
        QCOMPARE(run(QStringLiteral(AUTOMAT_CMD),
                     {QStringLiteral("unzip"), archive, path(QStringLiteral("cli")),
                      QStringLiteral("--no-overwrite")}),
                 2);
        // A missing archive or a missing source file ends the command with 1.
        QCOMPARE(run(QStringLiteral(AUTOMAT_CMD),
                     {QStringLiteral("unzip"), path(QStringLiteral("absent.zip")),
                      path(QStringLiteral("cli"))}),
                 1);
        QCOMPARE(run(QStringLiteral(AUTOMAT_CMD),
                     {QStringLiteral("zip"), archive, path(QStringLiteral("absent.txt"))}),
                 1);
        // An entry whose local header names another file is refused, and said so.
        const QString twoNames = path(QStringLiteral("deux-noms.zip"));
        writeFile(twoNames, localNamed(craft({{"ok.txt", "x"}}), "ok.txt", "ko.txt"));
        QCOMPARE(run(QStringLiteral(AUTOMAT_CMD),
                     {QStringLiteral("unzip"), twoNames, path(QStringLiteral("cli-deux"))}),
                 2);
        // The refused entry leaves the target folder without files.
        QVERIFY(QDir(path(QStringLiteral("cli-deux"))).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(TstZip)
#include "tst_zip.moc"
