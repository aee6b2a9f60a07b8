#pragma once

#include <gtkmm/drawingarea.h>

#include <string>

#include "Themes/ATheme.h"

namespace korvel {

// A filled circle with a short centred text (unread counts). With `grow`, the
// circle stretches into a pill for texts wider than it (tab badges); without,
// the text is clipped to the circle (list rows).
class BadgeView : public Gtk::DrawingArea {
public:
    BadgeView(int diameter, bool grow);
    void set(const std::string& text, Argb fill);
    void setDiameter(int diameter);
    const std::string& text() const { return text_; }
    Argb fill() const { return fill_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void updateSize();
    int diameter_;
    bool grow_;
    std::string text_;
    Argb fill_ = 0;
};

}  // namespace korvel
