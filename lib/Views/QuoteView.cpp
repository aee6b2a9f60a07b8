/*
 * Shows a quote and its author as one label beside a painted line. The full strings stay in quote_
 * and author_, while toggle() flips expanded_ and refresh() derives the label's text and
 * attributes from them again.
 */
#include "Views/QuoteView.h"

#include <pangomm/attrlist.h>

#include "Views/Accessibility.h"
#include "Views/MessageText.h"
#include "Views/Style.h"

namespace korvel {

namespace {

// A theme text style as Pango attributes over [start, end) bytes of a label's text.
void addStyle(Pango::AttrList& attributes, TextStyles style, unsigned start, unsigned end) {
    TextStyle s = currentTheme().getStyle(style);
    auto put = [&](Pango::Attribute attribute) {
        attribute.set_start_index(start);
        attribute.set_end_index(end);
        attributes.insert(attribute);
    };
    put(Pango::Attribute::create_attr_size_absolute(int(s.fontSize * PANGO_SCALE)));
    put(Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(s.fontWeight)));
    put(Pango::Attribute::create_attr_style(s.italic ? Pango::STYLE_ITALIC : Pango::STYLE_NORMAL));
    // Widens an 8-bit colour channel to Pango's 16 bits: 255 * 257 = 65535, so full intensity
    // stays full.
    auto channel = [&](int shift) { return static_cast<guint16>(((s.color >> shift) & 0xFF) * 257); };
    put(Pango::Attribute::create_attr_foreground(channel(16), channel(8), channel(0)));
    put(Pango::Attribute::create_attr_foreground_alpha(static_cast<guint16>(((s.color >> 24) & 0xFF) * 257)));
}

}  // namespace

QuoteView::QuoteView(std::string quotedText, std::string authorText)
    : quote_(std::move(quotedText)), author_(std::move(authorText)) {
    const ATheme& theme = currentTheme();
    // Captured by value below, so the line keeps the colour of the theme in use at construction.
    const Argb lineColor = theme.palette().iconColor;
    line_.set_size_request(2, -1);
    hideFromScreenReader(line_);
    line_.signal_draw().connect([lineColor](const Cairo::RefPtr<Cairo::Context>& cr) {
        setSourceColor(cr, lineColor);
        cr->paint();
        return true;
    });
    label_.set_line_wrap(true);
    label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    label_.set_xalign(0);
    label_.set_margin_start(px(theme.getBoxPadding(Sizes::small)));
    row_.pack_start(line_, Gtk::PACK_SHRINK);
    row_.pack_start(label_, Gtk::PACK_EXPAND_WIDGET);
    add(row_);
    // Without a visible window the bubble's background shows through, and clicks still arrive.
    set_visible_window(false);
    add_events(Gdk::BUTTON_RELEASE_MASK);
    signal_button_release_event().connect([this](GdkEventButton* event) {
        // Returning false lets other buttons travel on to the widgets around the quote.
        if (event->button != GDK_BUTTON_PRIMARY) return false;
        toggle();
        return true;
    });
    refresh();
    // The whole quote, however much of it is shown.
    setAccessibleName(*this, quote_ + author_);
    show_all_children();
}

void QuoteView::toggle() {
    expanded_ = !expanded_;
    refresh();
}

void QuoteView::refresh() {
    const std::string shown = expanded_ ? quote_ : collapsedQuote(quote_);
    // Plain text with attributes: quoted text is never read as markup.
    label_.set_text(shown + author_);
    Pango::AttrList attributes;
    // Pango indexes count bytes, as size() does, so non-ASCII text needs no conversion. With 83
    // bytes shown and a 10-byte author, the ranges are [0, 83) and [83, 93).
    addStyle(attributes, TextStyles::chatQuote, 0, shown.size());
    addStyle(attributes, TextStyles::chatQuoteAuthor, shown.size(), shown.size() + author_.size());
    label_.set_attributes(attributes);
}

}  // namespace korvel
