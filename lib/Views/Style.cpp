#include "Views/Style.h"

#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>

#include "Service/SettingsManager.h"
#include "Themes/ThemeCss.h"

namespace korvel {

const ATheme& currentTheme() {
    return SettingsManager::instance().theme();
}

void setTextStyle(Gtk::Widget& widget, TextStyles style) {
    auto context = widget.get_style_context();
    // list_classes() returns a separate list, so removing classes inside the loop is fine. Other
    // classes of the widget stay.
    for (const Glib::ustring& name : context->list_classes())
        if (name.raw().rfind("ts-", 0) == 0) context->remove_class(name);
    context->add_class(styleClass(style));
}

void addClass(Gtk::Widget& widget, const char* name) {
    widget.get_style_context()->add_class(name);
}

void setSourceColor(const Cairo::RefPtr<Cairo::Context>& cr, Argb color) {
    // The colour is packed as alpha, red, green, blue from the top byte: 0x80FF0000 is red at
    // about half opacity.
    cr->set_source_rgba(((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                        ((color >> 24) & 0xFF) / 255.0);
}

Glib::RefPtr<Pango::Layout> styledLayout(Gtk::Widget& widget, const std::string& text, TextStyles style) {
    TextStyle s = currentTheme().getStyle(style);
    // The family comes from the widget's CSS; size, weight and slant come from the theme.
    Pango::FontDescription font = widget.get_style_context()->get_font();
    font.set_absolute_size(s.fontSize * PANGO_SCALE);
    font.set_weight(static_cast<Pango::Weight>(s.fontWeight));
    font.set_style(s.italic ? Pango::STYLE_ITALIC : Pango::STYLE_NORMAL);
    auto layout = widget.create_pango_layout("");
    layout->set_font_description(font);
    layout->set_text(text);
    return layout;
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, double r) {
    // For a 10 × 40 rectangle a radius of 8 becomes 5, so opposite arcs never overlap.
    r = std::min({r, w / 2, h / 2});
    // Without this, cairo would join an existing current point to the first arc.
    cr->begin_new_sub_path();
    cr->arc(w - r, r, r, -M_PI / 2, 0);
    cr->arc(w - r, h - r, r, 0, M_PI / 2);
    cr->arc(r, h - r, r, M_PI / 2, M_PI);
    cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

}  // namespace korvel
