#include "ProcessLimits.h"

#include <QFile>
#include <csignal>
#include <sys/stat.h>

namespace ProcessLimits
{

void writesFailPastTheFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void filesOwnerOnly()
{
    ::umask(077);
}

void filesLikeDatabase(const QString& databaseFile)
{
    struct stat st {
    };
    if (databaseFile.isEmpty() || ::stat(QFile::encodeName(databaseFile).constData(), &st) != 0) {
        filesOwnerOnly();
        return;
    }
    // What the database grants to its group and others; folders get x where r is granted.
    const mode_t granted = st.st_mode & 066;
    const mode_t folders = granted | ((granted & 044) >> 2);
    ::umask(077 & ~folders);
}

} // namespace ProcessLimits
