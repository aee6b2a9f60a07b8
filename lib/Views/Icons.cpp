/*
 * Draws the icons as Cairo paths and shows them in a small widget. IconView::on_draw() sets the
 * colour, opens a group, centres the icon and calls drawIcon(), which scales the grid to the
 * wanted size and picks the shape function. The shapes use whatever source colour is current and
 * change fill rule, line settings or transform freely, because drawIcon() saves and restores the
 * state around them. Holes come from the fill rule, so the rule and the direction of an outline
 * matter as much as its points.
 */
#include "Views/Icons.h"

#include <gtkmm/stylecontext.h>

#include <cmath>

#include "Views/Accessibility.h"
#include "Views/Style.h"

namespace korvel {

namespace {

// All shapes are laid out on a 24 × 24 grid.

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    // Starting a new sub-path keeps Cairo from drawing a line from the previous point to the first
    // arc. The corners run clockwise from the upper right, and each arc is joined to the one
    // before by a straight edge. `r` should be at most half the shorter side.
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

// Adds a closed outline but does not fill it, so callers can combine several outlines in one fill
// and cut one out of another.
void polygon(const Cairo::RefPtr<Cairo::Context>& cr, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            cr->move_to(x, y);
        else
            cr->line_to(x, y);
        first = false;
    }
    cr->close_path();
}

void chatBubble(const Cairo::RefPtr<Cairo::Context>& cr) {
    // Bubble with a tail at the lower left and three text lines cut out.
    cr->move_to(4, 2);
    cr->line_to(20, 2);
    cr->arc(20, 4, 2, -M_PI / 2, 0);
    cr->line_to(22, 16);
    cr->arc(20, 16, 2, 0, M_PI / 2);
    cr->line_to(6, 18);
    cr->line_to(2, 22);
    cr->line_to(2, 4);
    cr->arc(4, 4, 2, M_PI, 3 * M_PI / 2);
    cr->close_path();
    cr->rectangle(6, 5.5, 12, 2);
    cr->rectangle(6, 9, 12, 2);
    cr->rectangle(6, 12.5, 8, 2);
    // Under the even-odd rule the bars, lying inside the bubble, count as crossed twice and stay
    // empty.
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->fill();
}

void calendar(const Cairo::RefPtr<Cairo::Context>& cr) {
    roundedRect(cr, 3, 4, 18, 18, 2);
    // The page area is cut out, leaving a frame 2 units wide and a header band from y 4 to 9.5.
    cr->rectangle(5, 9.5, 14, 10.5);
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->fill();
    // The rings overlap the header, so in the first even-odd fill they would have become holes. A
    // second fill paints them on top, along with the day mark inside the empty page.
    cr->set_fill_rule(Cairo::FILL_RULE_WINDING);
    roundedRect(cr, 6.5, 1.5, 2.2, 5, 1);
    roundedRect(cr, 15.3, 1.5, 2.2, 5, 1);
    cr->rectangle(12.5, 13, 4.5, 4.5);
    cr->fill();
}

void envelope(const Cairo::RefPtr<Cairo::Context>& cr) {
    roundedRect(cr, 2, 4, 20, 16, 2);
    // A chevron band 2 units high, cut out of the envelope as the edge of its flap.
    polygon(cr, {{20, 8}, {12, 13}, {4, 8}, {4, 6}, {12, 11}, {20, 6}});
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->fill();
}

void gear(const Cairo::RefPtr<Cairo::Context>& cr) {
    const int teeth = 8;
    const double outer = 10.5, inner = 8.0, cx = 12, cy = 12;
    const double step = 2 * M_PI / teeth;
    for (int k = 0; k < teeth; ++k) {
        // Each tooth takes 45 degrees, the first pointing straight up. Around its centre line the
        // outline stays on the inner radius until -8.1 degrees, rises to the outer one at -5.4,
        // and comes down the same way on the other side, which gives slanted flanks.
        double a = k * step - M_PI / 2;
        double p[4] = {a - step * 0.5, a - step * 0.22, a + step * 0.22, a + step * 0.5};
        auto at = [&](double angle, double r) { return std::pair{cx + r * std::cos(angle), cy + r * std::sin(angle)}; };
        auto [x0, y0] = at(p[0], inner);
        if (k == 0)
            cr->move_to(x0, y0);
        else
            cr->line_to(x0, y0);
        auto [x1, y1] = at(p[1] + step * 0.04, inner);
        cr->line_to(x1, y1);
        auto [x2, y2] = at(p[1] + step * 0.1, outer);
        cr->line_to(x2, y2);
        auto [x3, y3] = at(p[2] - step * 0.1, outer);
        cr->line_to(x3, y3);
        auto [x4, y4] = at(p[2] - step * 0.04, inner);
        cr->line_to(x4, y4);
    }
    cr->close_path();
    // Without a new sub-path a line would join the teeth to the hub circle, which even-odd turns
    // into a hole.
    cr->begin_new_sub_path();
    cr->arc(cx, cy, 3.5, 0, 2 * M_PI);
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->fill();
}

void bellOff(const Cairo::RefPtr<Cairo::Context>& cr) {
    // Bell body, flared at the bottom, with its clapper.
    cr->move_to(6, 16);
    cr->line_to(6, 11);
    cr->curve_to(6, 7.5, 8.5, 4.5, 12, 4.5);
    cr->curve_to(15.5, 4.5, 18, 7.5, 18, 11);
    cr->line_to(18, 16);
    cr->line_to(20, 18);
    cr->line_to(20, 19);
    cr->line_to(4, 19);
    cr->line_to(4, 18);
    cr->close_path();
    cr->begin_new_sub_path();
    cr->arc(12, 3.5, 1.5, 0, 2 * M_PI);
    cr->begin_new_sub_path();
    // Going from M_PI to 0 in the negative direction passes through the bottom, so this is the
    // lower half of the circle, hanging under the bell.
    cr->arc_negative(12, 20, 2, M_PI, 0);
    cr->close_path();
    cr->fill();
    // Struck through, with a gap on either side of the stroke.
    cr->save();
    // CLEAR erases everything on the target under the stroke, not just the bell, so this shape
    // needs a surface of its own. The cleared stroke is 4.5 wide and the visible one 2, leaving
    // 1.25 free on either side.
    cr->set_operator(Cairo::OPERATOR_CLEAR);
    cr->set_line_width(4.5);
    cr->move_to(3, 3);
    cr->line_to(21, 21);
    cr->stroke();
    cr->restore();
    cr->set_line_width(2);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->move_to(3.5, 3.5);
    cr->line_to(20.5, 20.5);
    cr->stroke();
}

void pencil(const Cairo::RefPtr<Cairo::Context>& cr) {
    polygon(cr, {{3, 17.25}, {3, 21}, {6.75, 21}, {17.81, 9.94}, {14.06, 6.19}});
    // The pencil's end, set off from the body by a gap of about 1.5 units.
    polygon(cr, {{15.13, 5.12}, {18.88, 8.87}, {20.71, 7.04}, {20.71, 5.63}, {18.37, 3.29}, {16.96, 3.29}});
    cr->fill();
}

void people(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->begin_new_sub_path();
    cr->arc(16, 8, 3, 0, 2 * M_PI);
    cr->begin_new_sub_path();
    cr->arc(8, 8, 3, 0, 2 * M_PI);
    // Shoulders of the person in front and of the one behind.
    cr->move_to(1, 19);
    cr->line_to(1, 16.5);
    cr->curve_to(1, 14.2, 5.7, 13, 8, 13);
    cr->curve_to(10.3, 13, 15, 14.2, 15, 16.5);
    cr->line_to(15, 19);
    cr->close_path();
    // At the base this figure starts at x 17 and the front one ends at 15, so the two stay apart
    // in a single colour.
    cr->move_to(16.6, 13.05);
    cr->curve_to(18.9, 13.3, 23, 14.4, 23, 16.5);
    cr->line_to(23, 19);
    cr->line_to(17, 19);
    cr->line_to(17, 16.5);
    cr->curve_to(17, 15, 16.2, 13.9, 15, 13.1);
    cr->close_path();
    cr->fill();
}

void arrowBack(const Cairo::RefPtr<Cairo::Context>& cr) {
    polygon(cr,
            {{20, 11}, {7.83, 11}, {13.42, 5.41}, {12, 4}, {4, 12}, {12, 20}, {13.41, 18.59}, {7.83, 13}, {20, 13}});
    cr->fill();
}

void fullScreen(const Cairo::RefPtr<Cairo::Context>& cr) {
    // Four corner brackets.
    polygon(cr, {{5, 5}, {10, 5}, {10, 7}, {7, 7}, {7, 10}, {5, 10}});
    polygon(cr, {{19, 5}, {19, 10}, {17, 10}, {17, 7}, {14, 7}, {14, 5}});
    polygon(cr, {{19, 19}, {14, 19}, {14, 17}, {17, 17}, {17, 14}, {19, 14}});
    polygon(cr, {{5, 19}, {5, 14}, {7, 14}, {7, 17}, {10, 17}, {10, 19}});
    cr->fill();
}

void download(const Cairo::RefPtr<Cairo::Context>& cr) {
    // An arrow down onto a tray.
    polygon(cr, {{11, 3}, {13, 3}, {13, 12.2}, {16.6, 8.6}, {18, 10}, {12, 16}, {6, 10}, {7.4, 8.6}, {11, 12.2}});
    cr->rectangle(5, 18, 14, 2);
    cr->fill();
}

void closeCross(const Cairo::RefPtr<Cairo::Context>& cr) {
    // Two crossed bars.
    polygon(cr, {{19, 6.41},
                 {17.59, 5},
                 {12, 10.59},
                 {6.41, 5},
                 {5, 6.41},
                 {10.59, 12},
                 {5, 17.59},
                 {6.41, 19},
                 {12, 13.41},
                 {17.59, 19},
                 {19, 17.59},
                 {13.41, 12}});
    cr->fill();
}

// arrowBack() mirrored at x 12: each x is 24 minus the other's, as 7.83 becomes 16.17. A change to
// one belongs in both.
void arrowForward(const Cairo::RefPtr<Cairo::Context>& cr) {
    polygon(cr,
            {{4, 11}, {16.17, 11}, {10.58, 5.41}, {12, 4}, {20, 12}, {12, 20}, {10.59, 18.59}, {16.17, 13}, {4, 13}});
    cr->fill();
}

void check(const Cairo::RefPtr<Cairo::Context>& cr) {
    polygon(cr, {{9, 16.17}, {4.83, 12}, {3.41, 13.41}, {9, 19}, {21, 7}, {19.59, 5.59}});
    cr->fill();
}

void search(const Cairo::RefPtr<Cairo::Context>& cr) {
    // A lens ring and its handle to the lower right.
    cr->set_line_width(2);
    cr->begin_new_sub_path();
    cr->arc(9.5, 9.5, 5.5, 0, 2 * M_PI);
    cr->stroke();
    // The ring's stroke reaches 6.5 from its centre, and the handle begins about 6.4 from it, so
    // they overlap and show no gap.
    polygon(cr, {{13.3, 14.7}, {14.7, 13.3}, {20.99, 19.59}, {19.59, 20.99}});
    cr->fill();
}

void cancel(const Cairo::RefPtr<Cairo::Context>& cr) {
    // A filled circle with a cross cut out.
    cr->begin_new_sub_path();
    cr->arc(12, 12, 10, 0, 2 * M_PI);
    // The cross stays within 7 to 17, well inside the circle, so even-odd leaves it empty.
    polygon(cr, {{17, 15.59},
                 {15.59, 17},
                 {12, 13.41},
                 {8.41, 17},
                 {7, 15.59},
                 {10.59, 12},
                 {7, 8.41},
                 {8.41, 7},
                 {12, 10.59},
                 {15.59, 7},
                 {17, 8.41},
                 {13.41, 12}});
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->fill();
}

void addPhoto(const Cairo::RefPtr<Cairo::Context>& cr) {
    // A camera body with its lens, and a plus at the upper left.
    cr->move_to(4, 9);
    cr->line_to(4, 20);
    cr->arc_negative(6, 20, 2, M_PI, M_PI / 2);
    cr->line_to(20, 22);
    cr->arc_negative(20, 20, 2, M_PI / 2, 0);
    cr->line_to(22, 10);
    cr->arc_negative(20, 10, 2, 0, -M_PI / 2);
    cr->line_to(17, 8);
    cr->line_to(15.2, 6);
    cr->line_to(9, 6);
    // The body is notched at its upper left, which leaves room for the plus.
    cr->line_to(9, 9);
    cr->close_path();
    cr->begin_new_sub_path();
    cr->arc(13, 15, 4.2, 0, 2 * M_PI);
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->fill();
    // The plus is two bars crossing in a 2 by 2 square, which even-odd would leave empty; the
    // winding rule fills it. The disc of 2.6 inside the hole of 4.2 leaves a ring 1.6 wide.
    cr->set_fill_rule(Cairo::FILL_RULE_WINDING);
    cr->begin_new_sub_path();
    cr->arc(13, 15, 2.6, 0, 2 * M_PI);
    cr->rectangle(3, 1, 2, 6);
    cr->rectangle(1, 3, 6, 2);
    cr->fill();
}

void paperClip(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    // A paper clip: two nested U shapes, slanted.
    cr->translate(12, 12);
    // Moving the centre to the origin and back makes the slant turn around (12, 12). The transform
    // is left in place for drawIcon() to undo.
    cr->rotate(M_PI / 4);
    cr->translate(-12, -12);
    cr->set_line_width(1.8);
    // One open line from the inside out: down at x 14.5, round to 9.5, up and over to 16, down
    // again, and round to end at x 8. The arc centres and radii are chosen to meet these lines, so
    // they must change together.
    cr->move_to(14.5, 7);
    cr->line_to(14.5, 17);
    cr->arc(12, 17, 2.5, 0, M_PI);
    cr->line_to(9.5, 5.5);
    cr->arc_negative(12.75, 5.5, 3.25, M_PI, 0);
    cr->line_to(16, 17.5);
    cr->arc(12, 17.5, 4, 0, M_PI);
    cr->line_to(8, 8);
    cr->stroke();
}

void openFolder(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    cr->set_line_width(1.8);
    cr->move_to(3, 19);
    cr->line_to(3, 5);
    cr->line_to(9, 5);
    cr->line_to(11, 7);
    cr->line_to(19, 7);
    cr->line_to(19, 10);
    cr->stroke();
    // The front flap is filled over the outlined back; its top and bottom edges are both 15.5
    // long, shifted by 3.5 to look tilted.
    cr->move_to(3, 19);
    cr->line_to(6.5, 10.5);
    cr->line_to(22, 10.5);
    cr->line_to(18.5, 19);
    cr->close_path();
    cr->fill();
}

void send(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    // A rounded paper plane pointing right.
    cr->move_to(3, 4.5);
    cr->line_to(21.5, 12);
    cr->line_to(3, 19.5);
    cr->line_to(5.5, 12);
    cr->close_path();
    cr->set_line_width(1.5);
    // Keeps the path for the stroke, whose round joins soften the corners and widen the plane by
    // 0.75 all round.
    cr->fill_preserve();
    cr->stroke();
}

void reply(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    cr->move_to(10, 5);
    cr->line_to(3, 11);
    cr->line_to(10, 17);
    cr->close_path();
    cr->fill();
    cr->set_line_width(2.4);
    // Starts inside the filled head, which reaches to x 10, so the shaft's end is hidden.
    cr->move_to(9, 11);
    cr->curve_to(15, 11, 20, 12, 21, 19);
    cr->stroke();
}

void moreVert(const Cairo::RefPtr<Cairo::Context>& cr) {
    for (double y : {5.0, 12.0, 19.0}) {
        cr->arc(12, y, 2, 0, 2 * M_PI);
        // Filling inside the loop empties the path; otherwise the next arc would be joined to this
        // dot by a line.
        cr->fill();
    }
}

void clock(const Cairo::RefPtr<Cairo::Context>& cr) {
    // A dial with two hands.
    cr->set_line_width(2);
    cr->begin_new_sub_path();
    cr->arc(12, 12, 9, 0, 2 * M_PI);
    cr->stroke();
    cr->move_to(12, 6.5);
    cr->line_to(12, 12);
    cr->line_to(16, 14.5);
    cr->stroke();
}

void alert(const Cairo::RefPtr<Cairo::Context>& cr) {
    // A filled circle with an exclamation mark cut out.
    cr->begin_new_sub_path();
    cr->arc(12, 12, 10, 0, 2 * M_PI);
    // The negative width reverses the rectangle's direction against the circle's. Under the
    // winding rule the two cancel to 0 and leave a hole; with a positive width they would add up
    // to 2 and be filled. The same holds for the dot below.
    cr->rectangle(13, 6, -2, 8);
    cr->rectangle(13, 16, -2, 2);
    cr->fill();
}

}  // namespace

// Draws from the origin of the current coordinates in the current source colour, so the caller
// positions the icon and sets the colour first.
void drawIcon(const Cairo::RefPtr<Cairo::Context>& cr, Icon icon, double size) {
    cr->save();
    // Line widths scale too: at size 48 a stroke of 2 comes out 4 wide.
    cr->scale(size / 24.0, size / 24.0);
    // Shapes that set no rule of their own rely on this one; alert() needs it for its cut-out.
    cr->set_fill_rule(Cairo::FILL_RULE_WINDING);
    switch (icon) {
        case Icon::chatBubble: chatBubble(cr); break;
        case Icon::calendar: calendar(cr); break;
        case Icon::envelope: envelope(cr); break;
        case Icon::gear: gear(cr); break;
        case Icon::bellOff: bellOff(cr); break;
        case Icon::pencil: pencil(cr); break;
        case Icon::people: people(cr); break;
        case Icon::arrowBack: arrowBack(cr); break;
        case Icon::arrowForward: arrowForward(cr); break;
        case Icon::check: check(cr); break;
        case Icon::search: search(cr); break;
        case Icon::cancel: cancel(cr); break;
        case Icon::addPhoto: addPhoto(cr); break;
        case Icon::fullScreen: fullScreen(cr); break;
        case Icon::download: download(cr); break;
        case Icon::close: closeCross(cr); break;
        case Icon::attach: paperClip(cr); break;
        case Icon::openFile: openFolder(cr); break;
        case Icon::send: send(cr); break;
        case Icon::reply: reply(cr); break;
        case Icon::moreVert: moreVert(cr); break;
        case Icon::clock: clock(cr); break;
        case Icon::alert: alert(cr); break;
    }
    cr->restore();
}

IconView::IconView(Icon icon, int size, std::optional<Argb> color) : icon_(icon), size_(size), color_(color) {
    set_size_request(size, size);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    // An icon is a decoration; the button or row around it carries the name.
    hideFromScreenReader(*this);
}

void IconView::setIcon(Icon icon) {
    if (icon == icon_) return;
    icon_ = icon;
    queue_draw();
}

// An empty colour returns the icon to the colour of its style.
void IconView::setColor(std::optional<Argb> color) {
    color_ = color;
    queue_draw();
}

// The requested size and size_ change together, because layout uses the first and on_draw() scales
// and centres by the second.
void IconView::setIconSize(int size) {
    size_ = size;
    set_size_request(size, size);
}

bool IconView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (color_) {
        setSourceColor(cr, *color_);
    } else {
        // The colour is looked up for the current state at each draw, so the icon follows style
        // changes such as hover or insensitive.
        Gdk::RGBA c = get_style_context()->get_color(get_style_context()->get_state());
        cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
    }
    // An isolated group, so the bell's clearing stroke only clears the bell.
    cr->push_group();
    // Centres the icon when more space was allocated: 40 wide with an icon of 24 shifts it by 8.
    // The colour set above is still the source inside the group.
    cr->translate((get_allocated_width() - size_) / 2.0, (get_allocated_height() - size_) / 2.0);
    drawIcon(cr, icon_, size_);
    // Ends the group, which also undoes the translation, and makes the finished icon the source
    // for paint().
    cr->pop_group_to_source();
    cr->paint();
    return true;
}

}  // namespace korvel
