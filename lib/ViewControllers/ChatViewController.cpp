#include "ViewControllers/ChatViewController.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/window.h>
#include <malloc.h>

#include <algorithm>
#include <utility>

#include "Core/Log.h"
#include "Entities/ListAction.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "EntityManagers/UserManager.h"
#include "Localization/DateFormatter.h"
#include "Localization/SystemLocale.h"
#include "Platform/Platform.h"
#include "Service/AppStateManager.h"
#include "Service/SettingsManager.h"
#include "Session/HistoryFiller.h"
#include "Session/PlatformNotificationManager.h"
#include "ViewControllers/ChatRows.h"
#include "ViewControllers/Navigation.h"
#include "Views/Accessibility.h"
#include "Views/ChatItemView.h"
#include "Views/ChatStyle.h"
#include "Views/DisplayText.h"
#include "Views/ListImageView.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

int box(Sizes size) {
    return px(currentTheme().getBoxPadding(size));
}

// A message without a sent timestamp yields "0", so the fetch options get a number in text form
// either way.
std::string timestampText(const Message& message) {
    return message.sentTimestamp ? std::to_string(*message.sentTimestamp) : "0";
}

// Id and timestamp are set together from the same message, so both bounds describe one point in
// the history.
MessageManager::FetchOptions newerThan(const Message& message) {
    MessageManager::FetchOptions options;
    options.newerThanId = message.id();
    options.newerThanTimestamp = timestampText(message);
    return options;
}

// A message bubble that opens the message menu on a long press or a right click.
class MessageRowView : public Gtk::EventBox {
public:
    MessageRowView(MessagePtr message, bool own, bool group, std::function<void(Gtk::Widget&, int, int)> onMenu,
                   ChatItemView::ImagePressed onImagePressed)
        : bubble_(message, own, group, std::move(onImagePressed)), onMenu_(std::move(onMenu)) {
        set_visible_window(false);
        add(bubble_);
        longPress_ = Gtk::GestureLongPress::create(*this);
        longPress_->signal_pressed().connect([this](double x, double y) { open(x, y); });
        rightClick_ = Gtk::GestureMultiPress::create(*this);
        rightClick_->set_button(GDK_BUTTON_SECONDARY);
        // Before the selectable text, which would open its own Copy/Select All menu.
        rightClick_->set_propagation_phase(Gtk::PHASE_CAPTURE);
        rightClick_->signal_pressed().connect([this](int, double x, double y) {
            rightClick_->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
            open(x, y);
        });
        bubble_.show();
        // The keyboard reaches the message: its menu opens with the menu key or Shift+F10.
        // The focused row itself is read, as the sentence of what the bubble shows.
        set_can_focus(true);
        setAccessibleRole(*this, ATK_ROLE_LIST_ITEM);
        setAccessibleName(*this, bubble_.spokenText());
        addChatClass(*this, "message-row");
        signal_key_press_event().connect(
            [this](GdkEventKey* event) {
                const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
                const bool menuKey = event->keyval == GDK_KEY_Menu && modifiers == 0;
                const bool shiftF10 = event->keyval == GDK_KEY_F10 && modifiers == GDK_SHIFT_MASK;
                const bool enter =
                    (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) && modifiers == 0;
                // Enter on a message with files opens its first file, as a click on it would.
                if (enter && !bubble_.fileButtons().empty()) {
                    bubble_.fileButtons().front()->clicked();
                    return true;
                }
                if (!menuKey && !shiftF10) return false;
                open(get_allocated_width() / 2.0, get_allocated_height() / 2.0);
                return true;
            },
            false);
    }

    ChatItemView& bubble() { return bubble_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        bool handled = Gtk::EventBox::on_draw(cr);
        // The focus ring is painted after the base class has drawn the bubble, so it lies on top.
        // It appears only when GTK wants focus visible, typically during keyboard use.
        if (has_visible_focus())
            get_style_context()->render_focus(cr, 0, 0, get_allocated_width(), get_allocated_height());
        return handled;
    }

private:
    void open(double x, double y) { onMenu_(*this, int(x), int(y)); }
    ChatItemView bubble_;
    std::function<void(Gtk::Widget&, int, int)> onMenu_;
    Glib::RefPtr<Gtk::GestureLongPress> longPress_;
    Glib::RefPtr<Gtk::GestureMultiPress> rightClick_;
};

// The centred label of a day.
std::unique_ptr<Gtk::Widget> dayLabel(const std::string& text) {
    // The caller owns the returned row; the label is managed and goes when the row does.
    auto row = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    setTextStyle(*label, TextStyles::chatDateSeparator);
    addChatClass(*label, "chat-day");
    label->set_halign(Gtk::ALIGN_CENTER);
    label->set_margin_top(box(Sizes::medium));
    label->set_margin_bottom(box(Sizes::medium));
    row->set_center_widget(*label);
    setAccessibleRole(*label, ATK_ROLE_HEADING);
    label->show();
    return row;
}

}  // namespace

ChatViewController::ChatViewController(std::int64_t chatId, ChatPtr chat)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      chatId_(chatId),
      chat_(std::move(chat)),
      list_([this](const ChatMessageList::Row& row) { return _getChatItemView(row); },
            [](const ChatMessageList::Row& row) -> std::size_t {
                // A row changes with the message's reactions as well.
                auto* message = dynamic_cast<const Message*>(row.get());
                if (!message) return 0;
                const auto& reactions = MessageManager::instance().getReactions(message->id());
                return reactions.empty()
                           ? 0
                           : reactions.size() * 31 + std::hash<const void*>()(reactions.back().second.get());
            }),
      composer_(ChatComposer::Actions{[this] { spawn(_sendMessage()); },
                                      [this] {
                                          if (!handingOver_) spawn(fileSelectManager_.showFileSelect());
                                      },
                                      [this] { _clearQuote(); }, [this] { _clearFileSelection(); },
                                      [] { return SettingsManager::instance().sendOnEnter(); },
                                      [this] { _scheduleDraftSave(); }}) {
    reloadChatStyle();
    EntityManager::instance().currentChatId = currentChatIdAtStart_ = chatId_;
    fileSelectManager_.errorCallback = [this] { _onFileSelectionError(); };
    fileSelectManager_.successCallback = [this] { _onFileSelectionSuccess(); };
    _registerForUpdates();

    addChatClass(*this, "chat-page");
    buildAppBar();
    pack_start(appBar_, Gtk::PACK_SHRINK);
    listArea_.add(list_);
    listArea_.add_overlay(jump_);
    listArea_.add_overlay(notice_);
    pack_start(listArea_, Gtk::PACK_EXPAND_WIDGET);
    pack_start(composer_, Gtk::PACK_SHRINK);
    list_.onScrolled = [this](double distance) { _onScrolled(distance); };
    jump_.signal_clicked().connect([this] { jumpToNewest(); });
    list_.onNewestChanged = [this] {
        jump_.setCount(list_.arrivedWhileAway());
        jump_.set_visible(!list_.atNewest());
    };
    for (Gtk::Widget* keyed : std::initializer_list<Gtk::Widget*>{&list_, &jump_})
        keyed->signal_key_press_event().connect(
            [this](GdkEventKey* event) {
                if (event->keyval != GDK_KEY_End && event->keyval != GDK_KEY_KP_End) return false;
                jumpToNewest();
                return true;
            },
            false);
    paste_ = std::make_unique<ComposerPaste>(
        composer_.textField(),
        ComposerPaste::Actions{
            [this](Glib::RefPtr<Gdk::Pixbuf> picture) { _onPicturePasted(picture); },
            [this](std::vector<std::string> paths) { fileSelectManager_.droppedFiles(std::move(paths)); },
            [this] { showNotice(uiText(Txt::clipboardUnreadable)); }});
    setUpSpelling();
    addChatClass(notice_, "chat-notice");
    notice_.set_halign(Gtk::ALIGN_CENTER);
    notice_.set_valign(Gtk::ALIGN_END);
    notice_.set_margin_bottom(px(currentTheme().getBoxPadding(Sizes::medium)));
    notice_.set_line_wrap(true);
    // Page Up/Down scroll the history from the composer as well: before the field moves its cursor.
    composer_.textField().signal_key_press_event().connect(sigc::mem_fun(*this, &ChatViewController::onKey), false);
    signal_key_press_event().connect(sigc::mem_fun(*this, &ChatViewController::onKey), false);
    // The composer has the focus when the chat opens.
    focusOnMap_ = signal_map().connect([this] {
        focusOnMap_.disconnect();
        if (messageToShow_)
            revealMessage(*std::exchange(messageToShow_, std::nullopt));
        else if (composer_.textField().get_mapped())
            composer_.textField().grab_focus();
        else
            list_.focusNewestRow();  // a chat without a composer
    });
    backgroundTap_ = Gtk::GestureMultiPress::create(list_);
    backgroundTap_->set_button(GDK_BUTTON_PRIMARY);
    backgroundTap_->signal_released().connect([this](int, double, double) { _backgroundTapped(); });

    if (auto* drops = platform::fileDropTarget())
        dropListener_ = drops->addListener({[this](std::vector<std::string> paths) { _onFilesDropped(paths); },
                                            [this] { _setDragActive(true); }, [this] { _setDragActive(false); }});

    if (chatId_ != 0) {
        // The user reads: their requests go before the history filler's.
        HistoryFiller::instance().noteUserActivity();
        auto& store = MessageManager::instance();
        draftAtOpen_ = store.getMessageDraft(chatId_);
        composer_.setText(draftAtOpen_);
        if (MessagePtr quoted = store.getMessageDraftQuote(chatId_)) quoteId_ = quoted->id();
        signal_unmap().connect([this] { _saveDraft(); });
        const auto& cached = store.getAllMessagesOrdered(chatId_);
        if (!cached.empty())
            spawn(store.fetchMessages(chatId_, newerThan(*cached.back())));
        else
            spawn(store.fetchMessages(chatId_));
    }
    outboxChanged_ = OutboxManager::instance().changed().connect([this] {
        rebuild();
        _followHandedOver();
    });
    show_all();
    for (Gtk::Widget* hidden : std::initializer_list<Gtk::Widget*>{&jump_, &notice_}) {
        hidden->hide();
        hidden->set_no_show_all(true);
    }
    rebuild();
}

void ChatViewController::setUpSpelling() {
    spelling_ = std::make_unique<ComposerSpelling>(composer_.textField());
    auto& settings = SettingsManager::instance();
    // The chat's own choice, else the interface language.
    const std::string chosen =
        chatId_ != 0 ? SettingsManager::getV(SettingsManager::spellLanguageKey(chatId_)).value_or("") : "";
    // A stored language that the spelling checker refuses is treated like no choice at all, so an
    // unavailable dictionary falls back to the interface language.
    if (chosen.empty() || !spelling_->setLanguage(chosen))
        spelling_->setLanguage(ComposerSpelling::languageFor(std::string(uiTexts().localeName())));
    spelling_->setEnabled(settings.spellCheckingEnabled());
    spelling_->onLanguageChosen = [this](const std::string& code) {
        if (code.empty()) return;
        // A chat not on the service yet keeps it once it is (on its first send).
        chosenSpellLanguage_ = code;
        if (chatId_ != 0) keepSpellLanguage(chatId_, code);
    };
}

// The id is a parameter and not read from chatId_, so the choice can be stored under whichever id
// the caller has. The value is set at once, while writing the settings out runs as a task.
void ChatViewController::keepSpellLanguage(std::int64_t chatId, const std::string& code) {
    SettingsManager::instance().setValue(SettingsManager::spellLanguageKey(chatId), code);
    spawn(SettingsManager::instance().save());
}

// A page that is not mapped only remembers the id, and a second call replaces the first. The map
// handler set up in the constructor picks it up on first display.
void ChatViewController::showMessage(std::int64_t messageId) {
    if (get_mapped())
        revealMessage(messageId);
    else
        messageToShow_ = messageId;
}

void ChatViewController::revealMessage(std::int64_t messageId) {
    const auto& rows = list_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i] || rows[i]->messageId() != messageId) continue;
        list_.revealRow(i);
        // The earlier highlight is removed before the new one is set, since markedMessage_
        // remembers a single id.
        if (markedMessage_) setMessageMarked(*markedMessage_, false);
        setMessageMarked(messageId, true);
        // The old timer must go, or it would end the new highlight early: a second reveal after 2
        // seconds would stay marked for only half a second.
        markTimer_.disconnect();
        markTimer_ = Glib::signal_timeout().connect(
            [this] {
                if (markedMessage_) setMessageMarked(*markedMessage_, false);
                return false;
            },
            2500);
        return;
    }
    list_.focusNewestRow();
}

// The id is passed by value because callers hand in *markedMessage_, which the first statement
// overwrites or empties. The remembered id changes even when no matching row or view is found.
void ChatViewController::setMessageMarked(std::int64_t messageId, bool marked) {
    markedMessage_ = marked ? std::optional<std::int64_t>(messageId) : std::nullopt;
    const auto& rows = list_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i] || rows[i]->messageId() != messageId) continue;
        // Rows are looked up again: a rebuild may have replaced the view.
        if (Gtk::Widget* view = list_.viewAt(i)) {
            if (marked)
                view->get_style_context()->add_class("search-hit");
            else
                view->get_style_context()->remove_class("search-hit");
        }
        return;
    }
}

void ChatViewController::jumpToNewest() {
    list_.scrollToNewest();
}

void ChatViewController::showNotice(const std::string& text) {
    notice_.set_text(text);
    notice_.show();
    // Restarting the timer gives each new text its full four seconds, even if an earlier notice
    // was about to disappear.
    noticeTimer_.disconnect();
    noticeTimer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            notice_.hide();
            return false;
        },
        4);
}

ChatViewController::~ChatViewController() {
    *alive_ = false;
    // The rows' memory goes back to the system, not only to the allocator's free lists.
    Glib::signal_idle().connect_once([] { malloc_trim(0); }, Glib::PRIORITY_LOW);
    outboxChanged_.disconnect();
    draftTimer_.disconnect();
    noticeTimer_.disconnect();
    markTimer_.disconnect();
    // The button goes before the list, which may still scroll while it is taken apart.
    list_.onNewestChanged = nullptr;
    focusOnMap_.disconnect();
    if (chatId_ != 0) {
        _saveDraft();
        // The chat list shows drafts; tell it once this page is gone.
        if (MessageManager::instance().getMessageDraft(chatId_) != draftAtOpen_)
            Glib::signal_idle().connect_once(
                [] { NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated); });
    }
    // A chat opened in this one's place has set its own.
    if (EntityManager::instance().currentChatId == currentChatIdAtStart_)
        EntityManager::instance().currentChatId.reset();
    listeners_.clear();
    if (dropListener_)
        if (auto* drops = platform::fileDropTarget()) drops->removeListener(*dropListener_);
    if (messageMenu_) messageMenu_->popdown();
    if (groupMenu_) groupMenu_->popdown();
}

// Restarts a one-second wait on each call, so a burst of typing is saved once. Changes at 0, 400
// and 900 ms lead to a single save at about 1900 ms.
void ChatViewController::_scheduleDraftSave() {
    if (chatId_ == 0) return;
    draftTimer_.disconnect();
    draftTimer_ = Glib::signal_timeout().connect(
        [this] {
            _saveDraft();
            return false;
        },
        1000);
}

void ChatViewController::_saveDraft() {
    // A pending timer is dropped because this save already covers it.
    draftTimer_.disconnect();
    if (chatId_ != 0) MessageManager::instance().setMessageDraft(chatId_, composer_.text(), _quotedMessage());
}

// Looks for the quoted message in the store first, then in the quote kept with the draft, which
// can still supply it when the store has no such message. The kept quote counts only if its id
// equals quoteId_, since it may belong to an earlier choice.
MessagePtr ChatViewController::_quotedMessage() const {
    if (!quoteId_) return nullptr;
    auto& store = MessageManager::instance();
    if (MessagePtr message = store.getMessage(chatId_, quoteId_)) return message;
    MessagePtr kept = store.getMessageDraftQuote(chatId_);
    return kept && kept->id() == *quoteId_ ? kept : nullptr;
}

void ChatViewController::buildAppBar() {
    const ATheme& theme = currentTheme();
    const int height = px(theme.scaledSize(56));
    addClass(appBar_, "appbar");
    appBar_.set_size_request(-1, height);

    auto* backIcon =
        Gtk::make_managed<IconView>(Icon::arrowBack, px(theme.scaledSize(24)), theme.themeData().appBarForeground);
    back_.set_relief(Gtk::RELIEF_NONE);
    addChatClass(back_, "chat-flat");
    back_.set_size_request(height, height);
    back_.add(*backIcon);
    back_.set_focus_on_click(false);
    setAccessibleName(back_, uiText(Txt::back));
    back_.signal_clicked().connect([this] {
        if (PageStack* stack = PageStack::of(*this)) stack->pop();
    });
    appBar_.pack_start(back_, Gtk::PACK_SHRINK);
    // Shown or hidden by the panes, not with the page.
    back_.set_no_show_all(true);
    backIcon->show();
    back_.show();

    const int side = height - 2 * px(theme.getBoxPadding(Sizes::titleBar));
    avatar_ = std::make_unique<ListImageView>(_getChat(), TextStyles::listImageMedium);
    avatar_->set_size_request(side, side);
    avatar_->set_valign(Gtk::ALIGN_CENTER);
    avatar_->set_margin_end(px(theme.getTextPadding(Sizes::titleBar)));
    appBar_.pack_start(*avatar_, Gtk::PACK_SHRINK);

    for (Gtk::Label* label : {&title_, &subtitle_}) {
        label->set_xalign(0);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        label->set_single_line_mode(true);
        titles_.pack_start(*label, Gtk::PACK_SHRINK);
    }
    setTextStyle(title_, TextStyles::appBar);
    setTextStyle(subtitle_, TextStyles::appBarSmall);
    titles_.set_valign(Gtk::ALIGN_CENTER);
    appBar_.pack_start(titles_, Gtk::PACK_EXPAND_WIDGET);

    auto* more =
        Gtk::make_managed<IconView>(Icon::moreVert, px(theme.scaledSize(24)), theme.themeData().appBarForeground);
    groupMenuButton_.set_relief(Gtk::RELIEF_NONE);
    addChatClass(groupMenuButton_, "chat-flat");
    groupMenuButton_.set_size_request(height, height);
    groupMenuButton_.add(*more);
    groupMenuButton_.set_focus_on_click(false);
    setAccessibleName(groupMenuButton_, uiText(Txt::groupMenu));
    groupMenuButton_.signal_clicked().connect([this] { openGroupMenu(); });
    appBar_.pack_end(groupMenuButton_, Gtk::PACK_SHRINK);
}

void ChatViewController::setBesideList(bool besideList) {
    if (back_.get_visible() == !besideList) return;
    back_.set_visible(!besideList);
    // Without the button the picture keeps the main screen's inset.
    avatar_->set_margin_start(besideList ? px(currentTheme().getBoxPadding(Sizes::medium)) : 0);
}

std::string ChatViewController::paneName() const {
    return uiText(Txt::conversationWith) + title_.get_text();
}

// Prefers the store's current object over the one given at construction and falls back to an empty
// chat. The result is never null, so callers use it without a check.
ChatPtr ChatViewController::_getChat() const {
    if (chatId_ != 0)
        if (ChatPtr stored = ChatManager::instance().getById(chatId_)) return stored;
    return chat_ ? chat_ : std::make_shared<Chat>();
}

std::vector<MessagePtr> ChatViewController::_getMessages() const {
    if (chatId_ == 0) return {};
    return MessageManager::instance().getAllMessagesOrdered(chatId_);
}

// The first matching case decides: a group shows its size, so five user ids give "5" and the
// member word; a deleted user is named as such before the last online time is considered. An
// unknown partner or a missing time gives an empty line.
std::string ChatViewController::_chatSubText(const Chat& chat) {
    if (chat.isGroup) return std::to_string(chat.userIDs.size()) + " " + uiText(Txt::member);
    UserPtr other = chat.getOtherUser();
    if (!other) return "";
    if (other->isDeletedUser) return uiText(Txt::deletedUser);
    if (!other->lastOnline) return "";
    return uiText(Txt::lastOnline) + " " + DateFormatter::formatDate(uiTexts(), other->lastOnline).value_or("");
}

// The composer disappears only in a one-to-one chat whose partner is deleted. Groups and chats
// with an unknown partner keep it.
bool ChatViewController::_hideNewMessageBox(const Chat& chat) {
    if (chat.isGroup) return false;
    UserPtr other = chat.getOtherUser();
    return other && other->isDeletedUser;
}

void ChatViewController::rebuild() {
    messages_ = _getMessages();
    messagesRead_ = true;
    ChatPtr chat = _getChat();
    shownChat_ = chat;
    const UserPtr& own = UserManager::instance().ownUser();
    ownUserId_ = own ? own->id() : -1;

    if (const std::string name = withoutBidiControls(chat->name); name != title_.get_text()) {
        title_.set_text(name);
        // The pane a screen reader names after the chat.
        if (PageStack* stack = PageStack::of(*this); stack && is_ancestor(*stack)) stack->renamePanes();
    }
    subtitle_.set_text(_chatSubText(*chat));
    if (avatar_->entity() != chat) avatar_->setEntity(chat);
    groupMenuButton_.set_visible(chat->isGroup && chat->entityId != 0);
    announceNewMessage();

    try {
        // What waits to be sent stays at the newest end, in the order written.
        std::vector<MessagePtr> shown =
            chatId_ != 0 ? OutboxManager::instance().messages(chatId_) : std::vector<MessagePtr>();
        shown.insert(shown.end(), messages_.begin(), messages_.end());
        list_.setRows(rows_.update(shown, systemLocale()));
    } catch (const std::exception& e) {
        debugLog(std::string("chat rows: ") + e.what());
    }
    refreshBars();
    composer_.setComposerVisible(!_hideNewMessageBox(*chat));
}

void ChatViewController::announceNewMessage() {
    if (messages_.empty() || !messages_.front()) return;
    const Message& newest = *messages_.front();
    const std::optional<std::int64_t> seen = newestSeenId_;
    newestSeenId_ = newest.id();
    // What the page opened with is no news; one's own messages neither.
    if (!seen || newest.id() <= *seen || newest.senderID == ownUserId_) return;
    // A busy group would otherwise talk over everything else.
    const std::string readAloud = SettingsManager::getV("readAloud").value_or("allChats");
    if (readAloud == "never" || (readAloud == "directChats" && shownChat_ && shownChat_->isGroup)) return;
    UserPtr sender = UserManager::instance().getById(newest.senderID);
    std::string text = uiText(Txt::newMessageFrom) + (sender ? withoutBidiControls(sender->displayName) : "");
    if (auto shown = ChatItemView::_getDisplayText(newest)) text += ": " + *shown;
    announce(list_, text);
}

std::unique_ptr<Gtk::Widget> ChatViewController::_getChatItemView(const ChatMessageList::Row& row) {
    if (auto* separator = dynamic_cast<const Separator*>(row.get())) return dayLabel(separator->text);
    auto message = std::const_pointer_cast<Message>(std::dynamic_pointer_cast<const Message>(row));
    const bool own = message && (message->senderID == ownUserId_ || OutboxManager::isQueued(*message));
    const bool group = shownChat_ && shownChat_->isGroup;
    auto view = std::make_unique<MessageRowView>(
        message, own, group,
        [this, message](Gtk::Widget& pressed, int x, int y) {
            int lx = x, ly = y;
            pressed.translate_coordinates(list_, x, y, lx, ly);
            _showMessagePopupMenu(lx, ly, message);
        },
        [this](const FileAttachment& image) {
            // The gallery page of the pressed image, over this screen.
            auto& open = screenFactories().gallery;
            if (PageStack* stack = PageStack::of(*this); open && stack) stack->push(open(image));
        });
    if (!message) return view;
    // What "Show more" opened stays open when the row is released and made again.
    const std::int64_t id = message->id();
    if (auto shown = shownMore_.find(id); shown != shownMore_.end()) view->bubble().showMoreUntil(shown->second);
    view->bubble().onShownMore = [this, id](std::size_t shown) { shownMore_[id] = shown; };
    return view;
}

void ChatViewController::_registerForUpdates() {
    listeners_.clear();
    listeners_.listen(NotifierEvent::chatsUpdated, [this] { _updateCalled(NotifierEvent::chatsUpdated); });
    // Another chat's messages (the outbox's check, a history page) are not this one's news.
    listeners_.listen(NotifierEvent::chatMessagesUpdated, [this](const ChangeSubject& subject) {
        if (subject.chatId && *subject.chatId != chatId_) return;
        _updateCalled(NotifierEvent::chatMessagesUpdated);
    });
    listeners_.listen(NotifierEvent::appBecameActive, [this] { _updateCalled(NotifierEvent::chatMessagesUpdated); });
}

void ChatViewController::_updateCalled(NotifierEvent event) {
    if (chatId_ == 0) return;
    try {
        auto& store = MessageManager::instance();
        if (event == NotifierEvent::chatsUpdated) {
            ChatPtr chat = _getChat();
            if (chat->lastMessage) {
                if (!messages_.empty()) {
                    const Message& newest = *messages_.front();
                    const std::int64_t known = knownLastMessageTimestamp_.value_or(0);
                    const std::int64_t last = chat->lastMessageTimestamp.value_or(0);
                    if (!(newest.id() >= chat->lastMessage->id() && known >= last)) {
                        spawn(store.fetchMessages(chatId_, newerThan(newest)));
                        knownLastMessageTimestamp_ = chat->lastMessageTimestamp;
                    }
                } else {
                    spawn(store.fetchMessages(chatId_));
                }
            }
            rebuild();
            return;
        }
        rebuild();
        if (!AppStateManager::instance().isCurrentWindowInBackground()) {
            spawn(ChatManager::instance().marksAsRead(chatId_));
            PlatformNotificationManager::instance().removeNotification(NoticeKind::chat, chatId_);
        }
        AppStateManager::instance().updateBadges();
    } catch (const std::exception& e) {
        debugLog(e.what());
    }
}

// Serves both the text field and the page; returning true stops the key there. Page keys count
// only without modifiers, so Shift+Page Up can still extend a selection in the field.
bool ChatViewController::onKey(GdkEventKey* event) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers == 0 && (event->keyval == GDK_KEY_Page_Up || event->keyval == GDK_KEY_KP_Page_Up)) {
        scrollHistoryPage(-1);
        return true;
    }
    if (modifiers == 0 && (event->keyval == GDK_KEY_Page_Down || event->keyval == GDK_KEY_KP_Page_Down)) {
        scrollHistoryPage(1);
        return true;
    }
    // Shift+Tab leaves the text field for the newest message (the field would take a tab).
    if ((event->keyval == GDK_KEY_ISO_Left_Tab || event->keyval == GDK_KEY_Tab) && modifiers == GDK_SHIFT_MASK &&
        composer_.textField().is_focus())
        return list_.focusNewestRow();
    // Ctrl+O: the file chooser, as the attach button.
    if (modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_o || event->keyval == GDK_KEY_O)) {
        if (composer_.attachButton().is_visible() && composer_.attachButton().is_sensitive())
            composer_.attachButton().clicked();
        // The key is consumed even when the attach button is hidden or insensitive, so it triggers
        // nothing else.
        return true;
    }
    return false;
}

void ChatViewController::scrollHistoryPage(int direction) {
    auto adjustment = list_.get_vadjustment();
    // A step is nine tenths of the visible height, so some lines stay in view as a guide: 600
    // visible gives 540, and paging up from 1000 lands on 460. The minimum of 1 keeps the step
    // above zero before the list has a size.
    const double page = std::max(adjustment->get_page_size() * 0.9, 1.0);
    // The largest valid value is the content height less one page. For content shorter than the
    // view this would be negative, and std::clamp needs its upper limit to be no less than its
    // lower.
    const double upper = std::max(0.0, adjustment->get_upper() - adjustment->get_page_size());
    // A change of the value is a scroll as the mouse's: it builds and loads older rows alike.
    adjustment->set_value(std::clamp(adjustment->get_value() + direction * page, 0.0, upper));
}

// Starts loading within 400 of the oldest end, before the user gets there. The flags keep a stream
// of scroll events from starting parallel loads or asking again once the beginning has been
// reached.
void ChatViewController::_onScrolled(double distanceToOldest) {
    if (distanceToOldest > 400) return;
    if (loadingOlderMessages_ || allOlderMessagesLoaded_ || messages_.empty()) return;
    spawn(_loadOlderMessages());
}

Task<void> ChatViewController::_loadOlderMessages() {
    // The flag is copied into the coroutine because alive_ itself goes away with the page; only
    // the shared copy may be read after the wait.
    std::shared_ptr<bool> alive = alive_;
    loadingOlderMessages_ = true;
    HistoryFiller::instance().noteUserActivity();
    bool allLoaded = true;
    try {
        // Held by its own pointer, since a rebuild during the wait replaces messages_ and the id
        // is needed afterwards for comparison.
        MessagePtr oldest = messages_.back();
        MessageManager::FetchOptions options;
        options.olderThanTimestamp = timestampText(*oldest);
        options.olderThanId = oldest->id();
        Task<Response> fetching = MessageManager::instance().fetchMessages(chatId_, options);
        co_await fetching;
        // The page may have been closed during the wait, and from here on touching any member
        // would then be invalid.
        if (!*alive) co_return;
        const auto& now = MessageManager::instance().getAllMessagesOrdered(chatId_);
        // If the oldest id has not changed, the fetch brought nothing older. Starting from 120, a
        // new oldest of 80 means more may follow, while 120 again means the beginning is loaded.
        allLoaded = now.empty() || now.back()->id() == oldest->id();
    } catch (const std::exception& e) {
        debugLog(e.what());
    }
    // The check is repeated for the path through the catch block, where the wait may also have
    // outlived the page.
    if (!*alive) co_return;
    allOlderMessagesLoaded_ = allLoaded;
    loadingOlderMessages_ = false;
}

void ChatViewController::_backgroundTapped() {
    // A tap on the history takes the focus only from the text field; a focused message row keeps
    // it.
    if (!composer_.textField().has_focus()) return;
    // For a widget outside a window get_toplevel() does not return a window, so the cast result is
    // checked.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
}

}  // namespace korvel
