#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Core/Clock.h"
#include "Net/ServiceConfig.h"
#include "Service/PreferencesFile.h"
#include "Service/SecretStore.h"
#include "Service/SettingsManager.h"
#include "Themes/DesktopAppearance.h"
#include "Themes/KorvelClassic.h"
#include "Themes/KorvelDark.h"
#include "main.h"
#include "support/MainLoop.h"

// The settings against a real preferences file and the session's real keyring.
namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::runTask;

// Tests search the file's text for this, and TearDown the log lines, so it must be a string that
// would not turn up there by chance.
constexpr const char* kPassword = "correct-horse-7";

// The order counts: the key lists are compared as vectors. "theme" is left out because its place
// varies; tests append it, after any stored key that has no default.
const std::vector<std::string> kDefaultKeys = {
    "pnChats", "pnEvents",  "pnNotifications",          "eventReminder",
    "badges",  "uiScaling", "unreadNotificationsFirst", "groupNotifications"};

// The single item of older versions, as any Secret Service client sees it.
const SecretSchema* schema() {
    // Static, so the returned pointer stays valid after the call. SECRET_SCHEMA_NONE makes the
    // schema name part of the match, which keeps this item apart from the account items. The entry
    // with a null name ends the attribute list.
    static const SecretSchema s = {"org.korvel.Korvel.Password",
                                   SECRET_SCHEMA_NONE,
                                   {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// An account's item: host and user name.
const SecretSchema* accountSchema() {
    // Host and user together pick the item, so two users on one host have separate passwords.
    static const SecretSchema s = {"org.korvel.Korvel.Account",
                                   SECRET_SCHEMA_NONE,
                                   {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// The first item's secret in the session's real keyring (whatever service
// name a test gave the client), read the way the client reads it: a search
// that loads the secrets, since secret_password_lookup_sync leaks the answer.
std::optional<std::string> storedPassword(const SecretSchema* itemSchema, GHashTable* attributes,
                                          GError** error = nullptr) {
    // libsecret takes a new connection's name from this variable, which a
    // test's service name for the client sets.
    const char* named = g_getenv("SECRET_SERVICE_BUS_NAME");
    std::optional<std::string> clientName = named ? std::optional<std::string>(named) : std::nullopt;
    g_unsetenv("SECRET_SERVICE_BUS_NAME");
    SecretService* keyring =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, error);
    if (clientName) g_setenv("SECRET_SERVICE_BUS_NAME", clientName->c_str(), TRUE);
    GList* items = keyring ? secret_service_search_sync(
                                 keyring, itemSchema, attributes,
                                 SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, error)
                           : nullptr;
    if (keyring) g_object_unref(keyring);
    g_hash_table_unref(attributes);
    std::optional<std::string> result;
    if (SecretValue* value = items ? secret_item_get_secret(SECRET_ITEM(items->data)) : nullptr) {
        if (const gchar* text = secret_value_get_text(value)) result = text;
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

std::optional<std::string> keyringPassword(const std::string& user = "anna",
                                           std::string host = ServiceConfig::current().host) {
    GError* error = nullptr;
    std::optional<std::string> result = storedPassword(
        accountSchema(), secret_attributes_build(accountSchema(), "host", host.c_str(), "user", user.c_str(), nullptr),
        &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    return result;
}

std::optional<std::string> oldItemPassword() {
    return storedPassword(schema(), secret_attributes_build(schema(), "key", "password", nullptr));
}

void clearKeyring() {
    GError* error = nullptr;
    // The return value is ignored because it is false when nothing matched, which is fine here;
    // only an error counts. The message after the assertion is evaluated only on failure, so a
    // null error is not dereferenced.
    secret_password_clear_sync(schema(), nullptr, &error, "key", "password", nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
    // With no attribute named, this covers the account items of all hosts and users, not just
    // those of the current one.
    secret_password_clear_sync(accountSchema(), nullptr, &error, nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
}

// A missing or unreadable file gives an empty text, the same as an empty file.
std::string readText(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
    std::string text(contents, length);
    g_free(contents);
    return text;
}

void writeText(const std::string& path, const std::string& text) {
    // SetUp removes the directory along with the file, so it has to be made again before writing.
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr));
}

std::vector<std::string> fileKeys() {
    std::vector<std::string> keys;
    // ordered_json keeps the keys as they stand in the file; the plain json type would sort them
    // by name and hide a wrong order. A missing file makes the parse throw.
    auto json = nlohmann::ordered_json::parse(readText(PreferencesFile::path()));
    for (auto& [key, value] : json.items()) keys.push_back(key);
    return keys;
}

std::vector<std::string> memoryKeys() {
    std::vector<std::string> keys;
    for (const auto& kv : SettingsManager::instance().values()) keys.push_back(kv.first);
    return keys;
}

// Lists the copies of unusable files that lie beside the preferences file, as full paths.
std::vector<std::string> badCopies() {
    std::vector<std::string> copies;
    fs::path dir = fs::path(PreferencesFile::path()).parent_path();
    // Iterating over a missing directory would throw; no directory simply means no copies.
    if (!fs::exists(dir)) return copies;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("preferences.json.bad-", 0) == 0) copies.push_back(entry.path());
    // Directory order is unspecified, and callers pick copies by index.
    std::sort(copies.begin(), copies.end());
    return copies;
}

// Takes the keys by value, so kDefaultKeys stays as it is. With {"username"} as the second
// argument, the result is the eight defaults, "theme", then "username": the order after a load
// followed by setting a new key.
std::vector<std::string> withTheme(std::vector<std::string> keys, std::vector<std::string> more = {}) {
    keys.push_back("theme");
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

class SettingsStoreTest : public testing::Test {
protected:
    void SetUp() override {
        settings.resetForTesting();
        DesktopAppearance::setBrightnessForTesting(Brightness::light);
        SecretStore::setServiceNameForTesting(std::nullopt);
        fs::remove_all(fs::path(PreferencesFile::path()).parent_path());
        clearKeyring();
        logHandler_ = g_log_set_handler("korvel", G_LOG_LEVEL_MASK, &SettingsStoreTest::captureLog, &log);
    }
    void TearDown() override {
        g_log_remove_handler("korvel", logHandler_);
        for (const auto& line : log) EXPECT_EQ(line.find(kPassword), std::string::npos) << "logged: " << line;
        settings.resetForTesting();
        DesktopAppearance::setBrightnessForTesting(std::nullopt);
        SecretStore::setServiceNameForTesting(std::nullopt);
        Clock::setNowForTesting(std::nullopt);
        // The keyring is the session's, shared with the other tests of this program.
        clearKeyring();
    }

    // A fresh start of the program as far as the settings go.
    void freshLoad() {
        // The service name override is left alone: a test that made the secret store unreachable
        // still has it unreachable after this.
        settings.resetForTesting();
        ASSERT_TRUE(runTask(settings.load()));
    }

    // Looks through all lines since SetUp, not only those of the last step.
    bool logged(const std::string& part) const {
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Static because GLib takes a plain function pointer; the vector arrives through data. The
    // line is passed on to the default handler so it still shows in the test output.
    static void captureLog(const gchar*, GLogLevelFlags level, const gchar* message, gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
        g_log_default_handler("korvel", level, message, nullptr);
    }

    SettingsManager& settings = SettingsManager::instance();
    std::vector<std::string> log;

private:
    // The id GLib gave out for the handler, needed to remove it again.
    guint logHandler_ = 0;
};

TEST_F(SettingsStoreTest, FirstStartWithAnEmptyStore) {
    ASSERT_TRUE(runTask(settings.load()));
    EXPECT_EQ(memoryKeys(), withTheme(kDefaultKeys));
    EXPECT_EQ(SettingsManager::getV("eventReminder"), "15");
    EXPECT_EQ(SettingsManager::getV("uiScaling"), "100");
    EXPECT_EQ(SettingsManager::getV("theme"), "korvelLight");
    // The cast gives null for another theme class, so this checks the theme object and not just
    // the setting's name.
    EXPECT_NE(dynamic_cast<const KorvelClassic*>(&settings.theme()), nullptr);
    EXPECT_EQ(settings.uiScalingFactor(), 1.0);
    EXPECT_FALSE(settings.hasLoginCredentials());
    EXPECT_FALSE(fs::exists(PreferencesFile::path())) << "load writes nothing";

    ASSERT_TRUE(runTask(settings.save()));
    EXPECT_EQ(fileKeys(), withTheme(kDefaultKeys));
    GStatBuf st;
    ASSERT_EQ(g_stat(PreferencesFile::path().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, StoredValuesReplaceDefaultsInPlace) {
    writeText(PreferencesFile::path(),
              R"({"latestUpdateChecked": "1.2.0", "uiScaling": "120", "theme": "korvelDark", "badges": "0"})");
    ASSERT_TRUE(runTask(settings.load()));
    // The file's own order (latestUpdateChecked, uiScaling, theme, badges) is not what memory
    // shows. Keys with a default stay in the default's place, the one without follows them, and
    // "theme" ends the list.
    std::vector<std::string> expected = kDefaultKeys;
    expected.push_back("latestUpdateChecked");
    expected.push_back("theme");
    EXPECT_EQ(memoryKeys(), expected);
    EXPECT_EQ(SettingsManager::getV("badges"), "0");
    EXPECT_EQ(settings.uiScalingFactor(), 1.2);
    EXPECT_NE(dynamic_cast<const KorvelDark*>(&settings.theme()), nullptr);
}

TEST_F(SettingsStoreTest, PasswordLivesInTheKeyringOnly) {
    ASSERT_TRUE(runTask(settings.load()));
    settings.setValue("username", "anna");
    settings.setValue("password", kPassword);
    ASSERT_TRUE(runTask(settings.save()));

    EXPECT_EQ(keyringPassword(), kPassword);
    std::string file = readText(PreferencesFile::path());
    EXPECT_EQ(file.find(kPassword), std::string::npos);
    // Ten keys: the eight defaults, "theme", and "username" last because it was set after the
    // load. "password" must not be among them, not even with an empty value.
    EXPECT_EQ(fileKeys(), withTheme(kDefaultKeys, {"username"}));

    // With memory gone, the password can come only from the keyring, found with the user name from
    // the file.
    freshLoad();
    EXPECT_TRUE(settings.hasLoginCredentials());
    EXPECT_EQ(SettingsManager::getV("password"), kPassword);
    EXPECT_EQ(SettingsManager::getV("username"), "anna");

    // An empty password clears the entry.
    settings.setValue("password", "");
    ASSERT_TRUE(runTask(settings.save()));
    EXPECT_EQ(keyringPassword(), std::nullopt);
    EXPECT_FALSE(settings.hasLoginCredentials());

    // So does none, which also drops the key from memory.
    settings.setValue("password", kPassword);
    // Stores the password again, so that the removal below has an item to remove.
    ASSERT_TRUE(runTask(settings.save()));
    EXPECT_EQ(keyringPassword(), kPassword);
    settings.setValue("password", std::nullopt);
    ASSERT_TRUE(runTask(settings.save()));
    EXPECT_EQ(keyringPassword(), std::nullopt);
    EXPECT_EQ(SettingsManager::getV("password"), std::nullopt);
    freshLoad();
    EXPECT_FALSE(settings.hasLoginCredentials());
}

TEST_F(SettingsStoreTest, PasswordFoundInTheFileMovesToTheKeyring) {
    writeText(PreferencesFile::path(),
              std::string(R"({"username": "anna", "password": ")") + kPassword + R"(", "theme": "korvelDark"})");
    ASSERT_TRUE(runTask(settings.load()));
    EXPECT_TRUE(settings.hasLoginCredentials());
    EXPECT_EQ(keyringPassword(), kPassword);
    // The load itself rewrote the file, without a save. It took out the password and nothing else:
    // the defaults were not added.
    EXPECT_EQ(fileKeys(), (std::vector<std::string>{"username", "theme"}));
    EXPECT_EQ(readText(PreferencesFile::path()).find(kPassword), std::string::npos);

    freshLoad();
    EXPECT_TRUE(settings.hasLoginCredentials());
    EXPECT_EQ(SettingsManager::getV("password"), kPassword);
    EXPECT_EQ(SettingsManager::getV("username"), "anna");
}

TEST_F(SettingsStoreTest, NoneRemovesTheKeyFromMemoryAndFile) {
    ASSERT_TRUE(runTask(settings.load()));
    settings.setValue("emLastFetchedChats", "1700000000");
    ASSERT_TRUE(runTask(settings.save()));
    // A key set after the load goes behind "theme".
    EXPECT_EQ(fileKeys().back(), "emLastFetchedChats");

    settings.setValue("emLastFetchedChats", std::nullopt);
    ASSERT_TRUE(runTask(settings.save()));
    EXPECT_EQ(memoryKeys(), withTheme(kDefaultKeys));
    EXPECT_EQ(fileKeys(), withTheme(kDefaultKeys));
}

TEST_F(SettingsStoreTest, UnchangedValuesAreNotWrittenAgain) {
    // Tells whether the file was written: a save puts a new file in place of the old one, so the
    // path gets another inode, while an untouched file keeps its own.
    auto inode = [] {
        GStatBuf st;
        EXPECT_EQ(g_stat(PreferencesFile::path().c_str(), &st), 0);
        return st.st_ino;
    };
    ASSERT_TRUE(runTask(settings.load()));
    ASSERT_TRUE(runTask(settings.save()));
    const auto written = inode();

    ASSERT_TRUE(runTask(settings.save()));
    settings.setValue("pnChats", "1");  // the value it already has
    ASSERT_TRUE(runTask(settings.save()));
    // Values just read from the file count as unchanged too, so a load followed by a save writes
    // nothing.
    freshLoad();
    ASSERT_TRUE(runTask(settings.save()));
    EXPECT_EQ(inode(), written);

    settings.setValue("pnChats", "0");
    ASSERT_TRUE(runTask(settings.save()));
    EXPECT_NE(inode(), written);
    EXPECT_EQ(fileKeys(), withTheme(kDefaultKeys)) << "a changed value keeps its place";
}

TEST_F(SettingsStoreTest, UnusableFileIsKeptAsideAndTheDefaultsApply) {
    const char* contents[] = {
        "{\"pnChats\": \"0\", ",    // cut off
        "[\"pnChats\"]",            // not an object
        "{\"pnChats\": 1}",         // not a text
        "{\"theme\": null}",        // not a text
        "{\"password\": [\"x\"]}",  // not a text
    };
    for (const char* bad : contents) {
        SCOPED_TRACE(bad);
        // Also removes the copy from the previous round, which is why exactly one is expected
        // below.
        fs::remove_all(fs::path(PreferencesFile::path()).parent_path());
        writeText(PreferencesFile::path(), bad);
        freshLoad();
        EXPECT_EQ(memoryKeys(), withTheme(kDefaultKeys));
        // The cut-off text carried "0" for this key before it broke off; "1" shows that nothing of
        // an unusable file is taken over.
        EXPECT_EQ(SettingsManager::getV("pnChats"), "1");
        auto copies = badCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readText(copies[0]), bad);
        EXPECT_TRUE(logged("preferences file unusable"));

        ASSERT_TRUE(runTask(settings.save()));
        EXPECT_EQ(fileKeys(), withTheme(kDefaultKeys));
        EXPECT_EQ(readText(copies[0]), bad) << "the copy outlives the next save";
    }

    // Two damaged files within one second keep two copies.
    Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(1700000000)));
    fs::remove_all(fs::path(PreferencesFile::path()).parent_path());
    // The clock stands still from here on, so the time alone can't keep the two copies apart.
    // Their sorted names must still follow the order in which the files were found.
    writeText(PreferencesFile::path(), "first");
    freshLoad();
    writeText(PreferencesFile::path(), "second");
    freshLoad();
    auto copies = badCopies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(readText(copies[0]), "first");
    EXPECT_EQ(readText(copies[1]), "second");
}

TEST_F(SettingsStoreTest, WithoutASecretStoreThePasswordStaysInMemory) {
    // No service owns this name on the bus, which stands for a desktop without a keyring.
    SecretStore::setServiceNameForTesting("org.korvel.Test.NoSecretStore");
    ASSERT_TRUE(runTask(settings.load()));
    EXPECT_TRUE(logged("secret store not reachable"));
    settings.setValue("username", "anna");
    settings.setValue("password", kPassword);
    // The save succeeds although the password could not be stored; the other values still reach
    // the file.
    ASSERT_TRUE(runTask(settings.save()));

    EXPECT_TRUE(settings.hasLoginCredentials());
    EXPECT_EQ(SettingsManager::getV("password"), kPassword);
    EXPECT_TRUE(logged("password kept in memory only"));
    EXPECT_EQ(readText(PreferencesFile::path()).find(kPassword), std::string::npos);
    EXPECT_EQ(SettingsManager::getV("username"), "anna");
    EXPECT_EQ(keyringPassword(), std::nullopt) << "the real keyring was never asked";

    freshLoad();
    EXPECT_FALSE(settings.hasLoginCredentials()) << "gone with the run";
}

TEST_F(SettingsStoreTest, PasswordInTheFileStaysUntilTheKeyringTakesIt) {
    writeText(PreferencesFile::path(), std::string(R"({"username": "anna", "password": ")") + kPassword + "\"}");
    SecretStore::setServiceNameForTesting("org.korvel.Test.NoSecretStore");
    ASSERT_TRUE(runTask(settings.load()));
    EXPECT_TRUE(settings.hasLoginCredentials());
    // Dropping the password from the file now would lose it, as the keyring can't take it.
    ASSERT_TRUE(runTask(settings.save()));
    // Stored keys keep their places; the defaults follow.
    std::vector<std::string> expected = {"username", "password"};
    expected.insert(expected.end(), kDefaultKeys.begin(), kDefaultKeys.end());
    expected.push_back("theme");
    EXPECT_EQ(fileKeys(), expected);

    // The keyring is back: the next save moves it.
    SecretStore::setServiceNameForTesting(std::nullopt);
    // No value has changed since the last save, yet this one must write, because the password is
    // still waiting in the file.
    ASSERT_TRUE(runTask(settings.save()));
    EXPECT_EQ(keyringPassword(), kPassword);
    // Index 1 is "password"; the other ten keys keep their order.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(fileKeys(), expected);
}

TEST_F(SettingsStoreTest, SignOutWithoutASecretStoreDropsTheOldPasswordFromTheFile) {
    writeText(PreferencesFile::path(), std::string(R"({"password": ")") + kPassword + "\"}");
    SecretStore::setServiceNameForTesting("org.korvel.Test.NoSecretStore");
    ASSERT_TRUE(runTask(settings.load()));
    settings.setValue("password", std::nullopt);
    ASSERT_TRUE(runTask(settings.save()));
    EXPECT_EQ(readText(PreferencesFile::path()).find(kPassword), std::string::npos);
    // The store is still out of reach, so credentials could come only from the file.
    freshLoad();
    EXPECT_FALSE(settings.hasLoginCredentials());
}

// A returning user's main screen starts from the preferences file while the
// secret store is still looking up the password; everyone else waits for it.
TEST_F(SettingsStoreTest, TheMainScreenOfAReturningUserStartsBeforeThePasswordArrives) {
    // One start: file is the preferences text, with an empty one meaning no file at all.
    // startsEarly says whether the screen comes up before the lookup ends, credentialsAfter
    // whether a login is there once it has.
    struct Case {
        const char* name;
        const char* file;
        bool passwordInKeyring;
        bool startsEarly;
        bool credentialsAfter;
    };
    const std::vector<Case> cases = {
        {"stored user and password", R"({"username": "anna", "theme": "korvelDark"})", true, true, true},
        {"stored user, password lost", R"({"username": "anna"})", false, true, false},
        {"no stored user name", R"({"username": ""})", true, false, false},
        {"first start", "", false, false, false},
    };
    // What the settings say at the moment the view starter is called, recorded there because it
    // changes once the lookup ends.
    struct AtStart {
        bool awaiting = false;
        bool credentials = false;
        std::string theme;  // the theme setting the screen is built with
    };
    std::vector<AtStart> starts;
    setViewStarter([&](const StartedView&) {
        starts.push_back({settings.awaitingStoredPassword(), settings.hasLoginCredentials(),
                          SettingsManager::getV("theme").value_or("")});
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the test, so each case clears memory, file and keyring itself.
        settings.resetForTesting();
        fs::remove_all(fs::path(PreferencesFile::path()).parent_path());
        if (*c.file) writeText(PreferencesFile::path(), c.file);
        clearKeyring();
        if (c.passwordInKeyring) {
            GError* error = nullptr;
            secret_password_store_sync(accountSchema(), SECRET_COLLECTION_DEFAULT, "korvel", kPassword, nullptr, &error,
                                       "host", ServiceConfig::current().host.c_str(), "user", "anna", nullptr);
            ASSERT_EQ(error, nullptr) << error->message;
            // True only for the case with an empty user name: the old single item is added, which
            // has no user name to match it to.
            if (std::string(c.file).find("anna") == std::string::npos) {
                ASSERT_TRUE(runTask(SecretStore::storeOldItemForTesting(kPassword)));
            }
        }
        starts.clear();
        bool resumed = false;
        // The captures live in the lambda object, not in the coroutine, so waiter has to outlive
        // the task made from it.
        auto waiter = [&]() -> Task<void> {
            co_await settings.passwordLookedUp();
            resumed = true;
        };
        Task<void> app = app_main({});
        Task<void> waiting = waiter();
        // The main loop has not run since app_main was called, so an entry here was made before
        // any keyring answer could be handled.
        ASSERT_EQ(starts.size(), c.startsEarly ? 1u : 0u);
        if (c.startsEarly) {
            EXPECT_TRUE(starts[0].awaiting);
            EXPECT_FALSE(starts[0].credentials);
            // Built with the stored theme, not the default one.
            if (std::string(c.file).find("korvelDark") != std::string::npos) {
                EXPECT_EQ(starts[0].theme, "korvelDark");
            }
        }
        runTask(std::move(app));
        runTask(std::move(waiting));
        EXPECT_TRUE(resumed);
        // One screen in all: an early start is not repeated when the password arrives, and a late
        // one does happen.
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_FALSE(settings.awaitingStoredPassword());
        EXPECT_EQ(settings.hasLoginCredentials(), c.credentialsAfter);
        // Ending at the sign-in screen with stored credentials says why.
        EXPECT_EQ(settings.storedLoginUnusable(), !c.credentialsAfter && *c.file);
        // An old item nobody can claim stays as it is.
        if (c.passwordInKeyring && std::string(c.file).find("anna") == std::string::npos) {
            EXPECT_EQ(oldItemPassword(), kPassword);
        }
    }
    // The starter refers to starts, a local of this test, so it must not stay installed.
    setViewStarter({});
}

}  // namespace
}  // namespace korvel
