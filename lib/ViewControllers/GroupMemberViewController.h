#pragma once

#include <gtkmm/box.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/flowboxchild.h>
#include <gtkmm/overlay.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Task.h"
#include "Entities/Chat.h"
#include "ViewControllers/ListViewController.h"
#include "Views/PageAppBar.h"
#include "Views/TextFieldView.h"

namespace korvel {

class FABView;
class UserChipView;

// Chooses a group's members: the first step of a new group (no chat), or the
// member list of an existing group. People are searched by name and collected
// as chips; a person is recognised by user id, so nobody is chosen twice.
class GroupMemberViewController : public Gtk::Overlay {
public:
    explicit GroupMemberViewController(ChatPtr chat);
    ~GroupMemberViewController() override;

    PageAppBar& appBar() { return appBar_; }
    TextFieldView& searchField() { return search_; }
    ListViewController& results() { return list_; }
    const std::vector<UserPtr>& selection() const { return selection_; }
    const std::vector<UserPtr>& searchResults() const { return results_; }
    // The chips in selection order.
    std::vector<UserChipView*> chips() const;
    // The next / check button, while the selection is not empty.
    FABView* button() { return fab_.get(); }

    // Searches for `text`; the empty text clears the results.
    Task<void> refreshResults(std::string text);
    // Adds the person, or removes them when already chosen.
    void toggle(const UserPtr& user);
    void removeMember(std::int64_t userId);
    void submit();

private:
    void rebuild();
    void rebuildChips();
    Task<void> _updateUsers(std::vector<UserPtr> users);
    bool isShown();

    ChatPtr chat_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    PageAppBar appBar_;
    TextFieldView search_;
    Gtk::Box chipArea_{Gtk::ORIENTATION_VERTICAL};
    Gtk::FlowBox chipFlow_;
    // A chip's cell is no stop of its own: Tab goes to the chip's remove button.
    class ChipCell : public Gtk::FlowBoxChild {
    protected:
        bool on_focus(Gtk::DirectionType direction) override {
            Gtk::Widget* content = get_child();
            return content && content->child_focus(direction);
        }
    };
    struct Chip {
        std::unique_ptr<ChipCell> cell;
        std::unique_ptr<UserChipView> view;
    };
    std::vector<Chip> chips_;
    std::vector<Chip> retiredChips_;  // a chip may be removed from its own button's handler
    std::vector<UserPtr> results_;
    std::vector<UserPtr> selection_;
    std::uint64_t searchCount_ = 0;
    bool submitting_ = false;
    ListViewController list_;
    std::unique_ptr<FABView> fab_;
    std::unique_ptr<FABView> retiredFab_;  // hidden from its own handler: destroyed on the next rebuild
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
