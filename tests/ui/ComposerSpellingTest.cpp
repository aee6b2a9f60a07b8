// Spell checking in a text field holding a long draft: what gspell checks
// again after a change, the personal dictionary shared with other programs,
// a long paste and the switch of language.
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowSupport.h"
#include "Views/ComposerSpelling.h"
#include "Views/PersonalDictionary.h"
#include "support/Files.h"
#include "support/MainLoop.h"

using namespace korvel;

namespace {

// About `length` characters of correct English.
std::string longDraft(std::size_t length) {
    static const char* const sentences[] = {
        "The driver takes the north route today and should be back before three. ",
        "Please check the loading list for ramp four before the truck leaves. ",
        "We moved the meeting with the warehouse team to Thursday morning. ",
    };
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i) text += sentences[i % 3];
    return text;
}

// A field large enough to show all of its text: gspell checks what is shown.
class ComposerSpellingTest : public testing::Test {
protected:
    void SetUp() override {
        removeDictionaries();
        window_.set_default_size(900, 900);
        field_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        window_.add(field_);
        window_.show_all();
        spelling_ = std::make_unique<ComposerSpelling>(field_);
        spelling_->setLanguage("en_US");
        spelling_->setEnabled(true);
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(window_.gobj())));
    }
    void TearDown() override {
        spelling_.reset();
        test::drainPending();
        removeDictionaries();
    }
    static void removeDictionaries() {
        for (const char* name : {"en_US.dic", "en_US.exc", "de_DE.dic", "de_DE.exc"})
            g_remove((PersonalDictionary::directory() + "/" + name).c_str());
    }
    static std::string dictionaryPath(const char* code) {
        return PersonalDictionary::directory() + "/" + code + ".dic";
    }
    // Waits until exactly `words` are marked.
    bool marked(const std::vector<std::string>& words, unsigned timeoutMs = 20000) {
        return test::iterateUntil([&] { return spelling_->misspelledWords() == words; }, timeoutMs);
    }
    void setText(const std::string& text) {
        field_.get_buffer()->set_text(text);
        test::drainPending();
    }

    Gtk::Window window_;
    Gtk::TextView field_;
    std::unique_ptr<ComposerSpelling> spelling_;
};

// gspell's underline, the one tag that underlines.
bool isUnderline(GtkTextTag* tag) {
    gboolean set = FALSE;
    PangoUnderline underline = PANGO_UNDERLINE_NONE;
    g_object_get(tag, "underline-set", &set, "underline", &underline, nullptr);
    return set && underline != PANGO_UNDERLINE_NONE;
}

TEST_F(ComposerSpellingTest, AMisspellingTypedInALongDraftIsMarkedAndOnlyTheWordsAroundItCheckedAgain) {
    const std::string draft = "Ths " + longDraft(2000) + "see https://exampel.org/tuor for the rest.";
    setText(draft);
    ASSERT_TRUE(marked({"Ths"}));
    test::drainPending();
    // gspell takes its underline off whatever it checks again before it marks
    // anew: those ranges are what a change costs.
    std::vector<std::pair<int, int>> checked;
    auto recorder = field_.get_buffer()->signal_remove_tag().connect(
        [&](const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& from, const Gtk::TextIter& to) {
            if (isUnderline(tag->gobj())) checked.emplace_back(from.get_offset(), to.get_offset());
        },
        false);
    // Typed key by key after the space that ends a word in the middle.
    const int at = int(draft.find(' ', 1000)) + 1;
    field_.get_buffer()->place_cursor(field_.get_buffer()->get_iter_at_offset(at));
    field_.grab_focus();
    for (char c : std::string("Fahrplann "))
        test::pressKey(window_, c == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(gunichar(c)));
    EXPECT_TRUE(marked({"Ths", "Fahrplann"}));
    test::drainPending();
    recorder.disconnect();
    ASSERT_FALSE(checked.empty());
    for (const auto& [from, to] : checked) {
        EXPECT_GE(from, at - 40) << from << "–" << to;
        EXPECT_LE(to, at + 60) << from << "–" << to;
    }
    // Typing into the link leaves it unchecked.
    const int inLink = int(field_.get_buffer()->get_text().raw().find("tuor")) + 2;
    field_.get_buffer()->place_cursor(field_.get_buffer()->get_iter_at_offset(inLink));
    test::pressKey(window_, GDK_KEY_x);
    test::drainPending();
    EXPECT_EQ(spelling_->misspelledWords(), (std::vector<std::string>{"Ths", "Fahrplann"}));
}

TEST_F(ComposerSpellingTest, PersonalWordsAreSharedWithOtherProgramsBothWays) {
    setText("Korvelwort and Zilpquab sound odd");
    ASSERT_TRUE(marked({"Korvelwort", "Zilpquab"}));
    // Another program adds a word: it no longer counts as misspelled here.
    g_mkdir_with_parents(PersonalDictionary::directory().c_str(), 0700);
    const std::string path = dictionaryPath("en_US");
    const std::string command = "printf 'Korvelwort\\n' >> '" + path + "'";
    gint status = -1;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                             nullptr, &status, nullptr));
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(marked({"Zilpquab"}));

    // "Add to dictionary" here goes into the same file, for the others too.
    field_.get_buffer()->place_cursor(field_.get_buffer()->get_iter_at_offset(17));
    field_.grab_focus();
    Gtk::Menu* menu = nullptr;
    auto shown = field_.signal_populate_popup().connect(
        [&](Gtk::Widget* popup) { menu = dynamic_cast<Gtk::Menu*>(popup); }, true);
    test::pressKey(window_, GDK_KEY_Menu);
    ASSERT_TRUE(test::iterateUntil([&] { return menu != nullptr; }));
    shown.disconnect();
    // gspell's "Add" in its suggestions' submenu.
    Gtk::MenuItem* add = nullptr;
    for (Gtk::Widget* child : menu->get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_submenu())
            for (Gtk::Widget* entry : item->get_submenu()->get_children())
                if (auto* candidate = dynamic_cast<Gtk::MenuItem*>(entry);
                    candidate && candidate->get_label() == "_Add")
                    add = candidate;
    ASSERT_NE(add, nullptr);
    add->activate();
    menu->popdown();
    EXPECT_TRUE(marked({}));
    EXPECT_EQ(test::fileContents(path), "Korvelwort\nZilpquab\n");

    Gtk::Window otherWindow;
    Gtk::TextView other;
    otherWindow.add(other);
    otherWindow.show_all();
    ComposerSpelling otherSpelling(other);
    otherSpelling.setLanguage("en_US");
    otherSpelling.setEnabled(true);
    other.get_buffer()->set_text("Zilpquab and Korvelwort, but not Blorptag");
    EXPECT_TRUE(
        test::iterateUntil([&] { return otherSpelling.misspelledWords() == std::vector<std::string>{"Blorptag"}; }));
    // Taken out of the file again elsewhere: marked again.
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "Zilpquab\n", -1, nullptr));
    EXPECT_TRUE(marked({"Korvelwort"}));
}

TEST_F(ComposerSpellingTest, APastedLongTextIsCheckedAllThrough) {
    setText("Before the paste ");
    ASSERT_TRUE(marked({}));
    const std::string pasted = "Frist " + longDraft(1500) + "Middel " + longDraft(1500) + "and lasst";
    Gtk::Clipboard::get()->set_text(pasted);
    field_.get_buffer()->place_cursor(field_.get_buffer()->end());
    field_.grab_focus();
    g_signal_emit_by_name(field_.gobj(), "paste-clipboard");
    ASSERT_TRUE(test::iterateUntil([&] { return field_.get_buffer()->get_char_count() > 3000; }));
    EXPECT_TRUE(marked({"Frist", "Middel", "lasst"}));
}

TEST_F(ComposerSpellingTest, SwitchingTheLanguageChecksTheWholeDraftAgain) {
    // A word of the user's own for German only.
    g_mkdir_with_parents(PersonalDictionary::directory().c_str(), 0700);
    ASSERT_TRUE(g_file_set_contents(dictionaryPath("de_DE").c_str(), "Korvelwort\n", -1, nullptr));
    std::string draft;
    while (draft.size() < 2000) draft += "Der Fahrer kommt heute um drei und bringt die Ware. ";
    draft = "Korvelwort " + draft + "Der Fahrplann ist gut.";
    setText(draft);
    // In English nearly every word is marked, the first and the last too.
    std::vector<std::string> english;
    ASSERT_TRUE(test::iterateUntil([&] {
        english = spelling_->misspelledWords();
        return english.size() > 100;
    }));
    EXPECT_EQ(english.front(), "Korvelwort");
    EXPECT_EQ(english.back(), "ist");
    spelling_->setLanguage("de_DE");
    EXPECT_TRUE(marked({"Fahrplann"}));
    spelling_->setLanguage("en_US");
    EXPECT_TRUE(test::iterateUntil([&] { return spelling_->misspelledWords() == english; }));
}

}  // namespace
