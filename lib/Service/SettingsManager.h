#pragma once

#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Task.h"
#include "Service/SecretStore.h"
#include "Themes/ATheme.h"
#include "Themes/DesktopAppearance.h"

namespace korvel {

enum class SettingItemType { toggle, select, slider, action, text };

// Every persisted setting, as text values under text keys, plus what is
// derived from them: the theme, the UI scaling factor and the theme key.
// The password is kept in the desktop's secret store, never in the preferences file.
class SettingsManager {
public:
    using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;

    static SettingsManager& instance();
    static std::optional<std::string> getV(const std::string& key);

    // The preferences file's values are in place as soon as this is called;
    // the password follows when the secret store has answered.
    Task<bool> load();
    // False when the preferences could not be written (logged). A secret store that
    // cannot be reached leaves the password in memory for this run only.
    Task<bool> save();
    void setValue(const std::string& key, std::optional<std::string> value);

    bool getBoolValue(const std::string& key) const;
    int getIntValue(const std::string& key) const;
    // A user name and a password: a sign-in can be tried.
    bool hasLoginCredentials() const;
    // The last load found a stored sign-in it cannot use (a password without
    // a user name, or a user name whose password is gone): the sign-in screen
    // says so until the next sign-in.
    bool storedLoginUnusable() const { return storedLoginUnusable_; }
    void clearStoredLoginUnusable() { storedLoginUnusable_ = false; }
    // A signed-in user's name is stored and the secret store has not yet said
    // whether it holds the password: the main screen can already be built.
    bool awaitingStoredPassword() const;
    // Resumes the caller once the secret store's answer of the running load is in.
    struct PasswordLookup {
        SettingsManager& settings;
        bool await_ready() const noexcept { return !settings.passwordLookupRunning_; }
        void await_suspend(std::coroutine_handle<> caller) { settings.passwordWaiters_.push_back(caller); }
        void await_resume() const noexcept {}
    };
    PasswordLookup passwordLookedUp() { return PasswordLookup{*this}; }
    bool sendOnEnter() const;
    bool groupNotifications() const;
    bool sortUnreadNotificationsFirst() const;
    bool eventPlatformNotificationsEnabled() const;
    // "spellChecking": on unless switched off ("0").
    bool spellCheckingEnabled() const;
    // The key under which a chat's spell checking language is kept.
    static std::string spellLanguageKey(std::int64_t chatId);
    int eventReminderInMinutes() const;
    std::optional<int> notificationTimeLimitFrom() const;
    std::optional<int> notificationTimeLimitTo() const;

    void updateTheme();
    void handleBrightnessChange();
    void updateUIScalingFactor();
    const ATheme& theme() const;
    double uiScalingFactor() const { return ATheme::uiScalingFactor(); }
    Brightness platformBrightness() const { return platformBrightness_; }
    std::string getThemeKey() const;

    const Values& values() const { return values_; }

    // Back to the state of a fresh process: no values, classic theme, light, factor 1.
    void resetForTesting();

private:
    using Stored = std::vector<std::pair<std::string, std::string>>;

    SettingsManager();
    std::optional<std::string> value(const std::string& key) const;
    std::optional<std::string> wantedPassword() const;
    // The service host and the stored user name; none without a user name.
    std::optional<SecretStore::Account> currentAccount() const;
    Task<bool> syncPassword();
    bool dropStalePasswordFromFile();

    Values values_;
    std::shared_ptr<const ATheme> theme_;
    Brightness platformBrightness_ = Brightness::light;

    // What the preferences file holds, as last read or written.
    Stored stored_;
    // What the secret store holds, once it has answered.
    bool secretKnown_ = false;
    std::optional<std::string> storedPassword_;
    // Whose item storedPassword_ is.
    std::optional<SecretStore::Account> storedAccount_;
    bool storedLoginUnusable_ = false;
    bool passwordSyncRunning_ = false;
    bool passwordLookupRunning_ = false;
    std::vector<std::coroutine_handle<>> passwordWaiters_;
};

}  // namespace korvel
