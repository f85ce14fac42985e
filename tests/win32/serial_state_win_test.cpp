// The numbers' state file on Windows (LockFileEx on the lock file, MoveFileEx over the state),
// under Wine: holders sharing one file at once never get one number twice and lose none, and a
// restart goes on where a board was cut short.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station/serial/serial_numbers.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

CSerialSettings Settings(const fs::path& state)
{
    CSerialSettings settings;
    settings.nStart = 1000;
    settings.strState = state.string();
    return settings;
}

// Each holder opens the file on its own, as the slots of a station (each a process) do; a lock
// taken through one handle holds off every other handle, in this process or another.
TEST(SerialStateWin, HoldersSharingTheFileNeverGetOneNumberTwice)
{
    constexpr int kHolders = 4;
    constexpr int kBoards = 30;
    CScratchDir dir("serial-win-");
    const fs::path state = dir.Path() / "line.state";
    std::vector<std::vector<std::uint64_t>> vecUsed(kHolders);
    std::vector<std::string> vecErrors(kHolders);
    std::vector<std::thread> vecThreads;
    for (int h = 0; h < kHolders; ++h) {
        vecThreads.emplace_back([&, h] {
            CSerialNumbers serials(Settings(state));
            std::string& strError = vecErrors[h];
            bool bOk = serials.Open(strError);
            for (int i = 0; bOk && i < kBoards; ++i) {
                CSerialTicket ticket;
                const bool bUsed = i % 3 != 2;
                bOk = serials.Take(ticket, strError) && serials.Settle(ticket, bUsed, strError);
                if (bOk && bUsed)
                    vecUsed[h].push_back(ticket.nValue);
            }
        });
    }
    for (std::thread& thread : vecThreads)
        thread.join();
    std::multiset<std::uint64_t> setUsed;
    for (int h = 0; h < kHolders; ++h) {
        EXPECT_EQ(vecErrors[h], "");
        setUsed.insert(vecUsed[h].begin(), vecUsed[h].end());
    }
    ASSERT_EQ(setUsed.size(), static_cast<std::size_t>(kHolders * (kBoards - kBoards / 3)));
    std::set<std::uint64_t> setAll(setUsed.begin(), setUsed.end());
    EXPECT_EQ(setAll.size(), setUsed.size()) << "a number used twice";
    const nlohmann::json json = nlohmann::json::parse(ReadBinaryFile(state), nullptr, false);
    ASSERT_TRUE(json.is_object()) << ReadBinaryFile(state);
    for (const auto& given : json["given_back"])
        EXPECT_TRUE(setAll.insert(given.get<std::uint64_t>()).second) << "given back and used: " << given;
    EXPECT_TRUE(json["handed_out"].empty()) << json.dump();
    EXPECT_EQ(setAll.size(), json["next"].get<std::uint64_t>() - 1000) << "a number lost";
    EXPECT_FALSE(fs::exists(state.string() + ".tmp")) << "moved over the state";
}

TEST(SerialStateWin, RestartGoesOnAndSkipsTheNumberOfABoardCutShort)
{
    CScratchDir dir("serial-win-");
    const fs::path state = dir.Path() / "line.state";
    std::string strError;
    {
        CSerialNumbers first(Settings(state));
        CSerialTicket a, b, c;
        ASSERT_TRUE(first.Open(strError) && first.Take(a, strError) && first.Take(b, strError) && first.Take(c, strError))
            << strError;
        ASSERT_TRUE(first.Settle(a, true, strError) && first.Settle(b, false, strError)) << strError;
    }
    CSerialNumbers second(Settings(state));
    ASSERT_TRUE(second.Open(strError)) << strError;
    std::vector<std::uint64_t> vecValues;
    for (int i = 0; i < 2; ++i) {
        CSerialTicket ticket;
        ASSERT_TRUE(second.Take(ticket, strError)) << strError;
        vecValues.push_back(ticket.nValue);
    }
    EXPECT_EQ(vecValues, (std::vector<std::uint64_t> {1001, 1003}));
}

}  // namespace
