#pragma once

#include <gtkmm/drawingarea.h>

#include "Themes/ATheme.h"

namespace korvel {

// The conversation screen's icons, drawn as vector shapes like the others.
enum class ChatIcon { back, attach, openFile, send, reply, cancel, moreVert };

// An icon in a square of `size`, centred in its allocation, in `color`.
class ChatIconView : public Gtk::DrawingArea {
public:
    ChatIconView(ChatIcon icon, int size, Argb color);
    void setIcon(ChatIcon icon);
    ChatIcon icon() const { return icon_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    ChatIcon icon_;
    int size_;
    Argb color_;
};

}  // namespace korvel
