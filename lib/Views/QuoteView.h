#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <string>

namespace korvel {

// A quoted message inside a bubble: a line at the left, the quoted text and
// its author. A long quote shows its beginning; a tap shows all of it, another
// tap shortens it again.
class QuoteView : public Gtk::EventBox {
public:
    QuoteView(std::string quotedText, std::string authorText);

    bool expanded() const { return expanded_; }
    void toggle();
    // The text shown now (quote and author).
    std::string shownText() const { return label_.get_text(); }

private:
    void refresh();

    std::string quote_;
    std::string author_;
    bool expanded_ = false;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::DrawingArea line_;
    Gtk::Label label_;
};

}  // namespace korvel
