#pragma once

#include <gtkmm/button.h>
#include <gtkmm/overlay.h>

#include <functional>

#include "Views/Icons.h"

namespace korvel {

// Aligns `widget` where the floating button sits: the bottom end corner,
// 16 scaled pixels from both edges (for what replaces the button there).
void placeAtFloatingCorner(Gtk::Widget& widget);

// The round floating action button, in the accent colour.
class FABView : public Gtk::Button {
public:
    // `name` is what a screen reader says for the button.
    FABView(std::function<void()> onPressed, Icon icon, const std::string& name);

    // Shows the button over `overlay`'s content at its bottom end corner.
    void placeOn(Gtk::Overlay& overlay);

private:
    std::function<void()> onPressed_;
    IconView icon_;
};

}  // namespace korvel
