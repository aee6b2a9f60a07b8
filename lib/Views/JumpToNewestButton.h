#pragma once

#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <cstddef>

namespace korvel {

// The round button over a conversation's lower right corner that leads back
// to the newest message, with the number of messages that arrived since the
// reader scrolled away from it.
class JumpToNewestButton : public Gtk::Button {
public:
    JumpToNewestButton();

    void setCount(std::size_t count);
    std::size_t count() const { return count_; }
    const Gtk::Label& badge() const { return badge_; }

private:
    class Chevron : public Gtk::DrawingArea {
    protected:
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    };
    Gtk::Overlay layers_;
    Chevron chevron_;
    Gtk::Label badge_;
    std::size_t count_ = 0;
};

}  // namespace korvel
