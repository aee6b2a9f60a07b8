// The floor for typing into a long draft: a plain GTK 3 program with a
// GtkTextView and gspell's inline checking (en_US), sized like korvel's
// composer at the bottom of a 480 x 720 window, holding the same 2,000
// character draft, and the same keys typed at its end (bench/TypingDriver.h).
// Prints one line of figures; run by bench/typing.sh beside bench_ui_typing.
#include <gspell/gspell.h>
#include <gtk/gtk.h>

#include "TypingDriver.h"

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        g_printerr("cannot open the display\n");
        return 1;
    }
    {
        // The first window on a fresh X server probes GL once.
        GtkWidget* warmUp = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(warmUp);
        typing::runFor(100);
        gtk_widget_destroy(warmUp);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 720);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), gtk_label_new(""), TRUE, TRUE, 0);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    // korvel's composer field grows to 96 px less its padding, then scrolls.
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 80);
    GtkWidget* field = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(field), GTK_WRAP_WORD_CHAR);
    gtk_container_add(GTK_CONTAINER(scroller), field);
    gtk_box_pack_start(GTK_BOX(column), scroller, FALSE, FALSE, 12);
    gtk_container_add(GTK_CONTAINER(window), column);

    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
    GspellChecker* checker = gspell_checker_new(gspell_language_lookup("en_US"));
    gspell_text_buffer_set_spell_checker(gspell_text_buffer_get_from_gtk_text_buffer(buffer), checker);
    GspellTextView* spelling = gspell_text_view_get_from_gtk_text_view(GTK_TEXT_VIEW(field));
    gspell_text_view_set_inline_spell_checking(spelling, TRUE);
    gspell_text_view_set_enable_language_menu(spelling, TRUE);
    const std::string text = typing::draft();
    gtk_text_buffer_set_text(buffer, text.c_str(), int(text.size()));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);

    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(field);
    typing::runFor(500);
    typing::settle(1000);
    const int keys = typing::keysToType(200);
    if (keys > 0) typing::type(field, keys).print("plain GtkTextView + gspell");
    gtk_widget_destroy(window);
    g_object_unref(checker);
    return 0;
}
