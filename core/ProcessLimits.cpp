#include "ProcessLimits.h"

#include <csignal>

namespace ProcessLimits
{

void writesFailPastTheFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace ProcessLimits
