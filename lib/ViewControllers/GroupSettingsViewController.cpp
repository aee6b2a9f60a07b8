/*
 * Edits a group's name and image and sends them to the chat store, as a new group or as a change
 * to an existing one. rebuild() derives what floats in the corner from name_ and isSubmitting_:
 * the button, the spinner or nothing. The button and Enter both go through submit() to _submit(),
 * which reads a chosen image first, then makes its request and leaves the page through the page
 * stack. busy_ spans that run, and each wait is followed by a test of the alive flag before
 * members are touched.
 */
#include "ViewControllers/GroupSettingsViewController.h"

#include <glib.h>

#include "Core/Log.h"
#include "EntityManagers/ChatManager.h"
#include "ViewControllers/CreateChatViewController.h"
#include "ViewControllers/GroupMemberViewController.h"
#include "ViewControllers/Navigation.h"
#include "Views/FABView.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

constexpr int imageSide = 100;

std::string base64(const std::string& bytes) {
    // The length is passed along, so zero bytes inside an image are encoded too; three bytes
    // become four characters, as "Man" gives "TWFu". The returned text is allocated by GLib and
    // has to be freed with g_free().
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

}  // namespace

GroupSettingsViewController::GroupSettingsViewController(ChatPtr chat, std::vector<UserPtr> users)
    : chat_(std::move(chat)),
      users_(std::move(users)),
      name_(chat_ ? chat_->name : std::string()),
      appBar_(uiText(chat_ ? Txt::groupSettings : Txt::createGroup)),
      nameField_(uiText(Txt::groupName)),
      imageLabel_(uiText(Txt::selectGroupImage)),
      imageSelect_(fileSelect_, imageSide, chat_ ? chat_->imageURL : std::nullopt) {
    const ATheme& theme = currentTheme();
    const int boxM = px(theme.getBoxPadding(Sizes::medium));
    // An overlay draws no background of its own.
    addClass(column_, "page");

    nameField_.setText(name_);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&nameField_, &imageLabel_, &imageSelect_}) {
        w->set_margin_start(boxM);
        w->set_margin_end(boxM);
        w->set_margin_top(boxM);
        w->set_margin_bottom(boxM);
        w->set_halign(w == &nameField_ ? Gtk::ALIGN_FILL : Gtk::ALIGN_START);
    }
    nameField_.entry().signal_changed().connect([this] {
        name_ = nameField_.text();  // as typed, untrimmed
        rebuild();
    });
    // Enter sends, as the check mark does.
    nameField_.entry().signal_activate().connect([this] { submit(); });
    imageLabel_.set_xalign(0);
    setTextStyle(imageLabel_, TextStyles::listMain);

    column_.pack_start(appBar_, Gtk::PACK_SHRINK);
    column_.pack_start(nameField_, Gtk::PACK_SHRINK);
    column_.pack_start(imageLabel_, Gtk::PACK_SHRINK);
    column_.pack_start(imageSelect_, Gtk::PACK_SHRINK);
    add(column_);

    const int side = px(theme.getElementSize(Elements::floatingActionButton));
    const int tiny = px(theme.getBoxPadding(Sizes::tiny));
    progressBox_.set_size_request(side, side);
    progress_.set_hexpand(true);
    progress_.set_vexpand(true);
    progress_.set_margin_start(tiny);
    progress_.set_margin_end(tiny);
    progress_.set_margin_top(tiny);
    progress_.set_margin_bottom(tiny);
    addClass(progress_, "submit-progress");
    progressBox_.pack_start(progress_, Gtk::PACK_EXPAND_WIDGET);
    placeAtFloatingCorner(progressBox_);
    // Keeps show_all() from revealing the spinner, whose visibility is left to rebuild().
    progressBox_.set_no_show_all(true);
    progress_.set_no_show_all(true);
    add_overlay(progressBox_);

    show_all();
    rebuild();
}

GroupSettingsViewController::~GroupSettingsViewController() {
    *alive_ = false;
}

void GroupSettingsViewController::rebuild() {
    retiredFab_.reset();
    // For the name "Team" this gives the button before sending and the spinner while isSubmitting_
    // is set; an empty name gives neither, even during a submission.
    const bool progress = !name_.empty() && isSubmitting_;
    const bool button = !name_.empty() && !isSubmitting_;
    progressBox_.set_visible(progress);
    progress_.set_visible(progress);
    if (progress)
        progress_.start();
    else
        progress_.stop();
    if (!button) {
        if (fab_) {
            Gtk::Container::remove(*fab_);
            retiredFab_ = std::move(fab_);
        }
        return;
    }
    if (fab_) return;
    fab_ = std::make_unique<FABView>([this] { submit(); }, Icon::check, uiText(chat_ ? Txt::save : Txt::createGroup));
    fab_->placeOn(*this);
}

// Enter arrives here even with an empty name, when fab_ is null and nothing is sent. busy_ is
// needed besides isSubmitting_, which is set only once a chosen image has been read.
void GroupSettingsViewController::submit() {
    // Only while the button shows; a second press while a submission runs does nothing.
    if (!fab_ || busy_) return;
    spawn(_submit());
}

bool GroupSettingsViewController::isShown() {
    return *alive_ && get_parent() != nullptr;
}

Task<void> GroupSettingsViewController::_submit() {
    std::shared_ptr<bool> alive = alive_;
    busy_ = true;
    // Both stay unset when no image is chosen or its reading fails. A chosen image gives base64
    // text and its file name, a removed one just an empty text.
    std::optional<std::string> imageData, imageFilename;
    if (fileSelect_.hasSelectedFiles()) {
        try {
            std::string filename = fileSelect_.getSelectedFilenames().front();
            std::vector<std::string> data = co_await fileSelect_.getSelectedFileData();
            if (!*alive) co_return;
            // Joins the failed reads in the handler below, after which the submission goes on
            // without an image.
            if (data.empty()) throw std::runtime_error("no file data");
            imageData = base64(data.front());
            imageFilename = std::move(filename);
            isSubmitting_ = true;
            rebuild();
        } catch (const std::exception& e) {
            if (!*alive) co_return;
            debugLog(std::string("group image not read: ") + e.what());
        }
    } else if (fileSelect_.imageRemoved) {
        imageData = std::string();  // clears the group's image
    }

    if (!chat_) {
        ChatPtr chat = co_await ChatManager::instance().createGroupChat(name_, users_, imageData, imageFilename);
        if (!*alive) co_return;
        // Reset before the result is looked at, so a null chat leaves the page open with its
        // button back for another try.
        isSubmitting_ = false;
        busy_ = false;
        rebuild();
        // Looked up while the page is still on the stack; after the pops just locals are used, as
        // the page may be gone.
        PageStack* stack = PageStack::of(*this);
        if (!chat || !isShown() || !stack || stack->top() != this) co_return;
        // This page and the members page give way; the new chat page beneath becomes the group's chat.
        stack->pop();
        if (dynamic_cast<GroupMemberViewController*>(stack->top())) stack->pop();
        auto& open = screenFactories().chat;
        if (!open) co_return;
        // From main, create chat, members and settings, the two pops leave main and create chat,
        // and the replacement gives main and the group's chat, so going back skips the finished
        // steps.
        if (dynamic_cast<CreateChatViewController*>(stack->top()))
            stack->replaceTop(open(chat->id(), chat));
        else
            stack->push(open(chat->id(), chat));
        co_return;
    }

    co_await ChatManager::instance().updateGroupChat(chat_->id(), imageData, name_, imageFilename);
    if (!*alive) co_return;
    // Otherwise a later submission from this page would send the same image again.
    if (fileSelect_.hasSelectedFiles()) fileSelect_.clearSelection();
    isSubmitting_ = false;
    busy_ = false;
    rebuild();
    if (PageStack* stack = PageStack::of(*this); stack && isShown() && stack->top() == this) stack->pop();
}

}  // namespace korvel
