// A file in a conversation, against the in-process sandbox: one click
// downloads it inside korvel with its progress in the bubble, Cancel, a
// failure that says why with Try again, and the file handed to the desktop.
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Platform/Platform.h"
#include "SandboxChatSupport.h"
#include "Service/AppStateManager.h"
#include "Service/FileDownloads.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/Screens.h"
#include "Views/ChatItemView.h"
#include "Views/FileAttachmentView.h"
#include "Views/PageStack.h"
#include "Views/UiTexts.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/RecordingFileOpener.h"

using namespace korvel;
using test::iterateUntil;

namespace {

constexpr int kWaitMs = 30000;
using Phase = FileDownloadState::Phase;

class FileBubbleTest : public test::SandboxChatTest {
protected:
    void SetUp() override {
        test::SandboxChatTest::SetUp();
        startSandbox("sandbox-files", 1);
        FileDownloads::instance().reset();
        FileDownloads::instance().setDirectoryForTesting(test::freshDirectory("downloads"));
        platform::setFileOpener(opener);
    }
    void TearDown() override {
        platform::setFileOpener(nullptr);
        FileDownloads::instance().setDirectoryForTesting(std::nullopt);
        FileDownloads::instance().reset();
        setInterfaceLanguageForTesting("en");
        test::SandboxChatTest::TearDown();
    }
    // A chat of the demo user with a file from another member as its newest message, open.
    ChatViewController& openChatWithFile(std::size_t bytes) {
        setLook("korvelLight", "100");
        openWindow();
        waitForTabs();
        AppStateManager::instance().setActive(true);
        const sandbox::Id demo = control().userId("demo");
        std::int64_t chatId = 0;
        sandbox::Id sender = 0;
        for (const auto& chat : ChatManager::instance().updateOrderedEntities()) {
            const sandbox::Chat* stored = chat->id() > 0 ? sandbox_->service().store.chat(chat->id()) : nullptr;
            if (!stored || ChatViewController::_hideNewMessageBox(*chat)) continue;
            for (sandbox::Id member : stored->members)
                if (member != demo) sender = member;
            if (sender) {
                chatId = chat->id();
                break;
            }
        }
        EXPECT_NE(chatId, 0);
        hash = control().postFile(sender, chatId, "Quartalsbericht.pdf", bytes);
        pageStack().push(screenFactories().chat(chatId, nullptr));
        auto* screen = dynamic_cast<ChatViewController*>(pageStack().top());
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(iterateUntil([&] { return fileView(*screen) != nullptr; }, kWaitMs));
        return *screen;
    }
    static FileAttachmentView* fileView(ChatViewController& screen) {
        if (screen.messageList().rows().empty()) return nullptr;
        auto* row = dynamic_cast<Gtk::Bin*>(screen.messageList().viewAt(0));
        auto* bubble = row ? dynamic_cast<ChatItemView*>(row->get_child()) : nullptr;
        return bubble && !bubble->fileViews().empty() ? bubble->fileViews().front() : nullptr;
    }
    const FileDownloadState& state() { return FileDownloads::instance().state(hash); }
    void fault(sandbox::FaultKind kind) {
        sandbox::FaultSpec spec;
        spec.kind = kind;
        spec.path = "/redirect";
        control().injectFault(spec);
    }

    std::shared_ptr<test::RecordingFileOpener> opener = std::make_shared<test::RecordingFileOpener>();
    std::string hash;
};

TEST_F(FileBubbleTest, OneClickShowsTheProgressCancelsAndOpensTheFile) {
    ChatViewController& screen = openChatWithFile(8'000'000);
    // The bytes stop halfway: the bubble shows how far it got.
    fault(sandbox::FaultKind::stallMidBody);
    fileView(screen)->button().clicked();
    ASSERT_TRUE(iterateUntil([&] { return state().phase == Phase::running && state().received > 0; }, kWaitMs));
    FileAttachmentView* view = fileView(screen);
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(view->gobj())));
    screenshot("file-download-progress");
    EXPECT_TRUE(g_str_has_suffix(view->statusText().c_str(), " of 8.0 MB")) << view->statusText();
    EXPECT_EQ(view->actionLabel(), "Cancel");
    EXPECT_TRUE(view->progressBar().get_visible());
    EXPECT_GT(view->progressBar().get_fraction(), 0.0);
    EXPECT_LT(view->progressBar().get_fraction(), 1.0);

    view->actionButton().clicked();
    ASSERT_TRUE(iterateUntil([&] { return state().phase == Phase::idle; }, kWaitMs));
    EXPECT_EQ(view->statusText(), "");
    EXPECT_TRUE(opener->opened.empty());

    // Again, with nothing in the way: downloaded and handed to the desktop.
    view->button().clicked();
    ASSERT_TRUE(iterateUntil([&] { return opener->opened.size() == 1; }, kWaitMs));
    EXPECT_EQ(opener->opened.front(), state().path);
    EXPECT_TRUE(g_str_has_suffix(state().path.c_str(), "/Quartalsbericht.pdf"));
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(view->gobj())));
    screenshot("file-download-done");
    EXPECT_EQ(view->statusText(), "");

    // The message menu offers the file's own entries.
    screen._showMessagePopupMenu(
        10, 10,
        std::const_pointer_cast<Message>(std::dynamic_pointer_cast<const Message>(screen.messageList().rows()[0])));
    std::vector<std::string> labels;
    for (const auto& [label, enabled] : screen.messageMenuEntries()) labels.push_back(label);
    for (const char* entry : {"Open", "Save as…", "Show in folder"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), entry), labels.end()) << entry;
    screen.chooseMessageMenuEntry("showFile:0");
    ASSERT_TRUE(iterateUntil([&] { return opener->shown.size() == 1; }, kWaitMs));
    EXPECT_EQ(opener->shown.front(), state().path);
}

TEST_F(FileBubbleTest, FailureSaysWhyAndTryAgainFetchesIt) {
    ChatViewController& screen = openChatWithFile(2'000'000);
    fault(sandbox::FaultKind::closeMidBody);
    fileView(screen)->button().clicked();
    ASSERT_TRUE(iterateUntil([&] { return state().phase == Phase::failed; }, kWaitMs));
    FileAttachmentView* view = fileView(screen);
    EXPECT_EQ(view->statusText(), "Download failed: the service cannot be reached");
    EXPECT_EQ(view->actionLabel(), "Try again");
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(view->gobj())));
    screenshot("file-download-failed");
    view->actionButton().clicked();
    ASSERT_TRUE(iterateUntil([&] { return opener->opened.size() == 1; }, kWaitMs));
    EXPECT_EQ(view->statusText(), "");
}

// Answers a save with the path it was given.
class SavingChooser : public FileChooser {
public:
    explicit SavingChooser(std::string target) : target_(std::move(target)) {}
    void chooseFiles(std::string, Callback done) override { done({}); }
    void chooseSaveFile(std::string, std::string suggestedName, Callback done) override {
        suggested = suggestedName;
        Glib::signal_idle().connect_once([this, done] { done(FileChoice{{target_}, ""}); });
    }
    std::string suggested;

private:
    std::string target_;
};

// Enter on the focused message opens its file; Save as… puts a copy where the user chose.
TEST_F(FileBubbleTest, EnterOpensTheFileAndSaveAsCopiesIt) {
    ChatViewController& screen = openChatWithFile(300'000);
    test::activateWindow(*window);
    screen.messageList().viewAt(0)->grab_focus();
    ASSERT_TRUE(screen.messageList().viewAt(0)->has_focus());
    test::pressKey(*window, GDK_KEY_Return);
    ASSERT_TRUE(iterateUntil([&] { return opener->opened.size() == 1; }, kWaitMs));
    EXPECT_EQ(opener->opened.front(), state().path);

    const std::string target = test::freshDirectory("saved") + "/Bericht für Anna.pdf";
    auto chooser = std::make_shared<SavingChooser>(target);
    platform::setFileChooser(chooser);
    screen._showMessagePopupMenu(
        10, 10,
        std::const_pointer_cast<Message>(std::dynamic_pointer_cast<const Message>(screen.messageList().rows()[0])));
    screen.chooseMessageMenuEntry("saveFile:0");
    ASSERT_TRUE(iterateUntil([&] { return test::fileContents(target).size() == 300'000u; }, kWaitMs));
    EXPECT_EQ(chooser->suggested, "Quartalsbericht.pdf");
    EXPECT_EQ(test::fileContents(target), test::fileContents(state().path));
    platform::setFileChooser(nullptr);
}

// Dragged out of the bubble, the file goes as its downloaded copy, fetched first.
TEST_F(FileBubbleTest, DragOutCarriesTheDownloadedFile) {
    ChatViewController& screen = openChatWithFile(500'000);
    FileAttachmentView* view = fileView(screen);
    GtkTargetList* targets = gtk_drag_source_get_target_list(GTK_WIDGET(view->button().gobj()));
    ASSERT_NE(targets, nullptr);
    EXPECT_TRUE(gtk_target_list_find(targets, gdk_atom_intern_static_string("text/uri-list"), nullptr));

    const std::vector<std::string> uris = view->dragUris();
    ASSERT_EQ(uris.size(), 1u);
    gchar* path = g_filename_from_uri(uris[0].c_str(), nullptr, nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), state().path);
    EXPECT_EQ(test::fileContents(path).size(), 500'000u);
    g_free(path);
    // Dragging is not opening.
    EXPECT_TRUE(opener->opened.empty());
    // The copy on disk serves the next drag as it is.
    EXPECT_EQ(view->dragUris(), uris);
    EXPECT_EQ(state().phase, Phase::done);
}

// A file sent from korvel: the same progress while it uploads, with Cancel.
TEST_F(FileBubbleTest, UploadShowsItsProgressAndCancels) {
    ChatViewController& screen = openChatWithFile(1000);
    auto& outbox = OutboxManager::instance();
    OutboxManager::Draft draft;
    draft.chatId = screen.chatId();
    draft.text = "Die Messdaten";
    draft.files.push_back({"Messdaten.csv", std::string(6'000'000, 'x')});
    std::string shown;
    bool cancelled = false;
    std::int64_t entryId = 0;
    // Once the bubble shows how far it is, Cancel in it.
    sigc::connection watch = outbox.uploadProgressed().connect([&](std::int64_t id) {
        auto* row = dynamic_cast<Gtk::Bin*>(screen.messageList().viewAt(0));
        auto* bubble = row ? dynamic_cast<ChatItemView*>(row->get_child()) : nullptr;
        UploadProgressView* upload = bubble ? bubble->uploadView() : nullptr;
        if (id != entryId || cancelled || !upload || upload->statusText().empty()) return;
        shown = upload->statusText();
        upload->cancelButton().clicked();
        cancelled = true;
    });
    entryId = outbox.enqueue(draft).entryId;
    ASSERT_TRUE(iterateUntil([&] { return cancelled && !outbox.isBusy(entryId); }, kWaitMs));
    watch.disconnect();
    EXPECT_TRUE(g_str_has_suffix(shown.c_str(), " of 6.0 MB")) << shown;
    ASSERT_TRUE(iterateUntil([&] {
        auto* row = dynamic_cast<Gtk::Bin*>(screen.messageList().viewAt(0));
        auto* bubble = row ? dynamic_cast<ChatItemView*>(row->get_child()) : nullptr;
        return bubble && bubble->timeLabel().get_text() == "Not sent: upload cancelled";
    }));
    outbox.remove(entryId);
}

TEST(FileBubbleTexts, ProgressInBothLanguages) {
    for (auto [language, text, untold] :
         {std::tuple{"en", "1.2 of 4.8 MB", "0.3 MB"}, std::tuple{"de", "1,2 von 4,8 MB", "0,3 MB"}}) {
        setInterfaceLanguageForTesting(language);
        EXPECT_EQ(FileAttachmentView::progressText(1'200'000, 4'800'000), text);
        EXPECT_EQ(FileAttachmentView::progressText(300'000, 0), untold);
    }
    setInterfaceLanguageForTesting("en");
}

}  // namespace
