// The outbox of records for the line's database: what a reopened file holds after entries were
// sent, after a crash in the middle of a line, and that one process at a time holds it.
// (Linux: Windows stations have no outbox.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/records/record_outbox.h"
#include "tests/support/test_files.h"

namespace {

COutboxEntry Entry(const std::string& strId, std::vector<std::string> vecTokens = {}, bool bUsed = true)
{
    COutboxEntry entry;
    entry.record = {{"record_id", strId}, {"outcome", bUsed ? "programmed" : "transfer-failed"}};
    entry.vecTokens = std::move(vecTokens);
    entry.bUsed = bUsed;
    return entry;
}

std::vector<std::string> Ids(const CRecordOutbox& outbox)
{
    std::vector<std::string> vecIds;
    for (const COutboxEntry& entry : outbox.Entries())
        vecIds.push_back(entry.record.at("record_id").get<std::string>());
    return vecIds;
}

}  // namespace

// What was appended and not yet sent is there again after a restart, oldest first, tokens and all;
// once the last is sent the file is empty.
TEST(RecordOutbox, KeepsWhatIsNotSentAcrossARestart)
{
    CScratchDir dir("outbox-");
    const std::string strPath = (dir.Path() / "state" / "box.jsonl").string();
    std::string strError;
    std::string strNote;
    {
        CRecordOutbox outbox;
        ASSERT_TRUE(outbox.Open(strPath, strError, strNote)) << strError;
        ASSERT_TRUE(outbox.Append(Entry("a", {"t1", "t2"}), strError) && outbox.Append(Entry("b", {}, false), strError) &&
                    outbox.Append(Entry("c"), strError))
            << strError;
        ASSERT_TRUE(outbox.RemoveFirst(strError)) << strError;
        EXPECT_EQ(Ids(outbox), (std::vector<std::string> {"b", "c"}));
    }
    struct stat st {};
    ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the tokens are the station's alone";
    CRecordOutbox outbox;
    ASSERT_TRUE(outbox.Open(strPath, strError, strNote)) << strError;
    EXPECT_EQ(strNote, "");
    ASSERT_EQ(Ids(outbox), (std::vector<std::string> {"b", "c"}));
    EXPECT_FALSE(outbox.Entries().front().bUsed);
    ASSERT_TRUE(outbox.RemoveFirst(strError) && outbox.RemoveFirst(strError)) << strError;
    EXPECT_EQ(outbox.Size(), 0u);
    EXPECT_EQ(ReadBinaryFile(strPath), "");
}

// A line cut short by a crash is dropped, and said so; the whole lines before it stay, and what is
// appended next is a line of its own.
TEST(RecordOutbox, DropsATornLastLine)
{
    CScratchDir dir("outbox-");
    const std::string strPath = (dir.Path() / "box.jsonl").string();
    std::string strError;
    std::string strNote;
    {
        CRecordOutbox outbox;
        ASSERT_TRUE(outbox.Open(strPath, strError, strNote) && outbox.Append(Entry("a", {"t1"}), strError)) << strError;
    }
    const std::string strWhole = ReadBinaryFile(strPath);
    WriteBinaryFile(strPath, strWhole + R"({"record_id":"b","tokens":[],"us)");
    {
        CRecordOutbox outbox;
        ASSERT_TRUE(outbox.Open(strPath, strError, strNote)) << strError;
        EXPECT_NE(strNote.find("unfinished last entry dropped"), std::string::npos) << strNote;
        EXPECT_EQ(Ids(outbox), (std::vector<std::string> {"a"}));
        EXPECT_EQ(outbox.Entries().front().vecTokens, (std::vector<std::string> {"t1"}));
        ASSERT_TRUE(outbox.Append(Entry("c"), strError)) << strError;
    }
    CRecordOutbox outbox;
    ASSERT_TRUE(outbox.Open(strPath, strError, strNote)) << strError;
    EXPECT_EQ(Ids(outbox), (std::vector<std::string> {"a", "c"}));
}

// One holder at a time, even within one process; the refusal names the file and the holder.
TEST(RecordOutbox, OneHolderAtATime)
{
    CScratchDir dir("outbox-");
    const std::string strPath = (dir.Path() / "box.jsonl").string();
    std::string strError;
    std::string strNote;
    CRecordOutbox first;
    ASSERT_TRUE(first.Open(strPath, strError, strNote)) << strError;
    CRecordOutbox second;
    EXPECT_FALSE(second.Open(strPath, strError, strNote));
    EXPECT_NE(strError.find(strPath + ": in use by another tarnwick-flash (process " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << strError;
}

// Anything but the outbox's own lines is not taken for records.
TEST(RecordOutbox, RefusesAFileOfAnotherKind)
{
    CScratchDir dir("outbox-");
    const std::string strPath = (dir.Path() / "box.jsonl").string();
    WriteBinaryFile(strPath, "{\"schema\":2,\"outcome\":\"programmed\"}\n");
    CRecordOutbox outbox;
    std::string strError;
    std::string strNote;
    EXPECT_FALSE(outbox.Open(strPath, strError, strNote));
    EXPECT_NE(strError.find("is no outbox entry"), std::string::npos) << strError;
}
