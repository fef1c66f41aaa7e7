// libFuzzer target for the zip reader: every input is written as an archive, opened
// and extracted (paths kept, files replaced) into a scratch folder, twice. The oracle:
// nothing lands beside the folder, and the second extraction over the first loses no
// file, leaves no temporary file, and keeps the old content of every file whose entry
// failed.
#include "sync/ZipExtractionClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstdint>

namespace
{

QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

const QByteArray kOld("contenu precedent");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_zip";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir scratch;

    const QString archive = scratch.filePath(QStringLiteral("entree.zip"));
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QString out = scratch.filePath(QStringLiteral("sortie/dedans"));
    {
        ZipExtractionClass zip;
        if (zip.OpenZip(archive))
            zip.Extract(out, true, true);
    }
    // Nothing may land beside the target folder.
    const QStringList beside = QDir(scratch.filePath(QStringLiteral("sortie")))
                                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (beside.size() > 1 || (beside.size() == 1 && beside.first() != QLatin1String("dedans")))
        __builtin_trap();

    // Every extracted file gets a known old content, then the archive is extracted again.
    const QStringList before = filesUnder(out);
    for (const QString& f : before) {
        QFile file(out + u'/' + f);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(kOld);
    }
    // The status names the entry's target; its errors come before its progress.
    QSet<QString> failed, written;
    QString current;
    bool currentFailed = false;
    {
        ZipExtractionClass zip;
        QObject::connect(&zip, &ZipExtractionClass::status, [&](const QString& t) {
            if (t.startsWith(QLatin1String("Extracting ...\\")))
                current = t.mid(15).replace(u'\\', u'/');
        });
        QObject::connect(&zip, &ZipExtractionClass::error,
                         [&](int, const QString&) { currentFailed = true; });
        QObject::connect(&zip, &ZipExtractionClass::progress, [&](int, bool*) {
            if (!current.isEmpty())
                (currentFailed ? failed : written).insert(current);
            current.clear();
            currentFailed = false;
        });
        if (zip.OpenZip(archive))
            zip.Extract(out, true, true);
    }
    // No file lost, none left over.
    if (filesUnder(out) != before)
        __builtin_trap();
    // A file whose entry failed (and that no other entry wrote) keeps its old content.
    for (const QString& f : std::as_const(failed)) {
        if (written.contains(f) || !before.contains(f))
            continue;
        QFile file(out + u'/' + f);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != kOld)
            __builtin_trap();
    }
    QDir(scratch.filePath(QStringLiteral("sortie"))).removeRecursively();
    return 0;
}
