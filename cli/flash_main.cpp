// tarnwick-flash: flashes one device from the command line with the dialog's engine and texts.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "cli/flash_output.h"
#include "cli/flash_platform.h"
#include "cli/flash_ports.h"
#include "cli/flash_run.h"
#include "version.h"

int main(int argc, char** argv)
{
    InstallStopHandlers();
    CFlashOptions options;
    std::string strError;
    if (!ParseFlashOptions(std::vector<std::string>(argv + 1, argv + argc), options, strError)) {
        std::fprintf(stderr, "tarnwick-flash: %s\nTry 'tarnwick-flash --help'.\n", strError.c_str());
        return 2;
    }
    if (options.bHelp) {
        std::fputs(FlashUsage().c_str(), stdout);
        return 0;
    }
    if (options.bVersion) {
        std::printf("tarnwick-flash %s\n", TARNWICK_VERSION);
        return 0;
    }
    if (options.bListPorts) {
        PrintPortList(ListPortsForDisplay(), options.eOutput == FlashOutput::Json, stdout);
        return 0;
    }

    CFlashOutput output(options.eOutput, stdout, stderr, IsTerminal(stderr));
    if (!options.strUsbSerial.empty()) {
        std::string strText;
        std::string strDetail;
        if (!ResolveUsbPort(ListPortRecords(), options, strText, strDetail)) {
            output.Result(strText, strDetail, 2);
            return 2;
        }
    }
    CFlashRun run(options, output);
    return run.Run();
}
