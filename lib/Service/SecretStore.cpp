#include "Service/SecretStore.h"

#include <libsecret/secret.h>

#include <memory>

#include "Core/Async.h"
#include "Core/Log.h"

namespace korvel {

namespace {

const SecretSchema* passwordSchema() {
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

constexpr const char* passwordLabel = "Korvel password";

std::optional<std::string>& serviceNameOverride() {
    static std::optional<std::string> name;
    return name;
}

struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Attributes passwordAttributes() {
    GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(t, g_strdup("key"), g_strdup("password"));
    return Attributes(t);
}

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using Service = std::unique_ptr<SecretService, ObjectUnref>;

void logFailure(const char* what, GError* error) {
    debugLog(std::string("secret store not reachable (") + what + "): " + (error ? error->message : "no answer"));
    g_clear_error(&error);
}

// The shared connection to the Secret Service, or a new one to the test's bus name.
Task<Service> connect() {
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
    if (!service) logFailure("connect", error);
    co_return Service(service);
}

}  // namespace

Task<SecretStore::Lookup> SecretStore::lookupPassword() {
    Service service = co_await connect();
    if (!service) co_return Lookup{};
    Attributes attributes = passwordAttributes();
    AsyncResult r = co_await gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_lookup(service.get(), passwordSchema(), attributes.get(), c, cb, d);
    });
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_finish(service.get(), r.get(), &error);
    if (error) {
        logFailure("lookup", error);
        co_return Lookup{};
    }
    Lookup result{true, std::nullopt};
    if (value) {
        if (const gchar* text = secret_value_get_text(value)) result.password = text;
        secret_value_unref(value);
    }
    co_return result;
}

Task<bool> SecretStore::storePassword(std::string password) {
    if (password.empty()) co_return co_await clearPassword();
    Service service = co_await connect();
    if (!service) co_return false;
    Attributes attributes = passwordAttributes();
    SecretValue* value = secret_value_new(password.c_str(), -1, "text/plain");
    AsyncResult r = co_await gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_store(service.get(), passwordSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                             passwordLabel, value, c, cb, d);
    });
    secret_value_unref(value);
    GError* error = nullptr;
    if (!secret_service_store_finish(service.get(), r.get(), &error)) {
        logFailure("store", error);
        co_return false;
    }
    co_return true;
}

Task<bool> SecretStore::clearPassword() {
    Service service = co_await connect();
    if (!service) co_return false;
    Attributes attributes = passwordAttributes();
    AsyncResult r = co_await gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_clear(service.get(), passwordSchema(), attributes.get(), c, cb, d);
    });
    GError* error = nullptr;
    // False without an error only means there was nothing to remove.
    secret_service_clear_finish(service.get(), r.get(), &error);
    if (error) {
        logFailure("clear", error);
        co_return false;
    }
    co_return true;
}

void SecretStore::setServiceNameForTesting(std::optional<std::string> busName) {
    // Some libsecret versions take the name of a new connection only from this variable.
    if (busName)
        g_setenv("SECRET_SERVICE_BUS_NAME", busName->c_str(), TRUE);
    else
        g_unsetenv("SECRET_SERVICE_BUS_NAME");
    serviceNameOverride() = std::move(busName);
}

}  // namespace korvel
