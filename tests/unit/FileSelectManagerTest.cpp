// Picking, dropping and offered files through a recording file chooser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/MethodChannel.h"
#include "Platform/Platform.h"
#include "Service/FileSelectManager.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel {
namespace {

// Keeps the chooser's callback so the test answers it while the choice is open.
class FakeChooser : public FileChooser {
public:
    // Shows nothing and ignores its first argument; the choice stays open until answer() is
    // called.
    void chooseFiles(std::string, Callback done) override { pending = std::move(done); }
    void answer(FileChoice choice) {
        // The callback is moved out and the member cleared before the call, so a new choice opened
        // from within the callback is not wiped out afterwards.
        auto done = std::move(pending);
        pending = nullptr;
        done(std::move(choice));
    }
    Callback pending;
};

class FileSelectManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // The chooser is installed for the whole process, which is why TearDown resets the
        // platform. The fixture keeps its own pointer in order to answer it.
        platform::setFileChooser(chooser);
        files.successCallback = [this] { ++successes; };
        files.errorCallback = [this] { ++errors; };
    }
    void TearDown() override { platform::reset(); }

    // Opens the chooser and answers it with `choice`.
    void choose(FileChoice choice) {
        // The task has to reach the chooser by itself, before anything waits on it; the check of
        // the pending callback on the next line relies on that.
        Task<bool> shown = files.showFileSelect();
        ASSERT_TRUE(chooser->pending);
        chooser->answer(std::move(choice));
        EXPECT_TRUE(test::runTask(std::move(shown)));
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& f : files.selection()) out.push_back(f.path);
        return out;
    }
    static platform::MethodCall offered(nlohmann::json arguments) { return {"filesSelected", std::move(arguments)}; }

    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    FileSelectManager files;
    int successes = 0, errors = 0;
};

TEST_F(FileSelectManagerTest, ChooserReplacesDropsAppendCancelEmpties) {
    choose({{"/home/u/docs/a.pdf", "/home/u/b.png"}, ""});
    files.droppedFiles({"/tmp/c.txt"});
    EXPECT_EQ(paths(), (std::vector<std::string>{"/home/u/docs/a.pdf", "/home/u/b.png", "/tmp/c.txt"}));
    EXPECT_EQ(files.getSelectedFilenames(), (std::vector<std::string>{"a.pdf", "b.png", "c.txt"}));

    choose({{"/srv/d.jpg"}, ""});
    // A new choice discards everything selected before, the dropped file included.
    EXPECT_EQ(paths(), std::vector<std::string>{"/srv/d.jpg"});

    choose({{}, ""});  // cancelled
    EXPECT_FALSE(files.hasSelectedFiles());
    // Three choices and one drop. A cancelled choice also counts as a success, with an empty
    // selection.
    EXPECT_EQ(successes, 4);
    EXPECT_EQ(errors, 0);

    files.imageRemoved = true;
    files.droppedFiles({"/tmp/e"});
    files.clearSelection();
    EXPECT_FALSE(files.hasSelectedFiles());
    // Clearing the selection leaves this flag alone, so the two have to be reset separately.
    EXPECT_TRUE(files.imageRemoved);
}

TEST_F(FileSelectManagerTest, FailuresEmptyTheSelection) {
    files.droppedFiles({"/tmp/a"});
    // A text in the second field marks the answer as failed; the file selected earlier is given up
    // too.
    choose({{}, "the portal is gone"});
    EXPECT_FALSE(files.hasSelectedFiles());
    EXPECT_EQ(files.errorText, "the portal is gone");
    EXPECT_EQ(errors, 1);

    platform::setFileChooser(nullptr);
    // Without a chooser the task still ends with true. The failure shows in the error callback and
    // in errorText, not in the result.
    EXPECT_TRUE(test::runTask(files.showFileSelect()));
    EXPECT_EQ(errors, 2);
    EXPECT_TRUE(files.errorText.has_value());
}

TEST_F(FileSelectManagerTest, FilesOfferedOnTheChannelWhileChoosing) {
    const std::string channel = FileSelectManager::channelName();
    EXPECT_TRUE(channel.ends_with("/files")) << channel;
    // False means that nobody listens on the channel, as no choice is open yet.
    EXPECT_FALSE(platform::invokeMethod(channel, offered(nlohmann::json::array())));  // only while choosing

    Task<bool> shown = files.showFileSelect();
    // An unknown method is accepted without ending the wait, so the real offer below still
    // arrives.
    EXPECT_TRUE(platform::invokeMethod(channel, {"somethingElse", nullptr}));  // ignored
    EXPECT_EQ(successes + errors, 0);
    nlohmann::json entries = nlohmann::json::array();
    // The bytes become the string "hi" and the folder is cut from the name. The entry of nulls
    // that follows is kept, with an empty name.
    entries.push_back({{"data", nlohmann::json::binary({'h', 'i'})}, {"filename", "notes/a.txt"}});
    entries.push_back({{"data", nullptr}, {"filename", nullptr}});
    EXPECT_TRUE(platform::invokeMethod(channel, offered(entries)));
    EXPECT_EQ(files.getSelectedFilenames(), (std::vector<std::string>{"a.txt", ""}));
    EXPECT_EQ(files.selection()[0].bytes, "hi");
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(platform::invokeMethod(channel, offered(entries)));  // handled once
    // The offer does not close the chooser, so it still needs an answer before the task can
    // finish.
    chooser->answer({{}, ""});
    EXPECT_TRUE(test::runTask(std::move(shown)));

    // Not a list, a list entry that is no object, data as text instead of bytes, and a numeric
    // file name. An offer ends the listening, so a new choice is opened for every one of them.
    for (nlohmann::json malformed :
         {nlohmann::json("x"), nlohmann::json::array({1}), nlohmann::json::array({{{"data", "text"}}}),
          nlohmann::json::array({{{"filename", 3}}})}) {
        Task<bool> again = files.showFileSelect();
        int before = errors;
        platform::invokeMethod(channel, offered(malformed));
        EXPECT_EQ(errors, before + 1) << malformed.dump();
        EXPECT_FALSE(files.hasSelectedFiles());
        chooser->answer({{}, ""});
        test::runTask(std::move(again));
    }
}

TEST_F(FileSelectManagerTest, ReadsBytesInOrder) {
    const std::string a = test::tempRoot() + "/upload-a.bin", b = test::tempRoot() + "/upload-b.bin";
    ASSERT_TRUE(g_file_set_contents(a.c_str(), "first", -1, nullptr));
    // The length 6 is given explicitly because of the zero byte in the middle; measured as a C
    // string, the content would end after "sec".
    ASSERT_TRUE(g_file_set_contents(b.c_str(), std::string("sec\0nd", 6).c_str(), 6, nullptr));
    files.droppedFiles({a, b});
    EXPECT_EQ(test::runTask(files.getSelectedFileData()),
              (std::vector<std::string>{"first", std::string("sec\0nd", 6)}));

    files.droppedFiles({test::tempRoot() + "/missing"});
    // Drops append, so a and b are still selected. One unreadable file fails the whole read
    // instead of being left out.
    EXPECT_THROW(test::runTask(files.getSelectedFileData()), std::exception);
}

TEST_F(FileSelectManagerTest, ManagerGoneWhileChoosing) {
    auto owned = std::make_unique<FileSelectManager>();
    bool called = false;
    owned->successCallback = [&] { called = true; };
    Task<bool> shown = owned->showFileSelect();
    // Destroying the manager must end the listening on the channel, while the task lives on and
    // can still be finished by the late answer. That answer must not reach the callback of the
    // dead manager.
    owned.reset();
    EXPECT_FALSE(platform::invokeMethod(FileSelectManager::channelName(), offered(nlohmann::json::array())));
    chooser->answer({{"/tmp/x"}, ""});
    EXPECT_TRUE(test::runTask(std::move(shown)));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace korvel
