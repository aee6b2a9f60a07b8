#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Task.h"
#include "Entities/Chat.h"
#include "Entities/Message.h"
#include "EntityManagers/MessageManager.h"
#include "Net/Response.h"
#include "Platform/FileDropTarget.h"
#include "Service/FileSelectManager.h"
#include "Service/NotifierManager.h"
#include "Service/PastedFiles.h"
#include "Store/Outbox.h"
#include "ViewControllers/ChatRows.h"
#include "Views/ChatComposer.h"
#include "Views/ChatMessageList.h"
#include "Views/ComposerPaste.h"
#include "Views/ComposerSpelling.h"
#include "Views/JumpToNewestButton.h"
#include "Views/PageStack.h"

namespace korvel {

class ListImageView;

// One conversation as a page above the main window, or beside the list in a
// wide one: the title bar with the chat's picture, name and status line (and
// the group menu), the messages newest at the bottom with day labels, and the
// composer. Reads the chat and its messages from the stores on every rebuild;
// keeps the draft on close.
class ChatViewController : public Gtk::Box, public PaneAwarePage {
public:
    // `chatId` 0 is a direct chat not on the service yet; `chat` is then required.
    ChatViewController(std::int64_t chatId, ChatPtr chat);
    ~ChatViewController() override;

    // Reads the stores again and updates the page.
    void rebuild();

    std::int64_t chatId() const { return chatId_; }
    ChatPtr _getChat() const;
    std::vector<MessagePtr> _getMessages() const;
    static std::string _chatSubText(const Chat& chat);
    static bool _hideNewMessageBox(const Chat& chat);

    // Composer (sending, keys, files, quote).
    // Hands what the composer holds to the outbox and clears it; only reading
    // the files (and creating a chat not on the service yet) keeps the
    // composer busy, never a request.
    Task<void> _sendMessage();
    // A send from here is under way: being handed to the outbox, or sent by it
    // at once (the service answered) and its first attempt not ended yet.
    bool sendingInProgress() const { return handingOver_ || !handedOver_.empty(); }
    std::optional<std::int64_t> quoteId() const { return quoteId_; }
    void _clearQuote();
    void _clearFileSelection();
    FileSelectManager& fileSelectManager() { return fileSelectManager_; }
    // Paste into the composer; a picture is added to the selected files as a PNG.
    void pasteFrom(Glib::RefPtr<Gtk::Clipboard> clipboard) { paste_->paste(std::move(clipboard)); }
    void _onPicturePasted(const Glib::RefPtr<Gdk::Pixbuf>& picture);
    const PastedFiles& pastedFiles() const { return pastedFiles_; }
    ComposerSpelling& spelling() { return *spelling_; }
    // The largest picture a paste adds.
    static constexpr std::size_t maxPastedPictureBytes = 20u << 20;

    // Menus.
    // Opens the message menu at a point of the message list.
    void _showMessagePopupMenu(int x, int y, MessagePtr message);
    Gtk::Popover* messageMenu() const { return messageMenu_; }
    // Chooses an entry of the open message menu: "quoteMessage", "copyMessage",
    // or an emoji of the reaction row; for a message not sent yet "sendNow",
    // "edit" or "delete".
    void chooseMessageMenuEntry(const std::string& value);
    // Labels of the open message menu's entries and whether each can be chosen.
    std::vector<std::pair<std::string, bool>> messageMenuEntries() const;
    Task<void> _sendReaction(std::string emoji, std::int64_t messageId);
    // "openFile", "saveFile" or "showFile" for one file of a message.
    void _chooseFileAction(const std::string& action, const FileAttachment& file);
    // The group menu's button (shown for a group on the service) and its entries when open.
    Gtk::Button& groupMenuButton() { return groupMenuButton_; }
    void openGroupMenu();
    Gtk::Popover* groupMenu() const { return groupMenu_; }
    // Labels of the open group menu's entries, in order.
    std::vector<std::string> groupMenuEntries() const;
    void chooseGroupMenuEntry(const std::string& value);
    static const std::vector<std::string>& reactionEmoji();
    // Keyboard: scrolls the history by a view's height towards older (-1) or newer (1) messages.
    void scrollHistoryPage(int direction);

    // Views, for tests and screenshots.
    ChatMessageList& messageList() { return list_; }
    JumpToNewestButton& jumpButton() { return jump_; }
    // Back to the newest message; the jump button's click and End in the list.
    void jumpToNewest();
    // Shows a message the search found: its row in view with the focus, marked
    // for a moment. Before the page is shown, once it is.
    void showMessage(std::int64_t messageId);
    std::optional<std::int64_t> markedMessage() const { return markedMessage_; }
    // A short message over the conversation, gone after a few seconds.
    void showNotice(const std::string& text);
    const Gtk::Label& notice() const { return notice_; }
    ChatComposer& composer() { return composer_; }
    const Gtk::Label& titleLabel() const { return title_; }
    const Gtk::Label& subtitleLabel() const { return subtitle_; }
    Gtk::Button& backButton() { return back_; }
    // Beside the list there is no way back: the list is there.
    void setBesideList(bool besideList) override;
    std::string paneName() const override;
    bool loadingOlderMessages() const { return loadingOlderMessages_; }
    bool allOlderMessagesLoaded() const { return allOlderMessagesLoaded_; }

private:
    // Tells a screen reader of a message that arrived in the open chat, leaving the focus where it is.
    void announceNewMessage();
    void buildAppBar();
    void setUpSpelling();
    static void keepSpellLanguage(std::int64_t chatId, const std::string& code);
    std::unique_ptr<Gtk::Widget> _getChatItemView(const ChatMessageList::Row& row);
    void _registerForUpdates();
    void _updateCalled(NotifierEvent event);
    void _onScrolled(double distanceToOldest);
    bool onKey(GdkEventKey* event);
    Task<void> _loadOlderMessages();
    void _setHandingOver(bool value, bool showProgressIndicator = false);
    void _onFileSelectionSuccess();
    void _onFileSelectionError();
    void _onFilesDropped(std::vector<std::string> paths);
    void _setDragActive(bool active);
    void _backgroundTapped();
    void refreshBars();
    Task<void> _changeGroup(std::string value, ChatPtr chat);
    void _confirmGroupRemoval(bool deleteGroup, ChatPtr chat);
    Task<void> _removeGroup(bool deleteGroup, std::int64_t chatId);
    // The quote and the chosen files' contents; none when the page went while reading them.
    Task<std::optional<MessageManager::PostOptions>> composerOptions(std::shared_ptr<bool> alive);
    // Puts what the composer holds into the outbox and clears it; its entry,
    // or none when the outbox cannot keep it (the composer then says why).
    std::optional<std::int64_t> _queueMessage(const std::string& text, const MessageManager::PostOptions& options,
                                              bool atOnce);
    void _clearComposerAfterSend();
    // The outbox changed: what was handed over for sending at once is done
    // once sent, waiting, or refused (then back in the composer with the reason).
    void _followHandedOver();
    void _giveBackRefused(std::int64_t entryId);
    // An entry taken out of the outbox goes back into the composer; its quote
    // also when the message quoted is not in the store (`keepAnyQuote`).
    void _putIntoComposer(const OutboxEntry& entry, bool keepAnyQuote);
    void _addMessageMenuEntries(Gtk::Box& menu);
    void _editQueued(std::int64_t entryId);
    // The draft is kept about a second after the last change, and at once when
    // the page closes or is hidden (the window closing).
    void _scheduleDraftSave();
    void _saveDraft();
    MessagePtr _quotedMessage() const;

    std::int64_t chatId_;
    std::int64_t currentChatIdAtStart_ = 0;  // the coordinator's open chat, as this page set it
    ChatPtr chat_;
    std::vector<MessagePtr> messages_;
    ConversationRows rows_;                                    // the list's rows, kept between rebuilds
    std::unordered_map<std::int64_t, std::size_t> shownMore_;  // by message: what "Show more" opened
    bool messagesRead_ = false;                                // `messages_` holds a store read (the list exists)
    bool loadingOlderMessages_ = false;
    bool allOlderMessagesLoaded_ = false;
    std::optional<std::int64_t> knownLastMessageTimestamp_;
    bool handingOver_ = false;
    struct HandedOver {
        std::int64_t entryId = 0;
        MessagePtr newest;  // the chat's newest message before it
    };
    std::vector<HandedOver> handedOver_;
    std::optional<std::int64_t> quoteId_;
    std::string draftAtOpen_;
    sigc::connection draftTimer_;
    sigc::connection focusOnMap_;
    bool dragActive_ = false;
    FileSelectManager fileSelectManager_;
    PastedFiles pastedFiles_;
    ListenerRegistration listeners_;
    std::optional<FileDropTarget::ListenerId> dropListener_;
    ChatPtr shownChat_;  // the chat of the last rebuild, for the rows and the group menu
    std::int64_t ownUserId_ = -1;
    std::optional<std::int64_t> newestSeenId_;   // the newest message of the last rebuild
    std::optional<std::int64_t> messageToShow_;  // shown when the page is mapped
    std::optional<std::int64_t> markedMessage_;  // marked as found, for a moment
    sigc::connection markTimer_;
    void revealMessage(std::int64_t messageId);
    void setMessageMarked(std::int64_t messageId, bool marked);

    Gtk::Box appBar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button back_;
    std::unique_ptr<ListImageView> avatar_;
    Gtk::Box titles_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Button groupMenuButton_;
    Gtk::Overlay listArea_;
    ChatMessageList list_;
    JumpToNewestButton jump_;
    Gtk::Label notice_;
    sigc::connection noticeTimer_;
    ChatComposer composer_;
    std::unique_ptr<ComposerPaste> paste_;
    std::unique_ptr<ComposerSpelling> spelling_;
    std::string chosenSpellLanguage_;  // in the menu, for this page
    Glib::RefPtr<Gtk::GestureMultiPress> backgroundTap_;
    // Managed: GTK destroys each with the widget it points at.
    Gtk::Popover* messageMenu_ = nullptr;
    MessagePtr menuMessage_;
    Gtk::Popover* groupMenu_ = nullptr;
    std::vector<std::pair<std::string, std::string>> groupEntries_;  // value, label
    sigc::connection outboxChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
