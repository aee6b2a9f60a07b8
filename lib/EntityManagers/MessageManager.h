#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Core/Task.h"
#include "Entities/Message.h"
#include "Net/Response.h"

namespace korvel {

// Messages of the chats the user opened, their reactions, and the drafts.
class MessageManager {
public:
    // Reactions to one message, reaction id → reaction, in arrival order.
    using ReactionMap = std::vector<std::pair<std::int64_t, MessagePtr>>;

    static MessageManager& instance();

    struct FetchOptions {
        std::optional<std::int64_t> newerThanId;
        std::optional<std::string> newerThanTimestamp;
        std::optional<std::int64_t> olderThanId;
        std::optional<std::string> olderThanTimestamp;
    };
    Task<Response> fetchMessages(std::int64_t chatId, FetchOptions options = {});

    struct PostOptions {
        std::optional<std::vector<std::string>> filenames;
        std::optional<std::vector<std::string>> filesData;  // raw bytes, one per file name
        std::optional<std::int64_t> quoteId;
        std::optional<std::int64_t> replyToId;
        // How much of the request went out, and a way to stop it (both may be empty).
        // As Request::UploadProgress, named apart so this header needs no network layer.
        std::function<void(std::uint64_t sent, std::uint64_t total)> uploadProgress;
        std::optional<GCancellable*> abort;
    };
    Task<Response> postMessage(std::int64_t chatId, std::string text, PostOptions options = {});

    MessagePtr parseMessage(std::int64_t chatId, const nlohmann::json& map);
    // Newest first; cached until the chat's next fetch.
    const std::vector<MessagePtr>& getAllMessagesOrdered(std::int64_t chatId);
    MessagePtr getMessage(std::int64_t chatId, std::optional<std::int64_t> messageId) const;
    const ReactionMap& getReactions(std::int64_t messageId);
    std::string getMessageDraft(std::int64_t chatId) const;
    // The composer's text and the message it quotes; an empty text without a
    // quote removes the draft. Written to the account's local store as well.
    void setMessageDraft(std::int64_t chatId, std::optional<std::string> text, MessagePtr quoted = nullptr);
    // The message the chat's draft quotes, none without one.
    MessagePtr getMessageDraftQuote(std::int64_t chatId) const;
    // Takes the drafts of the account's local store; forgets all (another account).
    void loadDrafts();
    void clearDrafts();
    // Writes every draft in memory to the store again (its file was replaced);
    // what the store holds beyond them goes.
    void writeDraftsAgain();
    // The chats with a draft (a text, a quote or both).
    std::size_t draftCount() const;
    // Tries the draft writes that failed (a full disk) again; they are also
    // tried at the next change and every minute while any is left.
    void retryDraftWrites();
    // A message just sent, at the front of the chat's cached order so that it
    // shows before the next fetch brings it.
    void insertSentMessage(std::int64_t chatId, MessagePtr message);
    // Messages the account's store kept (their JSON texts), added to the chat's
    // as if fetched: a search hit older than the pages read is opened in context.
    void addStoredMessages(std::int64_t chatId, const std::vector<std::string>& texts);
    void clearAll();

    // Reads what changed in these chats (their new messages and deletions)
    // into the store, where the search finds it: one request per chat at a
    // time, in turn; a chat already waiting is not asked for twice, and one
    // whose answer failed is tried again with the next chats asked for or at
    // the next polling cycle (retrySyncs). The open chat (true beside it)
    // goes through fetchMessages, so its screen follows.
    void syncChats(const std::vector<std::pair<std::int64_t, bool>>& chats);
    // The chats whose answer failed, asked for again.
    void retrySyncs() { syncChats({}); }
    // One chat's changes since its newest kept message (its newest page when
    // nothing is kept), into the store only. A chat the service no longer
    // lets the user read is removed (ChatManager::removeChat).
    Task<Response> syncChat(std::int64_t chatId);
    bool syncing() const { return syncing_; }
    // The chat is gone: its messages leave memory and are not restored.
    void forgetChat(std::int64_t chatId);

    static bool displayOrderBefore(const Message& a, const Message& b);

private:
    MessageManager() = default;
    // The messages the account's local store kept of the chat, once per chat.
    void restoreFromLocalStore(std::int64_t chatId);
    static constexpr std::int64_t kRestoredMessages = 300;
    std::unordered_set<std::int64_t> restoredChats_;
    std::unordered_map<std::int64_t, std::unordered_map<std::int64_t, MessagePtr>> chatMessages_;
    std::unordered_map<std::int64_t, std::vector<MessagePtr>> orderedMessages_;
    // What changed in a chat since its order was cached: merged in after a
    // fetch, so paging through a long history does not sort it all each time.
    struct OrderChanges {
        std::vector<MessagePtr> added;
        std::vector<std::int64_t> removed;
    };
    std::unordered_map<std::int64_t, OrderChanges> orderChanges_;
    void applyOrderChanges(std::int64_t chatId);
    std::unordered_map<std::int64_t, ReactionMap> reactions_;
    std::unordered_map<std::int64_t, std::string> drafts_;
    std::unordered_map<std::int64_t, MessagePtr> draftQuotes_;
    std::set<std::int64_t> unwrittenDrafts_;
    guint draftRetry_ = 0;
    bool writeDraft(std::int64_t chatId);
    static gboolean onDraftRetry(gpointer self);

    Task<void> runSyncs();
    std::deque<std::pair<std::int64_t, bool>> syncQueue_;
    std::set<std::int64_t> syncFailed_;
    bool syncing_ = false;
};

}  // namespace korvel
