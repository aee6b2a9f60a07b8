#include "Net/TlsTrust.h"

#include <set>

namespace korvel {

// A GTlsDatabase that accepts a chain when the system trust or any added anchor
// file accepts it; every other flag of a failed verification stays.
struct KorvelTrustDatabase {
    GTlsDatabase parent_instance;
    GTlsDatabase* system;
    GPtrArray* extras;  // GTlsDatabase*, one per added file
};
struct KorvelTrustDatabaseClass {
    GTlsDatabaseClass parent_class;
};

G_DEFINE_TYPE(KorvelTrustDatabase, korvel_trust_database, G_TYPE_TLS_DATABASE)

static GTlsCertificateFlags korvelTrustVerify(GTlsDatabase* self, GTlsCertificate* chain, const gchar* purpose,
                                              GSocketConnectable* identity, GTlsInteraction* interaction,
                                              GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                              GError** error) {
    auto* db = reinterpret_cast<KorvelTrustDatabase*>(self);
    GError* systemError = nullptr;
    GTlsCertificateFlags result = G_TLS_CERTIFICATE_UNKNOWN_CA;
    if (db->system) {
        result = g_tls_database_verify_chain(db->system, chain, purpose, identity, interaction, flags, cancellable,
                                             &systemError);
        if (!systemError && result == 0) return result;
    }
    for (guint i = 0; i < db->extras->len; ++i) {
        GError* e = nullptr;
        auto* extra = static_cast<GTlsDatabase*>(g_ptr_array_index(db->extras, i));
        GTlsCertificateFlags f =
            g_tls_database_verify_chain(extra, chain, purpose, identity, interaction, flags, cancellable, &e);
        if (!e && f == 0) {
            g_clear_error(&systemError);
            return f;
        }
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
    db->extras = g_ptr_array_new_with_free_func(g_object_unref);
}

namespace {

struct TrustState {
    KorvelTrustDatabase* db = nullptr;
    std::set<std::string> files;
};

TrustState& state() {
    static TrustState s;
    if (!s.db) {
        s.db = static_cast<KorvelTrustDatabase*>(g_object_new(korvel_trust_database_get_type(), nullptr));
        GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
        // The backend's own database, not ours from an earlier install.
        if (system && G_TYPE_FROM_INSTANCE(system) == korvel_trust_database_get_type()) {
            g_object_unref(system);
            system = nullptr;
        }
        s.db->system = system;
        g_tls_backend_set_default_database(g_tls_backend_get_default(), G_TLS_DATABASE(s.db));
    }
    return s;
}

}  // namespace

bool TlsTrust::addPemFile(const std::string& path, std::string& error) {
    auto& s = state();
    if (s.files.count(path)) return true;
    GError* e = nullptr;
    GList* certs = g_tls_certificate_list_new_from_file(path.c_str(), &e);
    if (e) {
        error = e->message;
        g_error_free(e);
        return false;
    }
    if (!certs) {
        error = path + " holds no certificate";
        return false;
    }
    g_list_free_full(certs, g_object_unref);
    GTlsDatabase* fileDb = g_tls_file_database_new(path.c_str(), &e);
    if (!fileDb) {
        error = e ? e->message : "cannot load " + path;
        g_clear_error(&e);
        return false;
    }
    g_ptr_array_add(s.db->extras, fileDb);
    s.files.insert(path);
    return true;
}

GTlsDatabase* TlsTrust::database() { return G_TLS_DATABASE(state().db); }

void TlsTrust::resetForTesting() {
    auto& s = state();
    g_ptr_array_set_size(s.db->extras, 0);
    s.files.clear();
}

}  // namespace korvel
