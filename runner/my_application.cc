#include "my_application.h"

#include <gtkmm/widget.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>
#include <vector>

#include "Embedding/EngineProject.h"
#include "Embedding/EngineView.h"
#include "Platform/Platform.h"
#include "generated_plugin_registrant.h"
#include "plugins/MultiWindowPlugin.h"

struct _MyApplication {
    GtkApplication parent_instance;
    // The command line without the program name, for the library.
    char** entrypoint_arguments;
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

// The program's own options. Anything else passes through untouched: the
// image window's "multi_window" arguments are not options and are never parsed.
// Returns true when an option asked the program to stop (--version).
bool handleOwnOptions(char** argv) {
    if (!argv || !argv[0] || (argv[1] && g_strcmp0(argv[1], "multi_window") == 0)) return false;
    gboolean version = FALSE;
    const GOptionEntry entries[] = {
        {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    GOptionContext* context = g_option_context_new(nullptr);
    g_option_context_set_summary(context, "korvel, the desktop client of your company's communication platform.");
    g_option_context_add_main_entries(context, entries, nullptr);
    g_option_context_set_ignore_unknown_options(context, TRUE);
    char** copy = g_strdupv(argv);
    GError* error = nullptr;
    // --help prints the options and ends the process here.
    if (!g_option_context_parse_strv(context, &copy, &error)) g_clear_error(&error);
    g_strfreev(copy);
    g_option_context_free(context);
    if (version) g_print("korvel %s\n", KORVEL_VERSION);
    return version;
}

std::vector<std::string> argumentList(char** arguments) {
    std::vector<std::string> list;
    for (char** a = arguments; a && *a; ++a) list.emplace_back(*a);
    return list;
}

}  // namespace

static void my_application_activate(GApplication* application) {
    MyApplication* self = MY_APPLICATION(application);
    // GTK's start-up sets the class from the program name, capitalised; the
    // window manager and docks know the program as "korvel".
    gdk_set_program_class("korvel");
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

    if (usePlainTitle(window)) {
        gtk_window_set_title(window, "korvel");
    } else {
        GtkHeaderBar* headerBar = GTK_HEADER_BAR(gtk_header_bar_new());
        gtk_widget_show(GTK_WIDGET(headerBar));
        gtk_header_bar_set_title(headerBar, "korvel");
        gtk_header_bar_set_show_close_button(headerBar, TRUE);
        gtk_window_set_titlebar(window, GTK_WIDGET(headerBar));
    }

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
    gtk_widget_show(GTK_WIDGET(window));
    view->grab_focus();
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
    MyApplication* self = MY_APPLICATION(application);
    // Element 0 is the program; an empty vector has none to drop.
    char** argv = *arguments;
    if (handleOwnOptions(argv)) {
        *exit_status = 0;
        return TRUE;
    }
    g_strfreev(self->entrypoint_arguments);
    self->entrypoint_arguments = g_strdupv(argv && argv[0] ? argv + 1 : argv);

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
    G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->activate = my_application_activate;
    G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
    G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
    return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", KORVEL_APPLICATION_ID, "flags",
                                       G_APPLICATION_NON_UNIQUE, nullptr));
}
