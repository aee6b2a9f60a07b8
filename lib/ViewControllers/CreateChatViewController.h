#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Task.h"
#include "Entities/User.h"
#include "ViewControllers/ListViewController.h"
#include "Views/PageAppBar.h"
#include "Views/TextFieldView.h"

namespace korvel {

// The "New message" page: searches the user directory by name and opens the
// direct chat with the picked person, or starts a new group from the
// "New group" row shown while the search is empty.
class CreateChatViewController : public Gtk::Box {
public:
    CreateChatViewController();
    ~CreateChatViewController() override;

    // The id of the "New group" row.
    static constexpr std::int64_t newGroupActionId = 1;

    PageAppBar& appBar() { return appBar_; }
    TextFieldView& searchField() { return search_; }
    ListViewController& list() { return list_; }
    const ListViewController::Items& users() const { return users_; }
    // Searches for `text` and shows the result, unless a later text was
    // searched meanwhile.
    Task<void> refreshUsers(std::string text);
    void onItemClicked(ListViewController::Entity entity);

private:
    static ListViewController::Items emptySearchList();
    Task<void> _openChat(UserPtr user);
    bool isShown();

    PageAppBar appBar_;
    TextFieldView search_;
    ListViewController::Items users_;
    std::vector<UserPtr> found_;  // the users of the last search, as the directory returned them
    std::uint64_t searchCount_ = 0;
    ListViewController list_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
