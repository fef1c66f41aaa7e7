#pragma once

// What both programs set up before their first write.
namespace ProcessLimits
{

// Under a file-size limit (ulimit -f) a write past it must fail with its reason
// (EFBIG), which the writer reports and after which the old file stays, instead of the
// signal killing the program without a word.
void writesFailPastTheFileSizeLimit();

} // namespace ProcessLimits
