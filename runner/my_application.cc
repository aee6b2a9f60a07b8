#include "my_application.h"

#include <gtkmm/widget.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Embedding/EngineProject.h"
#include "Embedding/EngineView.h"
#include "Platform/Platform.h"
#include "Service/NotifierManager.h"
#include "Service/Profile.h"
#include "Service/SettingsManager.h"
#include "Session/PlatformNotificationManager.h"
#include "generated_plugin_registrant.h"
#include "plugins/MultiWindowPlugin.h"
#include "plugins/WindowGeometry.h"

struct _MyApplication {
    GtkApplication parent_instance;
    // The command line without the program name, for the library.
    char** entrypoint_arguments;
    // The one main window of this process, once built.
    GtkWindow* window;
    // This process's claim on the profile's store; why it could not be had.
    korvel::profile::StoreLock* storeLock;
    char* lockRefusal;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {

// Sub-windows are image viewers: they fill the screen.
void onWindowCreated(korvel::EngineView& registry) {
    std::shared_ptr<korvel::PluginRegistrar> registrar =
        registry.getRegistrarForPlugin(korvel::MultiWindowPlugin::kName);
    if (korvel::EngineView* view = registrar->view()) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view->gobj()));
        if (GTK_IS_WINDOW(toplevel)) gtk_window_fullscreen(GTK_WINDOW(toplevel));
    }
}

// A header bar everywhere but on an X11 window manager other than GNOME Shell,
// where the window manager's own title bar fits in better.
bool usePlainTitle(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_window_get_screen(window);
    if (screen && GDK_IS_X11_SCREEN(screen)) {
        const char* wmName = gdk_x11_screen_get_window_manager_name(screen);
        return g_strcmp0(wmName, "GNOME Shell") != 0;
    }
#else
    (void)window;
#endif
    return false;
}

bool isImageWindow(char** argv) {
    return argv && argv[0] && argv[1] && g_strcmp0(argv[1], "multi_window") == 0;
}

// The store is this process's alone. korvel-background holds it for one short
// update: wait for that; another window process (no session bus to make the
// program unique) is refused.
void claimStore(MyApplication* self) {
    using korvel::profile::StoreLock;
    std::string why;
    StoreLock::Holder holder = StoreLock::Holder::client;
    std::unique_ptr<StoreLock> lock = StoreLock::acquire(StoreLock::Holder::client, why, &holder);
    bool told = false;
    for (int waited = 0; !lock && holder == StoreLock::Holder::background && waited < 1200; ++waited) {
        if (!told) g_printerr("korvel: waiting for korvel-background to finish its update\n");
        told = true;
        g_usleep(100 * 1000);
        lock = StoreLock::acquire(StoreLock::Holder::client, why, &holder);
    }
    if (lock)
        self->storeLock = lock.release();
    else
        self->lockRefusal = g_strdup(why.c_str());
}

std::vector<std::string> argumentList(char** arguments) {
    std::vector<std::string> list;
    for (char** a = arguments; a && *a; ++a) list.emplace_back(*a);
    return list;
}

}  // namespace

// With "Run in background" on, closing the window hides it: the process keeps
// polling and notifying until Quit.
static gboolean onDeleteEvent(GtkWidget* window, GdkEvent*, gpointer) {
    if (!korvel::SettingsManager::instance().getBoolValue("runInBackground")) return FALSE;
    gtk_widget_hide(window);
    return TRUE;
}

static void onQuit(GSimpleAction*, GVariant*, gpointer application) {
    g_application_quit(G_APPLICATION(application));
}

// Builds the main window once; shown unless `hidden`.
static void buildWindow(MyApplication* self, bool hidden) {
    GApplication* application = G_APPLICATION(self);
    // GTK's start-up sets the class from the program name, capitalised; the
    // window manager and docks know the program as "korvel".
    gdk_set_program_class("korvel");
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
    self->window = window;
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&self->window));
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), nullptr);

    if (usePlainTitle(window)) {
        gtk_window_set_title(window, "korvel");
    } else {
        GtkHeaderBar* headerBar = GTK_HEADER_BAR(gtk_header_bar_new());
        gtk_widget_show(GTK_WIDGET(headerBar));
        gtk_header_bar_set_title(headerBar, "korvel");
        gtk_header_bar_set_show_close_button(headerBar, TRUE);
        gtk_window_set_titlebar(window, GTK_WIDGET(headerBar));
    }

    // A first start's size; later ones open as the window was left.
    gtk_window_set_default_size(window, 480, 720);

    std::shared_ptr<korvel::EngineProject> project = korvel::EngineProject::create();
    project->setEntrypointArguments(argumentList(self->entrypoint_arguments));
    auto* view = Gtk::manage(new korvel::EngineView(project));
    view->show();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->gobj()));

    korvel::registerPlugins(*view);
    if (korvel::MultiWindow* windows = korvel::platform::multiWindow())
        windows->setWindowCreatedCallback(onWindowCreated);

    // The library builds its screens (for a returning user with the cached
    // lists) before the window is shown: the first frame is the real one, not
    // an empty window followed by a second layout.
    view->start();
    // The size it had (the preferences are read by now), from the first frame on.
    korvel::windowgeometry::restore(window);
    korvel::windowgeometry::track(window);
    if (hidden) {
        // Nothing is shown; the process stays for the next activation.
        gtk_widget_realize(GTK_WIDGET(window));
    } else {
        gtk_widget_show(GTK_WIDGET(window));
    }
    view->grab_focus();
}

// The window to the front: built on the first call, shown again when hidden,
// raised (and unminimized) with the launcher's startup token, which GTK took
// from the activation's platform data.
static void presentWindow(MyApplication* self) {
    if (!self->window) {
        buildWindow(self, false);
        return;
    }
    gtk_window_present(self->window);
}

static void my_application_activate(GApplication* application) {
    MyApplication* self = MY_APPLICATION(application);
    if (self->lockRefusal) return;
    presentWindow(self);
}

static int my_application_command_line(GApplication* application, GApplicationCommandLine* commandLine) {
    MyApplication* self = MY_APPLICATION(application);
    if (self->lockRefusal) {
        g_application_command_line_printerr(commandLine, "korvel: %s; this one does not start.\n", self->lockRefusal);
        return 1;
    }
    int argc = 0;
    char** argv = g_application_command_line_get_arguments(commandLine, &argc);
    GVariantDict* options = g_application_command_line_get_options_dict(commandLine);
    bool background = g_variant_dict_contains(options, "background");
    gint64 chat = 0;
    const bool chatAsked = g_variant_dict_lookup(options, "chat", "x", &chat);
    if (!self->window) {
        g_strfreev(self->entrypoint_arguments);
        self->entrypoint_arguments = g_strdupv(argc > 0 ? argv + 1 : argv);
        if (chatAsked) korvel::PlatformNotificationManager::instance().openChatFromCommandLine(chat, false);
        buildWindow(self, background && !chatAsked);
    } else if (!background || chatAsked) {
        // A second launch: this window is the program.
        presentWindow(self);
        if (chatAsked)
            korvel::PlatformNotificationManager::instance().openChatFromCommandLine(
                chat, korvel::NotifierManager::instance().hasTabSwitcher());
    }
    g_strfreev(argv);
    return 0;
}

static void my_application_startup(GApplication* application) {
    G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
    MyApplication* self = MY_APPLICATION(application);
    if (g_application_get_flags(application) & G_APPLICATION_NON_UNIQUE) return;
    claimStore(self);
    // Quit ends the process even while the window is hidden (Ctrl+Q, the settings' "Quit").
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(onQuit), application);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
    g_object_unref(quit);
    const char* quitKeys[] = {"<Primary>q", nullptr};
    gtk_application_set_accels_for_action(GTK_APPLICATION(application), "app.quit", quitKeys);
}

static int my_application_handle_local_options(GApplication*, GVariantDict* options) {
    if (g_variant_dict_contains(options, "version")) {
        g_print("korvel %s\n", KORVEL_VERSION);
        return 0;
    }
    return -1;
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
    MyApplication* self = MY_APPLICATION(application);
    char** argv = *arguments;
    if (!isImageWindow(argv)) {
        // One process per profile: GApplication hands a second launch's
        // command line to the first over the session bus, and the desktop
        // starts the program by D-Bus activation under the same id.
        g_application_set_application_id(application, korvel::profile::applicationId().c_str());
        g_application_set_flags(application, G_APPLICATION_HANDLES_COMMAND_LINE);
        return G_APPLICATION_CLASS(my_application_parent_class)
            ->local_command_line(application, arguments, exit_status);
    }
    // An image window is a process of its own, never handed to the main one.
    g_application_set_flags(application, G_APPLICATION_NON_UNIQUE);
    g_strfreev(self->entrypoint_arguments);
    self->entrypoint_arguments = g_strdupv(argv + 1);

    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        g_warning("Failed to register: %s", error->message);
        g_error_free(error);
        *exit_status = 1;
        return TRUE;
    }

    g_application_activate(application);
    *exit_status = 0;
    return TRUE;
}

static void my_application_dispose(GObject* object) {
    MyApplication* self = MY_APPLICATION(object);
    g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
    g_clear_pointer(&self->lockRefusal, g_free);
    delete std::exchange(self->storeLock, nullptr);
    G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->activate = my_application_activate;
    G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
    G_APPLICATION_CLASS(klass)->command_line = my_application_command_line;
    G_APPLICATION_CLASS(klass)->startup = my_application_startup;
    G_APPLICATION_CLASS(klass)->handle_local_options = my_application_handle_local_options;
    G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication* self) {
    GApplication* application = G_APPLICATION(self);
    g_application_set_option_context_summary(application,
                                             "korvel, the desktop client of your company's communication platform.");
    g_application_add_main_option(application, "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Print the version and exit", nullptr);
    g_application_add_main_option(application, "background", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Start without showing the window (as the start at login does)", nullptr);
    g_application_add_main_option(application, "chat", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_INT64,
                                  "Open the chat with this id (in the running korvel, if there is one)", "ID");
}

MyApplication* my_application_new() {
    return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", KORVEL_APPLICATION_ID, "flags",
                                       G_APPLICATION_NON_UNIQUE, nullptr));
}
