#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <string>

#include "Views/Icons.h"

namespace korvel {

// The bar at the top of a page above the main screen: a back button that
// closes the page, then the title, not centred, lined up with the text of the
// list rows below.
class PageAppBar : public Gtk::Box {
public:
    explicit PageAppBar(const std::string& title);

    void setTitle(const std::string& title) { title_.set_text(title); }
    std::string title() const { return title_.get_text(); }
    Gtk::Button& backButton() { return back_; }

    // The title's indent after the back button: the list row height minus the
    // bar height, never negative.
    static int titleIndent();

private:
    Gtk::Button back_;
    IconView backIcon_;
    Gtk::Label title_;
};

}  // namespace korvel
