#pragma once

#include <gtkmm/label.h>

#include <string>
#include <vector>

#include "Themes/ATheme.h"

namespace korvel {

// A selectable, wrapping text whose web addresses are links that open in the
// desktop's browser. The text is never read as markup.
class TextWithLinks : public Gtk::Label {
public:
    TextWithLinks(const std::string& text, TextStyles style, TextStyles linkStyle);
    void setText(const std::string& text);

    struct Piece {
        std::string text;
        bool link = false;
    };
    // The text split into plain stretches and links, in order.
    static std::vector<Piece> _createSpans(const std::string& text);
    // What a link opens: the address itself, or https:// before one found by its "www." start.
    static std::string linkTarget(const std::string& link);

private:
    bool onActivateLink(const Glib::ustring& uri);
};

}  // namespace korvel
