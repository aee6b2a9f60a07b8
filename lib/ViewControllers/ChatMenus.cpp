// The conversation screen's menus: the message menu with reactions, and the group menu with
// the chat's alert level.
#include <gtkmm/clipboard.h>
#include <gtkmm/radiobutton.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "Core/Log.h"
#include "EntityManagers/ChatAlerts.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Platform/Platform.h"
#include "Service/FileSafety.h"
#include "Session/LoginManager.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/Navigation.h"
#include "Views/AlertDialogManager.h"
#include "Views/ChatStyle.h"
#include "Views/DisplayText.h"
#include "Views/PageStack.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

// The button is managed, so the column owns it, and the returned pointer is good only as long as
// that column. GTK centres a button's label by default, hence the alignment of the child.
Gtk::Button* menuEntry(Gtk::Box& column, const std::string& label) {
    auto* button = Gtk::make_managed<Gtk::Button>(label);
    button->set_relief(Gtk::RELIEF_NONE);
    addChatClass(*button, "chat-flat");
    addChatClass(*button, "chat-menu-item");
    if (auto* text = dynamic_cast<Gtk::Label*>(button->get_child())) text->set_xalign(0);
    column.pack_start(*button, Gtk::PACK_SHRINK);
    return button;
}

// The menu's popover with a new, empty column of entries. The popover is made
// once and managed: GTK destroys it with the widget it points at.
Gtk::Box& menuColumn(Gtk::Popover*& popover, Gtk::Widget& relativeTo) {
    // The pointer is taken by reference so that the first call stores the new popover in the
    // caller's member. Later calls reuse it and take out the old column, whose managed buttons go
    // with their handlers, so no entry of an earlier message or group remains.
    if (!popover) {
        popover = Gtk::make_managed<Gtk::Popover>(relativeTo);
        addChatClass(*popover, "chat-menu");
        // Closes at once: a choice acts only after its menu is gone.
        popover->set_transitions_enabled(false);
    } else if (popover->get_child()) {
        popover->remove();
    }
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    popover->add(*column);
    return *column;
}

std::optional<AlertLevel> alertLevelOf(const std::string& value) {
    if (value == "alertAll") return AlertLevel::all;
    if (value == "alertMentions") return AlertLevel::mentions;
    if (value == "alertNothing") return AlertLevel::nothing;
    return std::nullopt;
}

}  // namespace

// The list serves twice: it fills the reaction row, and it decides in chooseMessageMenuEntry()
// which values count as reactions. An emoji is its own entry value.
const std::vector<std::string>& ChatViewController::reactionEmoji() {
    static const std::vector<std::string> emoji = {"👍", "👎", "😂", "😲", "🙏", "🎉", "🙈"};
    return emoji;
}

// Opens the menu at a point in the list's coordinates. The message is remembered in menuMessage_,
// since the buttons carry only a value such as "edit" and chooseMessageMenuEntry() looks there for
// what it applies to. A queued message gets the outbox entries, any other one the reply, copy and
// reaction entries.
void ChatViewController::_showMessagePopupMenu(int x, int y, MessagePtr message) {
    if (!message) return;
    if (messageMenu_) messageMenu_->popdown();
    menuMessage_ = message;
    Gtk::Box* column = &menuColumn(messageMenu_, list_);
    if (OutboxManager::isQueued(*message)) {
        // Not on the service: nothing to reply or react to yet. While a send
        // is under way the message cannot change.
        const bool busy = OutboxManager::instance().isBusy(OutboxManager::entryIdOf(*message));
        const bool editable = !busy;
        for (auto [value, text, enabled] :
             {std::tuple{"sendNow", Txt::outboxSendNow, !busy}, std::tuple{"edit", Txt::outboxEdit, editable},
              std::tuple{"delete", Txt::outboxDelete, editable}}) {
            Gtk::Button* button = menuEntry(*column, uiText(text));
            // While a send is under way the three entries are still shown, but greyed out.
            button->set_sensitive(enabled);
            // The value is copied into a string of its own, because the handler runs long after
            // the loop variables are gone.
            button->signal_clicked().connect([this, value = std::string(value)] { chooseMessageMenuEntry(value); });
        }
    } else {
        _addMessageMenuEntries(*column);
    }
    column->show_all();
    Gdk::Rectangle at(x, y, 1, 1);
    messageMenu_->set_pointing_to(at);
    messageMenu_->set_position(Gtk::POS_BOTTOM);
    messageMenu_->popup();
}

// Reads the entries back from the widgets on screen, as label and whether it can be clicked. Only
// direct button children count, so the reactions, which sit in a nested row, are left out: a sent
// message yields two entries and a queued one three. A closed menu yields none.
std::vector<std::pair<std::string, bool>> ChatViewController::messageMenuEntries() const {
    std::vector<std::pair<std::string, bool>> entries;
    if (!messageMenu_ || !messageMenu_->get_visible()) return entries;
    auto* column = dynamic_cast<const Gtk::Box*>(messageMenu_->get_child());
    if (!column) return entries;
    for (const Gtk::Widget* child : column->get_children())
        if (auto* button = dynamic_cast<const Gtk::Button*>(child))
            entries.emplace_back(button->get_label(), button->is_sensitive());
    return entries;
}

void ChatViewController::_addMessageMenuEntries(Gtk::Box& menu) {
    Gtk::Box* column = &menu;
    menuEntry(*column, uiText(Txt::reply))->signal_clicked().connect([this] {
        chooseMessageMenuEntry("quoteMessage");
    });
    menuEntry(*column, uiText(Txt::copy))->signal_clicked().connect([this] { chooseMessageMenuEntry("copyMessage"); });
    // Each file of the message: open, save elsewhere, show where it was downloaded.
    const std::vector<const FileAttachment*> files =
        menuMessage_ ? menuMessage_->nonImageAttachments() : std::vector<const FileAttachment*>{};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string named = files.size() > 1 ? ": " + withoutBidiControls(files[i]->filename.value_or("")) : "";
        for (auto [value, text] : {std::pair{"openFile:", Txt::fileOpen}, std::pair{"saveFile:", Txt::fileSaveAs},
                                   std::pair{"showFile:", Txt::fileShowInFolder}}) {
            const std::string chosen = value + std::to_string(i);
            menuEntry(*column, uiText(text) + named)->signal_clicked().connect([this, chosen] {
                chooseMessageMenuEntry(chosen);
            });
        }
    }
    auto* emojiRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    emojiRow->set_homogeneous(true);
    for (const std::string& emoji : reactionEmoji()) {
        auto* button = Gtk::make_managed<Gtk::Button>(emoji);
        button->set_relief(Gtk::RELIEF_NONE);
        addChatClass(*button, "chat-flat");
        addChatClass(*button, "chat-menu-emoji");
        button->signal_clicked().connect([this, emoji] { chooseMessageMenuEntry(emoji); });
        emojiRow->pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
    }
    column->pack_start(*emojiRow, Gtk::PACK_SHRINK);
}

void ChatViewController::chooseMessageMenuEntry(const std::string& value) {
    MessagePtr message = menuMessage_;
    if (!messageMenu_ || !message) return;
    // The menu closes first; the choice runs after.
    messageMenu_->popdown();
    if (OutboxManager::isQueued(*message)) {
        auto& outbox = OutboxManager::instance();
        const std::int64_t entryId = OutboxManager::entryIdOf(*message);
        if (value == "sendNow")
            outbox.sendNow(entryId);
        else if (value == "edit")
            _editQueued(entryId);
        else if (value == "delete")
            outbox.remove(entryId);
        return;
    }
    if (value == "quoteMessage") {
        quoteId_ = message->id();
        refreshBars();
        _scheduleDraftSave();
        // The reply is typed next.
        composer_.textField().grab_focus();
    } else if (value == "copyMessage") {
        Gtk::Clipboard::get()->set_text(message->mainText());
    } else if (std::size_t colon = value.find(':'); colon != std::string::npos) {
        const std::vector<const FileAttachment*> files = message->nonImageAttachments();
        const std::size_t index = std::stoul(value.substr(colon + 1));
        if (index < files.size()) _chooseFileAction(value.substr(0, colon), *files[index]);
    } else {
        const auto& emoji = reactionEmoji();
        if (std::find(emoji.begin(), emoji.end(), value) != emoji.end()) spawn(_sendReaction(value, message->id()));
    }
}

void ChatViewController::_chooseFileAction(const std::string& action, const FileAttachment& file) {
    EntityManager& entities = EntityManager::instance();
    if (action == "openFile") {
        entities.openFileUrl(file);
    } else if (action == "showFile") {
        entities.requestFile(file, FileIntent::showInFolder);
    } else if (action == "saveFile") {
        FileChooser* chooser = platform::fileChooser();
        if (!chooser) return;
        // The answer may come after this screen has gone: it keeps its own copy of the file.
        chooser->chooseSaveFile(uiText(Txt::fileSaveTitle), safeDownloadName(file.filename.value_or("")),
                                [copy = file](FileChoice choice) {
                                    if (choice.paths.empty()) return;
                                    EntityManager::instance().saveFileAs(copy, choice.paths.front());
                                });
    }
}

// A reaction is an ordinary message whose text is the emoji and whose replyToId names the message
// reacted to. The parameters are taken by value because they must outlast the caller while the
// coroutine is suspended.
Task<void> ChatViewController::_sendReaction(std::string emoji, std::int64_t messageId) {
    // Zero stands for a conversation that has not been created yet, so there is nowhere to post.
    if (chatId_ == 0) co_return;
    std::shared_ptr<bool> alive = alive_;
    const std::int64_t chatId = chatId_;
    // The call captures plain values and not this, so running it again after a new login does not
    // depend on the page still being open.
    LoginManager::Call post = [chatId, emoji, messageId] {
        MessageManager::PostOptions options;
        options.replyToId = messageId;
        return MessageManager::instance().postMessage(chatId, emoji, options);
    };
    Task<Response> posting = LoginManager::instance().loginIfFailed(std::move(post));
    co_await posting;
    // The page may have closed during the post; its members must not be touched after that.
    if (!*alive) co_return;
    // messages_ is newest first, so the front marks where to continue. With id 90 and stamp 500
    // the fetch asks for what is newer than 90 and "500", which brings in the reaction; a missing
    // stamp is sent as "0".
    if (!messages_.empty()) {
        const Message& newest = *messages_.front();
        MessageManager::FetchOptions options;
        options.newerThanId = newest.id();
        options.newerThanTimestamp = std::to_string(newest.sentTimestamp.value_or(0));
        spawn(MessageManager::instance().fetchMessages(chatId, options));
    }
}

void ChatViewController::openGroupMenu() {
    ChatPtr chat = shownChat_;
    if (!chat || !chat->isGroup || chat->entityId == 0) return;
    if (groupMenu_) groupMenu_->popdown();
    groupEntries_.clear();
    const AlertLevel level = ChatAlerts::instance().level(*chat);
    for (auto [value, text] : {std::pair{"alertAll", Txt::alertAll}, std::pair{"alertMentions", Txt::alertMentions},
                               std::pair{"alertNothing", Txt::alertNothing}})
        groupEntries_.emplace_back(value, uiText(text));
    // The group screens are offered once the program provides them.
    if (screenFactories().groupSettings) groupEntries_.emplace_back("editGroup", uiText(Txt::editGroup));
    if (screenFactories().groupMembers) groupEntries_.emplace_back("editMembers", uiText(Txt::editMembersMenu));
    groupEntries_.emplace_back("leaveGroup", uiText(Txt::leaveGroupTitle));
    groupEntries_.emplace_back("deleteGroup", uiText(Txt::deleteGroupTitle));
    Gtk::Box* column = &menuColumn(groupMenu_, groupMenuButton_);
    Gtk::RadioButton::Group levels;
    for (const auto& [value, label] : groupEntries_) {
        const std::string chosen = value;
        if (auto shown = alertLevelOf(chosen)) {
            // The levels are one choice: a screen reader hears which is on.
            auto* button = Gtk::make_managed<Gtk::RadioButton>(levels, label);
            addChatClass(*button, "chat-menu-item");
            button->set_active(*shown == level);
            button->signal_toggled().connect([this, button, chosen] {
                if (button->get_active()) chooseGroupMenuEntry(chosen);
            });
            column->pack_start(*button, Gtk::PACK_SHRINK);
            continue;
        }
        menuEntry(*column, label)->signal_clicked().connect([this, chosen] { chooseGroupMenuEntry(chosen); });
    }
    column->show_all();
    groupMenu_->set_position(Gtk::POS_BOTTOM);
    groupMenu_->popup();
}

// groupEntries_ keeps its content after the menu closes, so visibility is checked first and a
// closed menu reports no labels.
std::vector<std::string> ChatViewController::groupMenuEntries() const {
    std::vector<std::string> labels;
    if (!groupMenu_ || !groupMenu_->get_visible()) return labels;
    for (const auto& entry : groupEntries_) labels.push_back(entry.second);
    return labels;
}

// The chat is held by a shared pointer and handed to the coroutine, so the action applies to the
// group shown at the moment of choice even if shownChat_ changes later.
void ChatViewController::chooseGroupMenuEntry(const std::string& value) {
    ChatPtr chat = shownChat_;
    if (!groupMenu_ || !chat) return;
    groupMenu_->popdown();
    spawn(_changeGroup(value, chat));
}

Task<void> ChatViewController::_changeGroup(std::string value, ChatPtr chat) {
    PageStack* stack = PageStack::of(*this);
    if (auto level = alertLevelOf(value)) {
        Task<Response> changing = ChatAlerts::instance().setLevel(chat->id(), *level);
        co_await changing;
    } else if (value == "editGroup") {
        if (stack && screenFactories().groupSettings) stack->push(screenFactories().groupSettings(chat, {}));
    } else if (value == "editMembers") {
        if (stack && screenFactories().groupMembers) stack->push(screenFactories().groupMembers(chat));
    } else if (value == "leaveGroup" || value == "deleteGroup") {
        _confirmGroupRemoval(value == "deleteGroup", chat);
    }
}

// The dialog can outlast this page, so its callback carries the alive flag and the plain chat id
// and checks the flag before it uses this. Without a page stack there is nothing to show the
// dialog on, and the removal is not started.
void ChatViewController::_confirmGroupRemoval(bool deleteGroup, ChatPtr chat) {
    PageStack* stack = PageStack::of(*this);
    if (!stack) return;
    const std::int64_t chatId = chat->id();
    AlertDialogManager::showAlertDialog(*stack, uiText(deleteGroup ? Txt::deleteGroupTitle : Txt::leaveGroupTitle),
                                        uiText(deleteGroup ? Txt::deleteGroupText : Txt::leaveGroupText),
                                        uiText(Txt::cancel), [this, alive = alive_, deleteGroup, chatId] {
                                            if (*alive) spawn(_removeGroup(deleteGroup, chatId));
                                        });
}

// Runs once the dialog is confirmed. The flag is copied to a local because the members cannot be
// read after the await if the page has gone.
Task<void> ChatViewController::_removeGroup(bool deleteGroup, std::int64_t chatId) {
    std::shared_ptr<bool> alive = alive_;
    auto& chats = ChatManager::instance();
    Task<Response> removing = deleteGroup ? chats.deleteGroup(chatId) : chats.leaveGroup(chatId);
    Response response = co_await removing;
    // A failure keeps the dialog open, to cancel or confirm again.
    if (!response.success() || !*alive) co_return;
    if (PageStack* stack = PageStack::of(*this)) {
        // The dialog lies above the conversation, so it closes first and the page of the removed
        // group is popped after it.
        stack->closeModal();
        stack->pop();
    }
}

}  // namespace korvel
