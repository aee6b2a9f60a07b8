// The other side of a drag, as a file manager or an editor offers it: a
// window at a given place whose area, dragged with the first button, offers
// the exact bytes of a file as text/uri-list, as text, or as both.
//
//   korvel-test-drag-source X Y BODY-FILE files|text|files+text
//
// It prints one line per step: "ready X Y" (the root coordinates of the
// area's centre, once it is on screen), "begin", "accepted" once the window
// under the pointer takes the drop, "get TYPE" for each request for the data,
// "failed" and "end" when the drag is over.
#include <gtk/gtk.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

std::string body;

void say(const char* format, ...) G_GNUC_PRINTF(1, 2);
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    // The test reads the lines while the program runs.
    std::fflush(stdout);
}

void begin(GtkWidget*, GdkDragContext* context, gpointer) {
    say("begin");
    // The window under the pointer answers each move with what it would do;
    // the release drops only once it said it takes the drop.
    g_signal_connect(context, "action-changed", G_CALLBACK(+[](GdkDragContext*, GdkDragAction action, gpointer) {
                         static bool told = false;
                         if (action && !std::exchange(told, true)) say("accepted");
                     }),
                     nullptr);
}

void dataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
    say("get %s", target);
    if (std::strcmp(target, "text/uri-list") == 0)
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(body.data()), gint(body.size()));
    else
        gtk_selection_data_set_text(data, body.data(), gint(body.size()));
    g_free(target);
}

// Reported once the area is drawn: the window is mapped where it was put.
gboolean drawn(GtkWidget* area, cairo_t* cr, gpointer) {
    static bool reported = false;
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_paint(cr);
    if (reported) return FALSE;
    reported = true;
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(area), &x, &y);
    GtkAllocation box;
    gtk_widget_get_allocation(area, &box);
    // The area draws on its window's own coordinates when it has one.
    if (!gtk_widget_get_has_window(area)) {
        x += box.x;
        y += box.y;
    }
    say("ready %d %d", x + box.width / 2, y + box.height / 2);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s X Y BODY-FILE files|text|files+text\n", argv[0]);
        return 2;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[3], &contents, &length, nullptr)) return 2;
    body.assign(contents, length);
    g_free(contents);
    const std::string offer = argv[4];

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, 160, 160);
    gtk_container_add(GTK_CONTAINER(window), area);

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    if (offer.rfind("files", 0) == 0)
        gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, 0);
    if (offer.find("text") != std::string::npos) gtk_target_list_add_text_targets(targets, 1);
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(area, targets);
    gtk_target_list_unref(targets);

    g_signal_connect(area, "draw", G_CALLBACK(drawn), nullptr);
    g_signal_connect(area, "drag-begin", G_CALLBACK(begin), nullptr);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(dataGet), nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("end"); }), nullptr);
    g_signal_connect(area, "drag-failed", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
                         say("failed %d", int(result));
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
