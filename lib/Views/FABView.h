#pragma once

#include <gtkmm/button.h>

#include <functional>

#include "Views/Icons.h"

namespace korvel {

// The round floating action button, in the accent colour.
class FABView : public Gtk::Button {
public:
    FABView(std::function<void()> onPressed, Icon icon);

private:
    std::function<void()> onPressed_;
    IconView icon_;
};

}  // namespace korvel
