#include "Net/TlsTrust.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Core/Async.h"
#include "Core/Log.h"

namespace korvel {

// A GTlsDatabase that accepts a chain when the system trust or any added anchor
// file accepts it; every other flag of a failed verification stays.
struct KorvelTrustDatabase {
    // Must stay the first member: the casts between this type and GTlsDatabase rely on it.
    GTlsDatabase parent_instance;
    GTlsDatabase* system;
    GPtrArray* extras;  // GTlsDatabase*, one per added file
};
struct KorvelTrustDatabaseClass {
    GTlsDatabaseClass parent_class;
};

// G_DEFINE_TYPE defines this but leaves its declaration to a header; the type is this file's own.
GType korvel_trust_database_get_type();
G_DEFINE_TYPE(KorvelTrustDatabase, korvel_trust_database, G_TYPE_TLS_DATABASE)

static GTlsCertificateFlags korvelTrustVerify(GTlsDatabase* self, GTlsCertificate* chain, const gchar* purpose,
                                              GSocketConnectable* identity, GTlsInteraction* interaction,
                                              GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                              GError** error) {
    auto* db = reinterpret_cast<KorvelTrustDatabase*>(self);
    GError* systemError = nullptr;
    // The answer when there is no system database and no added file accepts the chain.
    GTlsCertificateFlags result = G_TLS_CERTIFICATE_UNKNOWN_CA;
    if (db->system) {
        result = g_tls_database_verify_chain(db->system, chain, purpose, identity, interaction, flags, cancellable,
                                             &systemError);
        // Accepted only with neither an error nor a flag; otherwise the added files get their
        // turn.
        if (!systemError && result == 0) return result;
    }
    for (guint i = 0; i < db->extras->len; ++i) {
        GError* e = nullptr;
        auto* extra = static_cast<GTlsDatabase*>(g_ptr_array_index(db->extras, i));
        GTlsCertificateFlags f =
            g_tls_database_verify_chain(extra, chain, purpose, identity, interaction, flags, cancellable, &e);
        if (!e && f == 0) {
            // GLib callers must not receive an error along with a success, so the system's error
            // is dropped here.
            g_clear_error(&systemError);
            return f;
        }
        // A refusal by an added file is discarded; the flags and error reported at the end are
        // those of the system's check.
        g_clear_error(&e);
    }
    if (systemError) g_propagate_error(error, systemError);
    return result;
}

static void korvel_trust_database_finalize(GObject* object) {
    auto* db = reinterpret_cast<KorvelTrustDatabase*>(object);
    g_clear_object(&db->system);
    g_ptr_array_unref(db->extras);
    G_OBJECT_CLASS(korvel_trust_database_parent_class)->finalize(object);
}

static void korvel_trust_database_class_init(KorvelTrustDatabaseClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = korvel_trust_database_finalize;
    G_TLS_DATABASE_CLASS(klass)->verify_chain = korvelTrustVerify;
}

static void korvel_trust_database_init(KorvelTrustDatabase* db) {
    db->system = nullptr;
    // The array owns one reference to each database, so shrinking or freeing it releases them.
    db->extras = g_ptr_array_new_with_free_func(g_object_unref);
}

namespace {

// A PEM file read into its own database, or why it could not be.
struct PemFile {
    std::string path;
    GTlsDatabase* db = nullptr;
    std::string error;
};

PemFile readPemFile(const std::string& path) {
    PemFile file{path};
    GError* e = nullptr;
    GList* certs = g_tls_certificate_list_new_from_file(path.c_str(), &e);
    if (e) {
        file.error = e->message;
        g_error_free(e);
        return file;
    }
    if (!certs) {
        file.error = path + " holds no certificate";
        return file;
    }
    // The list served only to show that the file holds a certificate; the database reads the file
    // itself.
    g_list_free_full(certs, g_object_unref);
    file.db = g_tls_file_database_new(path.c_str(), &e);
    if (!file.db) file.error = e ? e->message : "cannot load " + path;
    g_clear_error(&e);
    return file;
}

// What a load read: the backend's own database and the waiting files.
struct Loaded {
    GTlsDatabase* system = nullptr;
    std::vector<PemFile> files;
};

Loaded readTrust(const std::vector<std::string>& paths) {
    Loaded loaded;
    loaded.system = g_tls_backend_get_default_database(g_tls_backend_get_default());
    // The backend's own database, not ours from an earlier install.
    if (loaded.system && G_TYPE_FROM_INSTANCE(loaded.system) == korvel_trust_database_get_type())
        g_clear_object(&loaded.system);
    for (const auto& path : paths) loaded.files.push_back(readPemFile(path));
    return loaded;
}

struct TrustState {
    KorvelTrustDatabase* db = nullptr;
    std::set<std::string> files;
    std::vector<std::string> later;  // files read with the system's anchors
    // Set once by install() and never cleared; from then on `db` is not null.
    bool complete = false;
    bool loading = false;
    std::vector<GTask*> waiters;  // ready() calls before the trust was complete
};

TrustState& state() {
    static TrustState s;
    return s;
}

void addRead(PemFile& file) {
    auto& s = state();
    if (!file.db) {
        debugLog("certificate not added to the trust: " + file.error);
        return;
    }
    // The same path can be queued twice; the second database is released because nobody else owns
    // it.
    if (s.files.count(file.path)) {
        g_object_unref(file.db);
        return;
    }
    // The array takes over the reference held in `file.db`.
    g_ptr_array_add(s.db->extras, file.db);
    s.files.insert(file.path);
}

// Completes the trust with what was read (on the main thread), or drops it
// when the trust was completed meanwhile.
void install(Loaded loaded) {
    auto& s = state();
    // Happens when addPemFile() or database() completed the trust while the worker was still
    // reading.
    if (s.complete) {
        g_clear_object(&loaded.system);
        for (auto& file : loaded.files)
            if (file.db) g_object_unref(file.db);
        return;
    }
    s.db = static_cast<KorvelTrustDatabase*>(g_object_new(korvel_trust_database_get_type(), nullptr));
    s.db->system = loaded.system;
    // Other users of the backend's default database verify with ours from here on, which is why
    // readTrust() has to recognise it.
    g_tls_backend_set_default_database(g_tls_backend_get_default(), G_TLS_DATABASE(s.db));
    s.complete = true;
    for (auto& file : loaded.files) addRead(file);
    // Files given while the worker was reading.
    for (const auto& path : std::exchange(s.later, {}))
        if (!s.files.count(path)) {
            PemFile file = readPemFile(path);
            addRead(file);
        }
    // Moved out first, so code that runs when a task returns does not meet a list still being
    // walked.
    std::vector<GTask*> waiters = std::move(s.waiters);
    for (GTask* waiter : waiters) {
        g_task_return_boolean(waiter, TRUE);
        g_object_unref(waiter);
    }
}

TrustState& completeState() {
    auto& s = state();
    // Reads on the calling thread and blocks it; the wait in ready() avoids this.
    if (!s.complete) install(readTrust(s.later));
    return s;
}

void readOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
    // Touches only the task's copy of the paths, never state(), which belongs to the main thread.
    auto* paths = static_cast<std::vector<std::string>*>(data);
    g_task_return_pointer(task, new Loaded(readTrust(*paths)), nullptr);
}

void onRead(GObject*, GAsyncResult* result, gpointer) {
    state().loading = false;
    // Takes back ownership of the object the worker allocated. If install() finds the trust
    // complete, it releases the databases inside.
    std::unique_ptr<Loaded> loaded(static_cast<Loaded*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
    if (loaded) install(std::move(*loaded));
}

}  // namespace

bool TlsTrust::addPemFile(const std::string& path, std::string& error) {
    auto& s = completeState();
    // Paths are compared as text, so another spelling of the same file is read again.
    if (s.files.count(path)) return true;
    PemFile file = readPemFile(path);
    if (!file.db) {
        error = file.error;
        return false;
    }
    addRead(file);
    return true;
}

void TlsTrust::addPemFileLater(const std::string& path) {
    auto& s = state();
    if (s.complete) {
        std::string error;
        if (!addPemFile(path, error)) debugLog("certificate not added to the trust: " + error);
        return;
    }
    s.later.push_back(path);
}

void TlsTrust::loadInBackground() {
    auto& s = state();
    if (s.complete || s.loading) return;
    s.loading = true;
    GTask* task = g_task_new(nullptr, nullptr, &onRead, nullptr);
    // A copy, so addPemFileLater() can extend `later` while the worker reads; install() picks up
    // what was added since.
    g_task_set_task_data(task, new std::vector<std::string>(s.later),
                         [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
    g_task_run_in_thread(task, &readOnWorker);
    // The running task holds its own reference.
    g_object_unref(task);
}

Task<void> TlsTrust::ready() {
    if (state().complete) co_return;
    // The load reports back through the main loop, so it cannot finish before the waiter below is
    // queued. A completion through completeState() wakes that waiter too.
    loadInBackground();
    co_await gio([](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        state().waiters.push_back(g_task_new(nullptr, cancellable, callback, data));
    });
}

GTlsDatabase* TlsTrust::database() {
    return G_TLS_DATABASE(completeState().db);
}

void TlsTrust::resetForTesting() {
    auto& s = completeState();
    // Releases the added databases but keeps the system's anchors and `complete`, so nothing is
    // loaded anew.
    g_ptr_array_set_size(s.db->extras, 0);
    s.files.clear();
}

}  // namespace korvel
