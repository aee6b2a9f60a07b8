// Message search at scale: 300,000 German messages in 1,000 chats in the
// account's store, written page by page as the client writes them (the index
// follows by the store's triggers). Times the word pass (the newest 50 hits,
// as one types) and the compound pass, and reports the index's size.
// KORVEL_BENCH_MESSAGES sets another count.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "Entities/Message.h"
#include "Store/HistoryStore.h"
#include "Store/LocalStore.h"
#include "Store/SearchIndex.h"
#include "Store/SearchText.h"

namespace {

// Builds one message store on first use and runs all the search benchmarks against it. The
// generated German text goes through LocalStore in pages, the finished file is measured once, and
// only then does a SearchIndex open on the same path. Each query benchmark parses a typed string,
// asks that index for hits and hands the count to a shared report, which adds the sizes taken
// after the build. The filler benchmark is registered last and writes further messages into the
// same store, so its rows are not part of the reported sizes. The random generators have fixed
// seeds, which keeps runs comparable.
constexpr const char* kHost = "bench.example.com";
constexpr int kChats = 1000;
constexpr int kPage = 100;

// The queries depend on this list. "Übergabe" is there for the folded "ubergabe", and
// "Projektbesprechung" hides "besprechung" inside a longer word. "zwischenlager" must stay out of
// it, and no chain of the syllables below can form it, or the found-nowhere case would start to
// have hits.
const char* const kWords[] = {"und",
                              "der",
                              "die",
                              "das",
                              "wir",
                              "ihr",
                              "morgen",
                              "heute",
                              "bitte",
                              "danke",
                              "noch",
                              "schon",
                              "auch",
                              "nicht",
                              "Termin",
                              "Besprechung",
                              "Übergabe",
                              "Tourenplan",
                              "Straße",
                              "Lieferung",
                              "Kunde",
                              "Angebot",
                              "Rechnung",
                              "Müller",
                              "Größe",
                              "Büro",
                              "Fahrzeug",
                              "Schicht",
                              "Lager",
                              "Palette",
                              "Anfahrt",
                              "Rückfrage",
                              "Änderung",
                              "Projektbesprechung",
                              "Kundentermin",
                              "Lagerübergabe",
                              "Fahrzeugübergabe",
                              "Wochenplanung",
                              "Schichtplan",
                              "Besprechungsraum",
                              "Tourenplanung",
                              "Lieferschein",
                              "Straßensperrung",
                              "Grüße",
                              "später",
                              "früh",
                              "schön",
                              "Montag",
                              "Dienstag",
                              "Mittwoch",
                              "Donnerstag",
                              "Freitag",
                              "Sommerfest",
                              "Urlaub",
                              "Krankmeldung",
                              "ok"};
const char* const kSyllables[] = {"ber", "gen", "lin", "hau", "sta",  "mer", "kon", "ti",  "ra",  "wel", "fü",
                                  "tor", "zu",  "an",  "ver", "schä", "lo",  "dri", "pel", "nus", "kar", "ö"};

// A text of 6 to 20 words: common words and a long tail of made-up ones, as chats have.
std::string text(std::mt19937& random) {
    // Both bounds of uniform_int_distribution are inclusive, hence the size minus one for the
    // indexes. Each value drawn advances the shared generator, so an extra draw anywhere here
    // changes all text that follows.
    std::uniform_int_distribution<int> length(6, 20), pick(0, 99), word(0, std::size(kWords) - 1),
        syllable(0, std::size(kSyllables) - 1), syllables(2, 4);
    std::string out;
    for (int n = length(random); n > 0; --n) {
        if (!out.empty()) out += ' ';
        // 70 of the 100 possible values choose a listed word; the other 30 make one up.
        if (pick(random) < 70) {
            out += kWords[word(random)];
        } else {
            // Two to four of the 22 syllables give up to 484 + 10,648 + 234,256 = 245,388
            // different chains, so most made-up words are rare and the vocabulary grows large.
            for (int s = syllables(random); s > 0; --s) out += kSyllables[syllable(random)];
        }
    }
    return out;
}

int messageCount() {
    const char* n = std::getenv("KORVEL_BENCH_MESSAGES");
    return n ? std::atoi(n) : 300000;
}

// The store, built once for all benchmarks and removed at exit; with
// KORVEL_BENCH_SEARCH_DIR it is kept in that folder and used again by later
// runs (building it takes minutes).
struct Corpus {
    Corpus() {
        const char* kept = std::getenv("KORVEL_BENCH_SEARCH_DIR");
        if (kept && *kept) {
            directory = kept;
            keep = true;
            g_mkdir_with_parents(kept, 0700);
        } else {
            char* dir = g_dir_make_tmp("korvel-bench-search-XXXXXX", nullptr);
            directory = dir;
            g_free(dir);
        }
        const auto opening = std::chrono::steady_clock::now();
        store = std::make_unique<korvel::LocalStore>(kHost, "bench", korvel::StoreLimits{}, directory);
        // A store made by an older schema is upgraded here.
        openSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count();
        {
            SQLite::Database db(store->path(), SQLite::OPEN_READONLY);
            messages = db.execAndGet("SELECT count(*) FROM messages").getInt64();
        }
        if (messages == 0) build();
        measure();
        index = std::make_unique<korvel::SearchIndex>(store->path());
    }
    void build() {
        std::vector<korvel::StoredRow> users;
        for (int u = 1; u <= 200; ++u)
            users.push_back({u, u, nlohmann::json{{"id", u}, {"displayName", "Person " + std::to_string(u)}}.dump()});
        store->replaceList(korvel::StoreKind::users, users);
        std::mt19937 random(27);
        std::uniform_int_distribution<int> sender(1, 200);
        const int total = messageCount();
        const int perChat = total / kChats;
        auto start = std::chrono::steady_clock::now();
        std::int64_t id = 1;
        for (int chat = 1; chat <= kChats; ++chat) {
            std::vector<korvel::StoredRow> page;
            for (int i = 0; i < perChat; ++i, ++id) {
                std::int64_t sent = 1'700'000'000 + i * 600 + chat;
                nlohmann::json json{
                    {"id", id}, {"text", text(random)}, {"senderID", sender(random)}, {"sentTimestamp", sent}};
                page.push_back({id, sent, json.dump()});
                if (page.size() == kPage) {
                    store->putMessages(chat, page);
                    page.clear();
                }
            }
            if (!page.empty()) store->putMessages(chat, page);
        }
        buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        messages = id - 1;
    }
    void measure() {
        SQLite::Database db(store->path(), SQLite::OPEN_READONLY);
        SQLite::Statement sizes(db,
                                "SELECT name LIKE 'search_index%', name LIKE 'search_docs%',"
                                " name LIKE 'search_folded%', sum(pgsize) FROM dbstat GROUP BY 1, 2, 3");
        while (sizes.executeStep()) {
            const std::int64_t bytes = sizes.getColumn(3).getInt64();
            if (sizes.getColumn(0).getInt()) indexBytes += bytes;
            if (sizes.getColumn(1).getInt()) docsBytes += bytes;
            if (sizes.getColumn(2).getInt()) foldedBytes += bytes;
            fileBytes += bytes;
        }
    }
    ~Corpus() {
        index.reset();
        store.reset();
        if (keep) return;
        korvel::LocalStore::removeAccountFile(kHost, "bench", directory);
        g_rmdir(directory.c_str());
    }
    std::string directory;
    bool keep = false;
    std::unique_ptr<korvel::LocalStore> store;
    std::unique_ptr<korvel::SearchIndex> index;
    double buildSeconds = 0, openSeconds = 0;
    std::int64_t messages = 0, indexBytes = 0, docsBytes = 0, foldedBytes = 0, fileBytes = 0;
};

// A function-local static is built on the first call and destroyed at normal exit. The benchmarks
// call this before their timed loop, so the build is not in their times, and the library may run a
// function several times without building again.
Corpus& corpus() {
    static Corpus c;
    return c;
}

void report(benchmark::State& state, std::size_t hits) {
    Corpus& c = corpus();
    const double per100k = 100000.0 / static_cast<double>(c.messages) / (1024 * 1024);
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["messages"] = static_cast<double>(c.messages);
    state.counters["index_MB_per_100k"] = static_cast<double>(c.indexBytes) * per100k;
    state.counters["docs_MB_per_100k"] = static_cast<double>(c.docsBytes) * per100k;
    state.counters["folded_MB_per_100k"] = static_cast<double>(c.foldedBytes) * per100k;
    state.counters["file_MB_per_100k"] = static_cast<double>(c.fileBytes) * per100k;
    state.counters["build_s"] = c.buildSeconds;
    state.counters["open_s"] = c.openSeconds;
}

// The benchmark arguments are positions in this array, so a new order or an insertion changes what
// each registered argument measures.
const char* const kQueries[] = {
    "besprechung",               // common: its hits are near the top
    "tourenplan morgen bitte",   // three words
    "ubergabe",                  // folded umlaut
    "zwischenlager",             // found nowhere: the word pass reads no document
    "from:person kundentermin",  // narrowed by the sender
};

// The newest 50 hits, as a keystroke asks for them: typed text to hits.
void BM_WordPass(benchmark::State& state) {
    Corpus& c = corpus();
    const char* typed = kQueries[state.range(0)];
    state.SetLabel(typed);
    std::size_t hits = 0;
    for (auto _ : state) {
        // Parsing and narrowing stay inside the loop because each keystroke pays for them too.
        auto query = korvel::search::parse(typed);
        hits = c.index->wordHits(query, c.index->narrow(query, {})).size();
    }
    report(state, hits);
}
BENCHMARK(BM_WordPass)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The same within one chat (Ctrl+F in a conversation).
void BM_WordPassInChat(benchmark::State& state) {
    Corpus& c = corpus();
    const char* typed = kQueries[state.range(0)];
    state.SetLabel(typed);
    std::size_t hits = 0;
    // Chat 500 is passed directly as the restriction, without a call to narrow. At the default
    // size it holds the 300 messages with ids 149,701 to 150,000.
    for (auto _ : state) hits = c.index->wordHits(korvel::search::parse(typed), {{500}}).size();
    report(state, hits);
}
BENCHMARK(BM_WordPassInChat)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The compound pass: "besprechung" also inside "Projektbesprechung". The
// word found nowhere reads every message: the worst case.
void BM_CompoundPass(benchmark::State& state) {
    Corpus& c = corpus();
    const char* typed = kQueries[state.range(0)];
    state.SetLabel(typed);
    std::size_t hits = 0;
    for (auto _ : state) hits = c.index->compoundHits(korvel::search::parse(typed), {}).size();
    report(state, hits);
}
BENCHMARK(BM_CompoundPass)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Queries nobody types but anybody can paste, each of words the index
// holds, so no pass ends early at a word found nowhere: a pasted text of
// 10,000 characters, 5,000 one-letter words (letters that start words
// here), 40 long words. Each is what a pause in typing asks for: parsed,
// the word pass, then the compound pass.
std::string longQuery(int kind) {
    std::mt19937 random(5);
    std::string out;
    if (kind == 0) {
        std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
        while (out.size() < 10000) out += std::string(kWords[word(random)]) + (word(random) % 8 ? " " : ". ");
        out.resize(10000);
    } else if (kind == 1) {
        const std::string letters = "abdfghiklmnoprstuvwz";
        std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
        for (int i = 0; i < 5000; ++i) {
            if (i) out += ' ';
            out += letters[letter(random)];
        }
    } else {
        int n = 0;
        for (const char* word : kWords) {
            if (std::string(word).size() < 5 || n == 40) continue;
            out += (n++ ? " " : "") + std::string(word);
        }
    }
    return out;
}
const char* const kLongQueries[] = {"pasted text of 10,000 characters", "5,000 one-letter words", "40 long words"};

void BM_LongQueryWordPass(benchmark::State& state) {
    Corpus& c = corpus();
    const std::string typed = longQuery(static_cast<int>(state.range(0)));
    state.SetLabel(kLongQueries[state.range(0)]);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto query = korvel::search::parse(typed);
        hits = c.index->wordHits(query, c.index->narrow(query, {})).size();
    }
    report(state, hits);
}
BENCHMARK(BM_LongQueryWordPass)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LongQueryCompoundPass(benchmark::State& state) {
    Corpus& c = corpus();
    const std::string typed = longQuery(static_cast<int>(state.range(0)));
    state.SetLabel(kLongQueries[state.range(0)]);
    std::size_t hits = 0;
    for (auto _ : state) hits = c.index->compoundHits(korvel::search::parse(typed), {}).size();
    report(state, hits);
}
BENCHMARK(BM_LongQueryCompoundPass)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// The main loop's time but its waits in poll.
double polledMs = 0;
GPollFunc plainPoll = nullptr;
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    const auto start = std::chrono::steady_clock::now();
    const gint ready = plainPoll(fds, count, timeout);
    polledMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ready;
}

// What the search page does with a query, as the main loop sees it: parsed,
// handed to the search worker, the word pass's hits and then the compound
// pass's handed back. `longest_dispatch_ms` is the longest the main loop
// spent in one go (the parsing, the hand-over, a pass's hits arriving);
// `longest_dispatch_cpu_ms` the main thread's CPU time in it; `words_ms` and
// `last_ms` the wall time to the word pass's hits and to the last.
// Arguments 0–2 are the long queries above, 3 and 4 "besprechung" and a
// word found nowhere.
void BM_MainLoopWhileSearching(benchmark::State& state) {
    Corpus& c = corpus();
    if (!plainPoll) {
        plainPoll = g_main_context_get_poll_func(nullptr);
        g_main_context_set_poll_func(nullptr, &timedPoll);
    }
    const int kind = static_cast<int>(state.range(0));
    const std::string typed = kind < 3 ? longQuery(kind) : kQueries[kind == 3 ? 0 : 3];
    state.SetLabel(kind < 3 ? kLongQueries[kind] : typed);
    korvel::SearchWorker worker(c.store->path());
    std::size_t hits = 0;
    double longest = 0, longestCpu = 0, words = 0, last = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = threadCpuMs();
        auto since = [&start](std::chrono::steady_clock::time_point at) {
            return std::chrono::duration<double, std::milli>(at - start).count();
        };
        bool done = false;
        hits = 0;
        auto query = korvel::search::parse(typed);
        worker.search(std::move(query), {}, 50, true, [&](korvel::SearchWorker::Found found) {
            hits += found.hits.size();
            if (!found.insideWords) words = since(std::chrono::steady_clock::now());
            done = found.last;
        });
        longest = std::max(longest, since(std::chrono::steady_clock::now()));
        longestCpu = std::max(longestCpu, threadCpuMs() - startCpu);
        while (!done) {
            // An iteration's time but its wait in poll: what the main loop did
            // (wall time, and the main thread's own CPU time, which leaves out
            // the loaded machine's preemptions).
            const auto before = std::chrono::steady_clock::now();
            const double beforeCpu = threadCpuMs();
            polledMs = 0;
            g_main_context_iteration(nullptr, TRUE);
            longest = std::max(longest, since(std::chrono::steady_clock::now()) - since(before) - polledMs);
            longestCpu = std::max(longestCpu, threadCpuMs() - beforeCpu);
        }
        last = since(std::chrono::steady_clock::now());
    }
    state.counters["longest_dispatch_ms"] = longest;
    state.counters["longest_dispatch_cpu_ms"] = longestCpu;
    state.counters["words_ms"] = words;
    state.counters["last_ms"] = last;
    report(state, hits);
}
BENCHMARK(BM_MainLoopWhileSearching)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

// The history filler's cost to the main loop while it indexes: older pages
// (20 messages each) decoded on the main loop and written with their index
// on a worker thread, one after the other, while the main loop writes
// messages of its own every 2 ms, as a user opening chats makes it write: a
// wait for the worker's lock shows in those writes. Argument 0 leaves the
// filler out (the same writes at the same load, for comparison).
void BM_FillerMainLoopStall(benchmark::State& state) {
    Corpus& c = corpus();
    const bool filler = state.range(0) != 0;
    state.SetLabel(filler ? "with the filler" : "without the filler");
    std::mt19937 random(99);
    // Far above the corpus's ids at its default size, so these writes do not replace its messages.
    // Pages and the loop's own writes advance the same counter, both on the main loop.
    std::int64_t id = 100'000'000;
    double longestWriteMs = 0, longestDecodeMs = 0;
    std::vector<double> writes;
    int pages = 0;
    // True while a page is with the worker, which keeps it to one page at a time. The completion
    // callback gets a pointer to this local, so the function must not return before the flag is
    // cleared; the wait after the timed loop sees to that.
    bool writing = false;
    GMainContext* context = g_main_context_default();
    auto nextPage = [&] {
        nlohmann::json answer = nlohmann::json::array();
        for (int i = 0; i < 20; ++i, ++id)
            answer.push_back(
                {{"id", id}, {"text", text(random)}, {"senderID", 7}, {"sentTimestamp", 1'600'000'000 + id}});
        // The clock starts after the answer has been made up, so only the decoding into messages
        // and the serialising of rows are counted.
        auto decodeStart = std::chrono::steady_clock::now();
        korvel::store::HistoryPage page;
        page.chatId = 1 + id % kChats;
        for (const auto& item : answer) {
            korvel::Message message(item);
            page.rows.push_back({message.id(), message.sentTimestamp.value_or(0), item.dump()});
        }
        // The counter has already moved past the page's 20 rows; taking 20 off gives the time of
        // its first one. The first page starts at id 100,000,000 and so gets 1,700,000,000.
        page.position.oldest = 1'600'000'000 + id - 20;
        longestDecodeMs =
            std::max(longestDecodeMs,
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - decodeStart).count());
        // Set before the write starts, so that it cannot overwrite the callback's reset.
        writing = true;
        korvel::store::writeHistoryPage(
            c.store->path(), std::move(page), korvel::store::kDefaultHistoryBudget, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::string error;
                korvel::store::writeHistoryPageFinish(result, error);
                *static_cast<bool*>(data) = false;
            },
            &writing);
    };
    constexpr int kOwnWrites = 10;
    for (auto _ : state) {
        for (int k = 0; k < kOwnWrites; ++k) {
            // Dispatches what is ready without blocking. This is where a finished page's callback
            // runs and makes room for the next one, outside the timed stretch.
            while (g_main_context_iteration(context, FALSE)) {
            }
            if (filler && !writing) {
                nextPage();
                ++pages;
            }
            // The time includes building this message's JSON as well as the store's write.
            auto start = std::chrono::steady_clock::now();
            const std::int64_t own = ++id;
            c.store->putMessages(
                1 + own % kChats,
                {{own, 1'700'000'000 + own % 1000,
                  nlohmann::json{{"id", own}, {"text", "Bin gleich da"}, {"sentTimestamp", 1'700'000'000 + own % 1000}}
                      .dump()}});
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            writes.push_back(ms);
            longestWriteMs = std::max(longestWriteMs, ms);
            // Gives the worker time to run between writes. The sleep counts in the benchmark's own
            // wall time, at least 20 ms per iteration, so the counters are the figures to compare.
            g_usleep(2000);
        }
    }
    while (writing) g_main_context_iteration(context, TRUE);
    std::sort(writes.begin(), writes.end());
    state.counters["filler_pages"] = pages;
    state.counters["longest_decode_ms"] = longestDecodeMs;
    state.counters["longest_main_write_ms"] = longestWriteMs;
    // 50 iterations of 10 writes make 500 sorted samples: this reads index 495, with four samples
    // above it, and the median reads index 250.
    state.counters["p99_main_write_ms"] = writes.empty() ? 0 : writes[writes.size() * 99 / 100];
    state.counters["median_main_write_ms"] = writes.empty() ? 0 : writes[writes.size() / 2];
}
BENCHMARK(BM_FillerMainLoopStall)->Arg(0)->Arg(1)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
