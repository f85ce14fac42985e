// tarnwick-autopilot: runs Tarnwick's application object and presses its buttons itself.
// Usage: tarnwick-autopilot --firmware FILE [--screenshot PNG] [--cancel-at LINE
//        [--cancel-delay-ms N]] [--quiet]
// Exit status 0 when the run ended as asked (success box, or cancelled to idle), else 1.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include <sys/resource.h>

#include "tools/autopilot/autopilot.h"
#include "ui/loader_app.h"

// Parses the options, builds the pilot on the stack before theApp.InitInstance() runs the dialog,
// then prints the pilot's results and the process's resource use; it returns 2 when --firmware is
// missing, otherwise 0 or 1 as decided at the end.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Drives Tarnwick through Choose File, PROGRAM and the result box.");
    parser.addHelpOption();
    parser.addOptions({
        {"firmware", "Image to pick in the file chooser.", "file"},
        {"screenshot", "Save the dialog with its result box as a PNG.", "png"},
        {"cancel-at", "Press CANCEL once this status line has been shown for the delay.", "line"},
        {"cancel-delay-ms", "How long the line is up before CANCEL (default 1500).", "ms", "1500"},
        {"quiet", "Do not print each status line."},
    });
    parser.process(app);
    if (!parser.isSet("firmware")) {
        std::fprintf(stderr, "tarnwick-autopilot: --firmware is required\n");
        return 2;
    }
    CAutopilotOptions options;
    options.strFirmware = parser.value("firmware");
    options.strScreenshot = parser.value("screenshot");
    options.strCancelAt = parser.value("cancel-at");
    // QString::toInt gives 0 for text that is not a number, so a bad --cancel-delay-ms means
    // CANCEL with no delay; when the option is unset, the parser's default of 1500 applies.
    options.nCancelDelayMs = parser.value("cancel-delay-ms").toInt();
    options.bQuiet = parser.isSet("quiet");

    CAutopilot pilot(options);
    theApp.InitInstance();  // returns when the dialog has ended, as in the program itself

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system time of the whole process since it started, with seconds and microseconds
    // summed apart: 2 s + 400000 µs and 1 s + 700000 µs give 3 + 1.1 = 4.1 s.
    const double dCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("autopilot: result %s\n", pilot.m_bSucceeded ? "success" : pilot.m_bCancelled ? "cancelled" : "failure");
    std::printf("autopilot: run-ms %.0f\n", pilot.m_dRunMs);
    std::printf("autopilot: longest-ui-stall-ms %.1f\n", pilot.m_dLongestStallMs);
    if (pilot.m_dCancelToIdleMs)
        std::printf("autopilot: cancel-to-idle-ms %.0f\n", *pilot.m_dCancelToIdleMs);
    std::printf("autopilot: run-cpu-s %.3f\n", pilot.m_dRunCpuSeconds);
    std::printf("autopilot: cpu-s %.3f\n", dCpu);
    std::printf("autopilot: max-rss-kib %ld\n", usage.ru_maxrss);
    // With --cancel-at, the run counts as asked only when a cancel-to-idle time was measured, even
    // if the result was success; without it, only success counts.
    const bool bAsAsked = options.strCancelAt.isEmpty() ? pilot.m_bSucceeded : pilot.m_dCancelToIdleMs.has_value();
    return bAsAsked ? 0 : 1;
}
