/* Draws the program's icon: a speech bubble on a rounded blue square, with the
 * letter k. Drawn on a 128-unit grid and scaled, as PNG of any size or as SVG.
 *   cc scripts/draw-app-icon.c $(pkg-config --cflags --libs cairo) -lm -o /tmp/draw-app-icon
 *   /tmp/draw-app-icon lib/Resources/app_icon_128.png
 *   /tmp/draw-app-icon data/icons/hicolor/48x48/apps/korvel.png 48
 *   /tmp/draw-app-icon data/icons/hicolor/scalable/apps/korvel.svg
 */
#include <cairo-svg.h>
#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

static void draw(cairo_t* cr) {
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
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s OUTPUT.png [SIZE] | OUTPUT.svg\n", argv[0]);
        return 2;
    }
    const char* out = argv[1];
    size_t n = strlen(out);
    int svg = n > 4 && strcmp(out + n - 4, ".svg") == 0;
    int size = argc == 3 ? atoi(argv[2]) : 128;
    cairo_surface_t* surface =
        svg ? cairo_svg_surface_create(out, 128, 128) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    if (svg) cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(surface);
    if (!svg) cairo_scale(cr, size / 128.0, size / 128.0);
    draw(cr);
    cairo_destroy(cr);
    if (svg) cairo_surface_finish(surface);
    cairo_status_t status = svg ? cairo_surface_status(surface) : cairo_surface_write_to_png(surface, out);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "%s\n", cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
