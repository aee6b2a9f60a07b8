#include "Views/TextWithLinks.h"

#include <glib.h>

#include <memory>

#include "EntityManagers/EntityManager.h"
#include "Views/MessageText.h"
#include "Views/Style.h"

namespace korvel {

namespace {

std::string escaped(const std::string& text) {
    gchar* e = g_markup_escape_text(text.c_str(), -1);
    std::string out(e);
    g_free(e);
    return out;
}

}  // namespace

std::vector<TextWithLinks::Piece> TextWithLinks::_createSpans(const std::string& text) {
    std::vector<Piece> pieces;
    for (TextPiece& piece : splitLinks(text)) pieces.push_back({std::move(piece.text), piece.isLink});
    return pieces;
}

std::string TextWithLinks::linkTarget(const std::string& link) {
    return korvel::linkTarget(link);
}

TextWithLinks::TextWithLinks(const std::string& text, TextStyles style, TextStyles linkStyle) {
    setTextStyle(*this, style);
    std::string linkClass = "lk-" + toString(linkStyle).substr(sizeof("TextStyles.") - 1);
    get_style_context()->add_class(linkClass);
    set_line_wrap(true);
    set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    set_selectable(true);
    set_xalign(0);
    set_track_visited_links(false);
    signal_activate_link().connect(sigc::mem_fun(*this, &TextWithLinks::onActivateLink), false);
    setText(text);
}

void TextWithLinks::setText(const std::string& text) {
    std::string markup;
    for (const Piece& piece : _createSpans(text)) {
        if (piece.link)
            // GTK underlines every <a>; links are drawn in their colour only.
            markup += "<a href=\"" + escaped(linkTarget(piece.text)) + "\"><span underline=\"none\">" +
                      escaped(piece.text) + "</span></a>";
        else
            markup += escaped(piece.text);
    }
    set_markup(markup);
}

bool TextWithLinks::onActivateLink(const Glib::ustring& uri) {
    EntityManager::instance().openExternalUrl(uri);
    return true;
}

}  // namespace korvel
