#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/switch.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Service/SettingsManager.h"

namespace korvel {

// One row of the settings screen: a title (and a subtitle for sliders) with a
// switch, a stepping slider or a drop-down on the right, a text field below
// it, or a whole-row button.
class SettingsItemView : public Gtk::Box {
public:
    struct Params {
        std::string title;
        bool switchValue = false;
        double sliderPosition = 0;
        std::vector<std::string> values;
        std::optional<std::string> currentValue;
        std::optional<std::map<std::string, std::string>> labels;
        std::string subtitle;
        SettingItemType kind = SettingItemType::action;
        std::function<void()> onTap;
        std::function<void(double)> onSliderChanged;
        std::function<void()> onSliderReleased;
        std::function<void(std::string)> onSelect;  // also a text field's text, once committed
    };

    explicit SettingsItemView(Params params);
    ~SettingsItemView() override;
    // Shows new values without rebuilding the controls (a slider keeps its drag).
    void update(Params params);

    SettingItemType kind() const { return params_.kind; }
    std::string title() const { return title_.get_text(); }
    std::string subtitle() const { return subtitle_.get_text(); }
    Gtk::Switch* toggle() { return params_.kind == SettingItemType::toggle ? &switch_ : nullptr; }
    Gtk::Scale* slider() { return params_.kind == SettingItemType::slider ? &scale_ : nullptr; }
    Gtk::ComboBoxText* select() { return params_.kind == SettingItemType::select ? &combo_ : nullptr; }
    Gtk::Button* action() { return params_.kind == SettingItemType::action ? &button_ : nullptr; }
    Gtk::Entry* textField() { return params_.kind == SettingItemType::text ? &entry_ : nullptr; }
    // A slider released by the user: saves a changed value.
    void releaseSlider();

private:
    void apply();
    void passWheelToPage(Gtk::Widget& control);
    void commitText();

    Params params_;
    bool updating_ = false;
    bool dragging_ = false;       // a pointer button is down on the slider
    bool sliderChanged_ = false;  // a value shown but not yet saved
    Gtk::Button button_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box titles_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label title_, subtitle_;
    Gtk::Switch switch_;
    Gtk::Scale scale_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::ComboBoxText combo_;
    Gtk::Entry entry_;
    sigc::connection focusOut_;
    std::vector<std::string> comboValues_;
};

}  // namespace korvel
