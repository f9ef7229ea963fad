// Quit confirmation, the help document's path and its failure message, and the
// About box, through the recording message and document services.
#include "app/helpabout.h"

#include <gtest/gtest.h>

#include <string_view>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/recording_services.h"

namespace tavelo {
namespace {

namespace fs = std::filesystem;

// Each case runs twice, once with Yes and once with No queued on the recording service. A case
// that asks must close only on Yes. A case that does not ask must close whichever reply waits, and
// show nothing. The blanks-only case shows that whitespace alone counts as an empty table.
TEST(CloseQuery, EmptyTableClosesAtOnceAnyTextAsksFirst) {
    struct Case {
        const char* name;
        int col, row;
        const char* text; // nullptr: leave the table empty
        bool asks;
    };
    const Case cases[] = {
        {"empty table", 0, 0, nullptr, false},
        {"blanks only", 1, 4, "  \t ", false},
        {"one Y in the last row", 2, 127, "0.5", true},
        {"one X", 1, 1, "0", true},
    };
    for (const Case& c : cases) {
        for (const MessageResult reply : {MessageResult::Yes, MessageResult::No}) {
            SCOPED_TRACE(c.name);
            DataTable table;
            table.ToggleRowMarker(3); // a marker alone is no data
            if (c.text != nullptr) table.SetCell(c.col, c.row, c.text);
            RecordingMessageService messages;
            // The reply is queued before CloseQuery runs, so the question takes it if it is asked;
            // otherwise it stays unused.
            messages.QueuedReplies.push_back(reply);
            const bool closes = CloseQuery(table, messages);
            if (!c.asks) {
                EXPECT_TRUE(closes);
                EXPECT_TRUE(messages.Messages.empty());
                // A table that closes at once has nothing more to check, so the question's
                // caption, text, icon and buttons are only checked for cases that ask.
                continue;
            }
            EXPECT_EQ(closes, reply == MessageResult::Yes);
            ASSERT_EQ(messages.Messages.size(), 1u);
            const RecordedMessage& asked = messages.Messages.front();
            EXPECT_EQ(asked.Caption, "退出");
            EXPECT_EQ(asked.Text, "您确定您真的要退出Tavelo计算程序吗?");
            EXPECT_EQ(asked.Icon, MessageIcon::Information);
            EXPECT_EQ(asked.Buttons, MessageButtons::YesNo);
        }
    }
}

// A scratch folder standing for an installed tree: prefix/bin holds the program.
class HelpFolders : public ::testing::Test {
protected:
    fs::path prefix;
    fs::path bin;

    // The folder name joins the test's name and the process id, so separate tests and separate
    // runs get separate folders. The remove_all before creating bin clears a folder that a stopped
    // run left behind.
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "tavelo-help-";
        name.append(test->name()).append("-").append(std::to_string(::getpid()));
        prefix = fs::temp_directory_path() / name;
        fs::remove_all(prefix);
        bin = prefix / "bin";
        fs::create_directories(bin);
    }
    void TearDown() override { fs::remove_all(prefix); }

    // Creates the whole folder chain and writes a tiny EIA_Readme.htm; only the file's existence
    // matters, not its content.
    static fs::path WriteHelp(const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path file = folder / "EIA_Readme.htm";
        std::ofstream(file) << "<html></html>";
        return file;
    }
};

// With no help file anywhere, HelpCommand still hands the first candidate, bin/Help, to the
// document service. When that fails it shows one error box: HelpErrorText, then two carriage
// returns, then each candidate separated by a carriage return, with bin/Help before
// prefix/share/tavelo-calc/Help.
TEST_F(HelpFolders, MissingHelpShowsTheMessage) {
    RecordingDocumentService documents;
    documents.Succeeds = false; // what the desktop answers for a missing file
    RecordingMessageService messages;
    EXPECT_FALSE(HelpCommand(bin.string(), documents, messages));

    ASSERT_EQ(documents.OpenedPaths.size(), 1u);
    EXPECT_EQ(documents.OpenedPaths[0], (bin / "Help" / "EIA_Readme.htm").string());
    ASSERT_EQ(messages.Messages.size(), 1u);
    const RecordedMessage& shown = messages.Messages[0];
    EXPECT_EQ(shown.Caption, "错误");
    EXPECT_EQ(shown.Text.substr(0, std::string_view(HelpErrorText).size()),
              "打开帮助文件时出现错误. \r"
              "请检查帮助文件是否存在, HTM文件是否有关联的应用程序, 等等.\r"
              "帮助文件应该在该程序文件所在文件夹下的\\Help子文件夹中, "
              "名字为EIA_Readme.htm    ");
    // After the fixed text, the places that were looked in, one per line.
    EXPECT_EQ(
        shown.Text.substr(std::string_view(HelpErrorText).size()),
        "\r\r" + (bin / "Help" / "EIA_Readme.htm").string() + "\r" +
            (bin.parent_path() / "share" / "tavelo-calc" / "Help" / "EIA_Readme.htm").string());
    EXPECT_EQ(shown.Icon, MessageIcon::Error);
    EXPECT_EQ(shown.Buttons, MessageButtons::Ok);
}

// The search order: with only the installed copy present, HelpFilePath returns it; once a copy
// exists in bin/Help, that one wins.
TEST_F(HelpFolders, HelpBesideTheProgramComesFirst) {
    const fs::path installed = WriteHelp(prefix / "share" / "tavelo-calc" / "Help");
    EXPECT_EQ(HelpFilePath(bin.string()), installed.string());
    const fs::path beside = WriteHelp(bin / "Help");
    EXPECT_EQ(HelpFilePath(bin.string()), beside.string());

    RecordingDocumentService documents;
    RecordingMessageService messages;
    EXPECT_TRUE(HelpCommand(bin.string(), documents, messages));
    EXPECT_EQ(documents.OpenedPaths, std::vector<std::string>{beside.string()});
    EXPECT_TRUE(messages.Messages.empty());
}

// With the help only under the installed share tree, HelpCommand opens that single path, returns
// true and shows no message.
TEST_F(HelpFolders, InstalledHelpIsFoundFromBin) {
    const fs::path installed = WriteHelp(prefix / "share" / "tavelo-calc" / "Help");
    RecordingDocumentService documents;
    RecordingMessageService messages;
    EXPECT_TRUE(HelpCommand(bin.string(), documents, messages));
    EXPECT_EQ(documents.OpenedPaths, std::vector<std::string>{installed.string()});
    EXPECT_TRUE(messages.Messages.empty());
}

// The file exists but the desktop cannot open it, so the same message is shown. Its text must
// equal HelpErrorMessage, and each candidate from HelpFileCandidates must appear after a carriage
// return.
TEST_F(HelpFolders, FileWithoutAnApplicationShowsTheMessage) {
    WriteHelp(bin / "Help");
    RecordingDocumentService documents;
    documents.Succeeds = false;
    RecordingMessageService messages;
    EXPECT_FALSE(HelpCommand(bin.string(), documents, messages));
    ASSERT_EQ(messages.Messages.size(), 1u);
    // The fixed text first, then every place that was looked in.
    const std::string& text = messages.Messages[0].Text;
    EXPECT_TRUE(text.starts_with(HelpErrorText)) << text;
    EXPECT_EQ(text, HelpErrorMessage(bin.string()));
    for (const std::string& place : HelpFileCandidates(bin.string()))
        EXPECT_NE(text.find("\r" + place), std::string::npos) << place;
    // The relative share path is written with forward slashes, so this check holds only where
    // those are the separators.
    EXPECT_NE(text.find("share/tavelo-calc/Help/EIA_Readme.htm"), std::string::npos) << text;
}

// The bits of keys 0 to 7 give every combination of the three flags: 1 is shift, 2 is ctrl and 4
// is alt. For example, keys 5 is shift and alt without ctrl, so no box is shown and the call
// returns false.
TEST(AboutCommand, OnlyShiftCtrlAltTogetherShowTheBox) {
    for (int keys = 0; keys < 8; ++keys) {
        const bool shift = keys & 1, ctrl = keys & 2, alt = keys & 4;
        SCOPED_TRACE(::testing::Message()
                     << "shift " << shift << " ctrl " << ctrl << " alt " << alt);
        RecordingMessageService messages;
        const bool all = shift && ctrl && alt;
        EXPECT_EQ(AboutCommand(shift, ctrl, alt, messages), all);
        ASSERT_EQ(messages.Messages.size(), all ? 1u : 0u);
        if (!all) continue;
        const RecordedMessage& box = messages.Messages[0];
        EXPECT_EQ(box.Caption, "About");
        EXPECT_EQ(box.Icon, MessageIcon::None);
        EXPECT_EQ(box.Buttons, MessageButtons::Ok);
        // rfind from position 0 can match only at the start, so this checks that the text begins
        // with the title line.
        EXPECT_EQ(box.Text.rfind("          Tavelo 计 算 程 序\r\r", 0), 0u);
        EXPECT_NE(box.Text.find("\r            日期: 2006年4月"), std::string::npos);
    }
}

} // namespace
} // namespace tavelo
