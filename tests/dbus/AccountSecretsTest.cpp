// Passwords per account in the session's real keyring: each item is found by
// the service host and the user name, and neither another account nor the
// single item of older versions ever reads or replaces it.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Service/SecretStore.h"
#include "support/MainLoop.h"

namespace korvel {
namespace {

using test::runTask;
using Account = SecretStore::Account;

// SECRET_SCHEMA_NONE makes libsecret match the schema name as well as the attributes, so a search
// with this schema does not return items stored under the account schema. The attribute list ends
// at the entry with a null name.
const SecretSchema kOldSchema = {"org.korvel.Korvel.Password",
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
const SecretSchema kAccountSchema = {"org.korvel.Korvel.Account",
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

// Every korvel item in the keyring, asked afresh, as "label|host|user|password"
// (the old item: "label|old|password").
std::vector<std::string> keyringItems() {
    // Reads straight through libsecret instead of SecretStore, so a mistake in the store's own
    // lookup cannot hide a wrong or surplus item.
    std::vector<std::string> items;
    for (const SecretSchema* schema : {&kOldSchema, &kAccountSchema}) {
        // An empty attribute table puts no condition on host, user or key, so the search matches
        // whatever is stored under the schema.
        GHashTable* none = g_hash_table_new(g_str_hash, g_str_equal);
        GError* error = nullptr;
        // Without SECRET_SEARCH_ALL libsecret returns a single match, and without
        // SECRET_SEARCH_LOAD_SECRETS the items come back without their passwords.
        GList* found = secret_service_search_sync(
            nullptr, schema, none, SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
        g_hash_table_unref(none);
        // EXPECT is used because ASSERT needs a function returning void. After a failed search the
        // list is null and the loop below adds nothing.
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
        for (GList* i = found; i; i = i->next) {
            auto* item = SECRET_ITEM(i->data);
            GHashTable* attributes = secret_item_get_attributes(item);
            // Copies the value into a string, because the pointer belongs to the attribute table,
            // which is released at the end of the pass. A missing attribute becomes an empty
            // string.
            auto attribute = [&](const char* key) {
                auto* v = static_cast<const char*>(g_hash_table_lookup(attributes, key));
                return std::string(v ? v : "");
            };
            gchar* label = secret_item_get_label(item);
            SecretValue* value = secret_item_get_secret(item);
            // An item whose secret was not loaded gives null here and is listed with an empty
            // password, so it still shows up in a comparison.
            std::string text = value ? secret_value_get_text(value) : "";
            if (value) secret_value_unref(value);
            // The conditional spans the whole concatenation: an old item gives "old", an account
            // item gives for example "chat.example.com|anna".
            std::string where = schema == &kOldSchema ? "old" : attribute("host") + "|" + attribute("user");
            items.push_back(std::string(label) + "|" + where + "|" + text);
            g_free(label);
            g_hash_table_unref(attributes);
        }
        // The list holds a reference to each item, so both the items and the list nodes are
        // released.
        g_list_free_full(found, g_object_unref);
    }
    // The order of search results is not fixed, so the lines are sorted to be comparable. The
    // order is by byte: "Korvel" comes before "korvel", and "anna@127" before "anna@chat".
    std::sort(items.begin(), items.end());
    return items;
}

class AccountSecretsTest : public testing::Test {
protected:
    void SetUp() override { clearAll(); }
    void TearDown() override { clearAll(); }
    void clearAll() {
        for (const Account& a : {anna, annaElsewhere, bob}) ASSERT_TRUE(runTask(SecretStore::clearPassword(a)));
        secret_password_clear_sync(&kOldSchema, nullptr, nullptr, "key", "password", nullptr);
        // Other tests of this program share the session's keyring: whatever they left, of any account.
        GError* error = nullptr;
        secret_password_clear_sync(&kAccountSchema, nullptr, &error, nullptr);
        ASSERT_EQ(error, nullptr) << error->message;
    }

    // The three accounts overlap on purpose: two share the user name and two share the host, so a
    // lookup by just one of the attributes would mix up a pair of them.
    const Account anna{"chat.example.com", "anna"};
    const Account annaElsewhere{"127.0.0.1:8443", "anna"};
    const Account bob{"chat.example.com", "bob"};
};

TEST_F(AccountSecretsTest, EachAccountHasItsOwnLabelledItem) {
    ASSERT_TRUE(runTask(SecretStore::storePassword(anna, "anna-real")));
    // A second profile signed in to the stand-in service, same user name.
    ASSERT_TRUE(runTask(SecretStore::storePassword(annaElsewhere, "anna-sandbox")));
    // Same host as the first account, so this must add an item beside Anna's and not overwrite it.
    ASSERT_TRUE(runTask(SecretStore::storePassword(bob, "bob-pw")));
    EXPECT_EQ(keyringItems(), (std::vector<std::string>{
                                  "korvel password for anna@127.0.0.1:8443|127.0.0.1:8443|anna|anna-sandbox",
                                  "korvel password for anna@chat.example.com|chat.example.com|anna|anna-real",
                                  "korvel password for bob@chat.example.com|chat.example.com|bob|bob-pw",
                              }));
    // The two lookups differ in host alone, so they prove that the host takes part in finding an
    // item.
    EXPECT_EQ(runTask(SecretStore::lookupPassword(anna)).password, "anna-real");
    EXPECT_EQ(runTask(SecretStore::lookupPassword(annaElsewhere)).password, "anna-sandbox");

    // Replacing and clearing one leaves the others as they are.
    ASSERT_TRUE(runTask(SecretStore::storePassword(annaElsewhere, "changed")));
    ASSERT_TRUE(runTask(SecretStore::clearPassword(bob)));
    // Two lines remain: the changed password replaced its item without adding a second one, and
    // Bob's removal did not touch Anna's item on the same host.
    EXPECT_EQ(keyringItems(), (std::vector<std::string>{
                                  "korvel password for anna@127.0.0.1:8443|127.0.0.1:8443|anna|changed",
                                  "korvel password for anna@chat.example.com|chat.example.com|anna|anna-real",
                              }));
}

TEST_F(AccountSecretsTest, TheOldItemMovesOnceAndNeverReplacesAnAccountsItem) {
    // Bob's item has to exist before adoption is tried, because the first half of the test depends
    // on an account item winning over the old one.
    ASSERT_TRUE(runTask(SecretStore::storePassword(bob, "bob-pw")));
    ASSERT_TRUE(runTask(SecretStore::storeOldItemForTesting("old-pw")));
    ASSERT_TRUE(runTask(SecretStore::oldItemExists()));

    // Bob has his own item: the old one stays for whoever it was written for.
    EXPECT_EQ(runTask(SecretStore::adoptOldItem(bob)).password, "bob-pw");
    // Adopting for Bob returned his own password and wrote nothing, so both items are still here
    // with their first values.
    EXPECT_EQ(keyringItems(), (std::vector<std::string>{
                                  "Korvel password|old|old-pw",
                                  "korvel password for bob@chat.example.com|chat.example.com|bob|bob-pw",
                              }));

    // Anna has none: it becomes hers and is gone as an old item.
    EXPECT_EQ(runTask(SecretStore::adoptOldItem(anna)).password, "old-pw");
    // The moved item has the label and attributes of an account item, so later lookups find it
    // like one that was stored directly.
    EXPECT_EQ(keyringItems(), (std::vector<std::string>{
                                  "korvel password for anna@chat.example.com|chat.example.com|anna|old-pw",
                                  "korvel password for bob@chat.example.com|chat.example.com|bob|bob-pw",
                              }));
    EXPECT_FALSE(runTask(SecretStore::oldItemExists()));
    // Once: another account finds nothing left to take.
    SecretStore::Lookup again = runTask(SecretStore::adoptOldItem(annaElsewhere));
    // An unreachable keyring could give no password either, so the test first makes sure that the
    // keyring answered.
    EXPECT_TRUE(again.reachable);
    EXPECT_EQ(again.password, std::nullopt);
}

}  // namespace
}  // namespace korvel
