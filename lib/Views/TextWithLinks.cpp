#include "Views/TextWithLinks.h"

#include <glib.h>
#include <gtkmm/clipboard.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "EntityManagers/EntityManager.h"
#include "Views/DisplayText.h"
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

TextWithLinks::TextWithLinks(const std::string& text, TextStyles style, TextStyles linkStyle,
                             std::optional<std::size_t> cut) {
    setTextStyle(*this, style);
    std::string linkClass = "lk-" + toString(linkStyle).substr(sizeof("TextStyles.") - 1);
    get_style_context()->add_class(linkClass);
    set_line_wrap(true);
    set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    set_selectable(true);
    set_xalign(0);
    set_track_visited_links(false);
    signal_activate_link().connect(sigc::mem_fun(*this, &TextWithLinks::onActivateLink), false);
    g_signal_connect_after(
        gobj(), "copy-clipboard",
        G_CALLBACK(+[](GtkLabel*, gpointer self) { static_cast<TextWithLinks*>(self)->onCopyClipboard(); }), this);
    setText(text, cut);
}

void TextWithLinks::setText(const std::string& text, std::optional<std::size_t> cut) {
    setPieces(cut ? collapsedPieces(text, *cut) : splitLinks(text), cut.has_value());
}

void TextWithLinks::setPieces(const std::vector<TextPiece>& pieces, bool more) {
    std::string markup;
    // Long runs get places to wrap, on screen only. GTK underlines every <a>;
    // links are drawn in their colour only.
    for (const TextPiece& piece : pieces) {
        if (piece.isLink)
            markup += "<a href=\"" + escaped(linkTarget(piece.text)) + "\"><span underline=\"none\">" +
                      escaped(withBreakOpportunities(piece.text)) + "</span></a>";
        else
            markup += escaped(withBreakOpportunities(piece.text));
    }
    if (more) markup += "…";
    collapsed_ = more;
    unwrapped_.reset();
    heightForWidth_.clear();
    set_markup(markup);
}

// GTK takes a wrapping label's minimum size from a layout at width 0, a
// cluster or two to a line, and Pango shapes the rest of the paragraph again
// for every line it breaks: quadratic in the text (a piece of 2,000
// characters took 10-15 ms per query). One unwrapped layout gives the same
// figures: its width, and its widest cluster, since the text may wrap
// between any two clusters.
TextWithLinks::Unwrapped TextWithLinks::measureUnwrapped() const {
    auto* self = const_cast<TextWithLinks*>(this);
    Glib::RefPtr<Pango::Layout> layout = self->get_layout()->copy();
    layout->set_width(-1);
    PangoRectangle logical{};
    pango_layout_get_extents(layout->gobj(), nullptr, &logical);
    int widest = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(layout->gobj());
    do {
        PangoRectangle cluster{};
        pango_layout_iter_get_cluster_extents(iter, nullptr, &cluster);
        widest = std::max(widest, cluster.width);
    } while (pango_layout_iter_next_cluster(iter));
    pango_layout_iter_free(iter);
    auto context = self->get_style_context();
    const Gtk::Border padding = context->get_padding(context->get_state());
    const Gtk::Border border = context->get_border(context->get_state());
    const int across = padding.get_left() + padding.get_right() + border.get_left() + border.get_right();
    const int down = padding.get_top() + padding.get_bottom() + border.get_top() + border.get_bottom();
    return {PANGO_PIXELS_CEIL(logical.width) + across, PANGO_PIXELS_CEIL(widest) + across,
            PANGO_PIXELS_CEIL(logical.height) + down};
}

void TextWithLinks::get_preferred_width_vfunc(int& minimum, int& natural) const {
    if (!unwrapped_) unwrapped_ = measureUnwrapped();
    natural = unwrapped_->width;
    minimum = std::min(unwrapped_->widestCluster, natural);
}

// Asked only for a size without a width (the label is always laid out height
// for width): the natural height, as the text stands on its own lines.
void TextWithLinks::get_preferred_height_vfunc(int& minimum, int& natural) const {
    if (!unwrapped_) unwrapped_ = measureUnwrapped();
    minimum = natural = unwrapped_->height;
}

void TextWithLinks::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    auto it = heightForWidth_.find(width);
    if (it == heightForWidth_.end()) {
        Gtk::Label::get_preferred_height_for_width_vfunc(width, minimum, natural);
        if (heightForWidth_.size() > 16) heightForWidth_.clear();
        it = heightForWidth_.emplace(width, std::make_pair(minimum, natural)).first;
    }
    std::tie(minimum, natural) = it->second;
}

void TextWithLinks::on_style_updated() {
    unwrapped_.reset();
    heightForWidth_.clear();
    Gtk::Label::on_style_updated();
}

// The selection is copied without the break opportunities added for display.
void TextWithLinks::onCopyClipboard() {
    int start = 0, end = 0;
    if (!get_selection_bounds(start, end)) return;
    Glib::ustring shown = get_text();
    const int from = std::min(start, end), to = std::max(start, end);
    std::string copied = withoutBreakOpportunities(shown.substr(from, to - from));
    get_clipboard("CLIPBOARD")->set_text(copied);
}

bool TextWithLinks::onActivateLink(const Glib::ustring& uri) {
    EntityManager::instance().openExternalUrl(uri);
    return true;
}

}  // namespace korvel
