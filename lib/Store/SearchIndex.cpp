#include "Store/SearchIndex.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gio/gio.h>
#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "Core/Log.h"

namespace korvel {

namespace {

constexpr int kBusyTimeoutMs = 100;
// Up to this many chats, a search goes by their messages rather than the index's order.
constexpr std::size_t kFewChats = 20;
// A typed word is a prefix. Up to this many index terms it starts are asked
// for one by one: the index walks their postings newest first and stops at
// the limit, where a prefix query merges the postings of every term it
// starts before its first row (thousands of rows for a common word). A
// short prefix, as the first keys make, starts more: a prefix query then.
constexpr int kListedTerms = 16;
// A search in a few chats walks their messages newest first, testing each
// against the words, up to this many; past it, the index's matches older
// than that point are checked against the chats' messages instead (a word
// rare in a long chat). Either way the cost follows the chats, not every
// match in every chat.
constexpr int kWalkedDocuments = 1500;
// The file is read through a memory map: the compound pass reads every
// message, and copying each page into the connection's cache cost a tenth of it.
constexpr std::int64_t kMapBytes = 1LL << 30;
// Marks the oldest time still kept after the disk budget dropped older messages.
constexpr const char* kKeptSinceMark = "searchKeptSince";

std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
    return out;
}

std::string scopeClause(const SearchScope& scope, const char* column) {
    std::string out;
    if (scope.chatIds.empty()) return out;
    out.append(" AND ").append(column).append(" IN (").append(placeholders(scope.chatIds.size())).append(")");
    return out;
}

void bindScope(SQLite::Statement& query, const SearchScope& scope, int first) {
    for (std::size_t i = 0; i < scope.chatIds.size(); ++i) query.bind(first + static_cast<int>(i), scope.chatIds[i]);
}

bool holdsSymbols(std::string_view foldedBody, const search::Query& query) {
    for (const std::string& symbol : query.symbols)
        if (foldedBody.find(symbol) == std::string::npos) return false;
    return true;
}

// The text a hit shows: the message's text where it holds a word, else its file names.
std::string snippetOf(const std::string& body, const std::string& files, const search::Query& query) {
    std::vector<std::string> words = query.words;
    words.insert(words.end(), query.symbols.begin(), query.symbols.end());
    std::string foldedBody = search::fold(body);
    bool inBody = body.empty() ? false : words.empty();
    for (const std::string& word : words)
        if (foldedBody.find(word) != std::string::npos) inBody = true;
    if (!inBody && !files.empty()) return search::snippet(files, words);
    return search::snippet(body.empty() ? files : body, words);
}

SearchHit hitFrom(SQLite::Statement& row) {
    SearchHit hit;
    hit.chatId = row.getColumn(1).getInt64();
    hit.messageId = row.getColumn(2).getInt64();
    hit.sent = row.getColumn(3).getInt64();
    hit.senderId = row.getColumn(4).getInt64();
    hit.sender = row.getColumn(5).getString();
    return hit;
}

// Whether a column's tokens hold the phrase, its last token as a prefix
// (the index's "word"* query).
bool holdsPhrase(const std::vector<std::string>& tokens, const std::vector<std::string>& phrase) {
    if (phrase.empty() || tokens.size() < phrase.size()) return false;
    const std::size_t last = phrase.size() - 1;
    for (std::size_t i = 0; i + last < tokens.size(); ++i) {
        std::size_t k = 0;
        while (k < last && tokens[i + k] == phrase[k]) ++k;
        if (k == last && tokens[i + last].compare(0, phrase[last].size(), phrase[last]) == 0) return true;
    }
    return false;
}

std::string quotedTerm(const std::string& term) {
    std::string out = "\"";
    for (char c : term) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

// The index's own tokenizer and its list of terms: a typed word becomes the
// term the index holds for it, and the terms it starts are looked up.
struct SearchIndex::Terms {
    fts5_tokenizer tokenizer{};
    Fts5Tokenizer* instance = nullptr;
    std::unique_ptr<SQLite::Statement> next;

    ~Terms() {
        if (instance) tokenizer.xDelete(instance);
    }

    static std::unique_ptr<Terms> open(SQLite::Database& db) {
        fts5_api* api = nullptr;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.getHandle(), "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return nullptr;
        sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (!api || api->iVersion < 2) return nullptr;
        auto terms = std::make_unique<Terms>();
        void* context = nullptr;
        if (api->xFindTokenizer(api, "unicode61", &context, &terms->tokenizer) != SQLITE_OK) return nullptr;
        // As the index was made (the schema's step 6): the text comes folded,
        // the tokenizer only splits it into words, marks within them.
        const char* arguments[] = {"remove_diacritics", "0", "categories", "L* N* Co M*"};
        if (terms->tokenizer.xCreate(context, arguments, 4, &terms->instance) != SQLITE_OK) {
            terms->instance = nullptr;
            return nullptr;
        }
        // One row per occurrence, read lazily: the first term from a point on
        // costs a seek, where the table of terms would count every occurrence.
        db.exec("CREATE VIRTUAL TABLE temp.search_terms USING fts5vocab(main, 'search_index', 'instance')");
        terms->next = std::make_unique<SQLite::Statement>(
            db, "SELECT term FROM temp.search_terms WHERE term >= ?1 AND term < ?2 LIMIT 1");
        return terms;
    }

    std::vector<std::string> tokens(const std::string& text, int flags = FTS5_TOKENIZE_QUERY) {
        std::vector<std::string> out;
        tokens(text, out, flags);
        return out;
    }

    void tokens(std::string_view text, std::vector<std::string>& out, int flags) {
        out.clear();
        auto add = [](void* context, int tokenFlags, const char* token, int bytes, int, int) {
            if (!(tokenFlags & FTS5_TOKEN_COLOCATED))
                static_cast<std::vector<std::string>*>(context)->emplace_back(token, static_cast<std::size_t>(bytes));
            return SQLITE_OK;
        };
        tokenizer.xTokenize(instance, &out, flags, text.data(), static_cast<int>(text.size()), add);
    }

    // The terms `token` starts, none when more than `most`.
    std::optional<std::vector<std::string>> startedBy(const std::string& token, int most) {
        std::vector<std::string> out;
        // No UTF-8 byte is 0xff: every term `token` starts sorts below this.
        const std::string end = token + '\xff';
        std::string from = token;
        while (true) {
            // Not reset(): a search stopped midway left its error on the statement.
            next->tryReset();
            next->bind(1, from);
            next->bind(2, end);
            if (!next->executeStep()) break;
            if (static_cast<int>(out.size()) == most) {
                next->reset();
                return std::nullopt;
            }
            out.push_back(next->getColumn(0).getString());
            // Terms hold no control characters: the next term sorts at or after this.
            from = out.back() + '\x01';
        }
        next->reset();
        return out;
    }
};

SearchIndex::SearchIndex(const std::string& path) {
    try {
        // One thread uses an instance at a time: no locking inside SQLite.
        db_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX, kBusyTimeoutMs);
        db_->exec("PRAGMA mmap_size = " + std::to_string(kMapBytes));
        try {
            terms_ = Terms::open(*db_);
        } catch (const std::exception& e) {
            // Prefix queries alone still find everything, only slower.
            debugLog(std::string("search: index terms not listed: ") + e.what());
            terms_.reset();
        }
        db_->exec("PRAGMA query_only = 1");
    } catch (const std::exception& e) {
        debugLog(std::string("search: index not opened: ") + e.what());
        terms_.reset();
        db_.reset();
    }
}

SearchIndex::~SearchIndex() {
    terms_.reset();  // its statement before the connection
}

std::string SearchIndex::expression(const search::Query& query) const {
    if (!terms_) return search::matchExpression(query);
    std::string out;
    // A word of one token: its terms listed, or the prefix query where they are many.
    auto add = [&](const std::string& word, const char* column) {
        std::string group = search::matchExpression(search::Query{{word}, {}, {}, {}});
        std::vector<std::string> tokens = terms_->tokens(word);
        if (tokens.size() == 1) {
            auto terms = terms_->startedBy(tokens[0], kListedTerms);
            if (terms && terms->empty()) return false;
            if (terms) {
                group = "(";
                for (std::size_t i = 0; i < terms->size(); ++i) group += (i ? " OR " : "") + quotedTerm((*terms)[i]);
                group += ")";
            }
        }
        out += out.empty() ? "" : " AND ";
        if (column) out += std::string(column) + " : ";
        out += group;
        return true;
    };
    for (const std::string& word : query.words)
        if (!add(word, nullptr)) return "";
    if (!query.from.empty() && !add(query.from, "sender")) return "";
    return out;
}

SearchScope SearchIndex::narrow(const search::Query& query, SearchScope scope) const {
    if (query.in.empty() || !db_) return scope;
    std::unordered_set<std::int64_t> allowed(scope.chatIds.begin(), scope.chatIds.end());
    SearchScope named;
    try {
        SQLite::Statement chats(*db_,
                                "SELECT id, CASE WHEN json_valid(json) AND json_type(json, '$.name') = 'text'"
                                " THEN json_extract(json, '$.name') ELSE '' END FROM entities WHERE kind = 2");
        while (chats.executeStep()) {
            std::int64_t id = chats.getColumn(0).getInt64();
            if (!allowed.empty() && !allowed.count(id)) continue;
            if (search::fold(chats.getColumn(1).getString()).find(query.in) != std::string::npos)
                named.chatIds.push_back(id);
        }
    } catch (const std::exception& e) {
        debugLog(std::string("search: chats not read: ") + e.what());
    }
    // A name no chat has narrows to nothing at all.
    if (named.chatIds.empty()) named.chatIds.push_back(0);
    return named;
}

std::vector<SearchHit> SearchIndex::wordHits(const search::Query& query, const SearchScope& scope, int limit) const {
    std::vector<SearchHit> hits;
    if (!db_ || search::matchExpression(query).empty() || limit <= 0) return hits;
    try {
        const std::string expression = this->expression(query);
        if (expression.empty()) return hits;
        // Every chat: the index's own order, newest first, stopping at the
        // limit. A few chats: their messages (an index on the chat) checked
        // against the index's matches, so the other chats' hits are not walked.
        const bool fewChats = !scope.chatIds.empty() && scope.chatIds.size() <= kFewChats;
        std::optional<std::int64_t> before;
        if (fewChats && terms_) {
            before = walkChats(query, scope, limit, hits);
            if (!before) return hits;
        }
        const std::string columns =
            "SELECT d.rowid, d.chat_id, d.message_id, d.sent, d.sender_id, d.sender, d.body, d.files";
        const std::string older = before ? " AND rowid < ?" : "";
        SQLite::Statement rows(*db_, fewChats
                                         ? columns +
                                               " FROM search_docs d WHERE +d.rowid IN (SELECT rowid FROM"
                                               " search_index WHERE search_index MATCH ?" +
                                               older + ")" + scopeClause(scope, "d.chat_id") + " ORDER BY d.rowid DESC"
                                         : columns +
                                               " FROM search_index JOIN search_docs d ON d.rowid ="
                                               " search_index.rowid WHERE search_index MATCH ?" +
                                               scopeClause(scope, "d.chat_id") + " ORDER BY search_index.rowid DESC");
        rows.bind(1, expression);
        if (before) rows.bind(2, *before);
        bindScope(rows, scope, before ? 3 : 2);
        while (static_cast<int>(hits.size()) < limit && rows.executeStep()) {
            std::string body = rows.getColumn(6).getString();
            if (!query.symbols.empty() && !holdsSymbols(search::fold(body), query)) continue;
            SearchHit hit = hitFrom(rows);
            hit.snippet = snippetOf(body, rows.getColumn(7).getString(), query);
            hits.push_back(std::move(hit));
        }
    } catch (const std::exception& e) {
        // Never a syntax error from what was typed (every word is quoted), but a
        // busy or damaged file ends the search with what was found.
        debugLog(std::string("search: word pass stopped: ") + e.what());
    }
    return hits;
}

std::optional<std::int64_t> SearchIndex::walkChats(const search::Query& query, const SearchScope& scope, int limit,
                                                   std::vector<SearchHit>& hits) const {
    // Each word as the index's tokens: a phrase whose last token is a prefix.
    std::vector<std::vector<std::string>> words;
    for (const std::string& word : query.words) words.push_back(terms_->tokens(word));
    const std::vector<std::string> from = query.from.empty() ? std::vector<std::string>{} : terms_->tokens(query.from);
    // One walk per chat down the index on (chat, time), merged newest first.
    std::vector<std::unique_ptr<SQLite::Statement>> chats;
    std::vector<bool> more;
    for (std::int64_t chatId : scope.chatIds) {
        chats.push_back(std::make_unique<SQLite::Statement>(
            *db_,
            "SELECT d.rowid, d.chat_id, d.message_id, d.sent, d.sender_id, d.sender, d.body, d.files, f.body,"
            " f.files, f.sender FROM search_docs d JOIN search_folded f ON f.rowid = d.rowid"
            " WHERE d.chat_id = ? ORDER BY d.rowid DESC"));
        chats.back()->bind(1, chatId);
        more.push_back(chats.back()->executeStep());
    }
    std::vector<std::string> body, files, sender;
    for (int walked = 0; static_cast<int>(hits.size()) < limit; ++walked) {
        SQLite::Statement* newest = nullptr;
        std::int64_t rowid = 0;
        for (std::size_t i = 0; i < chats.size(); ++i) {
            if (!more[i]) continue;
            const std::int64_t at = chats[i]->getColumn(0).getInt64();
            if (!newest || at > rowid) {
                newest = chats[i].get();
                rowid = at;
            }
        }
        if (!newest) return std::nullopt;
        // Past the walk's share: the index's older matches from here on.
        if (walked == kWalkedDocuments) return rowid + 1;
        SQLite::Statement& row = *newest;
        // The folded copy, as the index has it: its tokens are the index's.
        auto folded = [&row](int column) {
            return std::string_view(row.getColumn(column).getText(),
                                    static_cast<std::size_t>(row.getColumn(column).getBytes()));
        };
        const std::string_view foldedBody = folded(8);
        terms_->tokens(foldedBody, body, FTS5_TOKENIZE_DOCUMENT);
        bool matches = true;
        bool filesRead = false, senderRead = false;
        for (const auto& word : words) {
            if (holdsPhrase(body, word)) continue;
            if (!filesRead) terms_->tokens(folded(9), files, FTS5_TOKENIZE_DOCUMENT);
            filesRead = true;
            if (holdsPhrase(files, word)) continue;
            if (!senderRead) terms_->tokens(folded(10), sender, FTS5_TOKENIZE_DOCUMENT);
            senderRead = true;
            if (holdsPhrase(sender, word)) continue;
            matches = false;
            break;
        }
        if (matches && !from.empty()) {
            if (!senderRead) terms_->tokens(folded(10), sender, FTS5_TOKENIZE_DOCUMENT);
            matches = holdsPhrase(sender, from);
        }
        if (matches && !query.symbols.empty()) matches = holdsSymbols(foldedBody, query);
        if (matches) {
            SearchHit hit = hitFrom(row);
            hit.snippet = snippetOf(row.getColumn(6).getString(), row.getColumn(7).getString(), query);
            hits.push_back(std::move(hit));
        }
        for (std::size_t i = 0; i < chats.size(); ++i)
            if (chats[i].get() == newest) more[i] = newest->executeStep();
    }
    return std::nullopt;
}

bool SearchIndex::hasCompoundPass(const search::Query& query) {
    if (query.words.empty() && query.from.empty()) return !query.symbols.empty();
    for (const std::string& word : query.words)
        if (search::wordCharacters(word) >= search::kCompoundMinimum) return true;
    return false;
}

std::vector<SearchHit> SearchIndex::compoundHits(const search::Query& query, const SearchScope& scope,
                                                 int limit) const {
    std::vector<SearchHit> hits;
    if (!db_ || !hasCompoundPass(query) || limit <= 0) return hits;
    // Symbols alone cannot use the index: the word pass found nothing, so here
    // every message holding them counts.
    const bool symbolsOnly = query.words.empty() && query.from.empty();
    try {
        // The folded copy of each document, the text as the search compares
        // it: only that is read for every message; a hit reads the rest.
        const std::string sql =
            scope.chatIds.empty()
                ? std::string("SELECT rowid, body, files, sender FROM search_folded ORDER BY rowid DESC")
                : "SELECT f.rowid, f.body, f.files, f.sender FROM search_docs d JOIN search_folded f ON f.rowid ="
                  " d.rowid WHERE 1" +
                      scopeClause(scope, "d.chat_id") + " ORDER BY d.rowid DESC";
        // The SQLite calls themselves: this loop runs for every kept message.
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_->getHandle(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_->getHandle()));
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> rows(raw, &sqlite3_finalize);
        for (std::size_t i = 0; i < scope.chatIds.size(); ++i)
            sqlite3_bind_int64(raw, static_cast<int>(i) + 1, scope.chatIds[i]);
        SQLite::Statement found(*db_,
                                "SELECT rowid, chat_id, message_id, sent, sender_id, sender, body, files"
                                " FROM search_docs WHERE rowid = ?");
        auto text = [raw](int column) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
            return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, column)));
        };
        int step = SQLITE_ROW;
        while (static_cast<int>(hits.size()) < limit && (step = sqlite3_step(raw)) == SQLITE_ROW) {
            const std::string_view body = text(1);
            if (!holdsSymbols(body, query)) continue;
            bool onlyInside = symbolsOnly;
            bool matches = true;
            const std::string_view files = text(2), sender = text(3);
            if (!query.from.empty() && search::occurrence(sender, query.from) != search::Occurrence::wordStart)
                continue;
            for (const std::string& word : query.words) {
                auto where = std::max({search::occurrence(body, word), search::occurrence(files, word),
                                       search::occurrence(sender, word)});
                if (where == search::Occurrence::wordStart) continue;
                if (where == search::Occurrence::inside && search::wordCharacters(word) >= search::kCompoundMinimum) {
                    onlyInside = true;
                    continue;
                }
                matches = false;
                break;
            }
            // What every word starts is the word pass's.
            if (!matches || !onlyInside) continue;
            found.bind(1, static_cast<std::int64_t>(sqlite3_column_int64(raw, 0)));
            if (!found.executeStep()) continue;
            SearchHit hit = hitFrom(found);
            hit.insideWords = true;
            hit.snippet = snippetOf(found.getColumn(6).getString(), found.getColumn(7).getString(), query);
            found.reset();
            hits.push_back(std::move(hit));
        }
        if (step != SQLITE_ROW && step != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_->getHandle()));
    } catch (const std::exception& e) {
        debugLog(std::string("search: compound pass stopped: ") + e.what());
    }
    return hits;
}

SearchReach SearchIndex::reach() const {
    SearchReach reach;
    if (!db_) return reach;
    try {
        struct Known {
            bool complete = false;
            std::optional<std::int64_t> reach;  // since when it is kept in full, when anything of it is
            std::optional<std::int64_t> last;   // its last message, when nothing of it is
        };
        std::vector<Known> chats;
        // Per chat: read to its start; else where the filler stands, else its
        // oldest kept message; with nothing kept, its last message.
        SQLite::Statement rows(
            *db_,
            "SELECT coalesce(h.complete, 0), coalesce(h.oldest, (SELECT min(sort_key) FROM messages m"
            " WHERE m.chat_id = c.id)), CASE WHEN json_valid(c.json) AND json_type(c.json, '$.lastMessageTimestamp')"
            " = 'integer' THEN json_extract(c.json, '$.lastMessageTimestamp') END"
            " FROM entities c LEFT JOIN search_history h ON h.chat_id = c.id WHERE c.kind = 2");
        while (rows.executeStep()) {
            Known& chat = chats.emplace_back();
            chat.complete = rows.getColumn(0).getInt() != 0;
            if (!rows.getColumn(1).isNull()) chat.reach = rows.getColumn(1).getInt64();
            if (!rows.getColumn(2).isNull()) chat.last = rows.getColumn(2).getInt64();
        }
        if (chats.empty()) return reach;
        // The latest point down to which a chat read in part is kept: since
        // then every such chat is searched in full. With none, every chat
        // read is read to its start: since the oldest message found.
        std::optional<std::int64_t> since;
        for (const Known& chat : chats)
            if (!chat.complete && chat.reach) since = std::max(since.value_or(*chat.reach), *chat.reach);
        if (!since) {
            SQLite::Statement oldest(*db_, "SELECT sent FROM search_docs ORDER BY rowid LIMIT 1");
            if (oldest.executeStep()) since = oldest.getColumn(0).getInt64();
        }
        if (!since) return reach;
        SQLite::Statement marks(*db_, "SELECT name, value FROM marks WHERE name IN (?, ?)");
        marks.bind(1, kKeptSinceMark);
        marks.bind(2, store::kWholeChatListMark);
        while (marks.executeStep()) {
            if (marks.getColumn(0).getString() == kKeptSinceMark)
                since = std::max(*since, g_ascii_strtoll(marks.getColumn(1).getString().c_str(), nullptr, 10));
            else
                reach.allKnown = marks.getColumn(1).getString() == "1";
        }
        reach.since = since;
        reach.allChats = static_cast<int>(chats.size());
        // A chat of which nothing is kept counts when it has no message since.
        for (const Known& chat : chats)
            if (chat.complete || (chat.reach ? *chat.reach <= *since : !chat.last || *chat.last < *since))
                ++reach.chats;
        return reach;
    } catch (const std::exception& e) {
        debugLog(std::string("search: reach not read: ") + e.what());
        return SearchReach{};
    }
}

std::vector<std::string> SearchIndex::messagesThrough(std::int64_t chatId, std::int64_t messageId, int context) const {
    std::vector<std::string> texts;
    if (!db_) return texts;
    try {
        SQLite::Statement from(*db_,
                               "SELECT m.sort_key FROM messages m, messages hit WHERE hit.chat_id = ?1 AND hit.id = ?2"
                               " AND m.chat_id = ?1 AND (m.sort_key, m.id) <= (hit.sort_key, hit.id)"
                               " ORDER BY m.sort_key DESC, m.id DESC LIMIT ?3");
        from.bind(1, chatId);
        from.bind(2, messageId);
        from.bind(3, context + 1);
        std::optional<std::int64_t> start;
        while (from.executeStep()) start = from.getColumn(0).getInt64();
        if (!start) return texts;
        SQLite::Statement rows(*db_,
                               "SELECT json FROM messages WHERE chat_id = ? AND sort_key >= ? ORDER BY sort_key, id");
        rows.bind(1, chatId);
        rows.bind(2, *start);
        while (rows.executeStep()) texts.push_back(rows.getColumn(0).getString());
    } catch (const std::exception& e) {
        debugLog(std::string("search: messages around a hit not read: ") + e.what());
    }
    return texts;
}

void SearchIndex::setInterrupt(std::function<bool()> stop) {
    if (!db_) return;
    interrupt_ = std::move(stop);
    // Every few hundred instructions of SQLite's: well under a millisecond.
    constexpr int kInstructions = 500;
    if (interrupt_)
        sqlite3_progress_handler(
            db_->getHandle(), kInstructions,
            [](void* self) { return static_cast<SearchIndex*>(self)->interrupt_() ? 1 : 0; }, this);
    else
        sqlite3_progress_handler(db_->getHandle(), 0, nullptr, nullptr);
}

struct SearchWorker::State {
    explicit State(std::string p) : path(std::move(p)) {}
    const std::string path;
    // The search whose passes may run and be handed over; any other stops.
    std::atomic<unsigned> current{0};
    // One pass at a time on the connection, opened by the first.
    std::mutex connection;
    std::unique_ptr<SearchIndex> index;
};

struct SearchWorker::Pass {
    std::shared_ptr<State> state;
    unsigned search = 0;
    search::Query query;
    SearchScope scope;
    int limit = 0;
    bool compound = false;     // the compound pass to follow
    bool insideWords = false;  // this is the compound pass
    std::vector<SearchHit> hits;
    std::function<void(Found)> found;

    static void start(std::unique_ptr<Pass> pass) {
        GTask* task = g_task_new(nullptr, nullptr, &Pass::finished, nullptr);
        g_task_set_task_data(task, pass.release(), [](gpointer p) { delete static_cast<Pass*>(p); });
        g_task_run_in_thread(task, &Pass::run);
        g_object_unref(task);
    }

    static void run(GTask* task, gpointer, gpointer data, GCancellable*) {
        auto* pass = static_cast<Pass*>(data);
        State& state = *pass->state;
        const unsigned search = pass->search;
        auto stale = [&state, search] { return state.current.load() != search; };
        if (!stale()) {
            // A pass stopped before this one releases the connection within a few steps.
            std::lock_guard<std::mutex> lock(state.connection);
            if (!stale()) {
                if (!state.index) state.index = std::make_unique<SearchIndex>(state.path);
                state.index->setInterrupt(stale);
                if (pass->insideWords) {
                    pass->hits = state.index->compoundHits(pass->query, pass->scope, pass->limit);
                } else {
                    pass->scope = state.index->narrow(pass->query, pass->scope);
                    pass->hits = state.index->wordHits(pass->query, pass->scope, pass->limit);
                }
                state.index->setInterrupt(nullptr);
            }
        }
        g_task_return_boolean(task, TRUE);
    }

    static void finished(GObject*, GAsyncResult* result, gpointer) {
        auto* pass = static_cast<Pass*>(g_task_get_task_data(G_TASK(result)));
        g_task_propagate_boolean(G_TASK(result), nullptr);
        if (pass->state->current.load() != pass->search) return;
        const bool more = !pass->insideWords && pass->compound && SearchIndex::hasCompoundPass(pass->query);
        Found found{std::move(pass->hits), pass->insideWords, !more};
        std::function<void(Found)> handOver = pass->found;
        if (more) {
            auto next = std::make_unique<Pass>(*pass);
            next->insideWords = true;
            start(std::move(next));
        }
        handOver(std::move(found));
    }
};

SearchWorker::SearchWorker(std::string path) : state_(std::make_shared<State>(std::move(path))) {}

SearchWorker::~SearchWorker() {
    cancel();
}

void SearchWorker::search(search::Query query, SearchScope scope, int limit, bool compound,
                          std::function<void(Found)> found) {
    auto pass = std::make_unique<Pass>();
    pass->state = state_;
    pass->search = ++state_->current;
    pass->query = std::move(query);
    pass->scope = std::move(scope);
    pass->limit = limit;
    pass->compound = compound;
    pass->found = std::move(found);
    Pass::start(std::move(pass));
}

void SearchWorker::cancel() {
    ++state_->current;
}

namespace store {

std::int64_t usedBytes(SQLite::Database& db) {
    std::int64_t pages = db.execAndGet("PRAGMA page_count").getInt64();
    std::int64_t free = db.execAndGet("PRAGMA freelist_count").getInt64();
    std::int64_t size = db.execAndGet("PRAGMA page_size").getInt64();
    return (pages - free) * size;
}

namespace {
// What the pages hold, without the room left free within them (deleting rows
// frees room in pages long before it frees whole pages).
std::int64_t contentBytes(SQLite::Database& db) {
    try {
        return db.execAndGet("SELECT sum(pgsize - unused) FROM dbstat").getInt64();
    } catch (const std::exception&) {
        return usedBytes(db);  // a build without the dbstat table
    }
}
}  // namespace

std::int64_t trimHistory(SQLite::Database& db, std::int64_t budgetBytes) {
    // Pages never hold less than their content: most calls end here.
    if (usedBytes(db) <= budgetBytes) return 0;
    std::int64_t content = contentBytes(db);
    if (content <= budgetBytes) return 0;
    std::int64_t count = db.execAndGet("SELECT count(*) FROM messages").getInt64();
    if (count == 0) return 0;
    // Messages cost about the same each; a percent more leaves room for the next pages.
    std::int64_t perMessage = std::max<std::int64_t>(1, content / count);
    std::int64_t drop = std::min(count, (content - budgetBytes) / perMessage + count / 100 + 1);
    // Read first, then delete in small transactions: the main loop's own
    // writes never wait long for this connection's lock.
    std::vector<std::pair<std::int64_t, std::int64_t>> oldest;
    std::int64_t before = 0;
    {
        SQLite::Statement cut(db, "SELECT chat_id, id, sort_key FROM messages ORDER BY sort_key, id LIMIT ?");
        cut.bind(1, drop);
        while (cut.executeStep()) {
            oldest.emplace_back(cut.getColumn(0).getInt64(), cut.getColumn(1).getInt64());
            before = cut.getColumn(2).getInt64();
        }
    }
    // Where the cut fell within one second, the rest of that second goes too.
    {
        SQLite::Statement rest(db, "SELECT chat_id, id FROM messages WHERE sort_key = ?");
        rest.bind(1, before);
        while (rest.executeStep()) oldest.emplace_back(rest.getColumn(0).getInt64(), rest.getColumn(1).getInt64());
    }
    constexpr std::size_t kBatch = 25;
    std::int64_t dropped = 0;
    SQLite::Statement remove(db, "DELETE FROM messages WHERE chat_id = ? AND id = ?");
    for (std::size_t at = 0; at < oldest.size(); at += kBatch) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        for (std::size_t i = at; i < std::min(oldest.size(), at + kBatch); ++i) {
            remove.bind(1, oldest[i].first);
            remove.bind(2, oldest[i].second);
            dropped += remove.exec();
            remove.reset();
        }
        if (at + kBatch >= oldest.size()) {
            SQLite::Statement mark(db, "INSERT OR REPLACE INTO marks (name, value) VALUES (?, ?)");
            mark.bind(1, kKeptSinceMark);
            mark.bind(2, std::to_string(before + 1));
            mark.exec();
        }
        transaction.commit();
    }
    return dropped;
}

}  // namespace store

}  // namespace korvel
