// tarnwick-flash's command line: any arguments, and what it accepts is a run it can start.
#include <cstdint>
#include <cstdlib>

#include "cli/flash_options.h"
#include "engine/port_names.h"
#include "tests/fuzz/fuzz_args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CFlashOptions options;
    std::string strError;
    if (!ParseFlashOptions(SplitArgs(pData, nSize), options, strError)) {
        if (strError.empty())
            std::abort();  // a refusal always says why
        return 0;
    }
    // An empty image name is taken, as the dialog takes an empty field: the run then stops with
    // "Cannot open firmware file".
    if (options.nPort < 0 || options.nPort >= SERIAL_PORT_COUNT)
        std::abort();
    return 0;
}
