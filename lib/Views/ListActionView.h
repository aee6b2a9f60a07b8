#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <memory>

#include "Entities/ListAction.h"
#include "Views/Icons.h"

namespace korvel {

// A command row ("New group"): the action's icon in a round field, then its title.
class ListActionView : public Gtk::Box {
public:
    explicit ListActionView(std::shared_ptr<const ListAction> action);
    void setAction(std::shared_ptr<const ListAction> action);
    const std::shared_ptr<const ListAction>& action() const { return action_; }

    static int rowHeight();
    // The drawn icon for an action's icon name.
    static Icon iconFor(const std::string& name);

private:
    class Circle : public Gtk::DrawingArea {
    public:
        Icon icon = Icon::people;

    protected:
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    };

    std::shared_ptr<const ListAction> action_;
    Circle circle_;
    Gtk::Label title_;
};

}  // namespace korvel
