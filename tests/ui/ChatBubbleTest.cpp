// Message bubbles, the gallery page and the full-screen picture window, on a
// real display against a local HTTPS server that serves the pictures.
#include <gdkmm/pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/window.h>

#include <map>

#include "Embedding/EngineView.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "MainWindowSupport.h"
#include "Platform/Platform.h"
#include "Service/FileDownloads.h"
#include "Service/FileManager.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/GalleryViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/ReloadApplicationController.h"
#include "ViewControllers/Screens.h"
#include "Views/ChatImagesView.h"
#include "Views/ChatItemView.h"
#include "Views/ChatStyle.h"
#include "Views/DisplayText.h"
#include "Views/ListImageView.h"
#include "Views/PageStack.h"
#include "Views/QuoteView.h"
#include "Views/Style.h"
#include "Views/TextWithLinks.h"
#include "Views/UiTexts.h"
#include "plugins/MultiWindowPlugin.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/Pictures.h"
#include "support/RecordingFileOpener.h"
#include "support/RecordingOpener.h"
#include "support/TestEnvironment.h"
#include "support/TestServer.h"
#include "ui/X11Programs.h"

namespace korvel::test {
namespace {

using J = nlohmann::json;
// The chat that the test messages are parsed into. Most cases never create the chat itself; the
// copy test does, under this same id.
constexpr std::int64_t kChat = 3;

// A picture attachment served by the fixture under thumbs/ and images/.
J image(const std::string& name) {
    // For "1" this gives the file 1.png with the hash h-1 and the addresses thumbs/1.png and
    // images/1.png. The addresses are relative, while the server sees them with a leading slash,
    // which is how the keys of pictures are written.
    return J{{"filename", name + ".png"},
             {"fileHash", "h-" + name},
             {"thumbnailURL", "thumbs/" + name + ".png"},
             {"imageURL", "images/" + name + ".png"}};
}

// Records the window operations instead of starting processes.
class RecordingWindows : public MultiWindow {
public:
    // Ids count up from 1 and are not reused after a close, so the log tells a second window from
    // the first.
    std::optional<WindowId> createWindow(std::string argument) override {
        log.push_back("create " + argument);
        open.push_back(++last);
        return last;
    }
    std::vector<WindowId> windowIds() const override { return open; }
    // The call is logged even for an id that is not open; the result is true only when one was
    // removed.
    bool closeWindow(WindowId id) override {
        log.push_back("close " + std::to_string(id));
        return std::erase(open, id) > 0;
    }
    bool setWindowTitle(WindowId id, std::string title) override {
        log.push_back("title " + std::to_string(id) + " " + title);
        return true;
    }
    bool showWindow(WindowId id) override {
        log.push_back("show " + std::to_string(id));
        return true;
    }
    void setWindowCreatedCallback(WindowCreatedCallback) override {}
    // Holds the calls in the order they came, so a test can compare a whole sequence at once.
    std::vector<std::string> log;
    std::vector<WindowId> open;
    WindowId last = 0;
};

class BubbleTest : public testing::Test {
protected:
    void SetUp() override {
        SettingsManager::instance().resetForTesting();
        setInterfaceLanguageForTesting("en");
        EntityManager::instance().clearAll();
        server.configureClient();
        // The maps are read when a request arrives, so a case can fill them after SetUp(). An
        // unknown path gets a 404. Indexing delays adds a zero for a path without an entry, which
        // means no delay.
        server.onRequest([this](const ReceivedRequest& r) -> Reply {
            auto it = pictures.find(r.path);
            if (it == pictures.end()) return {404, "not here"};
            return {200, it->second, delays[r.path]};
        });
        runTask(FileManager::instance().init());
        opener = std::make_shared<RecordingOpener>();
        platform::setUrlOpener(opener);
        registerScreens();
        ReloadApplicationController::applyTheme();
        // The sender with id 7 in the cases below, whose name also ends the quotes.
        UserManager::instance().addUser(std::make_shared<User>(J{{"id", 7}, {"displayName", "Anna Berg"}}));
    }

    // Downloads go to a folder of the test's and files to a recorder, not the desktop.
    std::shared_ptr<RecordingFileOpener> useDownloads() {
        FileDownloads::instance().setDirectoryForTesting(freshDirectory("downloads"));
        auto files = std::make_shared<RecordingFileOpener>();
        platform::setFileOpener(files);
        return files;
    }

    void TearDown() override {
        window.reset();
        drainPending();
        platform::reset();
        FileDownloads::instance().setDirectoryForTesting(std::nullopt);
        FileDownloads::instance().reset();
        // Later tests start from the defaults, not from this test's look and language.
        EntityManager::instance().clearAll();
        SettingsManager::instance().resetForTesting();
        SettingsManager::instance().updateTheme();
        ReloadApplicationController::applyTheme();
        setInterfaceLanguageForTesting("");
    }

    // A 480 × 720 window whose main screen is a column of bubbles, newest at the bottom.
    void openWindow() {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(480, 720);
        auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        column->set_valign(Gtk::ALIGN_END);
        // A plain pointer for addBubble(). After the release below, the page owns the box, so it
        // is valid only while this window lives.
        column_ = column.get();
        auto page = std::make_unique<Gtk::EventBox>();
        page->get_style_context()->add_class("page");
        page->add(*Gtk::manage(column.release()));
        stack = Gtk::manage(new PageStack(std::move(page)));
        window->add(*stack);
        window->show_all();
        // Layout checks and pushed pages need a mapped window with a real size, not just one that
        // was asked to show.
        ASSERT_TRUE(iterateUntil([&] { return window->get_mapped() && stack->get_allocated_height() > 100; }));
    }

    // Pressed images open their gallery page, as on the conversation screen.
    ChatItemView& addBubble(const J& message, bool own, bool group) {
        // Parsing also files the message with the MessageManager, as if it had been fetched.
        // openWindow() must have run before, since the view goes into its column.
        MessagePtr parsed = MessageManager::instance().parseMessage(kChat, message);
        auto* view = Gtk::manage(new ChatItemView(parsed, own, group, [this](const FileAttachment& image) {
            stack->push(screenFactories().gallery(image));
        }));
        column_->pack_start(*view, Gtk::PACK_SHRINK);
        view->show();
        return *view;
    }

    // A reaction is a message of its own that replies to another. Its id is derived from the
    // target's: for message 12 the four reactions get 1201 to 1204, which stay clear of the small
    // ids used for the bubbles.
    void addReactions(std::int64_t messageId, std::initializer_list<const char*> emoji) {
        std::int64_t id = messageId * 100;
        for (const char* e : emoji)
            MessageManager::instance().parseMessage(kChat, {{"id", ++id}, {"text", e}, {"replyToID", messageId}});
    }

    // Counts the GET requests for exactly this path since the server started; the comparison adds
    // 1 or 0 for each request.
    int gets(const std::string& path) const {
        int n = 0;
        for (const auto& r : server.requests()) n += r.method == "GET" && r.path == path;
        return n;
    }

    // Returns the path even if the drawing failed, which is recorded as a failure under the
    // picture's name.
    std::string screenshot(const std::string& name) {
        std::string path = screenshotDir() + "/" + name + ".png";
        EXPECT_TRUE(test::drawPainted(*stack, path)) << name;
        return path;
    }

    TestServer server;
    std::map<std::string, std::string> pictures;
    // Milliseconds to hold back the answer for a path, handed to the server as headDelayMs.
    std::map<std::string, unsigned> delays;
    std::shared_ptr<RecordingOpener> opener;
    std::unique_ptr<Gtk::Window> window;
    PageStack* stack = nullptr;
    Gtk::Box* column_ = nullptr;
};

TEST_F(BubbleTest, ShowsQuoteTextFilesReactionsAndTime) {
    openWindow();
    const std::string quote(100, 'q');
    auto& bubble = addBubble({{"id", 1},
                              {"text", "see www.example.org."},
                              {"senderID", 7},
                              {"sentTimestamp", 1700000000},
                              {"quotedMessage", {{"id", 2}, {"text", quote}, {"senderID", 7}}},
                              {"attachments", {{{"filename", "plan.pdf"}, {"fileHash", "h1"}}}}},
                             false, true);
    addReactions(1, {"👍", "😀", "👍", "🎉", "❤️", "😮", "😢"});
    // Reactions are read when the bubble is built.
    auto& withChips = addBubble({{"id", 1}, {"text", "again"}, {"senderID", 7}}, false, true);

    // The sender's avatar sits before the bubble of someone else's group message.
    ASSERT_FALSE(bubble.get_children().empty());
    EXPECT_NE(dynamic_cast<ListImageView*>(bubble.get_children().front()), nullptr);
    EXPECT_EQ(bubble.get_halign(), Gtk::ALIGN_START);

    ASSERT_NE(bubble.textView(), nullptr);
    EXPECT_EQ(std::string(bubble.textView()->get_text()), "see www.example.org.");
    EXPECT_FALSE(bubble.timeLabel().get_text().empty());

    // The quote shortens to 80 and toggles on a tap.
    QuoteView* quoteView = bubble.quoteView();
    ASSERT_NE(quoteView, nullptr);
    EXPECT_EQ(quoteView->shownText(), std::string(80, 'q') + "... - Anna Berg");
    quoteView->toggle();
    EXPECT_EQ(quoteView->shownText(), quote + " - Anna Berg");
    quoteView->toggle();
    EXPECT_EQ(quoteView->shownText(), std::string(80, 'q') + "... - Anna Berg");

    // Five chips, most frequent first, ties in order of arrival.
    std::vector<std::string> chips;
    for (Gtk::Label* chip : withChips.reactionChips()) chips.push_back(chip->get_text());
    EXPECT_EQ(chips, (std::vector<std::string>{"👍 2", "😀", "🎉", "❤️", "😮"}));

    // A file button downloads the file inside korvel: its address, which
    // carries the session id, never goes to the browser.
    ASSERT_EQ(bubble.fileButtons().size(), 1u);
    auto& downloads = FileDownloads::instance();
    bubble.fileButtons()[0]->clicked();
    EXPECT_EQ(downloads.state("h1").phase, FileDownloadState::Phase::running);
    ASSERT_TRUE(iterateUntil([&] { return downloads.state("h1").phase != FileDownloadState::Phase::running; }));
    test::drainPending();
    EXPECT_TRUE(opener->opened.empty());
    downloads.reset();
}

// Links are drawn in the link colour without an underline; file names start
// where the message text does (the file button adds no spacing of its own).
TEST_F(BubbleTest, LinksAreNotUnderlinedAndFileNamesSitAtTheTextInset) {
    reloadChatStyle();  // as the chat screen does
    openWindow();
    auto& bubble = addBubble({{"id", 1},
                              {"text", "see www.example.org now"},
                              {"senderID", 7},
                              {"attachments", {{{"filename", "plan.pdf"}, {"fileHash", "h1"}}}}},
                             false, false);
    iterateUntil([&] { return bubble.textView() && bubble.fileButtons().size() == 1; });
    ASSERT_NE(bubble.textView(), nullptr);
    ASSERT_EQ(bubble.fileButtons().size(), 1u);

    const std::string shown = bubble.textView()->get_text();
    const int linkIndex = int(shown.find("example"));
    ASSERT_GT(linkIndex, 0);
    PangoAttrList* attrs = pango_layout_get_attributes(bubble.textView()->get_layout()->gobj());
    ASSERT_NE(attrs, nullptr);
    PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
    PangoAttribute* underline = nullptr;
    PangoAttribute* colour = nullptr;
    do {
        int start = 0, end = 0;
        pango_attr_iterator_range(it, &start, &end);
        if (start <= linkIndex && linkIndex < end) {
            underline = pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE);
            colour = pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND);
            break;
        }
    } while (pango_attr_iterator_next(it));
    pango_attr_iterator_destroy(it);
    if (underline) {
        EXPECT_EQ(reinterpret_cast<PangoAttrInt*>(underline)->value, PANGO_UNDERLINE_NONE);
    }
    ASSERT_NE(colour, nullptr) << "the link has its own colour";
    const Argb linkColour = currentTheme().getStyle(TextStyles::chatMessageLink).color;
    const PangoColor& c = reinterpret_cast<PangoAttrColor*>(colour)->color;
    EXPECT_EQ(c.red >> 8, (linkColour >> 16) & 0xFF);
    EXPECT_EQ(c.green >> 8, (linkColour >> 8) & 0xFF);
    EXPECT_EQ(c.blue >> 8, linkColour & 0xFF);

    // The first glyph of each, in the bubble's coordinates.
    auto textStart = [&](Gtk::Label& label) {
        int layoutX = 0, layoutY = 0, x = 0, y = 0;
        label.get_layout_offsets(layoutX, layoutY);
        label.translate_coordinates(bubble, 0, 0, x, y);
        return x + layoutX - label.get_allocation().get_x();
    };
    auto* fileLabel = dynamic_cast<Gtk::Label*>(bubble.fileButtons()[0]->get_child());
    ASSERT_NE(fileLabel, nullptr);
    // Places exist once the bubble is laid out; before that both read the same nothing.
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(bubble.gobj())));
    EXPECT_EQ(textStart(*fileLabel), textStart(*bubble.textView()));
}

TEST_F(BubbleTest, OwnMessagesMemberChangesAndEmptyTexts) {
    openWindow();
    // An own message has no avatar, even with the group flag set.
    auto& own = addBubble({{"id", 1}, {"text", "mine"}, {"senderID", 5}}, true, true);
    EXPECT_EQ(own.get_halign(), Gtk::ALIGN_END);
    EXPECT_EQ(dynamic_cast<ListImageView*>(own.get_children().front()), nullptr);

    // The text is empty, so what the label shows is made from the action alone.
    auto& added = addBubble({{"id", 2}, {"text", ""}, {"action", {{"add", "Bob"}}}}, false, true);
    ASSERT_NE(added.textView(), nullptr);
    EXPECT_EQ(std::string(added.textView()->get_text()), "Bob was added to the group");
    // Switched between two bubbles, so the next one is built with the German words.
    setInterfaceLanguageForTesting("de");
    auto& removed = addBubble({{"id", 3}, {"text", ""}, {"action", {{"remove", "Bob"}}}}, false, false);
    EXPECT_EQ(std::string(removed.textView()->get_text()), "Bob wurde aus der Gruppe entfernt");

    // With neither text nor attachments the bubble builds none of these views, so code that uses
    // the accessors must expect null.
    auto& empty = addBubble({{"id", 4}, {"text", ""}}, false, false);
    EXPECT_EQ(empty.textView(), nullptr);
    EXPECT_EQ(empty.imagesView(), nullptr);
    EXPECT_TRUE(empty.fileButtons().empty());
}

TEST_F(BubbleTest, ThumbnailsDownloadOncePerAddressAndOpenTheGallery) {
    pictures["/thumbs/1.png"] = png(64, 48, 0xCC3333FF);
    pictures["/thumbs/2.png"] = png(48, 64, 0x33CC33FF);
    pictures["/thumbs/broken.png"] = "not a picture";
    pictures["/thumbs/late.png"] = png(8, 8, 0x3333CCFF);
    delays["/thumbs/late.png"] = 300;
    openWindow();
    auto& first = addBubble({{"id", 1}, {"text", ""}, {"attachments", {image("1"), image("2")}}}, false, false);
    auto& second = addBubble({{"id", 2}, {"text", "same"}, {"attachments", {image("1")}}}, true, false);
    auto& broken = addBubble({{"id", 3}, {"text", ""}, {"attachments", {image("broken")}}}, false, false);
    // A bubble that goes before its thumbnail arrives.
    auto* gone = Gtk::manage(new ChatItemView(
        MessageManager::instance().parseMessage(kChat, {{"id", 4}, {"attachments", {image("late")}}}), false, false));
    delete gone;

    ChatImagesView* grid = first.imagesView();
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->showsImage(0));  // an empty cell until the download ends
    ASSERT_TRUE(iterateUntil([&] {
        return grid->showsImage(0) && grid->showsImage(1) && second.imagesView()->showsImage(0) &&
               gets("/thumbs/broken.png") == 1 && gets("/thumbs/late.png") == 1;
    }));
    iterateFor(400);  // the late one has landed, with nobody left to draw it
    EXPECT_EQ(gets("/thumbs/1.png"), 1);
    EXPECT_EQ(gets("/thumbs/2.png"), 1);
    EXPECT_FALSE(broken.imagesView()->showsImage(0));

    // Two cells side by side, the wider one first; the grid fills the bubble (its laid-out width).
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(grid->gobj())));
    auto cells = grid->cells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].height, 160);
    EXPECT_GT(cells[0].width, cells[1].width);
    EXPECT_EQ(cells[0].y, cells[1].y);

    screenshot("bubbles-thumbnails");

    // Pressing an image opens its gallery page.
    grid->_onImagePressed(1);
    ASSERT_EQ(stack->depth(), 2u);
    auto* gallery = dynamic_cast<GalleryViewController*>(stack->top());
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->_getTitle(), "2.png");
}

// Texts that took a minute to lay out show their beginning, and all of it on request.
TEST_F(BubbleTest, LongMessagesShowTheirBeginningUntilShowMore) {
    std::string words;
    while (words.size() < 100000) words += "Tour " + std::to_string(words.size() % 97) + " ist heute fertig. ";
    std::string family;
    // One family is seven code points, four faces and three joiners, in 25 bytes. The 2,800 of
    // them make 19,600 code points that are drawn as far fewer shapes.
    for (int i = 0; i < 2800; ++i) family += "👨\u200D👩\u200D👧\u200D👦";
    // A text and whether its bubble should first show only the beginning.
    struct Case {
        std::string text;
        bool collapsed;
    } cases[] = {
        {std::string(20000, 'x'), true},
        {words, true},
        {family, true},
        {"www.example.org " + std::string(5000, 'y'), true},
        {"A short message stays whole.", false},
    };
    openWindow();
    std::int64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto& bubble = addBubble({{"id", id++}, {"text", c.text}, {"senderID", 7}}, false, false);
        ASSERT_NE(bubble.textView(), nullptr);
        EXPECT_EQ(bubble.textView()->collapsed(), c.collapsed);
        EXPECT_EQ(bubble.showMoreButton() != nullptr, c.collapsed);
        // The label holds extra zero-width characters for line breaking, which must go before the
        // text can be compared with the original.
        std::string shown = withoutBreakOpportunities(bubble.textView()->get_text());
        if (!c.collapsed) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        // The beginning of the text and an ellipsis, in the language's words.
        ASSERT_TRUE(g_str_has_suffix(shown.c_str(), "…"));
        // Cuts the ellipsis by its length in bytes, so that only text from the message is left for
        // the prefix check.
        shown.resize(shown.size() - std::string("…").size());
        EXPECT_TRUE(g_str_has_prefix(c.text.c_str(), shown.c_str()));
        // An upper limit counted in code points, not bytes; the shown part may be shorter.
        EXPECT_LE(g_utf8_strlen(shown.c_str(), -1), glong(kShownChars));
        auto* label = dynamic_cast<Gtk::Label*>(bubble.showMoreButton()->get_child());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::string(label->get_text()), "Show more");
    }
    screenshot("bubbles-long-messages");

    // "Show more" adds the text in bounded steps until all of it shows; the
    // link at its start stays a link.
    auto& last = *dynamic_cast<ChatItemView*>(column_->get_children()[3]);
    // Opens the message with the link, the fourth case. The limit of ten steps makes a button that
    // never goes away fail in the checks below instead of looping for ever.
    for (int step = 0; step < 10 && last.showMoreButton()->get_visible(); ++step) last.showMoreButton()->clicked();
    EXPECT_FALSE(last.textView()->collapsed());
    EXPECT_FALSE(last.showMoreButton()->get_visible());
    std::string all;
    for (TextWithLinks* piece : last.textViews()) {
        const std::string shown = withoutBreakOpportunities(piece->get_text());
        // A step may run over by a fifth, up to 2,400 characters for steps of 2,000.
        EXPECT_LE(g_utf8_strlen(shown.c_str(), -1), glong(kMoreChars + kMoreChars / 5));
        all += shown;
    }
    // The pieces put together equal the original, so nothing is lost, repeated or added where two
    // of them meet.
    EXPECT_EQ(all, cases[3].text);
    // The text has 16 + 5,000 = 5,016 characters: 500 at first, then 2,000, 2,000 and the last
    // 516.
    EXPECT_EQ(last.textViews().size(), 4u) << "500 characters, then steps of 2,000";
    EXPECT_NE(std::string(last.textView()->get_label()).find("<a href"), std::string::npos);
    drainPending();
    setInterfaceLanguageForTesting("de");
    // Built after the switch of language, since the button's words are being checked on a new
    // bubble.
    auto& german = addBubble({{"id", id++}, {"text", words}}, false, false);
    EXPECT_EQ(std::string(dynamic_cast<Gtk::Label*>(german.showMoreButton()->get_child())->get_text()),
              "Mehr anzeigen");
}

// A message label measures itself from one unwrapped layout (GTK's own way is
// quadratic in a long piece): it asks for the room a plain label would, and
// never for a larger minimum.
TEST_F(BubbleTest, TextLabelsAskForTheRoomAPlainLabelWould) {
    std::string families;
    for (int i = 0; i < 30; ++i) families += "👨\u200D👩\u200D👧\u200D👦";
    const std::string texts[] = {
        "Short.",
        "Two lines,\nthe second one longer than the first",
        "see www.example.org and some words to wrap " + std::string(300, 'x'),
        families,
    };
    openWindow();
    std::int64_t id = 1;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 30));
        TextWithLinks& ours = *addBubble({{"id", id++}, {"text", text}, {"senderID", 7}}, false, false).textView();
        auto* box = dynamic_cast<Gtk::Box*>(ours.get_parent());
        ASSERT_NE(box, nullptr);
        // The same markup, wrapping, margins and style classes, in the same place.
        auto* plain = Gtk::make_managed<Gtk::Label>();
        for (const Glib::ustring& name : ours.get_style_context()->list_classes())
            plain->get_style_context()->add_class(name);
        plain->set_line_wrap(true);
        plain->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
        plain->set_selectable(true);
        plain->set_xalign(0);
        plain->set_markup(ours.get_label());
        plain->set_margin_start(ours.get_margin_start());
        plain->set_margin_end(ours.get_margin_end());
        plain->set_margin_top(ours.get_margin_top());
        plain->set_margin_bottom(ours.get_margin_bottom());
        box->pack_start(*plain, Gtk::PACK_SHRINK);
        plain->show();
        // Once its style has reached it: the font comes with the frame that lays it out.
        auto font = [](Gtk::Widget& w) { return w.get_pango_context()->get_font_description().to_string(); };
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(plain->gobj())));
        ASSERT_TRUE(plain->get_mapped() && font(*plain) == font(ours));
        int ourMin = 0, ourNat = 0, plainMin = 0, plainNat = 0;
        ours.get_preferred_width(ourMin, ourNat);
        plain->get_preferred_width(plainMin, plainNat);
        EXPECT_EQ(ourNat, plainNat);
        EXPECT_GT(ourMin, 0);
        EXPECT_LE(ourMin, plainMin);
        for (int width : {plainMin, 120, 300, ourNat}) {
            ours.get_preferred_height_for_width(width, ourMin, ourNat);
            plain->get_preferred_height_for_width(width, plainMin, plainNat);
            EXPECT_EQ(ourNat, plainNat) << width;
        }
    }
}

// The message menu copies the whole text, whatever the bubble shows of it.
TEST_F(BubbleTest, CopyCopiesTheWholeTextOfACollapsedMessage) {
    // 20,012 characters, far more than a collapsed bubble shows. The closing word proves that the
    // copy reaches the end.
    const std::string text = "Anfang " + std::string(20000, 'x') + " Ende";
    // The conversation screen is opened by this id, so the chat must exist first.
    ChatManager::instance().parseChat(J{{"id", kChat}, {"type", 0}, {"name", "Anna Berg"}});
    MessagePtr message = MessageManager::instance().parseMessage(
        kChat, {{"id", 40}, {"text", text}, {"senderID", 7}, {"sentTimestamp", 1700000000}});
    openWindow();
    stack->push(std::make_unique<ChatViewController>(kChat, nullptr));
    auto& screen = *dynamic_cast<ChatViewController*>(stack->top());
    ASSERT_TRUE(waitForPaint(GTK_WIDGET(screen.gobj())));
    // The message is handed to the menu directly, so the case does not depend on where its bubble
    // lies on the screen.
    screen._showMessagePopupMenu(10, 10, message);
    ASSERT_NE(screen.messageMenu(), nullptr);
    screen.chooseMessageMenuEntry("copyMessage");
    // Waiting for the text turns the main loop, which this process needs in order to answer as the
    // clipboard's owner.
    EXPECT_EQ(std::string(Gtk::Clipboard::get()->wait_for_text()), text);
}

// A picture whose header claims 30000 × 30000 pixels is never decoded.
TEST_F(BubbleTest, HugePicturesAreRefusedNotDecoded) {
    pictures["/thumbs/huge.png"] = hugePng(30000, 30000);
    pictures["/images/huge.png"] = pictures["/thumbs/huge.png"];
    pictures["/thumbs/fine.png"] = png(1600, 1200, 0x4A90D9FF);
    openWindow();
    auto& bubble =
        addBubble({{"id", 1}, {"text", "look"}, {"attachments", {image("huge"), image("fine")}}}, false, false);
    ChatImagesView* grid = bubble.imagesView();
    ASSERT_TRUE(iterateUntil([&] { return grid->refusesImage(0) && grid->showsImage(1); }));
    EXPECT_FALSE(grid->showsImage(0));
    screenshot("bubbles-huge-picture");

    grid->_onImagePressed(0);
    auto* gallery = dynamic_cast<GalleryViewController*>(stack->top());
    ASSERT_NE(gallery, nullptr);
    ASSERT_TRUE(iterateUntil([&] { return gallery->refusesPicture(); }));
    EXPECT_FALSE(gallery->zoomView().hasPicture());
    screenshot("gallery-huge-picture");
    // The file itself can still be fetched, inside korvel.
    pictures["/redirect"] = pictures["/images/huge.png"];
    auto files = useDownloads();
    gallery->downloadButton().clicked();
    ASSERT_TRUE(iterateUntil([&] { return !files->opened.empty(); }));
    EXPECT_TRUE(g_str_has_suffix(files->opened[0].c_str(), "/huge.png")) << files->opened[0];
    EXPECT_EQ(server.requests().back().query.find("target=file&id=h-huge"), 0u);
    EXPECT_TRUE(opener->opened.empty());
}

TEST_F(BubbleTest, GalleryFitsZoomsPansAndOpensTheFullScreenWindow) {
    pictures["/images/photo.png"] = png(400, 300, 0xDDAA22FF);
    pictures["/images/slow.png"] = png(40, 30, 0x2222AAFF);
    delays["/images/slow.png"] = 500;
    auto windows = std::make_shared<RecordingWindows>();
    platform::setMultiWindow(windows);
    openWindow();

    // Before the picture is there, the full-screen button does nothing.
    stack->push(std::make_unique<GalleryViewController>(
        FileAttachment(J{{"filename", "slow.png"}, {"fileHash", "h-slow"}, {"imageURL", "images/slow.png"}})));
    auto* slow = dynamic_cast<GalleryViewController*>(stack->top());
    slow->fullScreenButton().clicked();
    EXPECT_TRUE(windows->log.empty());
    slow->backButton().clicked();
    iterateUntil([&] { return stack->depth() == 1u; });
    EXPECT_EQ(stack->depth(), 1u);

    stack->push(std::make_unique<GalleryViewController>(
        FileAttachment(J{{"filename", "photo.png"}, {"fileHash", "h-photo"}, {"imageURL", "images/photo.png"}})));
    auto& gallery = *dynamic_cast<GalleryViewController*>(stack->top());
    EXPECT_EQ(std::string(gallery.titleLabel().get_text()), "photo.png");
    ASSERT_TRUE(iterateUntil([&] { return gallery.fitApplied(); }));
    ZoomPanView& view = gallery.zoomView();
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(view.gobj())));  // the size the fit was made for, settled
    const double W = view.get_allocated_width(), H = view.get_allocated_height();
    EXPECT_EQ(W, 480);  // the picture extends behind the bar
    PictureFit fit = fitPicture(W, H, 400, 300);
    EXPECT_DOUBLE_EQ(view.scale(), fit.scale);
    EXPECT_DOUBLE_EQ(view.dy(), fit.dy);
    screenshot("gallery");

    // 1.2 fills the width: zooming out stops there, zooming in at 2.
    view.zoomAt(0.5, W / 2, H / 2);
    EXPECT_DOUBLE_EQ(view.scale(), fit.scale);
    view.zoomAt(10, W / 2, H / 2);
    EXPECT_DOUBLE_EQ(view.scale(), 2);
    // Panning stops at the picture's edges across and at the margin above.
    view.panBy(-10000, -10000);
    EXPECT_DOUBLE_EQ(view.dx(), W - 2 * 400);
    EXPECT_DOUBLE_EQ(view.dy(), H - 2 * (300 + fit.verticalMargin));
    view.panBy(20000, 20000);
    EXPECT_DOUBLE_EQ(view.dx(), 0);
    EXPECT_DOUBLE_EQ(view.dy(), 2 * fit.verticalMargin);

    pictures["/redirect"] = pictures["/images/photo.png"];
    auto files = useDownloads();
    gallery.downloadButton().clicked();
    ASSERT_TRUE(iterateUntil([&] { return !files->opened.empty(); }));
    EXPECT_TRUE(g_str_has_suffix(files->opened[0].c_str(), "/photo.png")) << files->opened[0];
    EXPECT_TRUE(opener->opened.empty());

    // Each opening closes the earlier window first.
    gallery.fullScreenButton().clicked();
    gallery.fullScreenButton().clicked();
    const std::string path = *gallery.localPath();
    EXPECT_EQ(windows->log,
              (std::vector<std::string>{"create " + path, "title 1 korvel - Image view", "show 1", "close 1",
                                        "create " + path, "title 2 korvel - Image view", "show 2"}));

    // Without an address: an empty page with its title, and nothing fetched.
    const auto before = server.requests().size();
    stack->push(std::make_unique<GalleryViewController>(FileAttachment(J{{"filename", "lost.png"}})));
    auto& lost = *dynamic_cast<GalleryViewController*>(stack->top());
    drainPending();  // where a download would have started
    EXPECT_EQ(lost._getTitle(), "lost.png");
    EXPECT_FALSE(lost.zoomView().hasPicture());
    EXPECT_EQ(server.requests().size(), before);

    // The closed page's download still lands, with nobody left to show it.
    EXPECT_TRUE(
        iterateUntil([] { return FileManager::instance().getLocalFilePathIfExists("images/slow.png").has_value(); }));
}

TEST_F(BubbleTest, Screenshots) {
    pictures["/thumbs/a.png"] = png(80, 60, 0x4A90D9FF);
    pictures["/thumbs/b.png"] = png(80, 60, 0xE07A5FFF);
    pictures["/thumbs/c.png"] = png(80, 60, 0x81B29AFF);
    auto image = [](const std::string& name) {
        return J{{"filename", name + ".png"}, {"thumbnailURL", "thumbs/" + name + ".png"}};
    };
    UserManager::instance().addUser(std::make_shared<User>(J{{"id", 8}, {"displayName", "Jonas Weber"}}));
    for (const char* theme : {"korvelLight", "korvelDark"}) {
        SettingsManager::instance().setValue("theme", theme);
        SettingsManager::instance().updateTheme();
        ReloadApplicationController::applyTheme();
        openWindow();
        addBubble({{"id", 10}, {"text", ""}, {"action", {{"add", "Jonas Weber"}}}}, false, true);
        ChatItemView& photos = addBubble({{"id", 11},
                                          {"text", "Photos from the fair are up, details on www.example.org."},
                                          {"senderID", 7},
                                          {"sentTimestamp", 1700000000},
                                          {"attachments", {image("a"), image("b"), image("c")}}},
                                         false, true);
        addReactions(12, {"👍", "👍", "🎉", "❤️"});
        addBubble({{"id", 12},
                   {"text", "Great, thanks! I'll add them to the report."},
                   {"senderID", 5},
                   {"sentTimestamp", 1700000300},
                   {"quotedMessage", {{"id", 11}, {"text", "Photos from the fair are up"}, {"senderID", 7}}}},
                  true, true);
        addBubble({{"id", 13},
                   {"text", "Here is the agenda."},
                   {"senderID", 8},
                   {"sentTimestamp", 1700000600},
                   {"attachments", {{{"filename", "agenda.pdf"}, {"fileHash", "h"}}}}},
                  false, true);
        ASSERT_TRUE(iterateUntil([&] { return gets("/thumbs/c.png") == 1; }));
        // The picture shows the thumbnails themselves, not the cells waiting for them.
        ChatImagesView& grid = *photos.imagesView();
        ASSERT_TRUE(iterateUntil([&] { return grid.showsImage(0) && grid.showsImage(1) && grid.showsImage(2); }));
        std::string look = theme == std::string("korvelDark") ? "dark" : "light";
        GStatBuf st;
        std::string path = screenshot("bubbles-" + look);
        EXPECT_TRUE(g_stat(path.c_str(), &st) == 0 && st.st_size > 1000);
        window.reset();
        drainPending();
    }
}

// The real program as the full-screen window, opened twice from a gallery.
TEST_F(BubbleTest, FullScreenWindowOpenedTwiceLeavesOneProcessAndClosesOnEscape) {
    WindowManager openbox;
    ASSERT_TRUE(openbox.running());
    const std::string picture = tempRoot() + "/fullscreen.png";
    std::string bytes = png(300, 200, 0xDDAA22FF);
    ASSERT_TRUE(g_file_set_contents(picture.c_str(), bytes.data(), bytes.size(), nullptr));
    EngineView galleryHost(EngineProject::create());
    platform::setMultiWindow(std::make_shared<MultiWindowPlugin>(
        galleryHost.getRegistrarForPlugin(MultiWindowPlugin::kName), besideTestProgram("korvel"), -1));
    MultiWindow& windows = *platform::multiWindow();

    GalleryViewController::_showFullscreenImage(picture);
    std::string first = waitForOneWindow([] { return visibleWindowsOfClass("korvel"); });
    ASSERT_FALSE(first.empty());
    // X may give the next window the same id: processes tell them apart.
    const std::string firstPid = windowProperty(first, "_NET_WM_PID");
    ASSERT_NE(firstPid.find(" = "), std::string::npos) << firstPid;
    GalleryViewController::_showFullscreenImage(picture);
    ASSERT_EQ(windows.windowIds().size(), 1u);
    std::string second;
    std::vector<std::string> shown;
    ASSERT_TRUE(pollUntil([&] {
        shown = visibleWindowsOfClass("korvel");
        if (shown.size() != 1 || windowProperty(shown[0], "_NET_WM_PID") == firstPid) return false;
        second = shown[0];
        return true;
    })) << "first "
        << first << ", shown " << testing::PrintToString(shown);
    EXPECT_TRUE(pollUntil(
        [&] { return windowProperty(second, "_NET_WM_NAME").find("\"korvel - Image view\"") != std::string::npos; }));
    EXPECT_TRUE(pollUntil(
        [&] { return windowProperty(second, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos; }));
    // The other process paints when it gets to it: look until the picture is
    // there. Read from a capture of this process's own: the screenshot dir is
    // shared with other runs of the ui tests.
    const std::string shot = tempRoot() + "/fullscreen-window.png";
    Size size;
    pollUntil([&] {
        size = windowSize(second);
        return captureWindow(second, shot) && pixel(shot, size.width / 2, size.height / 2) == "DDAA22";
    });
    EXPECT_EQ(pixel(shot, 2, size.height - 3), "000000");               // black around the picture
    EXPECT_EQ(pixel(shot, size.width / 2, size.height / 2), "DDAA22");  // the picture, centred
    EXPECT_TRUE(captureWindow(second, screenshotDir() + "/fullscreen-window.png"));

    // Escape closes it; its process ends.
    commandOutput({"xdotool", "windowactivate", "--sync", second, "key", "Escape"});
    EXPECT_TRUE(pollUntil([&] { return windows.windowIds().empty(); }, 10000));
    EXPECT_TRUE(pollUntil([] { return visibleWindowsOfClass("korvel").empty(); }, 10000));
}

}  // namespace
}  // namespace korvel::test
