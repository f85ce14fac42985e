// The shipped systemd unit: its command line, with the settings of the shipped example (the port,
// images and hash pointed at the test's own), must start a station that flashes a board, logs it
// where the unit says and ends cleanly on systemd's SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/flash_fixture.h"
#include "tests/support/http_client.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "KEY=value" lines of a unit or an environment file; comments and sections skipped.
std::map<std::string, std::string> Settings(const std::string& strText)
{
    std::map<std::string, std::string> mapOut;
    for (const std::string& strLine : SplitLines(strText)) {
        const std::size_t nEq = strLine.find('=');
        if (strLine.empty() || strLine[0] == '#' || strLine[0] == '[' || nEq == std::string::npos)
            continue;
        mapOut[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
    }
    return mapOut;
}

std::vector<std::string> Words(const std::string& strText)
{
    std::istringstream in(strText);
    std::vector<std::string> vecOut;
    for (std::string strWord; in >> strWord;)
        vecOut.push_back(strWord);
    return vecOut;
}

// ExecStart as systemd expands it: "$VAR" alone splits at white space, "${VAR}" stays one word
// (also inside one: "--http=${HTTP}"), "%i" is the instance; an unknown variable is reported as
// "<unset VAR>".
std::vector<std::string> Expand(const std::string& strExec, const std::map<std::string, std::string>& mapEnv,
                                const std::string& strInstance)
{
    auto value = [&mapEnv](const std::string& strName) {
        const auto it = mapEnv.find(strName);
        return it == mapEnv.end() ? "<unset " + strName + ">" : it->second;
    };
    std::vector<std::string> vecOut;
    for (std::string strWord : Words(strExec)) {
        for (std::size_t n; (n = strWord.find("%i")) != std::string::npos;)
            strWord.replace(n, 2, strInstance);
        if (strWord.size() > 1 && strWord[0] == '$' && strWord[1] != '{') {
            for (const std::string& strPart : Words(value(strWord.substr(1))))
                vecOut.push_back(strPart);
            continue;
        }
        for (std::size_t n; (n = strWord.find("${")) != std::string::npos;) {
            const std::size_t nEnd = strWord.find('}', n);
            strWord.replace(n, nEnd - n + 1, value(strWord.substr(n + 2, nEnd - n - 2)));
        }
        vecOut.push_back(strWord);
    }
    return vecOut;
}

// HTTP= as the example leaves it (off), and set to be served on a port of the system's choosing.
class SystemdUnit : public FlashTest, public testing::WithParamInterface<const char*> {};

TEST_P(SystemdUnit, RunsAStationThatStopsCleanly)
{
    const std::string strHttp = GetParam();
    const fs::path res = fs::path(TARNWICK_SOURCE_DIR) / "res" / "systemd";
    const auto mapUnit = Settings(ReadText(res / "tarnwick-station@.service"));
    EXPECT_EQ(mapUnit.at("Restart"), "on-failure");
    EXPECT_EQ(mapUnit.at("StateDirectory"), "tarnwick");
    EXPECT_EQ(mapUnit.at("EnvironmentFile"), "/etc/tarnwick/%i.conf");

    // The example's settings, the port and the images made the test's own.
    auto mapEnv = Settings(ReadText(res / "station.conf"));
    for (const char* pszKey : {"PORT", "FIRMWARE", "BOOTLOADER", "SHA256", "HTTP", "OPTIONS"})
        EXPECT_TRUE(mapEnv.count(pszKey)) << "the example sets " << pszKey;
    EXPECT_EQ(mapEnv["HTTP"], "") << "the page is off in the example";
    mapEnv["HTTP"] = strHttp;
    const fs::path link = m_dir / "ttyUSB-bench";
    mapEnv["PORT"] = link.string();
    mapEnv["FIRMWARE"] = (m_dir / "work" / "fw.spb").string();
    mapEnv["BOOTLOADER"] = (m_dir / "work" / "kestrobin.sdb").string();
    mapEnv["SHA256"] = PythonLines("import hashlib,sys\nprint(hashlib.sha256(open(sys.argv[1], \"rb\").read()).hexdigest())",
                                   {mapEnv["FIRMWARE"]}).at(0);

    std::vector<std::string> vecArgs = Expand(mapUnit.at("ExecStart"), mapEnv, "bench1");
    ASSERT_FALSE(vecArgs.empty());
    EXPECT_EQ(vecArgs[0], "/usr/bin/tarnwick-flash");
    vecArgs.erase(vecArgs.begin());
    const fs::path state = m_dir / "state";
    fs::create_directories(state);
    for (std::string& strArg : vecArgs) {
        EXPECT_EQ(strArg.find("<unset"), std::string::npos) << strArg;
        if (strArg.rfind("/var/lib/tarnwick/", 0) == 0)
            strArg = (state / strArg.substr(18)).string();
    }

    auto station = Flash(vecArgs, "station");
    auto board = StartExtraDevice({"--link", link.string()});
    ASSERT_TRUE(station->WaitForOutput("board 1: OK", 60s)) << Describe(*station);
    const std::string strSaid = "tarnwick-flash: serving http://127.0.0.1:";
    const std::size_t nSaid = station->Stderr().find(strSaid);
    if (strHttp.empty()) {
        EXPECT_EQ(station->Stderr().find("http://"), std::string::npos) << "served with HTTP= empty\n" << Describe(*station);
    } else {
        ASSERT_NE(nSaid, std::string::npos) << Describe(*station);
        const auto nPort = static_cast<unsigned short>(std::atoi(station->Stderr().c_str() + nSaid + strSaid.size()));
        const CHttpReply reply = HttpRequest(nPort, "GET", "/api/v1/status");
        ASSERT_EQ(reply.nStatus, 200) << reply.strBody;
        EXPECT_NE(reply.strBody.find("\"outcome\":\"programmed\""), std::string::npos) << reply.strBody;
    }
    station->Signal(SIGTERM);  // systemctl stop
    const int nExit = station->Wait(10s);
    EXPECT_EQ(nExit, 0) << Describe(*station);
    const std::vector<std::string> vecLog = SplitLines(ReadText(state / "bench1.jsonl"));
    ASSERT_EQ(vecLog.size(), 1u) << Describe(*station);
    EXPECT_NE(vecLog[0].find("\"outcome\":\"programmed\""), std::string::npos) << vecLog[0];
}

INSTANTIATE_TEST_SUITE_P(Station, SystemdUnit, testing::Values("", "127.0.0.1:0"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "HttpServed" : "HttpOff");
                         });

}  // namespace
