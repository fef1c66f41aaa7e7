// libFuzzer target for the structure check of a machine's workbook (the compound file, the
// records of its sheet), which the reader child runs before handing any line over. Seeds:
// good workbooks and the damaged ones of the synchronisation tests.
// The oracle: the check never crashes and refuses by AppException only.
#include "core/AppException.h"
#include "formats/SalesWorkbook.h"

#include <QByteArray>
#include <cstdint>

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
    return 0;
}
