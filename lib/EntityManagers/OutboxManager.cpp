#include "EntityManagers/OutboxManager.h"

#include <glib.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/NetFailure.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/SessionState.h"
#include "Service/NotifierManager.h"
#include "Service/Reachability.h"

namespace korvel {

namespace {

// Attempts without an answer after which a message is no longer sent by itself.
constexpr int kMaxUnknownOutcomes = 5;

// Nothing of the request can have reached the service.
bool surelyNotSent(NetFailure failure) {
    // These failures end name lookup, connecting or the TLS handshake, before a request is
    // written. Any other failure, such as a timeout, may come after the service has read the
    // request, so it must not be added here.
    switch (failure) {
        case NetFailure::offline:
        case NetFailure::unknownHost:
        case NetFailure::refused:
        case NetFailure::untrustedCertificate:
        case NetFailure::expiredCertificate:
        case NetFailure::wrongHostCertificate: return true;
        default: return false;
    }
}

// A value of another type counts as missing: the string "12" gives the fallback, not 12.
std::int64_t intOr(const nlohmann::json& object, const char* key, std::int64_t fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// What the copy check compares of a message on the service.
struct Candidate {
    std::int64_t id = 0;
    std::int64_t senderId = -1;
    bool reaction = false;
    std::string text;
    std::vector<std::string> filenames;
};

Candidate candidate(const nlohmann::json& m) {
    Candidate c;
    if (!m.is_object()) return c;
    c.id = intOr(m, "id", 0);
    c.senderId = intOr(m, "senderID", -1);
    c.reaction = intOr(m, "replyToID", 0) > 0;
    if (auto text = m.find("text"); text != m.end() && text->is_string()) c.text = text->get<std::string>();
    if (auto files = m.find("attachments"); files != m.end() && files->is_array())
        for (const auto& file : *files)
            if (file.is_object())
                if (auto name = file.find("filename"); name != file.end() && name->is_string())
                    c.filenames.push_back(name->get<std::string>());
    return c;
}

Candidate candidate(const Message& m) {
    Candidate c{m.id(), m.senderID, m.replyToID.has_value(), m.text, {}};
    for (const FileAttachment& file : m.attachments)
        if (file.filename) c.filenames.push_back(*file.filename);
    return c;
}

// The service's copy of an entry: the user's own message with the same text and files, each
// named as sent or as the service renames it.
bool isCopyOf(const Candidate& m, const OutboxEntry& entry, std::int64_t ownId) {
    if (m.id <= entry.afterId || m.senderId != ownId || m.reaction || m.text != entry.text) return false;
    if (m.filenames.size() != entry.files.size()) return false;
    for (std::size_t i = 0; i < m.filenames.size(); ++i)
        if (m.filenames[i] != entry.files[i].name && m.filenames[i] != OutboxManager::keptFilename(entry.files[i].name))
            return false;
    return true;
}

}  // namespace

std::string OutboxManager::refusalReason(const Response& response) {
    if (const nlohmann::json* status = response.getElement("status"); status && status->is_object())
        if (auto it = status->find("message");
            it != status->end() && it->is_string() && !it->get<std::string>().empty())
            return it->get<std::string>();
    return std::to_string(response.statusCode());
}

std::string OutboxManager::keptFilename(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    std::string kept;
    for (unsigned char c : std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1))
        if (c >= 0x20 && c != 0x7f) kept += static_cast<char>(c);
    if (kept.empty() || kept == "." || kept == "..") kept = "file";
    // The last bytes, not characters: a cut inside one leaves no valid name.
    if (kept.size() > 200) kept.erase(0, kept.size() - 200);
    if (!g_utf8_validate(kept.data(), static_cast<gssize>(kept.size()), nullptr)) kept = "file";
    return kept;
}

// Empty when the service gave a real status: the caller then has to judge that status itself.
// Waiting allows posting again at once, uncertain demands a search for the copy first.
std::optional<OutboxState> OutboxManager::stateAfterFailure(const Response& response, NetFailure failure) {
    switch (response.statusCode()) {
        case Response::noAnswer: return surelyNotSent(failure) ? OutboxState::waiting : OutboxState::uncertain;
        case Response::noUsableAnswer: return OutboxState::uncertain;
        default: return std::nullopt;
    }
}

OutboxManager& OutboxManager::instance() {
    static OutboxManager manager;
    return manager;
}

OutboxManager::OutboxManager() {
    auto& bus = NotifierManager::instance();
    bus.addListener(NotifierEvent::reachabilityChanged, makeListener([this] {
                        // Back: no reason to wait out a back-off.
                        if (Reachability::instance().reachable()) wake(true);
                    }));
    // Signed in, or the first lists arrived: the session exists.
    bus.addListener(NotifierEvent::loginUpdated, makeListener([this] { wake(); }));
    bus.addListener(NotifierEvent::chatsUpdated, makeListener([this] { wake(); }));
    // Registered before any screen's listener: a screen that rebuilds on the
    // same event no longer finds the entry beside its copy.
    bus.addListener(NotifierEvent::chatMessagesUpdated, makeListener([this] { settleSeen(); }));
}

// Entries keep their stored state. One that was being posted when the program ended comes back as
// uncertain and is searched for before it is posted again.
void OutboxManager::open(const std::string& storePath) {
    close();
    store_ = std::make_unique<OutboxStore>(storePath);
    for (OutboxEntry& entry : store_->all()) {
        Item item;
        item.entry = std::move(entry);
        items_.push_back(std::move(item));
    }
    for (Item& item : items_) refreshShown(item);
    if (!items_.empty()) notifyLater(true);
    wake();
}

void OutboxManager::close() {
    ++generation_;
    running_ = false;
    if (retryTimer_) g_source_remove(std::exchange(retryTimer_, 0));
    backoffMs_ = 0;
    const bool had = !items_.empty();
    items_.clear();
    forced_.clear();
    atOnce_.clear();
    store_.reset();
    if (had) notifyLater(true);
}

void OutboxManager::storeReplaced(const std::string& storePath) {
    store_ = std::make_unique<OutboxStore>(storePath);
    // What the fresh file was given from the old one is as the old file last
    // said; what is held here is newer.
    std::unordered_set<std::int64_t> held;
    for (const Item& item : items_) {
        held.insert(item.entry.id);
        if (!store_->put(item.entry)) debugLog("outbox: an entry not written to the fresh file");
    }
    bool added = false;
    for (OutboxEntry& entry : store_->all()) {
        if (held.count(entry.id)) continue;
        auto at = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.entry.id > entry.id; });
        Item item;
        item.entry = std::move(entry);
        refreshShown(*items_.insert(at, std::move(item)));
        added = true;
    }
    if (added) notifyLater(true);
    wake();
}

OutboxManager::Queued OutboxManager::enqueue(Draft draft, OutboxState state) {
    if (!store_ || !store_->isOpen() || draft.chatId <= 0) return {QueueFailure::notWritten};
    std::size_t bytes = 0;
    for (const OutboxFile& file : draft.files) bytes += file.data.size();
    if (bytes > maxFileBytes) return {QueueFailure::filesTooLarge};
    OutboxEntry entry;
    entry.chatId = draft.chatId;
    entry.text = std::move(draft.text);
    entry.quoteId = draft.quoteId;
    if (draft.quoted && draft.quoteId) {
        nlohmann::json quote = {
            {"id", draft.quoted->id()}, {"text", draft.quoted->text}, {"senderID", draft.quoted->senderID}};
        entry.quote = quote.dump();
    }
    entry.queued = Clock::nowSeconds();
    if (draft.afterId) {
        entry.afterId = *draft.afterId;
        entry.afterTimestamp = draft.afterTimestamp;
    } else {
        // The newest message known: of the chat's messages and of the chat itself.
        const auto& ordered = MessageManager::instance().getAllMessagesOrdered(draft.chatId);
        if (!ordered.empty()) {
            entry.afterId = ordered.front()->id();
            entry.afterTimestamp = ordered.front()->sentTimestamp.value_or(0);
        }
        if (ChatPtr chat = ChatManager::instance().getById(draft.chatId); chat && chat->lastMessage)
            if (chat->lastMessage->id() > entry.afterId) {
                entry.afterId = chat->lastMessage->id();
                entry.afterTimestamp = chat->lastMessage->sentTimestamp.value_or(0);
            }
    }
    // Behind what waits in the same chat: its copy comes after theirs.
    for (const Item& item : items_)
        if (item.entry.chatId == entry.chatId && item.entry.afterId > entry.afterId) {
            entry.afterId = item.entry.afterId;
            entry.afterTimestamp = item.entry.afterTimestamp;
        }
    entry.state = state;
    entry.files = std::move(draft.files);
    std::optional<std::int64_t> id = store_->add(entry);
    if (!id) return {store_->lastFailure() == StoreFailure::full ? QueueFailure::diskFull : QueueFailure::notWritten};
    entry.id = *id;
    Item item;
    item.entry = std::move(entry);
    items_.push_back(std::move(item));
    refreshShown(items_.back());
    notifyLater(true);
    if (draft.atOnce) atOnce_.push_back(*id);
    wake(draft.atOnce);
    return {QueueFailure::none, *id};
}

bool OutboxManager::hasEntries(std::int64_t chatId) const {
    return std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return i.entry.chatId == chatId; });
}

std::vector<MessagePtr> OutboxManager::messages(std::int64_t chatId) const {
    std::vector<MessagePtr> shown;
    // items_ runs from oldest to newest, the result from newest to oldest.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->entry.chatId == chatId) shown.push_back(it->shown);
    return shown;
}

// Points into items_, so it is valid only until an entry is added or removed. Use take() for a
// copy that lasts.
const OutboxEntry* OutboxManager::entry(std::int64_t entryId) const {
    const Item* item = find(entryId);
    return item ? &item->entry : nullptr;
}

bool OutboxManager::isBusy(std::int64_t entryId) const {
    const Item* item = find(entryId);
    return item && item->busy;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> OutboxManager::uploadProgress(std::int64_t entryId) const {
    const Item* item = find(entryId);
    if (!item || !item->busy || !item->total) return std::nullopt;
    return std::pair{item->sent, item->total};
}

bool OutboxManager::cancelSend(std::int64_t entryId) {
    Item* item = find(entryId);
    // Once the whole body is out the service may have taken it: no cancel then.
    if (!item || !item->abort || item->cancelled || (item->total && item->sent >= item->total)) return false;
    item->cancelled = true;
    g_cancellable_cancel(item->abort);
    return true;
}

bool OutboxManager::attempted(std::int64_t entryId) const {
    const Item* item = find(entryId);
    return item && item->attempts > 0;
}

OutboxManager::Item* OutboxManager::find(std::int64_t entryId) {
    for (Item& item : items_)
        if (item.entry.id == entryId) return &item;
    return nullptr;
}

const OutboxManager::Item* OutboxManager::find(std::int64_t entryId) const {
    return const_cast<OutboxManager*>(this)->find(entryId);
}

MessagePtr OutboxManager::makeShown(const OutboxEntry& entry) const {
    auto message = std::make_shared<Message>();
    // The negated entry id keeps waiting messages apart from sent ones, whose ids are positive:
    // entry 7 is shown as message -7.
    message->entityId = -entry.id;
    message->text = entry.text;
    message->sentTimestamp = entry.queued;
    message->sentDate = DateTime::fromSeconds(entry.queued);
    const UserPtr& own = UserManager::instance().ownUser();
    message->senderID = own ? own->id() : 0;
    for (const OutboxFile& file : entry.files) {
        // Only the name is set; the file data stays in the entry.
        FileAttachment attachment;
        attachment.filename = file.name;
        message->attachments.push_back(std::move(attachment));
    }
    if (entry.quote) {
        try {
            message->quotedMessage = std::make_shared<const Message>(nlohmann::json::parse(*entry.quote));
        } catch (const std::exception& e) {
            debugLog(std::string("outbox: quote not shown: ") + e.what());
        }
    }
    return message;
}

void OutboxManager::refreshShown(Item& item) {
    // A new object per change: the list rebuilds a row whose entity changed.
    item.shown = makeShown(item.entry);
}

// Changes memory and store together and replaces the shown message. Notifying is left to the
// caller, so several changes can share one callback.
void OutboxManager::setState(Item& item, OutboxState state, std::string reason) {
    item.entry.state = state;
    item.entry.reason = std::move(reason);
    if (store_) store_->setState(item.entry.id, state, item.entry.reason);
    refreshShown(item);
}

void OutboxManager::sendNow(std::int64_t entryId) {
    Item* item = find(entryId);
    if (!item || item->busy) return;
    // What waits before it in its chat goes first.
    for (Item& other : items_) {
        // Ids stand for the order of writing. With 3, 5 and 8 waiting in a chat, sending 5 now
        // forces 3 and 5 and leaves 8 alone.
        if (other.entry.chatId != item->entry.chatId || other.entry.id > entryId) continue;
        // Only a refused entry is reset. An uncertain one must stay uncertain, or it would be
        // posted without looking for its copy.
        if (other.entry.state == OutboxState::refused) setState(other, OutboxState::waiting);
        other.unknownOutcomes = 0;
        if (std::find(forced_.begin(), forced_.end(), other.entry.id) == forced_.end())
            forced_.push_back(other.entry.id);
    }
    notifyLater(false);
    wake(true);
}

std::optional<OutboxEntry> OutboxManager::take(std::int64_t entryId) {
    Item* item = find(entryId);
    if (!item || item->busy) return std::nullopt;
    // Copied before remove() destroys the item.
    OutboxEntry entry = item->entry;
    if (!remove(entryId)) return std::nullopt;
    return entry;
}

bool OutboxManager::remove(std::int64_t entryId) {
    Item* item = find(entryId);
    if (!item || item->busy) return false;
    if (store_ && !store_->remove(entryId)) return false;
    items_.erase(items_.begin() + (item - items_.data()));
    forced_.erase(std::remove(forced_.begin(), forced_.end(), entryId), forced_.end());
    atOnce_.erase(std::remove(atOnce_.begin(), atOnce_.end(), entryId), atOnce_.end());
    notifyLater(true);
    wake();
    return true;
}

void OutboxManager::wake(bool force) {
    if (force && retryTimer_) {
        g_source_remove(std::exchange(retryTimer_, 0));
        backoffMs_ = 0;
    }
    // A run in progress needs no second one: it calls next() again after each entry and so finds
    // what was added meanwhile. A pending timer calls wake() itself.
    if (running_ || retryTimer_ || items_.empty()) return;
    if (!SessionState::sid() || !UserManager::instance().ownUser()) return;
    // While the service seems unreachable, only entries the user forced are tried.
    if (!next(!Reachability::instance().reachable())) return;
    spawn(run());
}

OutboxManager::Item* OutboxManager::next(bool forcedOnly) {
    for (std::int64_t entryId : atOnce_)
        if (Item* item = find(entryId); item && !item->busy) return item;
    std::unordered_set<std::int64_t> seen;
    for (Item& item : items_) {
        // Only the oldest of a chat: the order written is kept.
        if (!seen.insert(item.entry.chatId).second) continue;
        const bool forced = std::find(forced_.begin(), forced_.end(), item.entry.id) != forced_.end();
        if (item.busy || (forcedOnly && !forced)) continue;
        if (item.entry.state == OutboxState::refused && !forced) continue;
        return &item;
    }
    return nullptr;
}

Task<void> OutboxManager::run() {
    running_ = true;
    const std::uint64_t generation = generation_;
    bool sentAny = false;
    try {
        while (generation == generation_) {
            Item* item = next(!Reachability::instance().reachable());
            if (!item || !SessionState::sid() || !UserManager::instance().ownUser()) break;
            const std::size_t before = items_.size();
            const std::int64_t entryId = item->entry.id;
            const bool goOn = co_await sendOne(entryId, generation);
            if (generation != generation_) co_return;
            if (Item* tried = find(entryId)) ++tried->attempts;
            atOnce_.erase(std::remove(atOnce_.begin(), atOnce_.end(), entryId), atOnce_.end());
            sentAny = sentAny || items_.size() < before;
            if (!goOn) break;
        }
    } catch (const std::exception& e) {
        debugLog(std::string("outbox: ") + e.what());
    }
    if (generation != generation_) co_return;
    running_ = false;
    // The chat list learns the last messages from the service.
    if (sentAny) spawn(EntityManager::instance().fetchAll(true));
}

Task<bool> OutboxManager::sendOne(std::int64_t entryId, std::uint64_t generation) {
    Item* item = find(entryId);
    if (!item) co_return true;
    item->busy = true;
    refreshShown(*item);
    // The chat list says "Sending" too.
    notifyLater(true);
    if (item->entry.state == OutboxState::uncertain) {
        std::optional<std::optional<nlohmann::json>> copy = co_await findCopy(entryId, generation);
        if (generation != generation_) co_return false;
        item = find(entryId);
        if (!item) co_return true;  // seen meanwhile
        if (!copy) {
            item->busy = false;
            refreshShown(*item);
            notifyLater(true);
            backOff();
            co_return false;
        }
        if (*copy) {
            completeSent(entryId, **copy);
            co_return true;
        }
        if (++item->unknownOutcomes > kMaxUnknownOutcomes) {
            item->busy = false;
            setState(*item, OutboxState::refused, std::to_string(Response::noUsableAnswer));
            forced_.erase(std::remove(forced_.begin(), forced_.end(), entryId), forced_.end());
            notifyLater(true);
            co_return true;
        }
    }
    // From here it may reach the service: after a crash, look before sending again.
    setState(*item, OutboxState::uncertain);
    const OutboxEntry entry = item->entry;
    GCancellable* abort = g_cancellable_new();
    std::unique_ptr<GCancellable, decltype(&g_object_unref)> abortRef(abort, &g_object_unref);
    item->abort = abort;
    item->cancelled = false;
    item->sent = item->total = 0;
    auto progress = [this, entryId, lastPercent = -1](std::uint64_t sent, std::uint64_t total) mutable {
        Item* sending = find(entryId);
        if (!sending || !total) return;
        sending->sent = sent;
        sending->total = total;
        const int percent = int(sent * 100 / total);
        if (percent == lastPercent) return;
        lastPercent = percent;
        uploadProgressed_.emit(entryId);
    };
    SessionState::Call post = [entry, abort, progress] {
        MessageManager::PostOptions options;
        options.quoteId = entry.quoteId;
        options.abort = abort;
        // Only files take long enough to show how far they are.
        if (!entry.files.empty()) options.uploadProgress = progress;
        if (!entry.files.empty()) {
            std::vector<std::string> names, data;
            for (const OutboxFile& file : entry.files) {
                names.push_back(file.name);
                data.push_back(file.data);
            }
            options.filenames = std::move(names);
            options.filesData = std::move(data);
        }
        return MessageManager::instance().postMessage(entry.chatId, entry.text, std::move(options));
    };
    Task<Response> posting = SessionState::loginIfFailed(std::move(post));
    Response response = co_await posting;
    // Read at once: the next exchange replaces it.
    const NetFailure failure = lastNetFailure();
    if (Item* done = find(entryId)) {
        done->abort = nullptr;  // freed with abortRef
        done->sent = done->total = 0;
    }
    if (generation != generation_) co_return false;
    item = find(entryId);
    if (!item) co_return true;
    if (std::exchange(item->cancelled, false) && !response.success()) {
        // Stopped before its body was whole: the service has nothing of it.
        item->busy = false;
        setState(*item, OutboxState::refused, std::string(kSendCancelled));
        forced_.erase(std::remove(forced_.begin(), forced_.end(), entryId), forced_.end());
        notifyLater(true);
        co_return true;
    }
    if (response.success()) {
        const nlohmann::json* message = response.getElement("message");
        if (message && message->is_object()) {
            backoffMs_ = 0;
            completeSent(entryId, *message);
            co_return true;
        }
        // Taken, it seems, but not shown back: look for it before anything else.
        item->busy = false;
        refreshShown(*item);
        notifyLater(true);
        backOff();
        co_return false;
    }
    item->busy = false;
    switch (response.statusCode()) {
        case Response::noAnswer:
        case Response::noUsableAnswer: setState(*item, *stateAfterFailure(response, failure)); break;
        case Response::sessionInvalid: setState(*item, OutboxState::waiting); break;
        default:
            // Refused for good: it waits for the user; other chats go on.
            setState(*item, OutboxState::refused, refusalReason(response));
            forced_.erase(std::remove(forced_.begin(), forced_.end(), entryId), forced_.end());
            notifyLater(true);
            co_return true;
    }
    notifyLater(true);
    backOff();
    co_return false;
}

Task<std::optional<std::optional<nlohmann::json>>> OutboxManager::findCopy(std::int64_t entryId,
                                                                           std::uint64_t generation) {
    using Result = std::optional<std::optional<nlohmann::json>>;
    const Item* item = find(entryId);
    if (!item) co_return Result();
    const OutboxEntry entry = item->entry;
    // The chat's kept messages first: the newer ones join them, as when a screen
    // fetches newer messages (after a restart the chat may not be read yet).
    MessageManager::instance().getAllMessagesOrdered(entry.chatId);
    MessageManager::FetchOptions options;
    options.newerThanId = entry.afterId;
    options.newerThanTimestamp = std::to_string(entry.afterTimestamp);
    SessionState::Call fetch = [chatId = entry.chatId, options] {
        return MessageManager::instance().fetchMessages(chatId, options);
    };
    Task<Response> fetching = SessionState::loginIfFailed(std::move(fetch));
    Response response = co_await fetching;
    if (generation != generation_ || !response.success()) co_return Result();
    const nlohmann::json* list = response.getElement("messages");
    const UserPtr& own = UserManager::instance().ownUser();
    if (!list || !list->is_array() || !own) co_return Result();
    for (const auto& message : *list)
        if (isCopyOf(candidate(message), entry, own->id())) {
            debugLog("outbox: the service had the message already");
            co_return Result(std::optional<nlohmann::json>(message));
        }
    co_return Result(std::optional<nlohmann::json>());
}

void OutboxManager::completeSent(std::int64_t entryId, const nlohmann::json& json) {
    MessagePtr sent;
    try {
        sent = std::make_shared<Message>(json);
    } catch (const std::exception& e) {
        debugLog(std::string("outbox: sent message not shown: ") + e.what());
    }
    complete(entryId, std::move(sent));
}

void OutboxManager::settleSeen() {
    const UserPtr& own = UserManager::instance().ownUser();
    if (!own) return;
    std::vector<std::pair<std::int64_t, MessagePtr>> seen;
    for (const Item& item : items_) {
        if (item.entry.state != OutboxState::uncertain) continue;
        for (const MessagePtr& message : MessageManager::instance().getAllMessagesOrdered(item.entry.chatId))
            if (message && isCopyOf(candidate(*message), item.entry, own->id())) {
                seen.emplace_back(item.entry.id, message);
                break;
            }
    }
    for (auto& [entryId, message] : seen) {
        debugLog("outbox: a fetch brought the message before its answer");
        complete(entryId, std::move(message));
    }
}

void OutboxManager::complete(std::int64_t entryId, MessagePtr sent) {
    Item* item = find(entryId);
    if (!item) return;
    const std::int64_t chatId = item->entry.chatId;
    const std::int64_t sentId = sent ? sent->id() : item->entry.afterId;
    const std::int64_t sentTimestamp = sent ? sent->sentTimestamp.value_or(0) : item->entry.afterTimestamp;
    // The sent copy takes the waiting one's place in the same rebuild.
    if (sent && sent->id() > 0) MessageManager::instance().insertSentMessage(chatId, sent);
    if (store_) store_->removeSent(entryId, chatId, sentId, sentTimestamp);
    for (Item& other : items_)
        if (other.entry.chatId == chatId && other.entry.id > entryId && other.entry.afterId < sentId) {
            other.entry.afterId = sentId;
            other.entry.afterTimestamp = sentTimestamp;
        }
    item = find(entryId);
    items_.erase(items_.begin() + (item - items_.data()));
    forced_.erase(std::remove(forced_.begin(), forced_.end(), entryId), forced_.end());
    atOnce_.erase(std::remove(atOnce_.begin(), atOnce_.end(), entryId), atOnce_.end());
    notifyLater(true);
}

void OutboxManager::backOff() {
    // Doubles up to the limit: with 10 and 35 ms the waits are 10, 20, 35 and 35. Zero means that
    // no failure precedes this one.
    backoffMs_ = backoffMs_ ? std::min(backoffMs_ * 2, maxBackoffMs_) : firstBackoffMs_;
    if (retryTimer_) g_source_remove(retryTimer_);
    retryTimer_ = g_timeout_add(
        backoffMs_,
        +[](gpointer) -> gboolean {
            OutboxManager& self = instance();
            // Cleared first, or wake() would take the timer for pending and return. backoffMs_
            // stays, so another failure waits longer.
            self.retryTimer_ = 0;
            self.wake();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void OutboxManager::notifyLater(bool chatsToo) {
    notifyChats_ = notifyChats_ || chatsToo;
    if (notifyIdle_) return;
    // At the I/O's priority: a file's upload on a fast link keeps the I/O
    // ready without a pause, and an idle below it would wait for its end.
    notifyIdle_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer) -> gboolean {
            OutboxManager& self = instance();
            self.notifyIdle_ = 0;
            const bool chats = std::exchange(self.notifyChats_, false);
            self.changed_.emit();
            // The chat list shows a chat's waiting message.
            if (chats) NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

// Takes effect at the next backOff(); a timer already running keeps its interval.
void OutboxManager::setBackoffForTesting(unsigned firstMs, unsigned maxMs) {
    firstBackoffMs_ = firstMs;
    maxBackoffMs_ = maxMs;
}

}  // namespace korvel
