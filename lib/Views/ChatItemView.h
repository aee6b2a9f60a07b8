#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>
#include <vector>

#include "Core/DateTime.h"
#include "Entities/Message.h"

namespace korvel {

class ChatImagesView;
class QuoteView;
class TextWithLinks;

// One message of a conversation: the bubble with its quote, text, files,
// images, reactions and time. A pure view of the message and its reactions.
class ChatItemView : public Gtk::Box {
public:
    ChatItemView(MessagePtr message, bool ownMessage, bool groupChat);
    ~ChatItemView() override;

    const MessagePtr& message() const { return message_; }

    // The time of day shown in the bubble; nothing for no time.
    static std::optional<std::string> formatDate(std::optional<DateTime> time);
    // The text shown: the message's text, or the member change it announces;
    // nothing for an empty text.
    static std::optional<std::string> _getDisplayText(const Message& message);

    // The parts as built (null where the message has none).
    ChatImagesView* imagesView() const { return images_; }
    QuoteView* quoteView() const { return quote_; }
    TextWithLinks* textView() const { return text_; }
    const std::vector<Gtk::Button*>& fileButtons() const { return fileButtons_; }
    const std::vector<Gtk::Label*>& reactionChips() const { return chips_; }
    const Gtk::Label& timeLabel() const { return time_; }

private:
    Gtk::Widget& _getQuoteContainer();
    void _getReactions(Gtk::Box& line);
    Gtk::Widget& _getNonImageFileWidgets(bool hasDisplayText);
    Gtk::Widget& _getImageFileWidgets();

    MessagePtr message_;
    ChatImagesView* images_ = nullptr;
    QuoteView* quote_ = nullptr;
    TextWithLinks* text_ = nullptr;
    std::vector<Gtk::Button*> fileButtons_;
    std::vector<Gtk::Label*> chips_;
    Gtk::Label time_;
};

}  // namespace korvel
