/*
 * Draws avatars, pictures and PDF pages with cairo, and checks, measures and shrinks uploaded
 * images with GdkPixbuf. The functions pass file contents as byte strings and share no state. Each
 * drawing function sets up a surface and a context, paints from back to front, and has cairo
 * stream the encoded result through appendTo into a string. inspectImage goes the other way, from
 * encoded bytes to pixels and on to a small PNG.
 */
#include "Media.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cmath>

namespace korvel::sandbox {

namespace {

// Cairo's write callback; closure is the std::string to fill. Cairo may deliver the output in
// several pieces, so each is appended.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// rgb is packed as 0xRRGGBB: 0x2f5d3a gives 47, 93 and 58, each divided by 255 for cairo's range
// of 0 to 1.
void setRgb(cairo_t* cr, unsigned rgb, double alpha = 1.0) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha);
}

// Centres the visible ink, not the pen position, which is why the bearings are subtracted. With cx
// 64, width 40 and x_bearing 2 the pen starts at 42 and the ink runs from 44 to 84. Font and size
// must be set on cr beforehand, as the extents depend on them.
void centredText(cairo_t* cr, const std::string& text, double cx, double cy) {
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_move_to(cr, cx - ext.width / 2 - ext.x_bearing, cy - ext.height / 2 - ext.y_bearing);
    cairo_show_text(cr, text.c_str());
}

std::string toPng(cairo_surface_t* surface) {
    std::string out;
    cairo_surface_write_to_png_stream(surface, appendTo, &out);
    return out;
}

}  // namespace

std::string renderAvatar(const std::string& initials, unsigned rgb, int size) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, size, size);
    cairo_pattern_add_color_stop_rgb(g, 0, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                                     (rgb & 255) / 255.0);
    // Dividing by 400 instead of 255 darkens the far corner to about 64 % of the colour: a channel
    // of 255 becomes 0.64.
    cairo_pattern_add_color_stop_rgb(g, 1, ((rgb >> 16) & 255) / 400.0, ((rgb >> 8) & 255) / 400.0,
                                     (rgb & 255) / 400.0);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    // The context holds its own reference to the pattern, so ours can go now.
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size * 0.4);
    centredText(cr, initials, size / 2.0, size / 2.0);
    cairo_destroy(cr);
    std::string png = toPng(s);
    cairo_surface_destroy(s);
    return png;
}

std::string renderPicture(const std::string& caption, unsigned top, unsigned bottom, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(sky, 0, ((top >> 16) & 255) / 255.0, ((top >> 8) & 255) / 255.0,
                                     (top & 255) / 255.0);
    cairo_pattern_add_color_stop_rgb(sky, 1, ((bottom >> 16) & 255) / 255.0, ((bottom >> 8) & 255) / 255.0,
                                     (bottom & 255) / 255.0);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    // A sun and two hills.
    cairo_set_source_rgba(cr, 1, 0.93, 0.6, 0.9);
    // Sizes follow the picture: at 800 by 600 the sun sits at (600, 180) with a radius of 72.
    cairo_arc(cr, width * 0.75, height * 0.3, height * 0.12, 0, 2 * M_PI);
    cairo_fill(cr);
    // The second, darker hill is painted over the first. Each outline runs from the bottom left
    // corner along a curve to the right edge, at 0.6 and 0.7 of the height, and closes through the
    // bottom right corner.
    for (int i = 0; i < 2; ++i) {
        setRgb(cr, i ? 0x2f5d3a : 0x4f7f4a, 0.95);
        cairo_move_to(cr, 0, height);
        cairo_curve_to(cr, width * (0.2 + 0.3 * i), height * (0.45 + 0.15 * i), width * (0.5 + 0.2 * i),
                       height * (0.8 - 0.1 * i), width, height * (0.6 + 0.1 * i));
        cairo_line_to(cr, width, height);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    // The caption strip is 44 pixels high whatever the picture's size; the caption is centred on
    // its middle, 22 pixels above the lower edge.
    cairo_rectangle(cr, 0, height - 44, width, 44);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 20);
    centredText(cr, caption, width / 2.0, height - 22);
    cairo_destroy(cr);
    std::string png = toPng(s);
    cairo_surface_destroy(s);
    return png;
}

std::string renderPdf(const std::string& title, const std::vector<std::string>& lines) {
    std::string out;
    // A4 in points, with y counted from the top. out receives the stream, so it must live until
    // the surface is finished.
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(appendTo, &out, 595, 842);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    cairo_move_to(cr, 56, 90);
    cairo_show_text(cr, title.c_str());
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    double y = 130;
    // Lines are neither wrapped nor carried to a second page. The 36th has its baseline at 130 +
    // 35 * 20 = 830, the last one within the height of 842.
    for (const auto& line : lines) {
        cairo_move_to(cr, 56, y);
        cairo_show_text(cr, line.c_str());
        y += 20;
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF into out, so it has to happen before out is returned.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return out;
}

// Empty, unreadable or oversized input returns with image false.
ImageInfo inspectImage(const std::string& bytes) {
    ImageInfo info;
    if (bytes.empty()) return info;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool tooLarge = false;
    // Connected before the first write, because the signal comes during loading, as soon as the
    // size is known. The lambda captures nothing, so it can serve as a C callback, and reaches
    // tooLarge through the user data.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer flag) {
                         // Refuse decompression bombs before the pixels are allocated.
                         if (w > 12000 || h > 12000 || static_cast<long long>(w) * h > 60000000LL) {
                             *static_cast<bool*>(flag) = true;
                             // Loading goes on at one pixel, and the flag rejects the result
                             // afterwards. The pixel count matters besides the sides: 10000 by
                             // 7000 is refused, being 70 million.
                             gdk_pixbuf_loader_set_size(l, 1, 1);
                         }
                     }),
                     &tooLarge);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    // The loader must be closed even after a failed write, so the close stands before the && ok.
    // After such a failure error is already set and must not be passed again, hence nullptr.
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    g_clear_error(&error);
    // The pixbuf belongs to the loader: it isn't released here, and the loader has to stay until
    // the thumbnail is made.
    GdkPixbuf* pixbuf = ok && !tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) {
        info.image = true;
        info.width = gdk_pixbuf_get_width(pixbuf);
        info.height = gdk_pixbuf_get_height(pixbuf);
        if (GdkPixbufFormat* fmt = gdk_pixbuf_loader_get_format(loader)) {
            gchar** types = gdk_pixbuf_format_get_mime_types(fmt);
            if (types && types[0]) info.contentType = types[0];
            g_strfreev(types);
        }
        if (info.contentType.empty()) info.contentType = "application/octet-stream";
        // The factor is capped at 1, so small pictures aren't enlarged. 4000 by 3000 gives 0.08
        // and a thumbnail of 320 by 240. For 12000 by 10 the height would round to 0, so it is
        // raised to 1.
        double scale = std::min(1.0, double(thumbnailEdge) / std::max(info.width, info.height));
        int tw = std::max(1, int(std::lround(info.width * scale)));
        int th = std::max(1, int(std::lround(info.height * scale)));
        GdkPixbuf* thumb = gdk_pixbuf_scale_simple(pixbuf, tw, th, GDK_INTERP_BILINEAR);
        gchar* buffer = nullptr;
        gsize size = 0;
        // Without a thumbnail the file doesn't count as an image, though width, height and
        // contentType stay filled in; callers must go by image.
        if (thumb && gdk_pixbuf_save_to_buffer(thumb, &buffer, &size, "png", nullptr, nullptr)) {
            info.thumbnailPng.assign(buffer, size);
            g_free(buffer);
        } else {
            info.image = false;
        }
        if (thumb) g_object_unref(thumb);
    }
    g_object_unref(loader);
    return info;
}

// Looks at no more than the first 4096 bytes besides the name, and falls back to
// "application/octet-stream" if no MIME type comes out.
std::string guessContentType(const std::string& filename, const std::string& bytes) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(filename.c_str(), reinterpret_cast<const guchar*>(bytes.data()),
                                       std::min<std::size_t>(bytes.size(), 4096), &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string out = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    return out;
}

}  // namespace korvel::sandbox
