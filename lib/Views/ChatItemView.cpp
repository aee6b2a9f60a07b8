#include "Views/ChatItemView.h"

#include <gtkmm/button.h>

#include <cmath>

#include "Core/Log.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "EntityManagers/UserManager.h"
#include "Localization/DateFormatter.h"
#include "Localization/SystemLocale.h"
#include "Views/Accessibility.h"
#include "Views/ChatImagesView.h"
#include "Views/ChatStyle.h"
#include "Views/DisplayText.h"
#include "Views/FileAttachmentView.h"
#include "Views/Icons.h"
#include "Views/ListImageView.h"
#include "Views/MessageText.h"
#include "Views/OutboxTexts.h"
#include "Views/QuoteView.h"
#include "Views/Style.h"
#include "Views/TextWithLinks.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

// A bubble is never wider than this, whatever the window.
constexpr int kMaxBubbleWidth = 720;

// A vertical box on a rounded, filled ground, at most kMaxBubbleWidth wide.
class Bubble : public Gtk::Box {
public:
    Bubble(Argb color, double radius) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), color_(color), radius_(radius) {}

protected:
    // Caps the minimum as well as the natural width: a child that insists on 900 would otherwise
    // widen the bubble past the limit, while here both come out as 720.
    void get_preferred_width_vfunc(int& minimum, int& natural) const override {
        Gtk::Box::get_preferred_width_vfunc(minimum, natural);
        minimum = std::min(minimum, kMaxBubbleWidth);
        natural = std::min(natural, kMaxBubbleWidth);
    }
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        // The ground is painted first and the base class then draws the children over it; the
        // other way round it would hide them.
        roundedRect(cr, get_allocated_width(), get_allocated_height(), radius_);
        setSourceColor(cr, color_);
        cr->fill();
        return Gtk::Box::on_draw(cr);
    }

private:
    Argb color_;
    double radius_;
};

// A label on a fill with fully rounded ends; the padding is room inside the fill.
class Chip : public Gtk::Box {
public:
    Chip(const std::string& text, Argb fill, double radius, int padding) : label_(text), fill_(fill), radius_(radius) {
        // Margins of the label lie inside the chip's own allocation, which is what gets filled, so
        // they show as padding. Margins set on the chip itself stay outside the fill.
        label_.set_margin_start(padding);
        label_.set_margin_end(padding);
        label_.set_margin_top(padding);
        label_.set_margin_bottom(padding);
        pack_start(label_, Gtk::PACK_SHRINK);
    }
    Gtk::Label& label() { return label_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        roundedRect(cr, get_allocated_width(), get_allocated_height(), radius_);
        setSourceColor(cr, fill_);
        cr->fill();
        return Gtk::Box::on_draw(cr);
    }

private:
    Gtk::Label label_;
    Argb fill_;
    double radius_;
};

// An empty box that holds a width free; -1 leaves its height open. It is managed, so the caller
// has to pack it into a container, which then owns it.
Gtk::Widget& space(int width) {
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_size_request(width, -1);
    return *box;
}

}  // namespace

// Gives nothing for a missing time and for one that cannot be formatted. The error is logged and
// goes no further, so a bad time costs the message its time text but not its bubble.
std::optional<std::string> ChatItemView::formatDate(std::optional<DateTime> time) {
    if (!time) return std::nullopt;
    try {
        return DateFormatter::formatTimeOfDay(*time, systemLocale());
    } catch (const std::exception& e) {
        debugLog(std::string("message time not formatted: ") + e.what());
        return std::nullopt;
    }
}

// The two member actions come first and win over a text the message may carry: their sentence is
// the user's name and a suffix. Other messages show their text as it is, and an empty one gives
// nothing, so that no text widget is made for it.
std::optional<std::string> ChatItemView::_getDisplayText(const Message& message) {
    if (message.actionType == MessageActionType::memberAdded)
        return withoutBidiControls(message.actionUserName.value_or("")) + uiText(Txt::memberAddedSuffix);
    if (message.actionType == MessageActionType::memberRemoved)
        return withoutBidiControls(message.actionUserName.value_or("")) + uiText(Txt::memberRemovedSuffix);
    if (message.text.empty()) return std::nullopt;
    return message.text;
}

ChatItemView::ChatItemView(MessagePtr message, bool ownMessage, bool groupChat, ImagePressed onImagePressed)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      message_(std::move(message)),
      ownMessage_(ownMessage),
      groupChat_(groupChat) {
    const ATheme& theme = currentTheme();
    const Palette& palette = theme.palette();
    const int boxTiny = px(theme.getBoxPadding(Sizes::tiny));
    const int boxSmall = px(theme.getBoxPadding(Sizes::small));
    const int boxMedium = px(theme.getBoxPadding(Sizes::medium));
    const int avatar = px(theme.getElementSize(Elements::groupChatMessageAvatar));
    const int inset = boxMedium + 1;

    set_margin_start(boxMedium);
    set_margin_end(boxMedium);
    set_margin_top(boxSmall);
    set_margin_bottom(boxSmall);
    set_halign(ownMessage ? Gtk::ALIGN_END : Gtk::ALIGN_START);

    if (ownMessage) {
        pack_start(space(2 * boxMedium + avatar), Gtk::PACK_SHRINK);
    } else if (groupChat) {
        auto* picture = Gtk::make_managed<ListImageView>(message_, TextStyles::listImageSmall);
        picture->set_size_request(avatar, avatar);
        picture->set_valign(Gtk::ALIGN_END);
        picture->set_margin_end(boxMedium);
        pack_start(*picture, Gtk::PACK_SHRINK);
    } else {
        pack_start(space(boxMedium), Gtk::PACK_SHRINK);
    }

    auto* bubble = Gtk::make_managed<Bubble>(ownMessage ? palette.ownBubbleColor : palette.otherBubbleColor,
                                             theme.getElementSize(Elements::chatBoxBorder));
    bubble->set_valign(Gtk::ALIGN_END);
    pack_start(*bubble, Gtk::PACK_SHRINK);
    if (!ownMessage) pack_start(space(boxMedium + avatar), Gtk::PACK_SHRINK);

    const Message& m = *message_;
    const bool hasImages = !m.imageAttachments().empty();
    if (hasImages) {
        bubble->pack_start(_getImageFileWidgets(std::move(onImagePressed)), Gtk::PACK_SHRINK);
    } else {
        auto* strip = Gtk::make_managed<Gtk::Box>();
        strip->set_size_request(-1, boxMedium - 1);
        bubble->pack_start(*strip, Gtk::PACK_SHRINK);
    }

    if (m.quotedMessage) bubble->pack_start(_getQuoteContainer(), Gtk::PACK_SHRINK);

    std::optional<std::string> displayText = _getDisplayText(m);
    if (displayText) {
        // A long text shows its beginning: laying out all of it would stall
        // the window (a word of 20,000 characters took more than a minute).
        const std::optional<std::size_t> cut = collapseCut(*displayText);
        text_ = Gtk::make_managed<TextWithLinks>(
            *displayText, m.actionType ? TextStyles::chatMessageSpecialAction : TextStyles::chatMessage,
            TextStyles::chatMessageLink, cut);
        text_->set_margin_start(inset);
        text_->set_margin_end(inset);
        if (hasImages) text_->set_margin_top(boxTiny);
        bubble->pack_start(*text_, Gtk::PACK_SHRINK);
        if (cut) {
            showMore_ = Gtk::make_managed<Gtk::Button>();
            auto* label = Gtk::make_managed<Gtk::Label>(uiText(Txt::showMore));
            setTextStyle(*label, TextStyles::chatMessageLink);
            showMore_->add(*label);
            showMore_->set_relief(Gtk::RELIEF_NONE);
            showMore_->set_halign(Gtk::ALIGN_START);
            showMore_->set_margin_start(inset);
            showMore_->set_margin_end(inset);
            addChatClass(*showMore_, "chat-flat");
            showMore_->get_style_context()->add_class("file-button");
            shownEnd_ = *cut;
            showMore_->signal_clicked().connect([this] { showMore(); });
            bubble->pack_start(*showMore_, Gtk::PACK_SHRINK);
        }
    }

    if (!m.nonImageAttachments().empty())
        bubble->pack_start(_getNonImageFileWidgets(displayText.has_value()), Gtk::PACK_SHRINK);

    auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    bottom->set_halign(Gtk::ALIGN_END);
    bottom->set_margin_start(inset);
    bottom->set_margin_bottom(boxMedium - 1);
    _getReactions(*bottom);
    time_.set_text(formatDate(m.sentDate).value_or(""));
    if (OutboxManager::isQueued(m)) {
        // Not on the service yet: a mark and the state in words instead of the time.
        auto& outbox = OutboxManager::instance();
        const OutboxEntry* entry = outbox.entry(OutboxManager::entryIdOf(m));
        const bool refused = entry && entry->state == OutboxState::refused;
        const bool sending = !refused && outbox.isBusy(OutboxManager::entryIdOf(m));
        auto* mark = Gtk::make_managed<IconView>(refused ? Icon::alert : Icon::clock, px(theme.scaledSize(12)));
        mark->set_valign(Gtk::ALIGN_END);
        mark->set_margin_end(px(theme.scaledSize(4)));
        mark->set_margin_bottom(px(theme.scaledSize(2)));
        bottom->pack_start(*mark, Gtk::PACK_SHRINK);
        time_.set_text(refused   ? uiText(Txt::outboxNotSent) + ": " + refusalText(entry->reason)
                       : sending ? uiText(Txt::outboxSending)
                                 : uiText(Txt::outboxWaiting));
        addChatClass(time_, refused ? "outbox-refused" : sending ? "outbox-sending" : "outbox-waiting");
        // Made while it waits too: the row made for "Sending" may come only
        // after a fast upload, this one already listens.
        if (!refused && entry && !entry->files.empty()) {
            upload_ = Gtk::make_managed<UploadProgressView>(entry->id);
            upload_->set_margin_start(inset);
            upload_->set_margin_end(inset);
            bubble->pack_start(*upload_, Gtk::PACK_SHRINK);
        }
    }
    setTextStyle(time_, TextStyles::chatDate);
    time_.set_valign(Gtk::ALIGN_END);
    time_.set_margin_top(px(theme.getTextPadding(Sizes::tiny)));
    time_.set_margin_end(inset);
    bottom->pack_start(time_, Gtk::PACK_SHRINK);
    bubble->pack_start(*bottom, Gtk::PACK_SHRINK);

    show_all_children();
}

ChatItemView::~ChatItemView() = default;

// Gathers the parts in the order sender, text, quote, files, pictures, reactions, time and, for
// own messages, who sent it. The sender is named only in groups and for messages of others; an
// action already has the name in its sentence.
std::string ChatItemView::spokenText() const {
    const Message& m = *message_;
    std::vector<std::string> parts;
    if (groupChat_ && !m.actionType && !ownMessage_) {
        UserPtr sender = UserManager::instance().getById(m.senderID);
        parts.push_back(sender ? withoutBidiControls(sender->displayName) : "");
    }
    // A long text is read as far as the bubble shows it.
    std::string text = _getDisplayText(m).value_or("");
    // Uses the same cut as the constructor, so a very long message is not read out whole.
    if (const std::optional<std::size_t> cut = collapseCut(text)) text = text.substr(0, *cut) + "…";
    parts.push_back(text);
    if (quote_) parts.push_back(uiText(Txt::quoteWord) + ": " + accessibleName(*quote_));
    for (const FileAttachment* file : m.nonImageAttachments())
        parts.push_back(uiText(Txt::fileWord) + ": " + withoutBidiControls(file->filename.value_or("")));
    if (images_) parts.push_back(images_->spokenText());
    std::vector<std::string> reactions;
    // Taken from the labels themselves, so the spoken reactions match the chips on screen.
    for (const Gtk::Label* chip : chips_) reactions.push_back(chip->get_text());
    if (!reactions.empty()) parts.push_back(uiText(Txt::reactionsWord) + ": " + spokenSentence(reactions));
    // For a queued message this label holds the waiting or refused wording, which is then spoken
    // in place of the time.
    parts.push_back(time_.get_text());
    if (ownMessage_ && !m.actionType) parts.push_back(uiText(Txt::sentByYou));
    return spokenSentence(parts);
}

Gtk::Widget& ChatItemView::_getImageFileWidgets(ImagePressed onImagePressed) {
    std::vector<FileAttachment> images;
    // The message hands out pointers to its attachments; the grid gets copies, so it does not
    // depend on them.
    for (const FileAttachment* a : message_->imageAttachments()) images.push_back(*a);
    images_ = Gtk::make_managed<ChatImagesView>(std::move(images), std::move(onImagePressed));
    return *images_;
}

// Needs a quoted message; the constructor checks for one before the call. A sender who is not
// known leaves the author line empty, and the quote is still shown.
Gtk::Widget& ChatItemView::_getQuoteContainer() {
    const ATheme& theme = currentTheme();
    const Message& quoted = *message_->quotedMessage;
    UserPtr sender = UserManager::instance().getById(quoted.senderID);
    quote_ =
        Gtk::make_managed<QuoteView>(quoted.mainText(), sender ? " - " + withoutBidiControls(sender->displayName) : "");
    const int inset = px(theme.getBoxPadding(Sizes::medium)) + 1;
    quote_->set_margin_start(inset);
    quote_->set_margin_end(inset);
    quote_->set_margin_top(1);
    quote_->set_margin_bottom(px(theme.getBoxPadding(Sizes::small)));
    return *quote_;
}

// Adds a chip per entry to the given line and leaves the line untouched when there are no
// reactions.
void ChatItemView::_getReactions(Gtk::Box& line) {
    const MessageManager::ReactionMap& reactions = MessageManager::instance().getReactions(message_->id());
    if (reactions.empty()) return;
    const ATheme& theme = currentTheme();
    for (const auto& entry : korvel::reactionChips(reactions)) {
        auto* chip = Gtk::make_managed<Chip>(chipLabel(entry), theme.palette().backgroundColor, theme.scaledSize(24),
                                             px(theme.scaledSize(4)));
        setTextStyle(chip->label(), TextStyles::chatDate);
        chip->set_margin_top(px(theme.scaledSize(2)));
        chip->set_margin_end(px(theme.scaledSize(4)));
        chip->set_valign(Gtk::ALIGN_END);
        line.pack_start(*chip, Gtk::PACK_SHRINK);
        // The label is part of its chip, and the chip belongs to the line, so the pointer holds as
        // long as the bubble's widgets do.
        chips_.push_back(&chip->label());
    }
}

Gtk::Widget& ChatItemView::_getNonImageFileWidgets(bool hasDisplayText) {
    const ATheme& theme = currentTheme();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    const int inset = px(theme.getBoxPadding(Sizes::medium)) + 1;
    column->set_margin_start(inset);
    column->set_margin_end(inset);
    column->set_margin_bottom(px(theme.getBoxPadding(Sizes::tiny)));
    if (hasDisplayText) column->set_margin_top(px(theme.getBoxPadding(Sizes::small)));
    for (const FileAttachment* attachment : message_->nonImageAttachments()) {
        auto* file = Gtk::make_managed<FileAttachmentView>(*attachment);
        column->pack_start(*file, Gtk::PACK_SHRINK);
        fileButtons_.push_back(&file->button());
        fileViews_.push_back(file);
    }
    return *column;
}

// Each step lays out its own piece in a label of its own: the labels shown
// before keep their measurements, so a step costs what a collapsed message does.
void ChatItemView::showMore() {
    if (!text_ || !showMore_) return;
    // A message's own text is read in place: it may be a megabyte.
    std::optional<std::string> action;
    if (message_->actionType) action = _getDisplayText(*message_).value_or("");
    const std::string& text = action ? *action : message_->text;
    const std::optional<std::size_t> cut = moreCut(text, shownEnd_);
    const std::size_t end = cut.value_or(text.size());
    if (text_->collapsed()) text_->setPieces(collapsedPieces(text, shownEnd_), false);
    auto* piece = Gtk::make_managed<TextWithLinks>(
        "", message_->actionType ? TextStyles::chatMessageSpecialAction : TextStyles::chatMessage,
        TextStyles::chatMessageLink);
    piece->setPieces(piecesBetween(text, shownEnd_, end), false);
    piece->set_margin_start(text_->get_margin_start());
    piece->set_margin_end(text_->get_margin_end());
    auto* bubble = dynamic_cast<Gtk::Box*>(showMore_->get_parent());
    if (!bubble) return;
    bubble->pack_start(*piece, Gtk::PACK_SHRINK);
    bubble->reorder_child(*piece, std::max(0, bubble->child_property_position(*showMore_).get_value()));
    piece->show();
    moreText_.push_back(piece);
    shownEnd_ = end;
    if (!cut) showMore_->hide();
    if (onShownMore) onShownMore(shownEnd_);
}

void ChatItemView::showMoreUntil(std::size_t end) {
    while (showMore_ && showMore_->get_visible() && shownEnd_ < end) {
        const std::size_t before = shownEnd_;
        showMore();
        if (shownEnd_ == before) break;
    }
}

// In reading order, the first label and then the added pieces; empty for a message without text.
// The bubble owns them, so callers must not delete them or keep them longer than the view.
std::vector<TextWithLinks*> ChatItemView::textViews() const {
    std::vector<TextWithLinks*> views;
    if (text_) views.push_back(text_);
    views.insert(views.end(), moreText_.begin(), moreText_.end());
    return views;
}

}  // namespace korvel
