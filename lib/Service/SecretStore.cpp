#include "Service/SecretStore.h"

#include <libsecret/secret.h>

#include <memory>

#include "Core/Async.h"
#include "Core/Log.h"

namespace korvel {

namespace {

// The host and user attributes identify an item; the entry with a null name ends the list. The
// schema is static, so the pointer stays valid while calls are pending.
const SecretSchema* accountSchema() {
    static const SecretSchema schema = {
        "org.korvel.Korvel.Account",
        SECRET_SCHEMA_NONE,
        {
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// What versions before the per-account items wrote.
const SecretSchema* oldSchema() {
    static const SecretSchema schema = {
        "org.korvel.Korvel.Password",
        SECRET_SCHEMA_NONE,
        {
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

std::optional<std::string>& serviceNameOverride() {
    static std::optional<std::string> name;
    return name;
}

struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Attributes oldAttributes() {
    // The table frees its keys and values with g_free, so whatever goes in must be a g_strdup
    // copy, never a literal or a c_str().
    GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(t, g_strdup("key"), g_strdup("password"));
    return Attributes(t);
}

Attributes accountAttributes(const SecretStore::Account& account) {
    GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(t, g_strdup("host"), g_strdup(account.host.c_str()));
    g_hash_table_insert(t, g_strdup("user"), g_strdup(account.userName.c_str()));
    return Attributes(t);
}

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using Service = std::unique_ptr<SecretService, ObjectUnref>;

// Takes over `error` and frees it, so callers must not use it afterwards; null is allowed and logs
// "no answer".
void logFailure(const char* what, GError* error) {
    debugLog(std::string("secret store not reachable (") + what + "): " + (error ? error->message : "no answer"));
    g_clear_error(&error);
}

// The shared connection to the Secret Service, or a new one to the test's bus name.
Task<Service> connect() {
    // A copy held by the coroutine, so name->c_str() stays valid until the open finishes, even if
    // the override changes meanwhile.
    std::optional<std::string> name = serviceNameOverride();
    GError* error = nullptr;
    SecretService* service = nullptr;
    if (name) {
        AsyncResult r = co_await gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
            secret_service_open(SECRET_TYPE_SERVICE, name->c_str(), SECRET_SERVICE_NONE, c, cb, d);
        });
        service = secret_service_open_finish(r.get(), &error);
    } else {
        AsyncResult r = co_await gio([](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
            secret_service_get(SECRET_SERVICE_NONE, c, cb, d);
        });
        service = secret_service_get_finish(r.get(), &error);
    }
    // Failure is logged here and passed on as a null Service, which is why the callers return
    // without logging.
    if (!service) logFailure("connect", error);
    co_return Service(service);
}

}  // namespace

namespace {

Task<SecretStore::Lookup> lookupItem(const SecretSchema* schema, Attributes attributes) {
    Service service = co_await connect();
    if (!service) co_return SecretStore::Lookup{};
    // A search that unlocks and loads the first item, as secret_service_lookup
    // would: that one leaks the service's answer with every secret it reads
    // (libsecret 0.20).
    AsyncResult r = co_await gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_search(service.get(), schema, attributes.get(),
                              SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), c, cb, d);
    });
    GError* error = nullptr;
    GList* items = secret_service_search_finish(service.get(), r.get(), &error);
    if (error) {
        logFailure("lookup", error);
        co_return SecretStore::Lookup{};
    }
    SecretStore::Lookup result{true, std::nullopt};
    if (SecretValue* value = items ? secret_item_get_secret(SECRET_ITEM(items->data)) : nullptr) {
        if (const gchar* text = secret_value_get_text(value)) result.password = text;
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    co_return result;
}

Task<bool> storeItem(const SecretSchema* schema, Attributes attributes, std::string label, std::string password) {
    Service service = co_await connect();
    if (!service) co_return false;
    // The -1 makes libsecret measure the text up to its terminating null.
    SecretValue* value = secret_value_new(password.c_str(), -1, "text/plain");
    AsyncResult r = co_await gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_store(service.get(), schema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                             c, cb, d);
    });
    // Released only after the wait, since the pending store call was given this value.
    secret_value_unref(value);
    GError* error = nullptr;
    if (!secret_service_store_finish(service.get(), r.get(), &error)) {
        logFailure("store", error);
        co_return false;
    }
    co_return true;
}

Task<bool> clearItem(const SecretSchema* schema, Attributes attributes) {
    Service service = co_await connect();
    if (!service) co_return false;
    AsyncResult r = co_await gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_clear(service.get(), schema, attributes.get(), c, cb, d);
    });
    GError* error = nullptr;
    // False without an error only means there was nothing to remove.
    secret_service_clear_finish(service.get(), r.get(), &error);
    // Clearing something that isn't there therefore reports success.
    if (error) {
        logFailure("clear", error);
        co_return false;
    }
    co_return true;
}

}  // namespace

std::string SecretStore::label(const Account& account) {
    return "korvel password for " + account.userName + "@" + account.host;
}

Task<SecretStore::Lookup> SecretStore::lookupPassword(Account account) {
    co_return co_await lookupItem(accountSchema(), accountAttributes(account));
}

Task<bool> SecretStore::storePassword(Account account, std::string password) {
    // An empty password is never stored; it removes the account's item, and the result is that of
    // the removal.
    if (password.empty()) co_return co_await clearPassword(account);
    co_return co_await storeItem(accountSchema(), accountAttributes(account), label(account), std::move(password));
}

Task<bool> SecretStore::clearPassword(Account account) {
    co_return co_await clearItem(accountSchema(), accountAttributes(account));
}

// Moves the old item to this account in steps that can't lose the password: read the old one,
// check that the account has none, store the copy, and only then clear the old item. If the old
// item holds "a" and the account already has "b", "b" is returned and the old item stays.
Task<SecretStore::Lookup> SecretStore::adoptOldItem(Account account) {
    Lookup old = co_await lookupItem(oldSchema(), oldAttributes());
    // Passes on whether the service answered, so a caller can tell an absent old item from a
    // failed lookup.
    if (!old.reachable || !old.password) co_return Lookup{old.reachable, std::nullopt};
    Lookup own = co_await lookupPassword(account);
    // An account with an item of its own leaves the old one alone.
    if (!own.reachable || own.password) co_return own;
    // When the copy can't be stored, the old item stays in place for a later attempt and no
    // password is returned.
    if (!co_await storePassword(account, *old.password)) co_return Lookup{true, std::nullopt};
    // A failed removal only skips this log line; the password has been copied by then and is still
    // returned.
    if (co_await clearItem(oldSchema(), oldAttributes())) debugLog("old secret store item moved to " + label(account));
    co_return old;
}

Task<bool> SecretStore::oldItemExists() {
    Lookup old = co_await lookupItem(oldSchema(), oldAttributes());
    co_return old.password.has_value();
}

Task<bool> SecretStore::storeOldItemForTesting(std::string password) {
    co_return co_await storeItem(oldSchema(), oldAttributes(), "Korvel password", std::move(password));
}

void SecretStore::setServiceNameForTesting(std::optional<std::string> busName) {
    // Some libsecret versions take the name of a new connection only from this variable.
    if (busName)
        g_setenv("SECRET_SERVICE_BUS_NAME", busName->c_str(), TRUE);
    else
        g_unsetenv("SECRET_SERVICE_BUS_NAME");
    // connect reads the override on each call, so a change applies from the next operation;
    // passing no name goes back to the shared connection.
    serviceNameOverride() = std::move(busName);
}

}  // namespace korvel
