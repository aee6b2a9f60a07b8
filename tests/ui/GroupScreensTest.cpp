// The new chat page and the group member and group settings pages, driven
// through their own widgets against an in-process sandbox.
#include <gtest/gtest.h>

#include <algorithm>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/UserManager.h"
#include "GroupScreensSupport.h"
#include "Server.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/CreateChatViewController.h"
#include "ViewControllers/GroupMemberViewController.h"
#include "ViewControllers/GroupSettingsViewController.h"
#include "ViewControllers/MainViewController.h"
#include "Views/FABView.h"
#include "Views/ListActionView.h"
#include "Views/ListItemView.h"
#include "Views/PageStack.h"
#include "Views/UserChipView.h"
#include "support/MainLoop.h"

using namespace korvel;
using test::ChatPage;
using test::iterateFor;

namespace {

// The tests sign in, open pages with the chat list's new chat button and work through whatever
// page is then on top of the stack. Results are checked on three sides: the widgets, the client's
// managers and the sandbox's own store. Answers arrive through the main loop, so a test waits for
// a condition before it reads the state that depends on it. Page pointers and references belong to
// the stack, which is why the tests ask for the top page again after each navigation.
class GroupScreens : public test::GroupScreensTest {
protected:
    // Returns a reference, so a missing page cannot be reported with a fatal gtest assertion,
    // which works only in functions returning void. Throwing ends the test instead. The page is
    // looked up right after the click without a wait, so the button has to push it at once.
    CreateChatViewController& openNewChatPage() {
        FABView* pencil = mainScreen().chatList()->newChatButton();
        EXPECT_NE(pencil, nullptr);
        if (pencil) pencil->clicked();
        auto* page = top<CreateChatViewController>();
        if (!page) throw std::runtime_error("the new chat page did not open");
        return *page;
    }

    // Types a name and waits for the rows of its result.
    void search(CreateChatViewController& page, const std::string& text) {
        page.searchField().setText(text);
        // The "New group" row is an entry too, but not a User, so the wait goes on until a person
        // heads the list. If an earlier search still shows people, the condition holds at once;
        // clear the field and wait first when that matters.
        waitFor([&] {
            // front() needs a non-empty list. A search without matches would keep this false, so
            // the test for an empty result sets the text itself.
            if (page.users().empty()) return false;
            const auto& first = *page.users().front();
            // Casting the address gives nullptr for another type; casting the reference would
            // throw.
            return dynamic_cast<const User*>(&first) != nullptr;
        });
    }

    // Searches on the members page and taps the result named `name`.
    void tapResult(GroupMemberViewController& page, const std::string& text, const std::string& name) {
        page.searchField().setText(text);
        // First the found users must include the name, then the list must have a row for it. The
        // two are waited for separately because the rows may follow the data later.
        waitFor([&] {
            for (const auto& u : page.searchResults())
                if (u->displayName == name) return true;
            return false;
        });
        waitFor([&] {
            for (const auto& item : page.results().shownItems())
                if (item->mainText() == name) return true;
            return false;
        });
        // The main loop does not run between the end of the last wait and the tap, so the index
        // found here still fits the rows on screen.
        const auto& results = page.results().shownItems();
        for (std::size_t i = 0; i < results.size(); ++i)
            if (results[i]->mainText() == name) return page.results().activateRow(i);
        // Marks the test as failed but lets it run on, so callers check the button or page they
        // need next.
        ADD_FAILURE() << name << " has no row";
    }

    // The names are copies, so they stay valid when a chip is deleted. They keep the order of
    // chips(), and the tests compare them as an ordered list.
    static std::vector<std::string> chipNames(GroupMemberViewController& page) {
        std::vector<std::string> names;
        for (UserChipView* chip : page.chips()) names.push_back(chip->name());
        return names;
    }

    // Reads the sandbox's side, not the client's. After an edit the tests call it again instead of
    // relying on the pointer they got before.
    const sandbox::Chat* storedChat(sandbox::Id id) { return sb().service().store.chat(id); }
};

TEST_F(GroupScreens, NewChatPageSearchesAndOpensDirectChats) {
    openSignedIn();
    CreateChatViewController& page = openNewChatPage();
    // Only the "New group" row at first, and again when the text is cleared.
    ASSERT_EQ(page.users().size(), 1u);
    // Row 0 holds an action view here and an item view once people are found; the waits below tell
    // the two states apart by this.
    ASSERT_NE(page.list().actionViewAt(0), nullptr);
    EXPECT_EQ(page.appBar().title(), "New message");
    EXPECT_EQ(page.searchField().entry().get_placeholder_text(), "Search name");

    search(page, "anna");
    ASSERT_EQ(page.users().size(), 1u);
    // users() can hold the person before the row is built or refilled, so the row's own text is
    // waited for. The null check comes first because the row may not be an item view yet.
    waitFor([&] { return page.list().itemViewAt(0) && page.list().itemViewAt(0)->mainText() == "Anna Schmidt"; });
    ListItemView* row = page.list().itemViewAt(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mainText(), "Anna Schmidt");
    // rfind with position 0 tests for a prefix: it gives 0 when the text starts with the words and
    // npos otherwise. The time after them varies, so it is left out.
    EXPECT_EQ(row->subText().rfind("last online: ", 0), 0u) << row->subText();
    EXPECT_EQ(ListItemView::rowHeight(*page.users().front()), 57);

    page.searchField().setText("nobody by that name");
    waitFor([&] { return page.users().empty(); });
    page.searchField().setText("");
    // One entry alone would also fit a search with a single match; the action view in row 0 shows
    // that the "New group" row is back.
    waitFor([&] { return page.users().size() == 1 && page.list().actionViewAt(0); });

    // An existing direct chat opens in place of the page: Back lands on the tabs.
    search(page, "anna");
    waitFor([&] { return page.list().itemViewAt(0) && page.list().itemViewAt(0)->mainText() == "Anna Schmidt"; });
    page.list().activateRow(0);
    waitFor([&] { return top<ChatPage>() != nullptr; });
    // The expected id comes from the sandbox's store, so the client is not checked against its own
    // data. The demo data must hold this direct chat, as the result is used without a check.
    const sandbox::Id annaChat = sb().service().store.findDirectChat(userId("demo"), userId("anna"))->id;
    EXPECT_EQ(top<ChatPage>()->chatId, annaChat);
    EXPECT_EQ(top<ChatPage>()->chat->id(), annaChat);
    // The tabs count as 1 and the chat as 1. Had the new chat page stayed underneath, the depth
    // would be 3.
    EXPECT_EQ(pageStack().depth(), 2u);
    pageStack().pop();
    EXPECT_EQ(pageStack().depth(), 1u);

    // A person without one gets a new local chat (id 0), known to the directory.
    CreateChatViewController& again = openNewChatPage();
    search(again, "felix");
    waitFor([&] { return again.list().itemViewAt(0) && again.list().itemViewAt(0)->mainText() == "Felix Hoffmann"; });
    again.list().activateRow(0);
    waitFor([&] { return top<ChatPage>() != nullptr; });
    ChatPage& fresh = *top<ChatPage>();
    EXPECT_EQ(fresh.chatId, 0);
    ASSERT_TRUE(fresh.chat);
    EXPECT_EQ(fresh.chat->id(), 0);
    EXPECT_FALSE(fresh.chat->isGroup);
    // The comparison depends on the order: the signed-in user comes first, then the other person.
    EXPECT_EQ(fresh.chat->userIDs, (std::vector<std::int64_t>{userId("demo"), userId("felix")}));
    EXPECT_NE(UserManager::instance().getById(userId("felix")), nullptr);
    EXPECT_EQ(pageStack().depth(), 2u);
}

TEST_F(GroupScreens, AnOvertakenSearchDoesNotReplaceTheLatestResult) {
    openSignedIn();
    CreateChatViewController& page = openNewChatPage();
    // Has to be in place before the first text is set, so that the search for "anna" is the one it
    // meets.
    sb().control().injectFault({sandbox::FaultKind::headDelay, "GET", "/users", 1, 800});
    int searches = 0;
    // The observer writes to a local variable, so it is taken off again before the test returns.
    sb().server().setCallObserver([&](const std::string& method, const std::string& path) {
        // The comparison yields 0 or 1, so the counter grows by one for a matching request and
        // stays as it is for others.
        searches += method == "GET" && path.find("/users") != std::string::npos;
    });
    page.searchField().setText("anna");
    // The second text may only follow once the first request is out. Otherwise the first search
    // could be dropped before it is sent and no late answer would exist to test.
    waitFor([&] { return searches == 1; });  // its answer is held
    page.searchField().setText("clara");
    waitFor([&] { return page.users().size() == 1 && page.users().front()->mainText() == "Clara Wagner"; });
    // That nothing changes is no condition to wait for, so the loop simply runs for a fixed span.
    iterateFor(1200);  // the held answer for "anna" arrives meanwhile
    sb().server().setCallObserver(nullptr);
    ASSERT_EQ(page.users().size(), 1u);
    EXPECT_EQ(page.users().front()->mainText(), "Clara Wagner");
}

TEST_F(GroupScreens, ButtonsShowOnlyWhenTheyCanAct) {
    openSignedIn();
    openNewChatPage().list().activateRow(0);
    auto* members = top<GroupMemberViewController>();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->button(), nullptr);
    EXPECT_EQ(members->searchField().entry().get_placeholder_text(), "Add member");

    // The same result twice leaves the person out; a later search's record of a chosen person too.
    tapResult(*members, "anna", "Anna Schmidt");
    ASSERT_NE(members->button(), nullptr);
    tapResult(*members, "anna", "Anna Schmidt");
    EXPECT_TRUE(members->selection().empty());
    EXPECT_EQ(members->button(), nullptr);
    tapResult(*members, "anna", "Anna Schmidt");
    tapResult(*members, "schmidt", "Anna Schmidt");
    EXPECT_TRUE(members->selection().empty());

    // Removing the last chip hides the button again.
    tapResult(*members, "ben", "Ben Krüger");
    ASSERT_EQ(chipNames(*members), std::vector<std::string>{"Ben Krüger"});
    members->chips().front()->deleteButton().clicked();
    EXPECT_TRUE(members->chips().empty());
    EXPECT_EQ(members->button(), nullptr);

    // Settings: no button and no effect of Enter while the name is empty.
    tapResult(*members, "ben", "Ben Krüger");
    members->button()->clicked();
    auto* settings = top<GroupSettingsViewController>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->button(), nullptr);
    const std::size_t chatsBefore = ChatManager::instance().getItemCount();
    settings->nameField().entry().activate();
    test::drainPending();  // where a creation would have started
    EXPECT_EQ(top<GroupSettingsViewController>(), settings);
    EXPECT_EQ(ChatManager::instance().getItemCount(), chatsBefore);
    settings->nameField().setText(" ");
    EXPECT_NE(settings->button(), nullptr);
    EXPECT_EQ(settings->groupName(), " ");  // as typed
    settings->nameField().setText("");
    EXPECT_EQ(settings->button(), nullptr);

    // A cancelled chooser after a pick leaves nothing picked, shown or sent.
    ImageSelectView& image = settings->imageSelect();
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(image.gobj())));  // the page laid out, not just pushed
    EXPECT_EQ(image.get_allocated_width(), 100);
    EXPECT_EQ(image.shown(), ImageSelectView::Shown::placeholder);
    EXPECT_FALSE(image.removeButtonShown());
    chooser->next = {writePicture("pick.png", 300, 200)};
    image.pickButton().clicked();
    waitFor([&] { return image.shown() == ImageSelectView::Shown::picked; });
    EXPECT_TRUE(image.removeButtonShown());
    chooser->next = {};
    image.pickButton().clicked();
    waitFor([&] { return image.shown() == ImageSelectView::Shown::placeholder; });
    EXPECT_FALSE(image.removeButtonShown());
}

TEST_F(GroupScreens, CreateAGroupThenEditItsMembersNameAndImage) {
    openSignedIn();
    openNewChatPage().list().activateRow(0);
    auto* members = top<GroupMemberViewController>();
    ASSERT_NE(members, nullptr);
    tapResult(*members, "anna", "Anna Schmidt");
    tapResult(*members, "ben", "Ben Krüger");
    tapResult(*members, "greta", "Greta Lindqvist");
    // Chips stand in the order of the taps, not in that of the search results.
    EXPECT_EQ(chipNames(*members), (std::vector<std::string>{"Anna Schmidt", "Ben Krüger", "Greta Lindqvist"}));
    members->button()->clicked();
    auto* settings = top<GroupSettingsViewController>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->appBar().title(), "Create group");

    chooser->next = {writePicture("group.png", 64, 48)};
    settings->imageSelect().pickButton().clicked();
    waitFor([&] { return settings->imageSelect().shown() == ImageSelectView::Shown::picked; });
    settings->nameField().setText("Tour planning");
    ASSERT_NE(settings->button(), nullptr);
    settings->button()->clicked();
    // Catches the state in between: the progress and the missing button can be seen only while the
    // request runs.
    waitFor([&] { return settings->isSubmitting(); });
    EXPECT_TRUE(settings->showsProgress());
    EXPECT_EQ(settings->button(), nullptr);

    // The three pages give way to the new group's chat; Back lands on the tabs.
    waitFor([&] { return top<ChatPage>() != nullptr; });
    EXPECT_EQ(pageStack().depth(), 2u);
    // Holds the chat by its own pointer, so it can be used after the page it came from has left
    // the stack.
    ChatPtr group = top<ChatPage>()->chat;
    ASSERT_TRUE(group);
    EXPECT_EQ(top<ChatPage>()->chatId, group->id());
    const sandbox::Chat* stored = storedChat(group->id());
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->group);
    EXPECT_EQ(stored->name, "Tour planning");
    EXPECT_FALSE(stored->imageHash.empty());
    // The three people tapped and the signed-in user, whom nobody had to pick: 3 + 1 = 4.
    EXPECT_EQ(stored->members.size(), 4u);
    ASSERT_TRUE(group->imageURL);

    // Members: david joins, ben leaves; the addition is sent first.
    pageStack().push(screenFactories().groupMembers(ChatManager::instance().getById(group->id())));
    members = top<GroupMemberViewController>();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->selection().size(), 4u);  // the current members, the signed-in user among them
    ASSERT_NE(members->button(), nullptr);
    tapResult(*members, "david", "David Okafor");
    for (UserChipView* chip : members->chips())
        if (chip->name() == "Ben Krüger") chip->deleteButton().clicked();
    members->button()->clicked();
    // The earlier chat page lies under the members page, so this holds only once the edit is
    // through and the members page has gone.
    waitFor([&] { return top<ChatPage>() != nullptr; });
    stored = storedChat(group->id());
    EXPECT_TRUE(stored->isMember(userId("david")));
    EXPECT_FALSE(stored->isMember(userId("ben")));
    std::vector<sandbox::MemberAction> notices;
    // Goes through the ids in stored order, so the comparison below checks the sequence as well as
    // the two notices. Ordinary messages carry `none` and are skipped.
    for (sandbox::Id id : stored->messageIds) {
        const sandbox::Message* m = sb().service().store.message(id);
        if (m && m->action != sandbox::MemberAction::none) notices.push_back(m->action);
    }
    EXPECT_EQ(notices,
              (std::vector<sandbox::MemberAction>{sandbox::MemberAction::added, sandbox::MemberAction::removed}));

    // Name, sent with Enter; the image stays.
    pageStack().push(screenFactories().groupSettings(ChatManager::instance().getById(group->id()), {}));
    settings = top<GroupSettingsViewController>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->appBar().title(), "Group settings");
    EXPECT_EQ(settings->nameField().text(), "Tour planning");
    settings->nameField().setText("Tour planning north");
    settings->nameField().entry().activate();
    waitFor([&] { return top<ChatPage>() != nullptr; });
    // Read from the store again after the rename. The image check beside it shows that sending a
    // name alone does not clear the picture.
    EXPECT_EQ(storedChat(group->id())->name, "Tour planning north");
    EXPECT_FALSE(storedChat(group->id())->imageHash.empty());

    // Removing the image sends empty image data, which clears it.
    pageStack().push(screenFactories().groupSettings(ChatManager::instance().getById(group->id()), {}));
    settings = top<GroupSettingsViewController>();
    ImageSelectView& image = settings->imageSelect();
    // The group's own image has to be on show first; before that there is nothing for the remove
    // button to act on.
    waitFor([&] { return image.shown() == ImageSelectView::Shown::current; });
    ASSERT_TRUE(image.removeButtonShown());
    image.removeButton().clicked();
    EXPECT_EQ(image.shown(), ImageSelectView::Shown::placeholder);
    EXPECT_TRUE(settings->fileSelect().imageRemoved);
    // The name field is filled from the group, so the button is there although nothing was typed.
    settings->button()->clicked();
    waitFor([&] { return top<ChatPage>() != nullptr; });
    EXPECT_TRUE(storedChat(group->id())->imageHash.empty());
    // Both sides must agree: the sandbox has dropped the image and the client's record no longer
    // has a URL for it.
    EXPECT_FALSE(ChatManager::instance().getById(group->id())->imageURL);
}

TEST_F(GroupScreens, AFailedCreationLeavesThePageWithItsButton) {
    openSignedIn();
    openNewChatPage().list().activateRow(0);
    auto* members = top<GroupMemberViewController>();
    ASSERT_NE(members, nullptr);
    tapResult(*members, "clara", "Clara Wagner");
    members->button()->clicked();
    auto* settings = top<GroupSettingsViewController>();
    ASSERT_NE(settings, nullptr);
    chooser->next = {writePicture("failing.png", 40, 40)};
    settings->imageSelect().pickButton().clicked();
    waitFor([&] { return settings->imageSelect().hasPickedImage(); });
    settings->nameField().setText("Never made");
    // Set just before the click, with the searches and the picture already done, so the fault
    // meets the request that creates the group.
    sb().control().injectFault({sandbox::FaultKind::malformedJson, "POST", "/conversations", 1, 0});
    settings->button()->clicked();
    // Two waits are needed. Without the first, "not submitting" could hold before the request had
    // even begun, and the checks would look at the untouched page.
    waitFor([&] { return settings->isSubmitting(); });
    waitFor([&] { return !settings->isSubmitting(); });
    // Lets queued work run, so a page change caused by the failed answer would be seen by the
    // checks below.
    test::drainPending();
    EXPECT_EQ(top<GroupSettingsViewController>(), settings);
    EXPECT_NE(settings->button(), nullptr);
    EXPECT_FALSE(settings->showsProgress());
    // Tabs, new chat page, members page and settings page: 1 + 3 = 4, so nothing was closed.
    EXPECT_EQ(pageStack().depth(), 4u);
}

}  // namespace

namespace {

// A suite name of its own lets a test filter pick or leave out the pictures. The tests of the base
// class are not run again under it.
class GroupScreensPictures : public GroupScreens {};

TEST_F(GroupScreensPictures, ThreePagesInBothThemes) {
    for (const char* theme : {"korvelLight", "korvelDark"}) {
        // The std::string on the right makes this compare the text; two plain char pointers would
        // be compared by address.
        const std::string look = theme == std::string("korvelDark") ? "dark" : "light";
        // The look is set before the window opens, so the pages are built in the theme they are
        // pictured in.
        setLook(theme, "100");
        openSignedIn();
        CreateChatViewController& page = openNewChatPage();
        EXPECT_FALSE(screenshot("new-chat-" + look).empty());
        search(page, "e");
        EXPECT_FALSE(screenshot("new-chat-search-" + look).empty());
        page.searchField().setText("");
        waitFor([&] { return page.users().size() == 1; });
        page.list().activateRow(0);
        auto* members = top<GroupMemberViewController>();
        ASSERT_NE(members, nullptr);
        tapResult(*members, "anna", "Anna Schmidt");
        tapResult(*members, "ben", "Ben Krüger");
        tapResult(*members, "e", "Elena Petrova");
        EXPECT_FALSE(screenshot("group-members-" + look).empty());
        members->button()->clicked();
        auto* settings = top<GroupSettingsViewController>();
        ASSERT_NE(settings, nullptr);
        EXPECT_FALSE(screenshot("group-settings-empty-" + look).empty());
        settings->nameField().setText("Tour planning");
        chooser->next = {writePicture("shot.png", 160, 120)};
        settings->imageSelect().pickButton().clicked();
        waitFor([&] { return settings->imageSelect().hasPickedImage(); });
        EXPECT_FALSE(screenshot("group-settings-" + look).empty());
        // The next round signs in with a new window, so this one has to go first.
        closeWindow();
    }
}

}  // namespace
