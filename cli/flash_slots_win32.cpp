// Slots on Windows are not built yet: one tarnwick-flash --station per port does the same.
#include "cli/flash_slots.h"

#include <cstdio>

#include "cli/flash_result.h"

int RunSlots(const std::vector<std::string>& /*vecArgs*/, const CFlashOptions& /*options*/)
{
    std::fputs("tarnwick-flash: several ports at once work on Linux only; on Windows start one\n"
               "tarnwick-flash --station per port\n",
               stderr);
    return kExitNotStarted;
}
