// libFuzzer target for what the reader child does with a machine's workbook before and
// while handing its lines over: the structure check of the compound file and of its
// sheet's records, and the reading of the cells from those records. Seeds: good
// workbooks and the damaged ones of the synchronisation tests.
// The oracles: neither crashes, the check refuses by AppException only, and a sheet the
// reader gives passes the check with its rows and columns.
#include "core/AppException.h"
#include "formats/BiffSheet.h"
#include "formats/SalesWorkbook.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    // The rows and columns the reader gives a good 25-line sheet, and an empty one's.
    for (const auto& [rows, columns] : {std::pair<unsigned, unsigned short>{26, 7}, {0, 0}}) {
        try {
            SalesWorkbook::verifyBytes(file, QStringLiteral("Detail"), rows, columns);
        } catch (const AppException&) {
        }
    }
    for (const QString& sheet : {QStringLiteral("Detail"), QString()}) {
        const std::unique_ptr<BiffSheet> own = BiffSheet::read(file, sheet);
        if (!own)
            continue;
        try {
            SalesWorkbook::verifyBytes(file, sheet, own->rowCount(), own->columnCount());
        } catch (const AppException&) {
            std::abort(); // a sheet read that its own check refuses
        }
        qsizetype texts = 0;
        for (int line = 0; line < own->lineCount(); ++line)
            for (int c = 0; c < own->columns().size(); ++c)
                texts += own->value(line, c).toString().size();
        if (texts < 0)
            std::abort();
    }
    return 0;
}
