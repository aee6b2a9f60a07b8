#pragma once

#include <cairomm/context.h>
#include <gtkmm/drawingarea.h>

#include <optional>

#include "Themes/ATheme.h"

namespace korvel {

// The program's own icons, drawn as vector shapes so they look the same on
// every desktop whatever icon theme it has.
enum class Icon {
    chatBubble,
    calendar,
    envelope,
    gear,
    bellOff,
    pencil,
    people,
    // Navigation, search and picking
    arrowBack,
    arrowForward,
    check,
    search,
    cancel,
    addPhoto,
    // Pictures
    fullScreen,
    download,
    close,
    // Conversation
    attach,
    openFile,
    send,
    reply,
    moreVert,
    // A message's state
    clock,
    alert,
};

// Draws `icon` filling a square of `size` at the current origin.
void drawIcon(const Cairo::RefPtr<Cairo::Context>& cr, Icon icon, double size);

// An icon in a square of `size`, in `color`, or in the widget's CSS colour when none.
class IconView : public Gtk::DrawingArea {
public:
    IconView(Icon icon, int size, std::optional<Argb> color = std::nullopt);
    void setIcon(Icon icon);
    void setColor(std::optional<Argb> color);
    void setIconSize(int size);
    Icon icon() const { return icon_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    Icon icon_;
    int size_;
    std::optional<Argb> color_;
};

}  // namespace korvel
