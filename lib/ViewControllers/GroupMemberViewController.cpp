/*
 * Collects a group's members from name searches and hands the choice on. Typing starts a search
 * whose answer fills results_, a click on a result toggles the person in selection_, and each
 * change ends in rebuild(), which derives the chips, the list rows and the floating button from
 * those two vectors. The button leads to submit(): without a chat it pushes the group settings
 * page with the selection, with one it saves the members and closes the page. Waiting coroutines
 * keep a copy of alive_ and test it before they touch the page again.
 */
#include "ViewControllers/GroupMemberViewController.h"

#include <algorithm>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/UserManager.h"
#include "ViewControllers/Navigation.h"
#include "Views/FABView.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"
#include "Views/UserChipView.h"

namespace korvel {

namespace {

// The list calls getItems while the page is still being constructed, so results_ has to stay
// declared before list_.
ListViewController::Config resultListConfig(GroupMemberViewController& page) {
    ListViewController::Config config;
    config.getItems = [&page] {
        const auto& results = page.searchResults();
        return ListViewController::Items(results.begin(), results.end());
    };
    config.getItemCount = [&page] { return page.searchResults().size(); };
    // The list knows its rows only as general entities, so the clicked one is matched by address
    // to get its UserPtr back.
    config.onItemClicked = [&page](ListViewController::Entity entity) {
        for (const UserPtr& user : page.searchResults())
            if (user.get() == entity.get()) return page.toggle(user);
    };
    return config;
}

}  // namespace

GroupMemberViewController::GroupMemberViewController(ChatPtr chat)
    : chat_(std::move(chat)),
      appBar_(uiText(Txt::editMembersTitle)),
      search_(uiText(Txt::addMember), Icon::search),
      list_(resultListConfig(*this)) {
    const ATheme& theme = currentTheme();
    const int boxM = px(theme.getBoxPadding(Sizes::medium)), boxS = px(theme.getBoxPadding(Sizes::small));
    // An overlay draws no background of its own.
    addClass(column_, "page");
    if (chat_) selection_ = chat_->getChatUsers();

    search_.set_margin_start(boxM);
    search_.set_margin_end(boxM);
    search_.set_margin_top(boxM);
    search_.set_margin_bottom(boxM);
    search_.entry().signal_changed().connect([this] { spawn(refreshResults(search_.text())); });

    addClass(chipArea_, "chip-area");
    chipFlow_.set_selection_mode(Gtk::SELECTION_NONE);
    // Tab moves from chip to chip as in any container, not by the flow box's own rules.
    chipFlow_.set_can_focus(false);
    chipFlow_.set_homogeneous(false);
    chipFlow_.set_column_spacing(boxS);
    chipFlow_.set_row_spacing(boxS);
    // A flow box breaks a line after seven children by default; the high limit leaves the wrapping
    // to the width.
    chipFlow_.set_max_children_per_line(100);
    chipFlow_.set_margin_start(boxM);
    chipFlow_.set_margin_end(boxM);
    chipFlow_.set_margin_bottom(boxM);
    chipArea_.pack_start(chipFlow_, Gtk::PACK_SHRINK);

    list_.set_vexpand(true);
    column_.pack_start(appBar_, Gtk::PACK_SHRINK);
    column_.pack_start(search_, Gtk::PACK_SHRINK);
    column_.pack_start(chipArea_, Gtk::PACK_SHRINK);
    column_.pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
    add(column_);
    // Comes before rebuild(), which hides the chip flow when it is empty; the other way round
    // show_all() would reveal it again.
    show_all();
    rebuild();
}

GroupMemberViewController::~GroupMemberViewController() {
    *alive_ = false;
}

std::vector<UserChipView*> GroupMemberViewController::chips() const {
    std::vector<UserChipView*> out;
    for (const Chip& chip : chips_) out.push_back(chip.view.get());
    return out;
}

Task<void> GroupMemberViewController::refreshResults(std::string text) {
    std::shared_ptr<bool> alive = alive_;
    // Counting before the wait makes older searches stale: with "a" as search 1 and "an" as search
    // 2, an answer to 1 finds searchCount_ at 2 and is dropped. Empty text counts too, so a
    // pending answer can't refill a cleared list.
    const std::uint64_t search = ++searchCount_;
    std::vector<UserPtr> found;
    if (!text.empty()) {
        found = co_await UserManager::instance().findUsers(text);
        // Only the latest text's result is shown.
        if (!*alive || search != searchCount_) co_return;
    }
    results_ = std::move(found);
    rebuild();
}

void GroupMemberViewController::toggle(const UserPtr& user) {
    if (!user) return;
    // By id: every search makes new records, and the group's members are the directory's.
    auto same = [&](const UserPtr& u) { return u->id() == user->id(); };
    if (std::any_of(selection_.begin(), selection_.end(), same))
        std::erase_if(selection_, same);
    else
        selection_.push_back(user);
    rebuild();
}

void GroupMemberViewController::removeMember(std::int64_t userId) {
    std::erase_if(selection_, [&](const UserPtr& u) { return u->id() == userId; });
    rebuild();
}

void GroupMemberViewController::rebuild() {
    retiredFab_.reset();
    rebuildChips();
    list_.rebuild();
    if (selection_.empty()) {
        if (fab_) {
            Gtk::Container::remove(*fab_);
            retiredFab_ = std::move(fab_);
        }
        return;
    }
    // chat_ stays the same for the page's life, so a button that is already there has the right
    // icon and label.
    if (fab_) return;
    fab_ = std::make_unique<FABView>([this] { submit(); }, chat_ ? Icon::check : Icon::arrowForward,
                                     uiText(chat_ ? Txt::save : Txt::next));
    fab_->placeOn(*this);
}

void GroupMemberViewController::rebuildChips() {
    retiredChips_.clear();
    for (Chip& chip : chips_) {
        chipFlow_.remove(*chip.cell);
        retiredChips_.push_back(std::move(chip));
    }
    chips_.clear();
    for (const UserPtr& user : selection_) {
        Chip chip;
        chip.cell = std::make_unique<ChipCell>();
        chip.cell->set_can_focus(false);
        const std::int64_t id = user->id();
        chip.view = std::make_unique<UserChipView>(user, [this, id] { removeMember(id); });
        chip.cell->add(*chip.view);
        chipFlow_.add(*chip.cell);
        chip.cell->show_all();
        chips_.push_back(std::move(chip));
    }
    chipFlow_.set_visible(!chips_.empty());
    if (chips_.empty())
        chipArea_.get_style_context()->remove_class("with-chips");
    else
        chipArea_.get_style_context()->add_class("with-chips");
}

bool GroupMemberViewController::isShown() {
    return *alive_ && get_parent() != nullptr;
}

void GroupMemberViewController::submit() {
    if (selection_.empty() || submitting_) return;
    if (!chat_) {
        auto& settings = screenFactories().groupSettings;
        // This page stays on the stack beneath the settings page, which pops it once the group
        // exists.
        if (PageStack* stack = PageStack::of(*this); stack && settings) stack->push(settings(nullptr, selection_));
        return;
    }
    spawn(_updateUsers(selection_));
}

Task<void> GroupMemberViewController::_updateUsers(std::vector<UserPtr> users) {
    std::shared_ptr<bool> alive = alive_;
    // Until this is reset, submit() ignores further presses, so one save runs at a time.
    submitting_ = true;
    // The store works out who joins and who leaves; failures are not shown.
    co_await ChatManager::instance().updateUsers(chat_->id(), std::move(users));
    if (!*alive) co_return;
    submitting_ = false;
    if (!isShown()) co_return;
    // The person may have moved on during the save, so the pop happens only with this page on top,
    // not with another one opened above it. Nothing may follow, as the pop can destroy the page.
    if (PageStack* stack = PageStack::of(*this); stack && stack->top() == this) stack->pop();
}

}  // namespace korvel
