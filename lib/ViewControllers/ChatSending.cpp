// The conversation screen's composer side: sending, files, quote and drops.
#include "Core/Clock.h"
#include "Core/Log.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "EntityManagers/UserManager.h"
#include "Localization/PastedNames.h"
#include "Service/Reachability.h"
#include "Session/HistoryFiller.h"
#include "ViewControllers/ChatViewController.h"
#include "Views/OutboxTexts.h"
#include "Views/UiTexts.h"

namespace korvel {

// Collects the quote and the chosen files for a post. Reading the file data suspends, so an empty
// result means that the page closed meanwhile and the caller must stop. Without files both file
// fields stay unset.
Task<std::optional<MessageManager::PostOptions>> ChatViewController::composerOptions(std::shared_ptr<bool> alive) {
    MessageManager::PostOptions options;
    options.quoteId = quoteId_;
    if (fileSelectManager_.hasSelectedFiles()) {
        options.filenames = fileSelectManager_.getSelectedFilenames();
        Task<std::vector<std::string>> reading = fileSelectManager_.getSelectedFileData();
        std::vector<std::string> data = co_await reading;
        if (!*alive) co_return std::nullopt;
        options.filesData = std::move(data);
    }
    co_return options;
}

Task<void> ChatViewController::_sendMessage() {
    if (handingOver_) co_return;
    HistoryFiller::instance().noteUserActivity();
    std::shared_ptr<bool> alive = alive_;
    const std::string raw = composer_.text();
    const char* blanks = " \t\n\r\v\f";
    const auto first = raw.find_first_not_of(blanks);
    const std::string text =
        first == std::string::npos ? "" : raw.substr(first, raw.find_last_not_of(blanks) - first + 1);
    if (text.empty() && !fileSelectManager_.hasSelectedFiles()) co_return;
    composer_.showProblem(std::nullopt);
    _setHandingOver(true, fileSelectManager_.hasSelectedFiles());
    try {
        if (chatId_ == 0) {
            ChatPtr chat = _getChat();
            if (UserPtr other = chat->getOtherUser()) {
                const std::string spellLanguage = chosenSpellLanguage_;
                Task<ChatPtr> creating = ChatManager::instance().createChat(other);
                ChatPtr created = co_await creating;
                // Also when the page closed meanwhile: the chat exists now.
                if (created && !spellLanguage.empty()) keepSpellLanguage(created->id(), spellLanguage);
                if (!*alive) co_return;
                if (created) {
                    chatId_ = created->id();
                    chat_ = created;
                }
            }
        }
        if (chatId_ == 0) throw std::runtime_error("Could not create chat!");
        Task<std::optional<MessageManager::PostOptions>> reading = composerOptions(alive);
        std::optional<MessageManager::PostOptions> options = co_await reading;
        if (!options) co_return;
        auto& outbox = OutboxManager::instance();
        // While the service answers and nothing waits before it in the chat, it goes at once.
        const bool now = Reachability::instance().reachable() && !outbox.hasEntries(chatId_);
        HandedOver handed;
        if (!messages_.empty()) handed.newest = messages_.front();
        // Into the outbox before the request goes out: a lost answer or a
        // crash leaves it to the outbox's copy check, never to the composer.
        if (std::optional<std::int64_t> entryId = _queueMessage(text, *options, now); entryId && now) {
            handed.entryId = *entryId;
            handedOver_.push_back(std::move(handed));
        }
    } catch (const std::exception& e) {
        debugLog(e.what());
    }
    if (!*alive) co_return;
    _setHandingOver(false);
}

void ChatViewController::_followHandedOver() {
    auto& outbox = OutboxManager::instance();
    std::vector<HandedOver> still;
    for (HandedOver& handed : handedOver_) {
        const OutboxEntry* entry = outbox.entry(handed.entryId);
        if (!entry) {
            // Sent: what others wrote meanwhile comes with it, and the file keeps the message.
            auto& store = MessageManager::instance();
            if (handed.newest) {
                MessageManager::FetchOptions options;
                options.newerThanId = handed.newest->id();
                options.newerThanTimestamp = std::to_string(handed.newest->sentTimestamp.value_or(0));
                spawn(store.fetchMessages(chatId_, std::move(options)));
            } else {
                spawn(store.fetchMessages(chatId_));
                spawn(EntityManager::instance().fetchAll(true));
            }
            continue;
        }
        if (outbox.isBusy(handed.entryId)) {
            still.push_back(std::move(handed));
        } else if (entry->state == OutboxState::refused) {
            _giveBackRefused(handed.entryId);
        } else if (!outbox.attempted(handed.entryId)) {
            still.push_back(std::move(handed));
        }
        // Otherwise it waits, shown as waiting, and goes with the outbox.
    }
    handedOver_ = std::move(still);
}

void ChatViewController::_giveBackRefused(std::int64_t entryId) {
    // The user moved on meanwhile: it stays in the chat, marked with the reason.
    if (!composer_.text().empty() || quoteId_ || fileSelectManager_.hasSelectedFiles()) return;
    std::optional<OutboxEntry> entry = OutboxManager::instance().take(entryId);
    if (!entry) return;
    _putIntoComposer(*entry, true);
    composer_.showProblem(uiText(Txt::outboxNotSent) + ": " + refusalText(entry->reason));
}

// Called once the content has been posted or accepted by the outbox. The file data was read into
// memory before that, so the pasted files can be removed here.
void ChatViewController::_clearComposerAfterSend() {
    composer_.setText("");
    quoteId_.reset();
    fileSelectManager_.clearSelection();
    pastedFiles_.removeAll();
}

std::optional<std::int64_t> ChatViewController::_queueMessage(const std::string& text,
                                                              const MessageManager::PostOptions& options, bool atOnce) {
    OutboxManager::Draft draft;
    draft.atOnce = atOnce;
    draft.chatId = chatId_;
    draft.text = text;
    draft.quoteId = options.quoteId;
    draft.quoted = _quotedMessage();
    if (options.filenames && options.filesData && options.filenames->size() == options.filesData->size())
        for (std::size_t i = 0; i < options.filenames->size(); ++i)
            draft.files.push_back({(*options.filenames)[i], (*options.filesData)[i]});
    OutboxManager::Queued queued = OutboxManager::instance().enqueue(std::move(draft));
    if (!queued) {
        debugLog("outbox: the message stays in the composer");
        using Failure = OutboxManager::QueueFailure;
        composer_.showProblem(uiText(queued.failure == Failure::diskFull        ? Txt::messageNotSavedDiskFull
                                     : queued.failure == Failure::filesTooLarge ? Txt::filesTooLargeToKeep
                                                                                : Txt::messageNotSaved));
        return std::nullopt;
    }
    MessageManager::instance().setMessageDraft(chatId_, std::nullopt);
    _clearComposerAfterSend();
    refreshBars();
    rebuild();
    list_.scrollToNewest();
    return queued.entryId;
}

void ChatViewController::_editQueued(std::int64_t entryId) {
    std::optional<OutboxEntry> entry = OutboxManager::instance().take(entryId);
    if (!entry) return;
    _putIntoComposer(*entry, false);
    composer_.textField().grab_focus();
}

void ChatViewController::_putIntoComposer(const OutboxEntry& entry, bool keepAnyQuote) {
    // What the composer held is not lost: the queued text goes after it.
    const std::string current = composer_.text();
    composer_.setText(current.empty() ? entry.text : current + "\n" + entry.text);
    if (entry.quoteId && (keepAnyQuote || MessageManager::instance().getMessage(chatId_, entry.quoteId)))
        quoteId_ = entry.quoteId;
    std::vector<std::string> paths;
    for (const OutboxFile& file : entry.files)
        if (std::optional<std::string> path = pastedFiles_.write(file.name, file.data)) paths.push_back(*path);
    if (!paths.empty()) fileSelectManager_.droppedFiles(paths);
    refreshBars();
    _scheduleDraftSave();
}

void ChatViewController::_setHandingOver(bool value, bool showProgressIndicator) {
    handingOver_ = value;
    composer_.setSending(value, value && showProgressIndicator);
    // The next message is typed at once, also after a send by the button.
    if (!value && get_mapped()) composer_.textField().grab_focus();
}

// Derives the file bar and the quote bar from the current selection and quoteId_. It keeps no
// state of its own, so it has to be called after either of them changes.
void ChatViewController::refreshBars() {
    if (fileSelectManager_.hasSelectedFiles()) {
        // A single file is shown by its name, several by their number, as in "3 " followed by the
        // translated word.
        auto names = fileSelectManager_.getSelectedFilenames();
        composer_.showFiles(names.size() == 1 ? names.front()
                                              : std::to_string(names.size()) + " " + uiText(Txt::fileAttachments));
    } else {
        composer_.showFiles(std::nullopt);
    }
    if (!quoteId_) {
        composer_.showQuote(std::nullopt);
        return;
    }
    std::string author, text;
    // A quoted message that cannot be found still shows the bar, with empty author and text, so
    // the reply stays visible and can be cancelled.
    if (MessagePtr quoted = _quotedMessage()) {
        text = quoted->mainText();
        if (UserPtr sender = UserManager::instance().getById(quoted->senderID)) author = sender->displayName;
    }
    composer_.showQuote(std::make_pair(author, text));
}

void ChatViewController::_clearQuote() {
    quoteId_.reset();
    refreshBars();
    _scheduleDraftSave();
}

// Drops the files only; unlike the clearing after a send, the text and the quote stay.
void ChatViewController::_clearFileSelection() {
    fileSelectManager_.clearSelection();
    pastedFiles_.removeAll();
    refreshBars();
}

void ChatViewController::_onFileSelectionSuccess() {
    // The chooser replaces the selection, pasted pictures included.
    std::vector<std::string> selected;
    // The paths now selected decide which pasted files are kept, so a pasted picture that is still
    // chosen survives.
    for (const auto& file : fileSelectManager_.selection()) selected.push_back(file.path);
    pastedFiles_.keepOnly(selected);
    refreshBars();
}

// Turns a pasted picture into a PNG file and adds it to the selection by the same route as a
// dropped file. Each failure shows a notice and leaves the selection as it was.
void ChatViewController::_onPicturePasted(const Glib::RefPtr<Gdk::Pixbuf>& picture) {
    std::string png;
    try {
        gchar* buffer = nullptr;
        gsize size = 0;
        picture->save_to_buffer(buffer, size, "png");
        // The buffer belongs to GLib's allocator, so the bytes are copied into the string and the
        // original is released with g_free.
        png.assign(buffer, size);
        g_free(buffer);
    } catch (const Glib::Error& e) {
        debugLog("paste: " + std::string(e.what()));
        showNotice(uiText(Txt::clipboardUnreadable));
        return;
    }
    // The limit applies to the encoded PNG and not to the pixel count; a picture of exactly the
    // limit passes.
    if (png.size() > maxPastedPictureBytes) {
        showNotice(uiText(Txt::pastedPictureTooLarge));
        return;
    }
    GDateTime* now = Clock::nowLocal();
    const std::string name = pastedPictureName(uiTexts(), now);
    // The time was needed only for the file name, and the reference from the clock has to be given
    // back.
    g_date_time_unref(now);
    std::optional<std::string> path = pastedFiles_.write(name, png);
    if (!path) {
        showNotice(uiText(Txt::clipboardUnreadable));
        return;
    }
    fileSelectManager_.droppedFiles({*path});
}

// The bars are redrawn so that they show the selection as it stands after the error.
void ChatViewController::_onFileSelectionError() {
    debugLog("error: " + fileSelectManager_.errorText.value_or(""));
    refreshBars();
}

void ChatViewController::_setDragActive(bool active) {
    dragActive_ = active;
    composer_.setDragActive(active);
}

// A drop also ends the drag, so the highlight is removed before the files are handed over.
void ChatViewController::_onFilesDropped(std::vector<std::string> paths) {
    _setDragActive(false);
    fileSelectManager_.droppedFiles(std::move(paths));
}

}  // namespace korvel
