#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Task.h"

namespace korvel {

class ATheme;

enum class SettingItemType { toggle, select, slider, action };

enum class Brightness { light, dark };

// Every persisted setting, as text values under text keys, plus what is
// derived from them: the theme, the UI scaling factor and the theme key.
class SettingsManager {
public:
    using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;

    static SettingsManager& instance();
    static std::optional<std::string> getV(const std::string& key);

    Task<bool> load();
    Task<bool> save();
    void setValue(const std::string& key, std::optional<std::string> value);

    bool getBoolValue(const std::string& key) const;
    int getIntValue(const std::string& key) const;
    bool hasLoginCredentials() const;
    bool sendOnEnter() const;
    bool groupNotifications() const;
    bool sortUnreadNotificationsFirst() const;
    bool eventPlatformNotificationsEnabled() const;
    int eventReminderInMinutes() const;
    std::optional<int> notificationTimeLimitFrom() const;
    std::optional<int> notificationTimeLimitTo() const;

    void updateTheme();
    void handleBrightnessChange();
    void updateUIScalingFactor();
    const ATheme& theme() const;
    double uiScalingFactor() const { return uiScalingFactor_; }
    Brightness platformBrightness() const { return platformBrightness_; }
    std::string getThemeKey() const;

    const Values& values() const { return values_; }

private:
    SettingsManager();
    std::optional<std::string> value(const std::string& key) const;

    Values values_;
    std::shared_ptr<const ATheme> theme_;
    Brightness platformBrightness_ = Brightness::light;
    double uiScalingFactor_ = 1.0;
};

}  // namespace korvel
