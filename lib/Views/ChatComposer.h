#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Views/Icons.h"

namespace korvel {

// The spinning ring shown instead of the buttons while files are sent: one
// turn of its value from 0 to 1 every 2 seconds.
class SendProgressRing : public Gtk::DrawingArea {
public:
    SendProgressRing();
    void start();
    void reset();
    bool running() const { return tick_ != 0; }
    double value() const { return value_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    guint tick_ = 0;
    gint64 startedUs_ = 0;
    double value_ = 0;
};

// The composer: the selected-files bar, the quote bar and the row with the
// growing text field, the attach button and the round send button. It holds
// the keyboard rules; what sending means is the screen's.
class ChatComposer : public Gtk::Box {
public:
    struct Actions {
        std::function<void()> send;
        std::function<void()> attach;
        std::function<void()> clearQuote;
        std::function<void()> clearFiles;
        std::function<bool()> sendOnEnter;
        std::function<void()> edited;  // the user changed the text
    };
    explicit ChatComposer(Actions actions);
    ~ChatComposer() override;

    Gtk::TextView& textField() { return field_; }
    std::string text() const;
    void setText(const std::string& text);

    // The Enter rules; true when the event is handled (no line break inserted).
    bool keyPressed(GdkEventKey* event);
    // Line breaks that arrive without a key (input methods).
    void onTextChanged(const std::string& text);

    void setSending(bool sending, bool showProgressIndicator);
    bool showsProgressIndicator() const { return ring_.get_visible(); }
    const SendProgressRing& progressRing() const { return ring_; }
    void setDragActive(bool active);
    void setComposerVisible(bool visible);

    // The bars; none hides them.
    void showQuote(std::optional<std::pair<std::string, std::string>> authorAndText);
    void showFiles(std::optional<std::string> text);
    // Why what the composer holds was neither sent nor kept, above the other
    // bars until the next send; a screen reader says it as it appears.
    void showProblem(std::optional<std::string> text);
    bool problemShown() const { return problemBar_.get_visible(); }
    std::string problemText() const { return problem_.get_text(); }
    bool quoteShown() const { return quoteBar_.get_visible(); }
    bool filesShown() const { return filesBar_.get_visible(); }
    std::string quoteAuthor() const { return quoteAuthor_.get_text(); }
    std::string quoteText() const { return quoteText_.get_text(); }
    std::string filesText() const { return filesText_.get_text(); }

    Gtk::Button& sendButton() { return send_; }
    Gtk::Button& attachButton() { return attach_; }
    const IconView& attachIcon() const { return attachIcon_; }
    Gtk::Button& quoteCancelButton() { return quoteCancel_; }
    Gtk::Button& filesCancelButton() { return filesCancel_; }

    bool suppressNewlineSend = false;
    std::string previousText;

private:
    void buildRow();
    void buildBars();

    Actions actions_;
    Gtk::Box problemBar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label problem_;
    // Selected files.
    Gtk::Box filesBar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label filesText_;
    Gtk::Button filesCancel_;
    IconView filesCancelIcon_;
    // Quote.
    Gtk::Box quoteBar_{Gtk::ORIENTATION_HORIZONTAL};
    IconView quoteIcon_;
    Gtk::Box quoteTexts_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label quoteAuthor_;
    Gtk::Label quoteText_;
    Gtk::Button quoteCancel_;
    IconView quoteCancelIcon_;
    // The composer row.
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::ScrolledWindow fieldScroller_;
    Gtk::TextView field_;
    Gtk::Button attach_;
    IconView attachIcon_;
    Gtk::Button send_;
    IconView sendIcon_;
    SendProgressRing ring_;
    bool settingText_ = false;
};

}  // namespace korvel
