// The floor for scrolling back through a long conversation: a plain gtkmm
// program with a GtkListBox of message rows (a name, wrapped text, a time,
// a day label every 288 messages) that adds the next page of 20 older rows at
// the top whenever the view comes within 400 px of it, keeping what is shown
// in place, as any GTK 3 program paging a history would. It scrolls back by
// the same wheel steps as korvel's probe (bench_ui_conversation) and prints
// the same figures. `bench_listbox_floor [STEPS]`; GDK_SCALE=2 for scale 2.
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "WheelProbe.h"

namespace {

constexpr int messageCount = 5000;
constexpr int pageSize = 20;

const char* const css = R"(
.bubble { background: #eef; border-radius: 8px; padding: 6px 10px; margin: 2px 12px; }
.own { background: #dfd; }
.name { font-weight: bold; }
.time { color: #888; font-size: 11px; }
.day { color: #666; margin: 8px; }
)";

// The same texts and senders as korvel's probe fills its store with.
std::string textOf(int i) {
    return "Tour " + std::to_string(i % 40) + " ist heute " + (i % 3 ? "fertig." : "verspätet, bitte Rampe 3 nehmen.");
}

std::unique_ptr<Gtk::Widget> messageRow(int i) {
    auto row = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    const bool own = i % 3 == 0;
    row->get_style_context()->add_class("bubble");
    if (own) row->get_style_context()->add_class("own");
    row->set_halign(own ? Gtk::ALIGN_END : Gtk::ALIGN_START);
    if (!own) {
        auto* name = Gtk::make_managed<Gtk::Label>(i % 2 ? "Ben Krüger" : "Anna Schmidt");
        name->get_style_context()->add_class("name");
        name->set_xalign(0);
        row->pack_start(*name, Gtk::PACK_SHRINK);
    }
    auto* text = Gtk::make_managed<Gtk::Label>(textOf(i));
    text->set_line_wrap(true);
    text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    text->set_xalign(0);
    text->set_max_width_chars(40);
    text->set_selectable(true);
    row->pack_start(*text, Gtk::PACK_SHRINK);
    auto* time = Gtk::make_managed<Gtk::Label>(std::to_string(10 + i % 12) + ":" + std::to_string(10 + i % 50));
    time->get_style_context()->add_class("time");
    time->set_xalign(1);
    row->pack_start(*time, Gtk::PACK_SHRINK);
    row->show_all();
    return row;
}

std::unique_ptr<Gtk::Widget> dayRow(int day) {
    auto label = std::make_unique<Gtk::Label>("Day " + std::to_string(day));
    label->get_style_context()->add_class("day");
    label->show();
    return label;
}

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::atoi(argv[1]) : 450;
    Gtk::Main kit(argc, argv);
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    Gtk::Window window;
    window.set_default_size(480, 720);
    Gtk::ScrolledWindow scroller;
    scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    Gtk::ListBox list;
    list.set_selection_mode(Gtk::SELECTION_NONE);
    scroller.add(list);
    window.add(scroller);
    window.show_all();

    std::vector<std::unique_ptr<Gtk::Widget>> rows;
    int added = 0;  // messages in the list, newest first
    auto adjustment = scroller.get_vadjustment();
    double heldFromBottom = 0;
    bool holding = false;
    // Rows added at the top: the distance from the bottom stays, so what was shown stays.
    double upperBefore = 0;
    adjustment->signal_changed().connect([&] {
        if (!holding || adjustment->get_upper() == upperBefore) return;
        holding = false;
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size() - heldFromBottom);
    });
    auto addPage = [&] {
        upperBefore = adjustment->get_upper();
        heldFromBottom = upperBefore - adjustment->get_page_size() - adjustment->get_value();
        holding = true;
        for (int k = 0; k < pageSize && added < messageCount; ++k, ++added) {
            const int i = messageCount - 1 - added;  // oldest is 0
            rows.push_back(messageRow(i));
            list.insert(*rows.back(), 0);
            if (i % 288 == 0) {
                rows.push_back(dayRow(i / 288));
                list.insert(*rows.back(), 0);
            }
        }
    };
    for (int p = 0; p < 3; ++p) addPage();
    wheelprobe::settle();
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    wheelprobe::settle();
    // Near the top the next page goes in at the next idle, as a fetched page would.
    sigc::connection paging;
    adjustment->signal_value_changed().connect([&] {
        if (adjustment->get_value() >= 400 || added >= messageCount || holding || paging.connected()) return;
        paging = Glib::signal_idle().connect([&] {
            addPage();
            return false;
        });
    });
    auto run = wheelprobe::scrollBack(GTK_WIDGET(scroller.gobj()), steps, 30);
    wheelprobe::print("listbox floor", run);
    std::printf("listbox floor: %d messages in the list\n", added);
    return 0;
}
