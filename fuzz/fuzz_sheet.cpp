// libFuzzer target for the parent's side of the workbook reading: every input is what a
// reader child could send down its pipe (a crashed, cut or garbled answer among them).
// The oracle: the parent never crashes, refuses by AppException only, and every line
// it hands over has one cell per column.
#include "core/AppException.h"
#include "formats/SheetStream.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_sheet";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir scratch;
    // The child: prints the answer it was given instead of reading a workbook.
    static const QString child = [] {
        const QString path = scratch.filePath(QStringLiteral("lecteur.sh"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("#!/bin/sh\nexec cat \"$2\"\n");
        f.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        return path;
    }();

    const QString answer = scratch.filePath(QStringLiteral("reponse.bin"));
    {
        QFile f(answer);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    SheetReader reader(child);
    reader.setIdleLimit(5000);
    try {
        reader.open(answer, QStringLiteral("Detail"));
        QVariantList cells;
        while (reader.next(cells))
            if (cells.size() != reader.columns().size())
                __builtin_trap();
    } catch (const AppException&) {
        // A refused answer: that file is set aside, the run goes on.
    }
    return 0;
}
