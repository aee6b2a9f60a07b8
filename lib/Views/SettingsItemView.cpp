#include "Views/SettingsItemView.h"

#include <algorithm>

#include "Views/Accessibility.h"
#include "Views/Style.h"

namespace korvel {

SettingsItemView::SettingsItemView(Params params) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), params_(std::move(params)) {
    const ATheme& theme = currentTheme();
    const bool large = params_.kind == SettingItemType::slider || params_.kind == SettingItemType::text;
    const int height = px(theme.getElementSize(large ? Elements::largeSettingsRow : Elements::settingsRow));
    const int pad = px(theme.getBoxPadding(Sizes::medium));

    title_.set_xalign(0);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_single_line_mode(true);
    setTextStyle(title_, TextStyles::listMain);
    titles_.pack_start(title_, Gtk::PACK_SHRINK);
    titles_.set_valign(Gtk::ALIGN_CENTER);
    if (large) {
        subtitle_.set_xalign(0);
        subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
        setTextStyle(subtitle_, TextStyles::listSub);
        titles_.pack_start(subtitle_, Gtk::PACK_SHRINK);
    }
    row_.set_margin_start(pad);
    row_.set_margin_end(pad);
    row_.set_margin_top(pad);
    row_.set_margin_bottom(pad);
    row_.set_spacing(pad);
    row_.pack_start(titles_, Gtk::PACK_EXPAND_WIDGET);

    switch (params_.kind) {
        case SettingItemType::toggle:
            switch_.set_valign(Gtk::ALIGN_CENTER);
            switch_.property_active().signal_changed().connect([this] {
                // A copy: the handler may replace this row's parameters while it runs.
                if (auto onTap = params_.onTap; !updating_ && onTap) onTap();
            });
            row_.pack_end(switch_, Gtk::PACK_SHRINK);
            break;
        case SettingItemType::slider:
            scale_.set_draw_value(false);
            scale_.set_valign(Gtk::ALIGN_CENTER);
            scale_.set_size_request(px(theme.scaledSize(200)), -1);
            scale_.set_increments(1, 1);
            scale_.signal_value_changed().connect([this] {
                if (updating_) return;
                if (auto changed = params_.onSliderChanged) changed(scale_.get_value());
                // A drag commits on release; a click or key commits at once.
                sliderChanged_ = true;
                if (!dragging_) releaseSlider();
            });
            scale_.signal_button_press_event().connect(
                [this](GdkEventButton*) {
                    dragging_ = true;
                    return false;
                },
                false);
            scale_.signal_button_release_event().connect(
                [this](GdkEventButton*) {
                    dragging_ = false;
                    releaseSlider();
                    return false;
                },
                false);
            passWheelToPage(scale_);
            row_.pack_end(scale_, Gtk::PACK_SHRINK);
            break;
        case SettingItemType::select:
            combo_.set_valign(Gtk::ALIGN_CENTER);
            setTextStyle(combo_, TextStyles::listSetting);
            passWheelToPage(combo_);
            combo_.signal_changed().connect([this] {
                int index = combo_.get_active_row_number();
                if (updating_ || index < 0 || index >= int(comboValues_.size())) return;
                if (auto onSelect = params_.onSelect) onSelect(comboValues_[index]);
            });
            row_.pack_end(combo_, Gtk::PACK_SHRINK);
            break;
        case SettingItemType::text:
            // Taken when the user is done: Enter or leaving the field.
            entry_.signal_activate().connect([this] { commitText(); });
            focusOut_ = entry_.signal_focus_out_event().connect([this](GdkEventFocus*) {
                commitText();
                return false;
            });
            titles_.pack_start(entry_, Gtk::PACK_SHRINK);
            break;
        case SettingItemType::action: break;
    }

    if (params_.kind == SettingItemType::action) {
        // The whole row is the button.
        button_.set_relief(Gtk::RELIEF_NONE);
        addClass(button_, "settings-action");
        button_.add(row_);
        button_.set_size_request(-1, height);
        button_.signal_clicked().connect([this] {
            if (auto onTap = params_.onTap) onTap();
        });
        pack_start(button_, Gtk::PACK_EXPAND_WIDGET);
    } else {
        addClass(*this, "settings-row");
        pack_start(row_, Gtk::PACK_EXPAND_WIDGET);
    }
    set_size_request(-1, height);
    show_all();
    apply();
}

SettingsItemView::~SettingsItemView() {
    // The field loses the focus as it goes: nothing is taken from a screen being torn down.
    focusOut_.disconnect();
}

// Replaces the callbacks along with the values. The handlers read params_ at each signal, so they
// need no reconnecting.
void SettingsItemView::update(Params params) {
    params_ = std::move(params);
    apply();
}

void SettingsItemView::releaseSlider() {
    if (!sliderChanged_) return;
    // Cleared before the callback runs, so a nested call from it cannot save the same change
    // twice.
    sliderChanged_ = false;
    if (auto released = params_.onSliderReleased; params_.kind == SettingItemType::slider && released) released();
}

void SettingsItemView::commitText() {
    if (updating_ || entry_.get_text() == params_.currentValue.value_or("")) return;
    params_.currentValue = entry_.get_text();
    if (auto onSelect = params_.onSelect) onSelect(entry_.get_text());
}

void SettingsItemView::passWheelToPage(Gtk::Widget& control) {
    // The wheel scrolls the page: a value changes only by a drag, a click or a key.
    control.signal_scroll_event().connect(
        [this](GdkEventScroll* event) {
            // Starts at the row's parent, so the event climbs to the scrolling container without
            // coming back to this control.
            if (Gtk::Widget* parent = get_parent())
                gtk_propagate_event(parent->gobj(), reinterpret_cast<GdkEvent*>(event));
            // Stops the control's own scroll handler, which runs after this one because of the
            // false below.
            return true;
        },
        false);
}

void SettingsItemView::apply() {
    updating_ = true;
    title_.set_text(params_.title);
    subtitle_.set_text(params_.subtitle);
    switch (params_.kind) {
        case SettingItemType::toggle: switch_.set_active(params_.switchValue); break;
        case SettingItemType::slider: {
            double top = std::max<double>(0, double(params_.values.size()) - 1);
            scale_.set_range(0, std::max(top, 1e-9));
            scale_.set_value(params_.sliderPosition);
            break;
        }
        case SettingItemType::select: {
            if (comboValues_ != params_.values) {
                comboValues_ = params_.values;
                combo_.remove_all();
                for (const std::string& value : comboValues_) {
                    std::string label = value;
                    if (params_.labels) {
                        auto it = params_.labels->find(value);
                        if (it != params_.labels->end()) label = it->second;
                    }
                    combo_.append(label);
                }
            }
            auto it = params_.currentValue ? std::find(comboValues_.begin(), comboValues_.end(), *params_.currentValue)
                                           : comboValues_.end();
            combo_.set_active(it == comboValues_.end() ? -1 : int(it - comboValues_.begin()));
            break;
        }
        case SettingItemType::text:
            // What the user is typing stays until it is committed.
            if (!entry_.has_focus()) entry_.set_text(params_.currentValue.value_or(""));
            break;
        case SettingItemType::action: break;
    }
    updating_ = false;
    // The control reads as its row's title; a slider adds the value its subtitle shows.
    switch (params_.kind) {
        case SettingItemType::toggle: setAccessibleName(switch_, params_.title); break;
        case SettingItemType::slider:
            setAccessibleName(scale_, spokenSentence({params_.title, params_.subtitle}));
            break;
        case SettingItemType::select: setAccessibleName(combo_, params_.title); break;
        case SettingItemType::text: setAccessibleName(entry_, spokenSentence({params_.title, params_.subtitle})); break;
        case SettingItemType::action:
            setAccessibleName(button_, spokenSentence({params_.title, params_.subtitle}));
            break;
    }
}

}  // namespace korvel
