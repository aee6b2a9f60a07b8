/*
 * Keeps the settings in memory as an ordered list of keys and optional values and carries them to
 * two places: the preferences file, and for the password the secret store. load() fills memory
 * from the defaults and the file, derives theme and scaling, and then waits for the secret store.
 * setValue() changes memory alone; save() writes the file if something differs and then has
 * syncPassword() bring the secret store into line. stored_ mirrors the file, storedPassword_ and
 * storedAccount_ the secret store; a refused write leaves them as they were.
 */
#include "Service/SettingsManager.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "Core/Log.h"
#include "Net/ServiceConfig.h"
#include "Service/NotifierManager.h"
#include "Service/PreferencesFile.h"
#include "Service/SecretStore.h"
#include "Themes/KorvelClassic.h"
#include "Themes/KorvelDark.h"

namespace korvel {

namespace {

const std::string passwordKey = "password";

// The settings every start begins with, in this order.
constexpr std::pair<const char*, const char*> defaults[] = {
    {"pnChats", "1"}, {"pnEvents", "1"},    {"pnNotifications", "1"},          {"eventReminder", "15"},
    {"badges", "1"},  {"uiScaling", "100"}, {"unreadNotificationsFirst", "1"}, {"groupNotifications", "1"},
};

// Pairs is deduced together with its constness, so the same search serves the const value() and
// the callers that change or erase the entry found. The first match counts.
template <class Pairs>
auto findKey(Pairs& pairs, const std::string& key) {
    return std::find_if(pairs.begin(), pairs.end(), [&](const auto& kv) { return kv.first == key; });
}

// Replaces a value in place or appends it.
template <class Pairs, class V>
void put(Pairs& pairs, const std::string& key, V value) {
    auto it = findKey(pairs, key);
    if (it != pairs.end())
        it->second = std::move(value);
    else
        pairs.emplace_back(key, std::move(value));
}

// The whole text must be one number that fits an int: "15" gives 15 and "-5" gives -5, while
// "15m", " 15", "+15", an empty text and an overflowing number all give none.
std::optional<int> parseDecimal(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// An empty password means none.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Clears the flag when the scope ends. As a local of a coroutine it lives in the frame, so the
// flag stays set across each co_await and is still cleared on an early return or an exception.
struct FlagReset {
    bool& flag;
    ~FlagReset() { flag = false; }
};

}  // namespace

// A theme is set from the start because theme() dereferences the pointer unconditionally, even
// before load().
SettingsManager::SettingsManager() : theme_(std::make_shared<KorvelClassic>()) {}

SettingsManager& SettingsManager::instance() {
    // Lives until the process ends; never destroyed, so late users at exit are safe.
    static SettingsManager* manager = new SettingsManager();
    return *manager;
}

std::optional<std::string> SettingsManager::getV(const std::string& key) {
    return instance().value(key);
}

// A key that is missing and a key set to none look the same to the caller. The result is a copy,
// so it outlives later changes to values_.
std::optional<std::string> SettingsManager::value(const std::string& key) const {
    auto it = findKey(values_, key);
    return it == values_.end() ? std::nullopt : it->second;
}

Task<bool> SettingsManager::load() {
    // Built aside and moved in as a whole, so values_ never shows defaults that the file is about
    // to override.
    Values fresh;
    for (const auto& [key, value] : defaults) fresh.emplace_back(key, value);
    Stored stored = PreferencesFile::read();
    // put() lets a file value replace its default in place and appends keys without a default.
    for (const auto& [key, value] : stored) put(fresh, key, std::optional<std::string>(value));
    const bool passwordInFile = findKey(stored, passwordKey) != stored.end();
    stored_ = std::move(stored);
    values_ = std::move(fresh);
    // Both read values_, so they have to follow the assignment above. updateTheme() may also add a
    // "theme" value to it.
    updateTheme();
    updateUIScalingFactor();

    // Set before the first suspension, so that whoever awaits passwordLookedUp() meanwhile is
    // queued instead of passing straight through.
    passwordLookupRunning_ = true;
    storedLoginUnusable_ = false;
    std::optional<SecretStore::Account> account = currentAccount();
    SecretStore::Lookup secret;
    if (account) {
        secret = co_await SecretStore::lookupPassword(*account);
        // Once: the single item of older versions becomes this account's.
        if (secret.reachable && !secret.password) secret = co_await SecretStore::adoptOldItem(*account);
        storedAccount_ = account;
        // An unreachable store does not count as a lost password: it has not said whether there is
        // one.
        storedLoginUnusable_ = secret.reachable && !nonEmpty(secret.password) && !passwordInFile;
    } else {
        // Nobody's password can be looked up without a user name; one left
        // there (older versions, a lost preferences file) cannot be used.
        secret.reachable = true;
        // The secret store is asked only if the file holds no password. Counting the store as
        // reachable above makes secretKnown_ true with nothing stored, so syncPassword() has no
        // work while no password is wanted.
        storedLoginUnusable_ = passwordInFile || co_await SecretStore::oldItemExists();
    }
    secretKnown_ = secret.reachable;
    storedPassword_ = nonEmpty(secret.password);
    // A password still in the file (an older installation kept it there) wins.
    if (secret.password && !passwordInFile) put(values_, passwordKey, secret.password);
    // Cleared before the waiters run, so one that awaits again does not queue. The exchange below
    // empties the member first, since a resumed waiter could start another load() and add to the
    // list during the loop. The password is already in values_ when they resume.
    passwordLookupRunning_ = false;
    for (auto waiter : std::exchange(passwordWaiters_, {})) waiter.resume();
    // Moves the file's password over: it is in memory but differs from storedPassword_, so it is
    // stored, and then its entry leaves the file.
    if (passwordInFile) co_await syncPassword();
    co_return true;
}

Task<bool> SettingsManager::save() {
    // The keys are copied because the loop erases from values_, which would invalidate iterators
    // into it.
    std::vector<std::string> keys;
    keys.reserve(values_.size());
    for (const auto& kv : values_) keys.push_back(kv.first);

    Stored next = stored_;
    bool changed = false;
    for (const auto& key : keys) {
        auto it = findKey(values_, key);
        if (it == values_.end()) continue;
        // A value of none marks a deletion: the key leaves memory and, if it was there, the file.
        // A password entry in the file is left to dropStalePasswordFromFile().
        if (!it->second) {
            values_.erase(it);
            auto st = findKey(next, key);
            if (key != passwordKey && st != next.end()) {
                next.erase(st);
                changed = true;
            }
            continue;
        }
        // The password goes to the secret store only.
        if (key == passwordKey) continue;
        auto st = findKey(next, key);
        // Equal values do not count as a change, so a save() without changes does not touch the
        // file.
        if (st != next.end() && st->second == *it->second) continue;
        put(next, key, *it->second);
        changed = true;
    }

    bool ok = true;
    if (changed) {
        // stored_ takes the new state only after a successful write. Otherwise a changed value
        // still differs from it and is written at the next save().
        if (PreferencesFile::write(next))
            stored_ = std::move(next);
        else
            ok = false;
    }
    // Runs even if the write above failed. Its result is not part of the returned one.
    co_await syncPassword();
    co_return ok;
}

// An empty password counts as none, so setting "" removes the stored item just as setting none
// does.
std::optional<std::string> SettingsManager::wantedPassword() const {
    return nonEmpty(value(passwordKey));
}

// Each round compares memory with the recorded state of the secret store, makes one call and
// compares again, because values_ can change during the co_await. A save() arriving meanwhile
// returns from here at once, and its change is picked up by the next round unless the store
// refuses.
Task<bool> SettingsManager::syncPassword() {
    // One pass at a time; the running one loops until it has caught up with memory.
    if (passwordSyncRunning_) co_return true;
    passwordSyncRunning_ = true;
    FlagReset reset{passwordSyncRunning_};
    bool ok = true;
    for (;;) {
        std::optional<std::string> wanted = wantedPassword();
        std::optional<SecretStore::Account> account = currentAccount();
        // With a known state the work is done when the passwords match and, if there is one, the
        // account matches too: the same password under a new user name is stored again. With an
        // unknown state only a wanted password leads to a call, so a store that has not answered
        // is not told to clear anything.
        if (secretKnown_ ? wanted == storedPassword_ && (!wanted || storedAccount_ == account) : !wanted) break;
        if (wanted && !account) {
            debugLog("password without a user name not stored");
            ok = false;
            break;
        }
        // A cleared password is the one of the account it was stored for.
        std::optional<SecretStore::Account> whose = wanted ? account : storedAccount_ ? storedAccount_ : account;
        if (!whose) {
            secretKnown_ = true;
            storedPassword_.reset();
            break;
        }
        bool accepted =
            wanted ? co_await SecretStore::storePassword(*whose, *wanted) : co_await SecretStore::clearPassword(*whose);
        // Ends the pass instead of trying again, which could loop without end. The recorded state
        // stays unchanged, so the next save() sees the difference again.
        if (!accepted) {
            debugLog(wanted ? "password kept in memory only, for this run"
                            : "the stored password could not be removed from the secret store");
            ok = false;
            break;
        }
        // Records what was sent, not what memory holds now, so a change made during the call shows
        // up as a difference in the next round.
        secretKnown_ = true;
        storedPassword_ = wanted;
        storedAccount_ = whose;
    }
    // Reached after a failure too, since the file may hold an outdated password that has to go in
    // either case.
    if (!dropStalePasswordFromFile()) ok = false;
    co_return ok;
}

// With "a" in the file: if memory also has "a", the entry goes once the secret store has it for
// the current account; if memory has "b" or nothing, it goes at once. Returns false only when the
// file could not be written.
bool SettingsManager::dropStalePasswordFromFile() {
    auto it = findKey(stored_, passwordKey);
    if (it == stored_.end()) return true;
    std::optional<std::string> wanted = wantedPassword();
    const bool inSecretStore =
        wanted && secretKnown_ && storedPassword_ == wanted && storedAccount_ && storedAccount_ == currentAccount();
    // Until the secret store has it, the file keeps the one lasting copy of the password in use.
    if (wanted && nonEmpty(it->second) == wanted && !inSecretStore) return true;
    Stored next = stored_;
    // The iterator belongs to stored_, so its offset is applied to the copy: entry 2 there is
    // entry 2 here.
    next.erase(next.begin() + (it - stored_.begin()));
    if (!PreferencesFile::write(next)) return false;
    stored_ = std::move(next);
    debugLog(inSecretStore ? "password moved from the preferences file to the secret store"
                           : "outdated password removed from the preferences file");
    return true;
}

// None marks the key for removal at the next save(). Theme and scaling do not follow by
// themselves; their update methods have to be called.
void SettingsManager::setValue(const std::string& key, std::optional<std::string> value) {
    put(values_, key, std::move(value));
}

// Only "1" is true; a missing value or any other text is false.
bool SettingsManager::getBoolValue(const std::string& key) const {
    return value(key) == "1";
}

// A missing or unreadable number gives 0, which the caller cannot tell from a stored "0".
int SettingsManager::getIntValue(const std::string& key) const {
    auto v = value(key);
    return v ? parseDecimal(*v).value_or(0) : 0;
}

// The host is read anew at each call, so a changed host makes the account differ from
// storedAccount_ just as a changed user name does.
std::optional<SecretStore::Account> SettingsManager::currentAccount() const {
    std::optional<std::string> user = nonEmpty(value("username"));
    if (!user) return std::nullopt;
    return SecretStore::Account{ServiceConfig::current().host, *user};
}

bool SettingsManager::hasLoginCredentials() const {
    return wantedPassword().has_value() && nonEmpty(value("username")).has_value();
}

bool SettingsManager::awaitingStoredPassword() const {
    return passwordLookupRunning_ && nonEmpty(value("username")).has_value();
}

bool SettingsManager::sendOnEnter() const {
    return getBoolValue("sendOnEnter");
}

bool SettingsManager::spellCheckingEnabled() const {
    // A missing value is unequal to "0" and so means on, unlike with getBoolValue().
    return getV("spellChecking") != "0";
}

std::string SettingsManager::spellLanguageKey(std::int64_t chatId) {
    return "spellLanguage." + std::to_string(chatId);
}

bool SettingsManager::groupNotifications() const {
    return getBoolValue("groupNotifications");
}

bool SettingsManager::sortUnreadNotificationsFirst() const {
    return getBoolValue("unreadNotificationsFirst");
}

bool SettingsManager::eventPlatformNotificationsEnabled() const {
    return getBoolValue("pnEvents");
}

int SettingsManager::eventReminderInMinutes() const {
    return getIntValue("eventReminder");
}

// "F-T": the first and the last piece; without "-" both are the one number.
std::optional<int> SettingsManager::notificationTimeLimitFrom() const {
    auto v = value("notificationTimeLimit");
    if (!v || v->empty()) return std::nullopt;
    // "5-30" gives 5 here and 30 below, "15" gives 15 in both. "-30" has no first number and gives
    // none here, but 30 below.
    return parseDecimal(std::string_view(*v).substr(0, v->find('-')));
}

std::optional<int> SettingsManager::notificationTimeLimitTo() const {
    auto v = value("notificationTimeLimit");
    if (!v || v->empty()) return std::nullopt;
    auto dash = v->rfind('-');
    return parseDecimal(dash == std::string::npos ? std::string_view(*v) : std::string_view(*v).substr(dash + 1));
}

void SettingsManager::updateTheme() {
    auto name = value("theme");
    if (name == "korvelDark") {
        theme_ = std::make_shared<KorvelDark>();
    } else if (name == "korvelClassic" || name == "korvelLight") {
        theme_ = std::make_shared<KorvelClassic>();
    } else if (name == "korvelAuto") {
        // Remembered so that handleBrightnessChange() can tell a real change from a repeated
        // report.
        platformBrightness_ = DesktopAppearance::brightness();
        if (platformBrightness_ == Brightness::dark)
            theme_ = std::make_shared<KorvelDark>();
        else
            theme_ = std::make_shared<KorvelClassic>();
    } else {
        // A missing or unknown name falls back to the classic theme and is replaced in memory, so
        // the next save() writes "korvelLight".
        theme_ = std::make_shared<KorvelClassic>();
        setValue("theme", "korvelLight");
    }
}

void SettingsManager::handleBrightnessChange() {
    if (value("theme") != "korvelAuto") return;
    if (DesktopAppearance::brightness() == platformBrightness_) return;
    updateTheme();
    // Sent after the theme is replaced, so listeners that read theme() get the new one.
    NotifierManager::instance().notifyListeners(NotifierEvent::themeChanged);
}

void SettingsManager::updateUIScalingFactor() {
    int percent = getIntValue("uiScaling");
    // 110 gives 1.1. Values outside 80 to 120, and the 0 of a missing or unreadable setting, give
    // 1.0.
    ATheme::setUiScalingFactor((percent >= 80 && percent <= 120) ? percent / 100.0 : 1.0);
}

// The reference should not be kept across updateTheme(), which replaces the object even if the
// theme's name is unchanged.
const ATheme& SettingsManager::theme() const {
    return *theme_;
}

// For example "korvelAuto_dark_110". The middle part is the brightness last read under korvelAuto,
// so other themes do not refresh it.
std::string SettingsManager::getThemeKey() const {
    return value("theme").value_or("") + "_" + (platformBrightness_ == Brightness::dark ? "dark" : "light") + "_" +
           value("uiScaling").value_or("");
}

// A load() or save() still suspended would go on afterwards and write into the cleared state, so
// none should be pending.
void SettingsManager::resetForTesting() {
    values_.clear();
    theme_ = std::make_shared<KorvelClassic>();
    platformBrightness_ = Brightness::light;
    ATheme::setUiScalingFactor(1.0);
    stored_.clear();
    secretKnown_ = false;
    storedPassword_.reset();
    storedAccount_.reset();
    storedLoginUnusable_ = false;
    passwordSyncRunning_ = false;
    passwordLookupRunning_ = false;
    passwordWaiters_.clear();
}

}  // namespace korvel
