/*
 * Draws a chosen icon from vector strokes and fills and shows it in a widget. The widget keeps the
 * icon, its size and its colour; a new icon asks for a redraw, and the draw handler scales the
 * 24-unit grid to the wanted size before it passes the context to the drawing function. That
 * function picks no colour: it draws with the source the handler has already set on the context.
 */
#include "Views/ChatIcons.h"

#include <cmath>

#include "Views/Style.h"

namespace korvel {

namespace {

// All shapes are laid out on a 24 × 24 grid.
void drawChatIcon(const Cairo::RefPtr<Cairo::Context>& cr, ChatIcon icon) {
    // Set ahead of the switch because the stroked shapes below rely on them for their soft ends
    // and corners.
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    switch (icon) {
        case ChatIcon::back:
            cr->set_line_width(2.2);
            cr->move_to(20, 12);
            cr->line_to(4.5, 12);
            cr->move_to(11, 5);
            cr->line_to(4, 12);
            cr->line_to(11, 19);
            cr->stroke();
            break;
        case ChatIcon::attach:
            // A paper clip: two nested U shapes, slanted.
            cr->translate(12, 12);
            // Turns by 45°, clockwise as y grows downwards. The translations around it move the
            // grid's centre to the origin and back, so the clip turns in place.
            cr->rotate(M_PI / 4);
            cr->translate(-12, -12);
            cr->set_line_width(1.8);
            cr->move_to(14.5, 7);
            cr->line_to(14.5, 17);
            cr->arc(12, 17, 2.5, 0, M_PI);
            cr->line_to(9.5, 5.5);
            cr->arc_negative(12.75, 5.5, 3.25, M_PI, 0);
            cr->line_to(16, 17.5);
            cr->arc(12, 17.5, 4, 0, M_PI);
            cr->line_to(8, 8);
            cr->stroke();
            break;
        case ChatIcon::openFile:
            cr->set_line_width(1.8);
            cr->move_to(3, 19);
            cr->line_to(3, 5);
            cr->line_to(9, 5);
            cr->line_to(11, 7);
            cr->line_to(19, 7);
            cr->line_to(19, 10);
            cr->stroke();
            cr->move_to(3, 19);
            cr->line_to(6.5, 10.5);
            cr->line_to(22, 10.5);
            cr->line_to(18.5, 19);
            cr->close_path();
            cr->fill();
            break;
        case ChatIcon::send:
            // A rounded paper plane pointing right.
            cr->move_to(3, 4.5);
            cr->line_to(21.5, 12);
            cr->line_to(3, 19.5);
            cr->line_to(5.5, 12);
            cr->close_path();
            cr->set_line_width(1.5);
            // Keeps the path for the stroke that follows, whose round joins soften the corners; a
            // plain fill would discard it.
            cr->fill_preserve();
            cr->stroke();
            break;
        case ChatIcon::reply:
            cr->move_to(10, 5);
            cr->line_to(3, 11);
            cr->line_to(10, 17);
            cr->close_path();
            cr->fill();
            cr->set_line_width(2.4);
            cr->move_to(9, 11);
            cr->curve_to(15, 11, 20, 12, 21, 19);
            cr->stroke();
            break;
        case ChatIcon::cancel:
            cr->arc(12, 12, 10, 0, 2 * M_PI);
            cr->fill();
            // Erases instead of painting, so the cross shows what lies behind the icon. The
            // operator is not reset here; the group in the draw handler takes care of that.
            cr->set_operator(Cairo::OPERATOR_CLEAR);
            cr->set_line_width(2.2);
            cr->move_to(8, 8);
            cr->line_to(16, 16);
            cr->move_to(16, 8);
            cr->line_to(8, 16);
            cr->stroke();
            break;
        case ChatIcon::moreVert:
            for (double y : {5.0, 12.0, 19.0}) {
                cr->arc(12, y, 2, 0, 2 * M_PI);
                // Filling inside the loop empties the path; otherwise a line would join the next
                // dot to the last one.
                cr->fill();
            }
            break;
    }
}

}  // namespace

ChatIconView::ChatIconView(ChatIcon icon, int size, Argb color) : icon_(icon), size_(size), color_(color) {
    set_size_request(size, size);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
}

void ChatIconView::setIcon(ChatIcon icon) {
    if (icon == icon_) return;
    icon_ = icon;
    queue_draw();
}

bool ChatIconView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    setSourceColor(cr, color_);
    // An isolated group, so the cancel icon's cut-out only clears the icon.
    cr->push_group();
    // A size of 18 in an allocation of 30 × 40 moves the origin to (6, 11) and scales the grid by
    // 0.75.
    cr->translate((get_allocated_width() - size_) / 2.0, (get_allocated_height() - size_) / 2.0);
    cr->scale(size_ / 24.0, size_ / 24.0);
    drawChatIcon(cr, icon_);
    // Ending the group also brings back the transform and operator from before it, so the paint
    // below is neither scaled nor erasing.
    cr->pop_group_to_source();
    cr->paint();
    return true;
}

}  // namespace korvel
