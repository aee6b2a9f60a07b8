#include <glib.h>
#include <gtkmm/main.h>

#include "Views/PersonalDictionary.h"
#include "my_application.h"
#include "plugins/GlProbe.h"

int main(int argc, char** argv) {
    // Before GTK starts: it names the windows and the window class.
    g_set_prgname("korvel");
    korvel::glprobe::skipAtStart();
    korvel::PersonalDictionary::takeOverAtStart();
    // The library's widgets are gtkmm objects living in this C application.
    Gtk::Main::init_gtkmm_internals();

    MyApplication* app = my_application_new();
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
