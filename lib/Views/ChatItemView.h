#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/DateTime.h"
#include "Entities/Message.h"

namespace korvel {

class ChatImagesView;
class FileAttachmentView;
class UploadProgressView;
class QuoteView;
class TextWithLinks;

// One message of a conversation: the bubble with its quote, text, files,
// images, reactions and time. A pure view of the message and its reactions.
class ChatItemView : public Gtk::Box {
public:
    using ImagePressed = std::function<void(const FileAttachment&)>;
    // `onImagePressed` opens a pressed image (nothing happens without it).
    ChatItemView(MessagePtr message, bool ownMessage, bool groupChat, ImagePressed onImagePressed = {});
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
    // Shown under a long text that is collapsed; pressing it shows all of it.
    Gtk::Button* showMoreButton() const { return showMore_; }
    // How much of a collapsed text "Show more" has shown (0 for nothing more),
    // and the same shown again: a row made anew keeps what its reader opened.
    std::size_t shownMore() const { return moreText_.empty() ? 0 : shownEnd_; }
    void showMoreUntil(std::size_t end);
    std::function<void(std::size_t shownMore)> onShownMore;
    // The text's labels: the first, then one per "Show more".
    std::vector<TextWithLinks*> textViews() const;
    const std::vector<Gtk::Button*>& fileButtons() const { return fileButtons_; }
    // The files that are not pictures, with their download state.
    const std::vector<FileAttachmentView*>& fileViews() const { return fileViews_; }
    // While its files are being sent: how far they are (null otherwise).
    UploadProgressView* uploadView() const { return upload_; }
    const std::vector<Gtk::Label*>& reactionChips() const { return chips_; }
    const Gtk::Label& timeLabel() const { return time_; }
    // The bubble as a screen reader says it: sender (in groups), text, quote,
    // files, pictures, reactions and time.
    std::string spokenText() const;

private:
    Gtk::Widget& _getQuoteContainer();
    void _getReactions(Gtk::Box& line);
    Gtk::Widget& _getNonImageFileWidgets(bool hasDisplayText);
    Gtk::Widget& _getImageFileWidgets(ImagePressed onImagePressed);

    MessagePtr message_;
    bool ownMessage_ = false;
    bool groupChat_ = false;
    ChatImagesView* images_ = nullptr;
    QuoteView* quote_ = nullptr;
    TextWithLinks* text_ = nullptr;
    Gtk::Button* showMore_ = nullptr;
    std::vector<TextWithLinks*> moreText_;
    std::size_t shownEnd_ = 0;  // bytes of the display text shown so far
    void showMore();
    std::vector<Gtk::Button*> fileButtons_;
    std::vector<FileAttachmentView*> fileViews_;
    UploadProgressView* upload_ = nullptr;
    std::vector<Gtk::Label*> chips_;
    Gtk::Label time_;
};

}  // namespace korvel
