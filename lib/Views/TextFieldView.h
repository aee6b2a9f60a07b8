#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <memory>
#include <optional>
#include <string>

#include "Views/Icons.h"

namespace korvel {

// A one-line input with a hint and an underline, optionally with an icon at
// its end (the magnifier of the search fields). Text style `chatNewMessage`,
// cursor in the text colour.
class TextFieldView : public Gtk::Box {
public:
    TextFieldView(const std::string& hint, std::optional<Icon> trailingIcon = std::nullopt);

    Gtk::Entry& entry() { return entry_; }
    std::string text() const { return entry_.get_text(); }
    void setText(const std::string& text) { entry_.set_text(text); }

private:
    Gtk::Entry entry_;
    std::unique_ptr<IconView> icon_;
};

}  // namespace korvel
