/*
 * Lays out and fills one list row and composes the sentence a screen reader speaks for it. The
 * constructor packs the widgets once and ends in setEntity, which can be called again to reuse the
 * row. setEntity lets layoutFor fit the sizes to the kind of entity, then fills the avatar,
 * labels, bell and badge. It builds the spoken sentence last, because it reads the texts back from
 * those widgets.
 */
#include "Views/ListItemView.h"

#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "Entities/Notification.h"
#include "Entities/User.h"
#include "Views/Accessibility.h"
#include "Views/DisplayText.h"
#include "Views/ListItemTexts.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {
// Ellipsizing lets the label shrink below the width of its text, so a long one gives way to the
// widgets packed beside it.
void oneLine(Gtk::Label& label) {
    label.set_xalign(0);
    label.set_ellipsize(Pango::ELLIPSIZE_END);
    label.set_single_line_mode(true);
}

// A reader hears the first line of a long text, as the row shows it.
std::string firstLine(const std::string& text) {
    constexpr std::size_t kMaxBytes = 160;
    std::string line = text.substr(0, text.find('\n'));
    // Only a text that loses nothing comes back without an ellipsis: "Hi\nthere" has a short first
    // line but still becomes "Hi…".
    if (line.size() <= kMaxBytes && line.size() == text.size()) return line;
    if (line.size() > kMaxBytes) {
        // The limit counts bytes, so the cut moves back to the start of a character. If a
        // three-byte character starts at offset 159, the line keeps 159 bytes instead of splitting
        // it.
        const char* end = g_utf8_find_prev_char(line.c_str(), line.c_str() + kMaxBytes + 1);
        line.resize(end ? end - line.c_str() : kMaxBytes);
    }
    return line + "…";
}

// A chat gives its count, or nothing at zero. An unread notification gives a number only for a
// group of two or more; a single one uses the suffix alone, without its first character, which
// otherwise joins it to the number.
std::string unreadText(const IListEntity& entity) {
    if (const auto* chat = dynamic_cast<const Chat*>(&entity))
        return chat->unreadNotificationsCount > 0
                   ? std::to_string(chat->unreadNotificationsCount) + uiText(Txt::unreadSuffix)
                   : "";
    if (const auto* notification = dynamic_cast<const Notification*>(&entity); notification && notification->isUnread)
        return notification->groupCount >= 2 ? std::to_string(notification->groupCount) + uiText(Txt::unreadSuffix)
                                             : uiText(Txt::unreadSuffix).substr(1);
    return "";
}
}  // namespace

ListItemView::ListItemView(std::shared_ptr<const IListEntity> entity)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      image_(nullptr, TextStyles::listImage),
      bell_(Icon::bellOff, 16),
      badge_(20, false) {
    pack_start(image_, Gtk::PACK_SHRINK);
    pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
    column_.set_valign(Gtk::ALIGN_CENTER);

    oneLine(main_);
    setTextStyle(main_, TextStyles::listMain);
    setTextStyle(date_, TextStyles::listDate);
    date_.set_single_line_mode(true);
    firstLine_.pack_start(main_, Gtk::PACK_EXPAND_WIDGET);
    firstLine_.pack_start(date_, Gtk::PACK_SHRINK);
    column_.pack_start(firstLine_, Gtk::PACK_SHRINK);

    oneLine(sub_);
    sub_.set_valign(Gtk::ALIGN_CENTER);
    setTextStyle(extra_, TextStyles::listDate);
    extra_.set_single_line_mode(true);
    secondLine_.pack_start(sub_, Gtk::PACK_EXPAND_WIDGET);
    secondLine_.pack_start(extra_, Gtk::PACK_SHRINK);
    secondLine_.pack_start(bell_, Gtk::PACK_SHRINK);
    secondLine_.pack_start(badge_, Gtk::PACK_SHRINK);
    column_.pack_start(secondLine_, Gtk::PACK_SHRINK);

    show_all();
    // These three come and go with the entity. Without the flag, a later show_all on a parent
    // would bring back the ones setEntity has hidden.
    extra_.set_no_show_all(true);
    bell_.set_no_show_all(true);
    badge_.set_no_show_all(true);
    setEntity(std::move(entity));
}

int ListItemView::rowHeight(const IListEntity& entity) {
    int height = px(currentTheme().getElementSize(Elements::listItemRow));
    return dynamic_cast<const User*>(&entity) ? height - 12 : height;
}

std::optional<std::string> ListItemView::formatDate(std::optional<DateTime> time,
                                                    std::optional<DateTime> endDateTime) const {
    return formatRowDate(time, endDateTime, entity_.get());
}

void ListItemView::layoutFor(bool user) {
    // userLayout_ starts empty, so the first call always goes through. Later calls do work only
    // when the row changes between a user and another kind of entity.
    if (userLayout_ == user) return;
    userLayout_ = user;
    const ATheme& theme = currentTheme();
    const int boxM = px(theme.getBoxPadding(Sizes::medium));
    const int vertical = user ? px(theme.getBoxPadding(Sizes::small)) : boxM;
    set_margin_start(boxM);
    set_margin_end(boxM);
    set_margin_top(vertical);
    set_margin_bottom(vertical);
    // Must take off the same 12 as rowHeight, or the avatar no longer fits the row. With a list
    // row of 64 and a medium padding of 10, the side is 64 - 20 - 1 = 43, and for a user 52 - 20 -
    // 1 = 31.
    int height = px(theme.getElementSize(Elements::listItemRow)) - (user ? 12 : 0);
    int side = height - 2 * boxM - 1;
    image_.set_size_request(side, side);
    image_.set_valign(Gtk::ALIGN_CENTER);
    column_.set_margin_start(boxM);
    column_.set_spacing(user ? px(theme.getBoxPadding(Sizes::tiny)) : px(theme.getBoxPadding(Sizes::small)));
    date_.set_margin_start(px(theme.getTextPadding(Sizes::medium)));
    const int badgeSize = px(theme.getElementSize(Elements::listBadge));
    // Reserves the height of a badge even when none shows, so rows with and without one line up;
    // -1 leaves the width to the content.
    secondLine_.set_size_request(-1, badgeSize);
    sub_.set_margin_top(1);
    extra_.set_margin_start(px(theme.getTextPadding(Sizes::medium)));
    bell_.set_margin_start(px(theme.getTextPadding(Sizes::small)));
    bell_.setIconSize(px(theme.getElementSize(Elements::listBadgeUnimportant)) - 2);
    bell_.setColor(theme.palette().iconColor);
    badge_.set_margin_start(px(theme.getTextPadding(Sizes::small)));
    badge_.setDiameter(badgeSize);
}

void ListItemView::setEntity(std::shared_ptr<const IListEntity> entity) {
    // Stored before anything else because formatDate hands entity_ to the formatter. A null entity
    // stops here, and the row keeps its previous contents and spoken text.
    entity_ = std::move(entity);
    if (!entity_) return;
    const IListEntity& e = *entity_;
    layoutFor(dynamic_cast<const User*>(&e) != nullptr);
    const Palette& palette = currentTheme().palette();

    image_.setEntity(entity_);
    main_.set_text(withoutBidiControls(previewCut(e.mainText())));
    date_.set_text(formatDate(e.mainTime()).value_or(""));

    RowSubText sub = rowSubText(e);
    sub_.set_text(sub.text);
    // Restyles only on a change. The class list test catches a new label: subSpecial_ starts
    // false, so a first plain text would look unchanged and stay unstyled.
    if (sub.special != subSpecial_ || sub_.get_style_context()->list_classes().empty())
        setTextStyle(sub_, sub.special ? TextStyles::listSubSpecialAction : TextStyles::listSub);
    subSpecial_ = sub.special;

    const auto* event = dynamic_cast<const Event*>(&e);
    if (event && event->endDate) {
        extra_.set_text(formatDate(event->startDate, event->endDate).value_or(""));
        extra_.show();
    } else {
        extra_.hide();
    }
    const auto* chat = dynamic_cast<const Chat*>(&e);
    // Anything but a chat hides the bell, which also clears it when a muted chat's row is reused.
    bell_.set_visible(chat && !chat->notificationsEnabled);

    if (auto badge = e.badgeString()) {
        badge_.set(*badge, e.badgeUnimportant() ? palette.unimportantBadgeColor : palette.badgeColor);
        badge_.show();
    } else {
        badge_.hide();
    }
    // Parts that do not apply go in as empty strings. extraText checks visibility, so an earlier
    // event's text left in the hidden label is not spoken.
    spoken_ = spokenSentence({main_.get_text(), unreadText(e), firstLine(sub_.get_text()), date_.get_text(),
                              extraText(), bell_.get_visible() ? uiText(Txt::muted) : ""});
}

}  // namespace korvel
