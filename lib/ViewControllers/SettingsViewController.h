#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <string>
#include <vector>

#include "Views/SettingsItemView.h"

namespace korvel {

// The settings tab: thirteen rows in a fixed order, each editing one setting
// or running one action. Every build reads the settings as they are in memory.
class SettingsViewController : public Gtk::ScrolledWindow {
public:
    SettingsViewController();

    void rebuild();
    // The rows in order, and one by its key ("pnChats", "logout", ...).
    const std::vector<std::unique_ptr<SettingsItemView>>& rows() const { return rows_; }
    SettingsItemView* row(const std::string& key) const;

    static double sliderIndex(double position, std::size_t count);
    static void showAboutDialog(Gtk::Widget& context);

private:
    struct Row {
        std::string key;
        SettingItemType kind;
    };
    SettingsItemView::Params params(const Row& row);
    // Keys by value: a row's handler (and what it captured) may be replaced while it runs.
    void toggle(std::string key);
    void slide(std::string key, const std::vector<std::string>& values, double position);
    void select(std::string key, std::string value);
    void afterChange(std::string key);

    std::vector<Row> layout_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<SettingsItemView>> rows_;
};

}  // namespace korvel
