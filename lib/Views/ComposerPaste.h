#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// Paste into a composer's text field (Ctrl+V, Shift+Insert, the context
// menu): a picture or copied files go to the screen's callbacks, anything
// else is pasted as plain text as the field always does.
class ComposerPaste {
public:
    struct Actions {
        std::function<void(Glib::RefPtr<Gdk::Pixbuf>)> picture;
        std::function<void(std::vector<std::string> paths)> files;
        std::function<void()> unreadable;  // the clipboard offered data that could not be read
    };
    ComposerPaste(Gtk::TextView& field, Actions actions);
    ~ComposerPaste();
    ComposerPaste(const ComposerPaste&) = delete;
    ComposerPaste& operator=(const ComposerPaste&) = delete;

    // What a clipboard offers, by the targets it names.
    enum class Kind { text, picture, files };
    static Kind kindOf(const std::vector<std::string>& targets);
    // Local paths from a text/uri-list or an x-special/gnome-copied-files
    // body; other schemes are skipped.
    static std::vector<std::string> localPaths(const std::string& body, bool gnomeCopiedFiles);

    // Starts a paste from `clipboard` (what the key and the menu do).
    void paste(Glib::RefPtr<Gtk::Clipboard> clipboard);

private:
    static void onPasteClipboard(GtkTextView* view, gpointer self);
    static void onPopulatePopup(GtkTextView* view, GtkWidget* popup, gpointer self);
    void pasteText(const Glib::RefPtr<Gtk::Clipboard>& clipboard);

    Gtk::TextView& field_;
    Actions actions_;
    gulong handler_ = 0;
    gulong popupHandler_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
