#include "ViewControllers/ShortcutsWindow.h"

#include <gtk/gtk.h>

#include <map>
#include <string>

#include "Views/UiTexts.h"

namespace korvel {

namespace {

// Returns a reference so that callers can set the pointer; nullptr means that no window is open.
GtkWidget*& openWindow() {
    static GtkWidget* window = nullptr;
    return window;
}

// One window per interface language, made on first use and only hidden after:
// GTK 3 leaves style state of a destroyed shortcuts window behind, which a later
// theme change trips over.
std::map<std::string, GtkWidget*>& windows() {
    // Keyed by the translated window title, not by a language code. The plain pointers stay valid
    // because closing only hides a window.
    static std::map<std::string, GtkWidget*> made;
    return made;
}

struct Shortcut {
    const char* accelerators;  // GTK's accelerator syntax, several separated by spaces
    Txt title;
};

// The group takes over the items, and the caller's container takes over the group. GTK copies the
// texts, so they need to last only for the call.
GtkWidget* group(Txt title, std::initializer_list<Shortcut> shortcuts) {
    GtkWidget* g = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title", uiText(title).c_str(), nullptr));
    for (const Shortcut& s : shortcuts) {
        GtkWidget* item = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "accelerator", s.accelerators, "title",
                                                  uiText(s.title).c_str(), nullptr));
        gtk_container_add(GTK_CONTAINER(g), item);
    }
    return g;
}

// Declared ahead because showShortcutsWindow calls it before its definition.
GtkWidget* makeWindow();

}  // namespace

GtkWindow* shortcutsWindow() {
    return openWindow() ? GTK_WINDOW(openWindow()) : nullptr;
}

void showShortcutsWindow(Gtk::Window* parent) {
    // Has to come before the new record is set: hiding runs the hide handler, which would
    // otherwise clear the record when the same window is shown again.
    if (openWindow()) gtk_widget_hide(openWindow());
    // Inserts a null entry for a new language; the reference lets the next line fill it in place.
    GtkWidget*& window = windows()[uiText(Txt::keyboardShortcuts)];
    if (!window) window = makeWindow();
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent->gobj());
    openWindow() = window;
    gtk_widget_show_all(window);
    // The window starts on its search page unless told which section to show, once that shows.
    g_object_set(window, "section-name", "shortcuts", nullptr);
    gtk_window_present(GTK_WINDOW(window));
}

namespace {

GtkWidget* makeWindow() {
    GtkWidget* window = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, nullptr));
    gtk_window_set_title(GTK_WINDOW(window), uiText(Txt::keyboardShortcuts).c_str());
    // Closing hides it, for the next time.
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    g_signal_connect(window, "hide", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         if (openWindow() == w) openWindow() = nullptr;
                     }),
                     nullptr);
    GtkWidget* section = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "shortcuts", "title",
                                                 uiText(Txt::keyboardShortcuts).c_str(), "max-height", 12, nullptr));
    gtk_container_add(
        GTK_CONTAINER(section),
        group(Txt::shortcutsGeneral,
              {{"Escape <Alt>Left", Txt::shortcutBack},
               {"<Ctrl>1...4", Txt::shortcutTabs},
               {"<Ctrl>n", Txt::newMessage},
               {"<Ctrl>k", Txt::shortcutQuickSwitcher},
               {"<Alt>Up <Alt>Down", Txt::shortcutNextChat},
               {"<Alt><Shift>Up <Alt><Shift>Down <Ctrl><Shift>Up <Ctrl><Shift>Down", Txt::shortcutNextUnread},
               {"F6 <Shift>F6", Txt::shortcutPanes},
               {"F8", Txt::shortcutPaneWidth},
               {"<Ctrl>question", Txt::shortcutShowShortcuts},
               {"<Ctrl>q", Txt::quit}}));
    gtk_container_add(GTK_CONTAINER(section),
                      group(Txt::shortcutsLists, {{"Up Down", Txt::shortcutRows},
                                                  {"Page_Up Page_Down", Txt::shortcutPageRows},
                                                  {"Home End", Txt::shortcutFirstLast},
                                                  {"Return space", Txt::shortcutOpenRow},
                                                  {"Menu <Shift>F10", Txt::shortcutMessageMenu}}));
    gtk_container_add(GTK_CONTAINER(section),
                      group(Txt::shortcutsConversation, {{"Page_Up Page_Down", Txt::shortcutScrollHistory},
                                                         {"<Shift>Tab", Txt::shortcutMessages},
                                                         {"<Ctrl>o", Txt::shortcutAttach}}));
    gtk_container_add(GTK_CONTAINER(window), section);
    return window;
}

}  // namespace

}  // namespace korvel
