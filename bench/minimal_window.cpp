// The floor for start-up and memory: the smallest gtkmm-3.0 program that shows
// a window, started the way any GTK 3 application starts.
#include <gtkmm/application.h>
#include <gtkmm/window.h>

int main(int argc, char** argv) {
    auto app = Gtk::Application::create(argc, argv, "org.korvel.MinimalWindow", Gio::APPLICATION_NON_UNIQUE);
    Gtk::Window window;
    window.set_title("Minimal window");
    window.set_default_size(480, 720);
    return app->run(window);
}
