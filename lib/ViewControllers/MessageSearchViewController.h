#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Store/SearchIndex.h"
#include "Views/PageAppBar.h"
#include "Views/PageStack.h"

namespace korvel {

// The message search as a page: a field, how far back it searched, and the
// hits as one types, newest first (then those found inside longer words),
// searched on a worker thread: the window answers while a search runs.
// The arrows walk the hits, each read as a sentence; Enter or a click opens
// the chat at the hit, and going back from there returns here with the query.
class MessageSearchViewController : public Gtk::Box, public PaneAwarePage {
public:
    // All chats, or only `chatId`'s.
    explicit MessageSearchViewController(std::optional<std::int64_t> chatId, const std::string& typed = "");
    ~MessageSearchViewController() override;

    // Opens the page above the main screen or the current chat.
    static void open(PageStack& stack, std::optional<std::int64_t> chatId, const std::string& typed = "");

    Gtk::SearchEntry& entry() { return entry_; }
    // Side by side the page stays on the list's side, its hits open beside it.
    void setBesideList(bool) override {}
    std::string paneName() const override { return appBar_.title(); }
    // Starts the search now instead of after the pause in typing.
    void searchNow();
    const std::vector<SearchHit>& hits() const { return hits_; }
    // Whether the hits shown may still change: a search waits for a pause in
    // typing, or one of its passes still runs.
    bool searching() const { return debounce_.connected() || wordRunning_ || compoundRunning_; }
    const Gtk::Label& reachLabel() const { return reach_; }
    // Says below the field that only the beginning of what was typed is searched.
    const Gtk::Label& cutLabel() const { return cut_; }
    // "Keep looking further back", while older messages are still to be read.
    Gtk::Button& furtherBack() { return further_; }
    // "No messages found", shown when something typed found nothing.
    const Gtk::Label& emptyLabel() const { return empty_; }
    Gtk::ListBox& results() { return results_; }
    void openHit(std::size_t index);

    // What a screen reader says of a hit: chat, sender, date and the text found.
    static std::string sentence(const std::string& chat, const std::string& sender, const std::string& date,
                                const std::string& snippet);
    // Pango markup of a snippet: the text escaped, the words found in bold.
    static std::string snippetMarkup(const std::string& snippet);
    // "Searched all messages since 3 March" in the interface's language and the locale's date.
    static std::string reachText(std::int64_t since, const std::string& language, const std::string& dateLocale);
    // The same, with "in 19 of 313 chats" until the reach is every chat's;
    // "" when nothing is kept.
    static std::string reachText(const SearchReach& reach, const std::string& language, const std::string& dateLocale);

private:
    void schedule();
    // The word pass's hits replace those shown, or with `more` join them.
    void startSearch(search::Query query, bool more);
    // What Enter or Down asked for while the hits were still to come.
    void actOnFound();
    void showCut(bool cut);
    // Shows the hits from `first` on; 0 shows them all afresh.
    void showHits(std::size_t first = 0);
    void showReach();
    // Older messages were kept: hits among them join the list below.
    void onHistoryProgress();
    // This page's chat, if it has one (the search narrows it by "in:").
    SearchScope scope() const;
    // Adds the hits not listed yet below the others; returns where they start.
    std::size_t appendNew(std::vector<SearchHit> more);
    std::unique_ptr<Gtk::Widget> rowFor(const SearchHit& hit);
    bool onEntryKey(GdkEventKey* event);

    std::optional<std::int64_t> chatId_;
    std::unique_ptr<SearchIndex> index_;
    std::unique_ptr<SearchWorker> worker_;
    std::vector<SearchHit> hits_;
    std::size_t wordHitCount_ = 0;
    bool wordRunning_ = false;
    bool compoundRunning_ = false;
    bool openWhenFound_ = false;   // Enter: the first hit, once there is one
    bool focusWhenFound_ = false;  // Down: the first hit's row
    bool cutShown_ = false;
    std::optional<std::size_t> openedHit_;  // the hit whose chat is open above
    unsigned generation_ = 0;
    sigc::connection debounce_;
    sigc::connection progress_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    PageAppBar appBar_;
    Gtk::SearchEntry entry_;
    Gtk::Label cut_;
    Gtk::Label reach_;
    Gtk::Button further_;
    bool lookingFurther_ = false;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox results_;
    Gtk::Label empty_;
};

}  // namespace korvel
