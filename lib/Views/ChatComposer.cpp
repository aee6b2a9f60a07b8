#include "Views/ChatComposer.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>

#include "Core/Log.h"
#include "Core/Utf8.h"
#include "Views/Accessibility.h"
#include "Views/ChatStyle.h"
#include "Views/DisplayText.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

const ATheme& theme() {
    return currentTheme();
}
int box(Sizes size) {
    return px(theme().getBoxPadding(size));
}
int element(Elements e) {
    return px(theme().getElementSize(e));
}

// Length in UTF-16 code units, the unit the newline rule counts in.
std::size_t utf16Length(const std::string& text) {
    std::size_t units = 0;
    for (const char* p = text.c_str(); *p; p = utf8Next(p)) units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    return units;
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\n\r\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The separator line along the strip's top (the chat style sheet's border-top).
constexpr int kTopLine = 1;

void flatButton(Gtk::Button& button, Gtk::Widget& content, int width, int height) {
    button.set_relief(Gtk::RELIEF_NONE);
    addChatClass(button, "chat-flat");
    button.set_size_request(width, height);
    button.add(content);
    // Reached by Tab; a click leaves the focus in the text field.
    button.set_focus_on_click(false);
}

// Whether a drag offers a list of files.
bool offersFiles(GdkDragContext* context) {
    const GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uriList) return true;
    return false;
}

// The field's "drag-motion" and "drag-drop", ahead of its own handlers: false
// without them hands a drag of files on to the widgets around the field.
gboolean passFilesOn(GtkWidget* field, GdkDragContext* context, gint, gint, guint, gpointer signal) {
    if (!offersFiles(context)) return FALSE;
    g_signal_stop_emission_by_name(field, static_cast<const char*>(signal));
    return FALSE;
}

}  // namespace

SendProgressRing::SendProgressRing() {
    int side = element(Elements::chatSendButton);
    set_size_request(side, side);
    set_valign(Gtk::ALIGN_END);
    set_margin_top(box(Sizes::medium));
}

void SendProgressRing::start() {
    if (tick_) return;
    startedUs_ = g_get_monotonic_time();
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        value_ = double((g_get_monotonic_time() - startedUs_) % 2000000) / 2000000.0;
        queue_draw();
        return true;
    });
}

void SendProgressRing::reset() {
    if (tick_) remove_tick_callback(tick_);
    tick_ = 0;
    value_ = 0;
}

bool SendProgressRing::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double inset = theme().getBoxPadding(Sizes::tiny), stroke = 4;
    const double w = get_allocated_width(), h = get_allocated_height();
    const double radius = std::min(w, h) / 2 - inset - stroke / 2;
    if (radius <= 0) return true;
    setSourceColor(cr, theme().palette().accentColor);
    cr->set_line_width(stroke);
    cr->set_line_cap(Cairo::LINE_CAP_BUTT);
    cr->arc(w / 2, h / 2, radius, -M_PI / 2, -M_PI / 2 + 2 * M_PI * std::max(value_, 0.01));
    cr->stroke();
    return true;
}

ChatComposer::ChatComposer(Actions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      actions_(std::move(actions)),
      filesCancelIcon_(Icon::cancel, element(Elements::fileAttachmentIcons), theme().palette().iconColor),
      quoteIcon_(Icon::reply, element(Elements::fileAttachmentIcons), theme().palette().iconColor),
      quoteCancelIcon_(Icon::cancel, element(Elements::fileAttachmentIcons), theme().palette().iconColor),
      attachIcon_(Icon::attach, element(Elements::chatIcons), theme().palette().iconColor),
      sendIcon_(Icon::send, element(Elements::chatIcons), theme().palette().onAccentColor) {
    buildBars();
    buildRow();
    pack_start(problemBar_, Gtk::PACK_SHRINK);
    pack_start(filesBar_, Gtk::PACK_SHRINK);
    pack_start(quoteBar_, Gtk::PACK_SHRINK);
    pack_start(row_, Gtk::PACK_SHRINK);
    show_all();
    // Shown only on demand, whatever the page's show_all() does.
    for (Gtk::Widget* hidden : std::initializer_list<Gtk::Widget*>{&problemBar_, &filesBar_, &quoteBar_, &ring_}) {
        hidden->hide();
        hidden->set_no_show_all(true);
    }
}

ChatComposer::~ChatComposer() = default;

void ChatComposer::buildBars() {
    const int rowHeight = element(Elements::fileAttachmentsRow), quoteHeight = element(Elements::quoteRow);
    addChatClass(problemBar_, "chat-bar");
    problemBar_.set_size_request(-1, rowHeight);
    problem_.set_margin_start(box(Sizes::medium));
    problem_.set_margin_end(box(Sizes::medium));
    problem_.set_margin_top(box(Sizes::small));
    problem_.set_margin_bottom(box(Sizes::small));
    problem_.set_line_wrap(true);
    problem_.set_xalign(0);
    setTextStyle(problem_, TextStyles::loginError);  // the theme's error text
    problemBar_.pack_start(problem_, Gtk::PACK_EXPAND_WIDGET);

    addChatClass(filesBar_, "chat-bar");
    filesBar_.set_size_request(-1, rowHeight);
    filesText_.set_margin_start(box(Sizes::medium));
    filesText_.set_ellipsize(Pango::ELLIPSIZE_END);
    filesText_.set_xalign(0);
    setTextStyle(filesText_, TextStyles::chatAttachmentText);
    flatButton(filesCancel_, filesCancelIcon_, rowHeight + 2, rowHeight);
    setAccessibleName(filesCancel_, uiText(Txt::removeFiles));
    filesCancel_.signal_clicked().connect([this] { actions_.clearFiles(); });
    filesBar_.pack_start(filesText_, Gtk::PACK_EXPAND_WIDGET);
    filesBar_.pack_end(filesCancel_, Gtk::PACK_SHRINK);

    addChatClass(quoteBar_, "chat-bar");
    quoteBar_.set_size_request(-1, quoteHeight);
    quoteIcon_.set_size_request(rowHeight - 2, quoteHeight);
    quoteIcon_.set_margin_start(box(Sizes::medium));
    quoteIcon_.set_margin_end(box(Sizes::small));
    for (Gtk::Label* label : {&quoteAuthor_, &quoteText_}) {
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        label->set_xalign(0);
        label->set_single_line_mode(true);
        quoteTexts_.pack_start(*label, Gtk::PACK_SHRINK);
    }
    setTextStyle(quoteAuthor_, TextStyles::chatAttachmentQuoteAuthor);
    setTextStyle(quoteText_, TextStyles::chatAttachmentQuote);
    quoteTexts_.set_valign(Gtk::ALIGN_CENTER);
    flatButton(quoteCancel_, quoteCancelIcon_, rowHeight + 2, quoteHeight);
    setAccessibleName(quoteCancel_, uiText(Txt::removeQuote));
    quoteCancel_.signal_clicked().connect([this] { actions_.clearQuote(); });
    quoteBar_.pack_start(quoteIcon_, Gtk::PACK_SHRINK);
    quoteBar_.pack_start(quoteTexts_, Gtk::PACK_EXPAND_WIDGET);
    quoteBar_.pack_end(quoteCancel_, Gtk::PACK_SHRINK);
}

void ChatComposer::buildRow() {
    const int medium = box(Sizes::medium), small = box(Sizes::small), tiny = box(Sizes::tiny);
    const int minHeight = element(Elements::chatNewMessageMin), maxHeight = element(Elements::chatNewMessageMax);
    const int button = element(Elements::chatSendButton);
    addChatClass(row_, "chat-composer");
    row_.set_size_request(-1, minHeight);
    row_.property_margin() = 0;
    row_.set_border_width(0);

    // The field grows with its lines up to the strip's height, then scrolls.
    field_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    field_.set_accepts_tab(false);
    field_.set_left_margin(0);
    field_.set_top_margin(4);
    field_.set_right_margin(small);
    field_.set_bottom_margin(small);
    field_.set_input_hints(Gtk::INPUT_HINT_NONE);
    addChatClass(field_, "chat-field");
    setTextStyle(field_, TextStyles::chatNewMessage);
    fieldScroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    fieldScroller_.set_can_focus(false);
    fieldScroller_.set_propagate_natural_height(true);
    // The strip is at most maxHeight: its top line, the field and the padding below it.
    fieldScroller_.set_max_content_height(std::max(1, maxHeight - medium - kTopLine));
    fieldScroller_.set_valign(Gtk::ALIGN_END);
    fieldScroller_.set_margin_start(medium);
    fieldScroller_.set_margin_bottom(medium);
    addChatClass(fieldScroller_, "chat-field");
    fieldScroller_.add(field_);
    setAccessibleName(field_, uiText(Txt::messageField));
    field_.signal_key_press_event().connect([this](GdkEventKey* e) { return keyPressed(e); }, false);
    field_.signal_key_release_event().connect([this](GdkEventKey* e) { return keyPressed(e); }, false);
    // Files dragged over the field are the window's, which attaches them: the
    // field would refuse a bare file list, or insert its addresses when it is
    // offered as text too. Dragged text stays the field's.
    for (const char* signal : {"drag-motion", "drag-drop"})
        g_signal_connect(field_.gobj(), signal, G_CALLBACK(&passFilesOn), const_cast<char*>(signal));
    field_.get_buffer()->signal_changed().connect([this] {
        if (settingText_) return;
        onTextChanged(text());
        if (actions_.edited) actions_.edited();
    });

    flatButton(attach_, attachIcon_, button - tiny, button);
    attach_.set_valign(Gtk::ALIGN_END);
    attach_.set_margin_top(medium);
    attach_.set_margin_end(tiny);
    attach_.set_margin_bottom(medium);
    attach_.signal_clicked().connect([this] { actions_.attach(); });
    setAccessibleName(attach_, uiText(Txt::attachFiles));

    send_.set_relief(Gtk::RELIEF_NONE);
    addChatClass(send_, "chat-send");
    send_.set_size_request(button, button);
    send_.set_valign(Gtk::ALIGN_END);
    send_.set_margin_end(medium);
    send_.set_margin_bottom(medium);
    send_.set_focus_on_click(false);
    sendIcon_.set_margin_start(std::max(0, px(theme().scaledSize(5)) - 3));
    send_.add(sendIcon_);
    send_.signal_clicked().connect([this] { actions_.send(); });
    setAccessibleName(send_, uiText(Txt::send));

    ring_.set_margin_end(medium);
    ring_.set_margin_bottom(medium);
    row_.pack_start(fieldScroller_, Gtk::PACK_EXPAND_WIDGET);
    row_.pack_start(attach_, Gtk::PACK_SHRINK);
    row_.pack_start(send_, Gtk::PACK_SHRINK);
    row_.pack_start(ring_, Gtk::PACK_SHRINK);
}

std::string ChatComposer::text() const {
    auto buffer = const_cast<Gtk::TextView&>(field_).get_buffer();
    return buffer->get_text(true).raw();
}

void ChatComposer::setText(const std::string& text) {
    settingText_ = true;
    auto buffer = field_.get_buffer();
    buffer->set_text(text);
    buffer->place_cursor(buffer->end());
    settingText_ = false;
    previousText = text;
}

bool ChatComposer::keyPressed(GdkEventKey* event) {
    const bool sendOnEnter = actions_.sendOnEnter && actions_.sendOnEnter();
    const bool press = event->type == GDK_KEY_PRESS;
    const bool shiftKey = event->keyval == GDK_KEY_Shift_L || event->keyval == GDK_KEY_Shift_R;
    const bool shift = (event->state & GDK_SHIFT_MASK) || shiftKey;
    if (press && shift) suppressNewlineSend = true;
    if (!press) suppressNewlineSend = false;
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_ISO_Enter)
        return false;
    if (event->state & (GDK_CONTROL_MASK | GDK_META_MASK | GDK_SUPER_MASK)) {
        if (press) {
            suppressNewlineSend = true;
            actions_.send();
        }
        return true;
    }
    if (!sendOnEnter || shift) return false;
    if (press) {
        suppressNewlineSend = true;
        actions_.send();
    }
    return true;
}

void ChatComposer::onTextChanged(const std::string& newText) {
    try {
        const bool sendOnEnter = actions_.sendOnEnter && actions_.sendOnEnter();
        auto lineFeeds = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
        const std::size_t now = utf16Length(newText), before = utf16Length(previousText);
        if (sendOnEnter && !suppressNewlineSend && now > before && now - before <= 2 && !newText.empty() &&
            newText.back() == '\n' && lineFeeds(newText) > lineFeeds(previousText)) {
            setText(trimmed(newText));
            previousText = newText;
            actions_.send();
            return;
        }
    } catch (const std::exception& e) {
        debugLog(e.what());
    }
    previousText = newText;
}

void ChatComposer::setSending(bool sending, bool showProgressIndicator) {
    attach_.set_sensitive(!sending);
    if (sending && showProgressIndicator) {
        attach_.hide();
        send_.hide();
        ring_.show();
        ring_.start();
    } else {
        ring_.reset();
        ring_.hide();
        attach_.show();
        send_.show();
    }
}

void ChatComposer::setDragActive(bool active) {
    attachIcon_.setIcon(active ? Icon::openFile : Icon::attach);
}

void ChatComposer::setComposerVisible(bool visible) {
    row_.set_visible(visible);
}

void ChatComposer::showQuote(std::optional<std::pair<std::string, std::string>> authorAndText) {
    if (!authorAndText) {
        quoteBar_.hide();
        return;
    }
    quoteAuthor_.set_text(withoutBidiControls(authorAndText->first));
    quoteText_.set_text(authorAndText->second);
    quoteBar_.show();
}

void ChatComposer::showProblem(std::optional<std::string> text) {
    if (!text) {
        problemBar_.hide();
        return;
    }
    problem_.set_text(*text);
    problemBar_.show();
    announce(*this, *text);
}

void ChatComposer::showFiles(std::optional<std::string> text) {
    if (!text) {
        filesBar_.hide();
        return;
    }
    filesText_.set_text(withoutBidiControls(*text));
    filesBar_.show();
}

}  // namespace korvel
