// The conversation screen's composer side: sending, files, quote and drops.
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/NetFailure.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "EntityManagers/UserManager.h"
#include "Localization/PastedNames.h"
#include "Service/NotifierManager.h"
#include "Service/Reachability.h"
#include "Session/HistoryFiller.h"
#include "Session/LoginManager.h"
#include "ViewControllers/ChatViewController.h"
#include "Views/OutboxTexts.h"
#include "Views/UiTexts.h"

namespace korvel {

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

Task<Response> ChatViewController::postComposerContent(std::string text, std::shared_ptr<bool> alive,
                                                       std::shared_ptr<MessageManager::PostOptions> posted) {
    // Read on every run: a repeated request after a new login sends what is chosen now.
    if (!*alive) co_return Response();
    const std::int64_t chatId = chatId_;
    Task<std::optional<MessageManager::PostOptions>> reading = composerOptions(alive);
    std::optional<MessageManager::PostOptions> options = co_await reading;
    if (!options) co_return Response();
    *posted = *options;
    Task<Response> posting = MessageManager::instance().postMessage(chatId, std::move(text), std::move(*options));
    co_return co_await posting;
}

Task<void> ChatViewController::_sendMessage() {
    if (sendingInProgress_) co_return;
    HistoryFiller::instance().noteUserActivity();
    std::shared_ptr<bool> alive = alive_;
    const std::string raw = composer_.text();
    const char* blanks = " \t\n\r\v\f";
    const auto first = raw.find_first_not_of(blanks);
    const std::string text =
        first == std::string::npos ? "" : raw.substr(first, raw.find_last_not_of(blanks) - first + 1);
    MessagePtr newest = messages_.empty() ? nullptr : messages_.front();
    if (text.empty() && !fileSelectManager_.hasSelectedFiles()) co_return;
    composer_.showProblem(std::nullopt);
    _toggleSendingInProgress(true, fileSelectManager_.hasSelectedFiles());
    auto& store = MessageManager::instance();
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
        const std::int64_t chatId = chatId_;
        auto& outbox = OutboxManager::instance();
        // Out of reach, or behind messages that still wait: into the queue, in order.
        if (!Reachability::instance().reachable() || outbox.hasEntries(chatId)) {
            Task<void> queueing = _queueComposerContent(text, alive);
            co_await queueing;
            if (!*alive) co_return;
            _toggleSendingInProgress(false);
            co_return;
        }
        // The newest message known before the request: a copy the service may
        // have taken despite a failure comes after it.
        std::int64_t afterId = newest ? newest->id() : 0;
        std::int64_t afterTimestamp = newest ? newest->sentTimestamp.value_or(0) : 0;
        if (ChatPtr chat = _getChat(); chat->lastMessage && chat->lastMessage->id() > afterId) {
            afterId = chat->lastMessage->id();
            afterTimestamp = chat->lastMessage->sentTimestamp.value_or(0);
        }
        auto posted = std::make_shared<MessageManager::PostOptions>();
        // Named, not temporaries: the compiler mishandles temporaries that live across a suspension.
        LoginManager::Call post = [this, text, alive, posted] { return postComposerContent(text, alive, posted); };
        Task<Response> posting = LoginManager::instance().loginIfFailed(std::move(post));
        Response response = co_await posting;
        const NetFailure failure = lastNetFailure();
        const nlohmann::json* element = response.success() ? response.getElement("message") : nullptr;
        if (!element && *alive) {
            // Lost on the way or never left: the outbox sends it, once.
            if (std::optional<OutboxState> state = OutboxManager::stateAfterFailure(response, failure)) {
                if (_queueMessage(text, *posted, *state, afterId, afterTimestamp)) {
                    _toggleSendingInProgress(false);
                    co_return;
                }
            } else if (!response.success()) {
                composer_.showProblem(uiText(Txt::outboxNotSent) + ": " +
                                      refusalText(OutboxManager::refusalReason(response)));
            }
        }
        // Sent: the text is no draft any more, also when the page closed meanwhile
        // and kept it as one.
        if (element) {
            store.setMessageDraft(chatId, std::nullopt);
            if (!*alive) NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated);
        }
        if (!*alive) co_return;
        if (element) {
            _clearComposerAfterSend();
            try {
                auto message = std::make_shared<Message>(*element);
                if (message->id() > 0 && messagesRead_) {
                    store.insertSentMessage(chatId, message);
                    rebuild();
                    // One's own message is read where it appears.
                    list_.scrollToNewest();
                }
            } catch (const std::exception& e) {
                debugLog(std::string("sent message not shown: ") + e.what());
            }
            refreshBars();
        }
        if (!newest) {
            spawn(store.fetchMessages(chatId));
            spawn(EntityManager::instance().fetchAll(true));
        } else {
            MessageManager::FetchOptions options;
            options.newerThanId = newest->id();
            options.newerThanTimestamp = std::to_string(newest->sentTimestamp.value_or(0));
            spawn(store.fetchMessages(chatId, std::move(options)));
        }
    } catch (const std::exception& e) {
        debugLog(e.what());
    }
    if (!*alive) co_return;
    _toggleSendingInProgress(false);
}

void ChatViewController::_clearComposerAfterSend() {
    composer_.setText("");
    quoteId_.reset();
    fileSelectManager_.clearSelection();
    pastedFiles_.removeAll();
}

bool ChatViewController::_queueMessage(const std::string& text, const MessageManager::PostOptions& options,
                                       OutboxState state, std::optional<std::int64_t> afterId,
                                       std::int64_t afterTimestamp) {
    OutboxManager::Draft draft;
    draft.chatId = chatId_;
    draft.text = text;
    draft.quoteId = options.quoteId;
    draft.quoted = _quotedMessage();
    if (options.filenames && options.filesData && options.filenames->size() == options.filesData->size())
        for (std::size_t i = 0; i < options.filenames->size(); ++i)
            draft.files.push_back({(*options.filenames)[i], (*options.filesData)[i]});
    draft.afterId = afterId;
    draft.afterTimestamp = afterTimestamp;
    if (OutboxManager::Queued queued = OutboxManager::instance().enqueue(std::move(draft), state); !queued) {
        debugLog("outbox: the message stays in the composer");
        using Failure = OutboxManager::QueueFailure;
        composer_.showProblem(uiText(queued.failure == Failure::diskFull        ? Txt::messageNotSavedDiskFull
                                     : queued.failure == Failure::filesTooLarge ? Txt::filesTooLargeToKeep
                                                                                : Txt::messageNotSaved));
        return false;
    }
    MessageManager::instance().setMessageDraft(chatId_, std::nullopt);
    _clearComposerAfterSend();
    refreshBars();
    rebuild();
    list_.scrollToNewest();
    return true;
}

Task<void> ChatViewController::_queueComposerContent(std::string text, std::shared_ptr<bool> alive) {
    Task<std::optional<MessageManager::PostOptions>> reading = composerOptions(alive);
    std::optional<MessageManager::PostOptions> options = co_await reading;
    if (!options) co_return;
    _queueMessage(text, *options, OutboxState::waiting, std::nullopt, 0);
}

void ChatViewController::_editQueued(std::int64_t entryId) {
    std::optional<OutboxEntry> entry = OutboxManager::instance().take(entryId);
    if (!entry) return;
    // What the composer held is not lost: the queued text goes after it.
    const std::string current = composer_.text();
    composer_.setText(current.empty() ? entry->text : current + "\n" + entry->text);
    if (entry->quoteId && MessageManager::instance().getMessage(chatId_, entry->quoteId)) quoteId_ = entry->quoteId;
    std::vector<std::string> paths;
    for (const OutboxFile& file : entry->files)
        if (std::optional<std::string> path = pastedFiles_.write(file.name, file.data)) paths.push_back(*path);
    if (!paths.empty()) fileSelectManager_.droppedFiles(paths);
    refreshBars();
    _scheduleDraftSave();
    composer_.textField().grab_focus();
}

void ChatViewController::_toggleSendingInProgress(bool value, bool showProgressIndicator) {
    sendingInProgress_ = value;
    composer_.setSending(value, value && showProgressIndicator);
    // The next message is typed at once, also after a send by the button.
    if (!value && get_mapped()) composer_.textField().grab_focus();
}

void ChatViewController::refreshBars() {
    if (fileSelectManager_.hasSelectedFiles()) {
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

void ChatViewController::_clearFileSelection() {
    fileSelectManager_.clearSelection();
    pastedFiles_.removeAll();
    refreshBars();
}

void ChatViewController::_onFileSelectionSuccess() {
    // The chooser replaces the selection, pasted pictures included.
    std::vector<std::string> selected;
    for (const auto& file : fileSelectManager_.selection()) selected.push_back(file.path);
    pastedFiles_.keepOnly(selected);
    refreshBars();
}

void ChatViewController::_onPicturePasted(const Glib::RefPtr<Gdk::Pixbuf>& picture) {
    std::string png;
    try {
        gchar* buffer = nullptr;
        gsize size = 0;
        picture->save_to_buffer(buffer, size, "png");
        png.assign(buffer, size);
        g_free(buffer);
    } catch (const Glib::Error& e) {
        debugLog("paste: " + std::string(e.what()));
        showNotice(uiText(Txt::clipboardUnreadable));
        return;
    }
    if (png.size() > maxPastedPictureBytes) {
        showNotice(uiText(Txt::pastedPictureTooLarge));
        return;
    }
    GDateTime* now = Clock::nowLocal();
    const std::string name = pastedPictureName(uiTexts(), now);
    g_date_time_unref(now);
    std::optional<std::string> path = pastedFiles_.write(name, png);
    if (!path) {
        showNotice(uiText(Txt::clipboardUnreadable));
        return;
    }
    fileSelectManager_.droppedFiles({*path});
}

void ChatViewController::_onFileSelectionError() {
    debugLog("error: " + fileSelectManager_.errorText.value_or(""));
    refreshBars();
}

void ChatViewController::_setDragActive(bool active) {
    dragActive_ = active;
    composer_.setDragActive(active);
}

void ChatViewController::_onFilesDropped(std::vector<std::string> paths) {
    _setDragActive(false);
    fileSelectManager_.droppedFiles(std::move(paths));
}

}  // namespace korvel
