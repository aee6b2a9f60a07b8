/* Draws the program's icon, lib/Resources/app_icon_128.png: a speech bubble on
 * a rounded blue square, with the letter k.
 *   cc scripts/draw-app-icon.c $(pkg-config --cflags --libs cairo) -lm -o /tmp/draw-app-icon
 *   /tmp/draw-app-icon lib/Resources/app_icon_128.png
 */
#include <cairo.h>
#include <math.h>
#include <stdio.h>

static void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
    cairo_t* cr = cairo_create(surface);

    /* Background: rounded square, blue to teal. */
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, 4, 0, 124);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.20, 0.45, 0.85);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.07, 0.62, 0.66);
    roundedRect(cr, 4, 4, 120, 120, 26);
    cairo_set_source(cr, bg);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);

    /* Speech bubble with a tail at the lower left. */
    cairo_set_source_rgb(cr, 1, 1, 1);
    roundedRect(cr, 22, 26, 84, 62, 18);
    cairo_fill(cr);
    cairo_move_to(cr, 36, 84);
    cairo_line_to(cr, 30, 104);
    cairo_line_to(cr, 56, 86);
    cairo_close_path(cr);
    cairo_fill(cr);

    /* The letter k, in the background's blue. */
    cairo_set_source_rgb(cr, 0.16, 0.47, 0.80);
    cairo_set_line_width(cr, 10);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 52, 38);
    cairo_line_to(cr, 52, 76);
    cairo_stroke(cr);
    cairo_move_to(cr, 78, 46);
    cairo_line_to(cr, 56, 62);
    cairo_line_to(cr, 80, 76);
    cairo_stroke(cr);

    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "%s\n", cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
