#include "Views/BadgeView.h"

#include <algorithm>
#include <cmath>

#include "Views/Accessibility.h"
#include "Views/Style.h"

namespace korvel {

BadgeView::BadgeView(int diameter, bool grow) : diameter_(diameter), grow_(grow) {
    set_valign(Gtk::ALIGN_CENTER);
    set_halign(Gtk::ALIGN_CENTER);
    updateSize();
    // The row or tab around a badge says its count.
    hideFromScreenReader(*this);
}

void BadgeView::set(const std::string& text, Argb fill) {
    if (text == text_ && fill == fill_) return;
    text_ = text;
    fill_ = fill;
    updateSize();
    queue_draw();
}

void BadgeView::setDiameter(int diameter) {
    if (diameter == diameter_) return;
    diameter_ = diameter;
    updateSize();
}

void BadgeView::updateSize() {
    int width = diameter_;
    if (grow_ && !text_.empty()) {
        int textWidth = 0, textHeight = 0;
        styledLayout(*this, text_, TextStyles::listBadge)->get_pixel_size(textWidth, textHeight);
        width = std::max(diameter_, textWidth + diameter_ / 2);
    }
    set_size_request(width, diameter_);
}

bool BadgeView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = get_allocated_width(), h = get_allocated_height();
    const double d = std::min<double>(diameter_, h);
    const double bw = grow_ ? w : d;
    const double x = (w - bw) / 2, y = (h - d) / 2, r = d / 2;
    cr->begin_new_sub_path();
    cr->arc(x + bw - r, y + r, r, -M_PI / 2, M_PI / 2);
    cr->arc(x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
    cr->close_path();
    setSourceColor(cr, fill_);
    cr->fill_preserve();
    cr->clip();
    if (!text_.empty()) {
        auto layout = styledLayout(*this, text_, TextStyles::listBadge);
        int tw = 0, th = 0;
        layout->get_pixel_size(tw, th);
        setSourceColor(cr, currentTheme().getTextColor(TextStyles::listBadge));
        cr->move_to(x + (bw - tw) / 2.0, y + (d - th) / 2.0);
        layout->show_in_cairo_context(cr);
    }
    return true;
}

}  // namespace korvel
