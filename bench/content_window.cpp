// The floor for a first frame with content: a plain gtkmm program that shows
// what korvel's first screen shows (a title bar with two buttons, a search
// field, twelve chat rows with a drawn avatar, name, preview, time and badge,
// a bar of four tabs), styled by a small stylesheet, with no store, network
// or application logic. Prints "content window: first frame" when the list is
// first drawn, for bench_map_watch -w.
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds one fixed window out of hard-coded data and runs it under a Gtk::Application until it is
// closed. Row and Avatar make the list entries, and main owns every other widget on its stack, so
// all of them live until run returns. The class names in this stylesheet are matched only by the
// add_class calls in Row and main, so a rename has to be made on both sides. Two handlers have to
// be connected before run: one installs the stylesheet at startup, the other reports the list's
// first draw.
const char* const css = R"(
.title { font-weight: bold; font-size: 16px; }
.name { font-weight: bold; }
.preview { color: #666; }
.time { color: #888; font-size: 11px; }
.badge { background: #1a73e8; color: white; border-radius: 9px; padding: 0 6px; font-size: 11px; }
.tab { padding: 4px 12px; }
.tab:checked, .tab.selected { color: #1a73e8; }
list row { padding: 6px 12px; }
)";

class Avatar : public Gtk::DrawingArea {
public:
    // The requested 40 by 40 pixels match the circle that on_draw places with fixed numbers
    // (centre 20,20, radius 20); change both together.
    explicit Avatar(std::string initials) : initials_(std::move(initials)) { set_size_request(40, 40); }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        cr->arc(20, 20, 20, 0, 2 * M_PI);
        cr->set_source_rgb(0.3, 0.5, 0.8);
        cr->fill();
        // The text is measured first so that it can be centred on the circle: a 16 by 18 pixel
        // layout starts at (12, 11).
        auto layout = create_pango_layout(initials_);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        cr->set_source_rgb(1, 1, 1);
        cr->move_to(20 - w / 2.0, 20 - h / 2.0);
        layout->show_in_cairo_context(cr);
        return true;
    }

private:
    std::string initials_;
};

// The grid refers to the other members and does not own them, so a Row must outlive its place on
// screen.
struct Row {
    Gtk::Grid grid;
    Avatar avatar;
    Gtk::Label name, preview, time, badge;
    // The remainders keep the texts short and varied: row 11 gets avatar "C1", time "12:31" and
    // badge "4".
    explicit Row(int i)
        : avatar("C" + std::to_string(i % 10)),
          name("Chat number " + std::to_string(i)),
          preview("The last message of this chat, cut to one line where it gets long"),
          time("12:3" + std::to_string(i % 10)),
          badge(std::to_string(i % 4 + 1)) {
        name.get_style_context()->add_class("name");
        preview.get_style_context()->add_class("preview");
        time.get_style_context()->add_class("time");
        badge.get_style_context()->add_class("badge");
        // Both labels take the spare width; ellipsizing lets them shrink below their full text,
        // which could otherwise make the list wider than the window.
        for (Gtk::Label* l : {&name, &preview}) {
            l->set_xalign(0);
            l->set_hexpand(true);
            l->set_ellipsize(Pango::ELLIPSIZE_END);
        }
        grid.set_column_spacing(10);
        grid.attach(avatar, 0, 0, 1, 2);
        grid.attach(name, 1, 0, 1, 1);
        grid.attach(time, 2, 0, 1, 1);
        grid.attach(preview, 1, 1, 1, 1);
        grid.attach(badge, 2, 1, 1, 1);
        grid.show_all();
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Passing argc and argv here initialises GTK, so this has to come before the first widget is
    // constructed.
    auto app = Gtk::Application::create(argc, argv, "org.korvel.ContentWindow", Gio::APPLICATION_NON_UNIQUE);
    auto provider = Gtk::CssProvider::create();
    Gtk::Window window;
    window.set_title("Content window");
    window.set_default_size(480, 720);
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
    Gtk::Box header(Gtk::ORIENTATION_HORIZONTAL, 6);
    Gtk::Label title("Chats");
    title.get_style_context()->add_class("title");
    Gtk::Button profile("Profile"), create("New chat");
    header.pack_start(profile, Gtk::PACK_SHRINK);
    header.pack_start(title, Gtk::PACK_EXPAND_WIDGET);
    header.pack_end(create, Gtk::PACK_SHRINK);
    Gtk::Entry search;
    search.set_placeholder_text("Search");
    Gtk::ScrolledWindow scroller;
    Gtk::ListBox list;
    std::vector<std::unique_ptr<Row>> rows;
    for (int i = 0; i < 12; ++i) {
        rows.push_back(std::make_unique<Row>(i));
        // The list wraps each grid in a row widget of its own, which is what the "list row" rule
        // pads.
        list.append(rows.back()->grid);
    }
    scroller.add(list);
    Gtk::Box tabs(Gtk::ORIENTATION_HORIZONTAL);
    tabs.set_homogeneous(true);
    Gtk::Button chats("Chats"), notifications("Notifications"), events("Events"), more("More");
    for (Gtk::Button* b : {&chats, &notifications, &events, &more}) {
        b->set_relief(Gtk::RELIEF_NONE);
        b->get_style_context()->add_class("tab");
        tabs.pack_start(*b);
    }
    column.pack_start(header, Gtk::PACK_SHRINK);
    column.pack_start(search, Gtk::PACK_SHRINK);
    column.pack_start(scroller, Gtk::PACK_EXPAND_WIDGET);
    column.pack_end(tabs, Gtk::PACK_SHRINK);
    window.add(column);
    column.show_all();
    // Declared before connecting because the handler captures it by reference to disconnect
    // itself, so the line is printed once.
    sigc::connection first;
    first = list.signal_draw().connect(
        [&first](const Cairo::RefPtr<Cairo::Context>&) {
            std::puts("content window: first frame");
            // Output into a pipe is block-buffered, so without the flush a watching program would
            // not see the line in time.
            std::fflush(stdout);
            first.disconnect();
            return false;
        },
        true);
    // Startup is emitted inside run before the window is shown, so the first frame is already
    // styled.
    app->signal_startup().connect([&] {
        provider->load_from_data(css);
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    });
    return app->run(window);
}
