#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Task.h"
#include "Entities/Chat.h"
#include "Service/FileSelectManager.h"
#include "Views/ImageSelectView.h"
#include "Views/PageAppBar.h"
#include "Views/TextFieldView.h"

namespace korvel {

class FABView;

// A group's name and image: the last step of a new group (no chat, the chosen
// members given), or the settings of an existing group.
class GroupSettingsViewController : public Gtk::Overlay {
public:
    GroupSettingsViewController(ChatPtr chat, std::vector<UserPtr> users);
    ~GroupSettingsViewController() override;

    PageAppBar& appBar() { return appBar_; }
    TextFieldView& nameField() { return nameField_; }
    ImageSelectView& imageSelect() { return imageSelect_; }
    FileSelectManager& fileSelect() { return fileSelect_; }
    const std::string& groupName() const { return name_; }
    bool isSubmitting() const { return isSubmitting_; }
    // The check mark button: shown while the name is not empty and nothing is being submitted.
    FABView* button() { return fab_.get(); }
    bool showsProgress() const { return progress_.get_visible(); }

    // What the check mark does; nothing while the button is not shown.
    void submit();

private:
    void rebuild();
    Task<void> _submit();
    bool isShown();

    ChatPtr chat_;
    std::vector<UserPtr> users_;
    std::string name_;
    FileSelectManager fileSelect_;
    bool isSubmitting_ = false;
    bool busy_ = false;  // a submission runs, also while its image is still being read
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    PageAppBar appBar_;
    TextFieldView nameField_;
    Gtk::Label imageLabel_;
    ImageSelectView imageSelect_;
    Gtk::Box progressBox_;
    Gtk::Spinner progress_;
    std::unique_ptr<FABView> fab_;
    std::unique_ptr<FABView> retiredFab_;  // hidden from its own handler: destroyed on the next rebuild
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
