// Files of a chat downloaded inside korvel against the sandbox: progress,
// the redirect a service may answer with, cancel, failure, the second
// activation that needs no fetch, and the session id kept out of the log.
#include <gtest/gtest.h>
#include <sigc++/connection.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EntityManagers/EntityManager.h"
#include "Net/FileDownload.h"
#include "Platform/Platform.h"
#include "Service/FileDownloads.h"
#include "Session/LoginManager.h"
#include "integration/ClientFixture.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/RecordingFileOpener.h"

namespace korvel {
namespace {

using Phase = FileDownloadState::Phase;

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char* n = g_dir_read_name(d)) names.emplace_back(n);
        g_dir_close(d);
    }
    return names;
}

class FileDownloadTest : public test::ClientSandboxTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ClientSandboxTest::SetUp();
        if (GetParam()) {
            auto options = defaultOptions();
            options.fileRedirect = true;
            restart(options);
        }
        dir = test::freshDirectory("downloads");
        downloads.reset();
        downloads.setDirectoryForTesting(dir);
        platform::setFileOpener(opener);
        signIn();
        chat = sharedGroup("demo", "anna");
    }
    void TearDown() override {
        platform::setFileOpener(nullptr);
        downloads.setDirectoryForTesting(std::nullopt);
        downloads.reset();
        ClientSandboxTest::TearDown();
    }
    FileAttachment posted(const std::string& name, std::size_t bytes) {
        std::string hash = control().postFile(userId("anna"), chat, name, bytes);
        EXPECT_FALSE(hash.empty());
        return FileAttachment(nlohmann::json{{"fileHash", hash}, {"filename", name}});
    }
    const FileDownloadState& state(const FileAttachment& f) { return downloads.state(*f.fileHash); }

    FileDownloads& downloads = FileDownloads::instance();
    std::shared_ptr<test::RecordingFileOpener> opener = std::make_shared<test::RecordingFileOpener>();
    std::string dir;
    sandbox::Id chat = 0;
};

TEST_P(FileDownloadTest, DownloadsWithProgressAndOpensTheFile) {
    const std::size_t size = 3'000'000;
    FileAttachment file = posted("Quartalsbericht.pdf", size);
    std::vector<std::uint64_t> received;
    sigc::connection watch = downloads.changed.connect([&](const std::string& id) {
        if (id == *file.fileHash && state(file).phase == Phase::running && state(file).received > 0) {
            received.push_back(state(file).received);
            EXPECT_EQ(state(file).total, size);
        }
    });
    std::vector<std::string> log;
    guint handler = g_log_set_handler(
        "korvel", G_LOG_LEVEL_MASK,
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
            static_cast<std::vector<std::string>*>(data)->push_back(message);
        },
        &log);
    EntityManager::instance().openFileUrl(file);
    ASSERT_TRUE(test::iterateUntil([&] { return !opener->opened.empty(); }));
    g_log_remove_handler("korvel", handler);
    watch.disconnect();

    const std::string path = dir + "/Quartalsbericht.pdf";
    EXPECT_EQ(opener->opened, std::vector<std::string>{path});
    EXPECT_EQ(state(file).phase, Phase::done);
    // Nothing else in the folder: the partial file became the file.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"Quartalsbericht.pdf"});
    std::string bytes = test::fileContents(path);
    ASSERT_EQ(bytes.size(), size);
    EXPECT_EQ(bytes, *sb().service().store.file(*file.fileHash)->data);
    // Progress as it came, growing, not only at the end.
    ASSERT_GE(received.size(), 2u);
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_LT(received.front(), size);

    // The address went through the log with the session id replaced.
    const std::string sid = *LoginManager::sid();
    bool logged = false;
    for (const auto& line : log) {
        EXPECT_EQ(line.find(sid), std::string::npos) << line;
        if (line.find("file download: ") != std::string::npos && line.find("sid=***") != std::string::npos)
            logged = true;
    }
    EXPECT_TRUE(logged);
}

TEST_P(FileDownloadTest, SecondActivationOpensTheUnchangedFileWithoutAFetch) {
    FileAttachment file = posted("Protokoll.txt", 40'000);
    EntityManager::instance().openFileUrl(file);
    ASSERT_TRUE(test::iterateUntil([&] { return opener->opened.size() == 1; }));
    // The service out of reach: only what is on disk can open now.
    stop();
    EntityManager::instance().openFileUrl(file);
    ASSERT_TRUE(test::iterateUntil([&] { return opener->opened.size() == 2; }));
    EXPECT_EQ(opener->opened[1], opener->opened[0]);
    EXPECT_EQ(entries(dir).size(), 1u);

    // Changed on disk since: fetched again, which fails now, and says why.
    {
        FILE* f = fopen(opener->opened[0].c_str(), "ab");
        ASSERT_TRUE(f);
        fputs("edited", f);
        fclose(f);
    }
    EntityManager::instance().openFileUrl(file);
    ASSERT_TRUE(test::iterateUntil([&] { return state(file).phase == Phase::failed; }));
    EXPECT_EQ(state(file).failure, DownloadFailure::unreachable);
    EXPECT_EQ(opener->opened.size(), 2u);
}

TEST_P(FileDownloadTest, CancelledDownloadLeavesNothingBehind) {
    FileAttachment file = posted("Archiv.zip", 8'000'000);
    bool cancelled = false;
    sigc::connection watch = downloads.changed.connect([&](const std::string& id) {
        if (id == *file.fileHash && state(file).received > 0 && !cancelled) {
            cancelled = true;
            downloads.cancel(id);
        }
    });
    bool finished = false;
    std::optional<std::string> result = "not called";
    EntityManager::instance().requestFile(file, FileIntent::open, [&](std::optional<std::string> path) {
        finished = true;
        result = path;
    });
    ASSERT_TRUE(test::iterateUntil([&] { return finished; }));
    watch.disconnect();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(result, std::nullopt);
    // Cancelled is no failure: the bubble goes back to the plain name.
    EXPECT_EQ(state(file).phase, Phase::idle);
    EXPECT_TRUE(entries(dir).empty());
    EXPECT_TRUE(opener->opened.empty());
}

TEST_P(FileDownloadTest, NamesAreMadeSafeAndNeverReplaceAFile) {
    FileAttachment first = posted("../../.bashrc", 1000);
    FileAttachment second = posted("../../.bashrc", 1000);
    for (const FileAttachment* f : {&first, &second}) {
        EntityManager::instance().requestFile(*f, FileIntent::fetchOnly);
        ASSERT_TRUE(test::iterateUntil([&] { return state(*f).phase == Phase::done; }));
    }
    EXPECT_EQ(state(first).path, dir + "/bashrc");
    EXPECT_EQ(state(second).path, dir + "/bashrc (2)");
}

TEST_P(FileDownloadTest, ProgramIsNotOpenedButOfferedInItsFolder) {
    // A launcher under a harmless name: decided by what it is.
    std::string hash = control().postFile(userId("anna"), chat, "Einladung.pdf", 0,
                                          "[Desktop Entry]\nType=Application\nName=x\nExec=sh -c id\n");
    FileAttachment file(nlohmann::json{{"fileHash", hash}, {"filename", "Einladung.pdf"}});
    EntityManager::instance().openFileUrl(file);
    ASSERT_TRUE(test::iterateUntil([&] { return state(file).programType.has_value(); }));
    EXPECT_EQ(*state(file).programType, "application/x-desktop");
    EXPECT_TRUE(opener->opened.empty());
    EntityManager::instance().requestFile(file, FileIntent::showInFolder);
    ASSERT_TRUE(test::iterateUntil([&] { return !opener->shown.empty(); }));
    EXPECT_EQ(opener->shown.front(), state(file).path);
}

INSTANTIATE_TEST_SUITE_P(FileAddress, FileDownloadTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "Redirected" : "Direct";
                         });

}  // namespace
}  // namespace korvel
