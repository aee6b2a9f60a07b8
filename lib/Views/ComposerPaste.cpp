/*
 * Takes over pasting in a text field so that pictures and files on the clipboard go to callbacks
 * instead of being lost to a text-only paste. The field's paste signal is stopped, the clipboard
 * is asked which formats it offers, kindOf() picks one kind, and a second request fetches the
 * content. The answers may arrive after this object is gone, so callbacks check a weak pointer to
 * alive_ before they use it. The context menu uses the same kindOf() to decide whether Paste can
 * be pressed.
 */
#include "Views/ComposerPaste.h"

#include <gdkmm/pixbufformat.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "Core/Log.h"

namespace korvel {

namespace {

constexpr const char* gnomeCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* uriList = "text/uri-list";

bool has(const std::vector<std::string>& targets, const std::string& name) {
    return std::find(targets.begin(), targets.end(), name) != targets.end();
}

// The image types GdkPixbuf can read, as GTK's clipboard offers them.
bool isPictureTarget(const std::string& target) {
    // Collected once on first use, since the formats are then looked up for each offered target.
    static const std::vector<std::string> types = [] {
        std::vector<std::string> all;
        for (const auto& format : Gdk::Pixbuf::get_formats())
            for (const auto& type : format.get_mime_types()) all.push_back(type);
        return all;
    }();
    return has(types, target);
}

}  // namespace

ComposerPaste::ComposerPaste(Gtk::TextView& field, Actions actions) : field_(field), actions_(std::move(actions)) {
    // Runs before the field's default handler, which is what lets onPasteClipboard() stop the
    // built-in paste. The handlers get a plain this pointer, so the destructor has to disconnect
    // them.
    handler_ = g_signal_connect(field_.gobj(), "paste-clipboard", G_CALLBACK(&ComposerPaste::onPasteClipboard), this);
    popupHandler_ =
        g_signal_connect(field_.gobj(), "populate-popup", G_CALLBACK(&ComposerPaste::onPopulatePopup), this);
}

ComposerPaste::~ComposerPaste() {
    *alive_ = false;
    // The field must still exist here. Requests still under way are not cancelled; their callbacks
    // find alive_ expired and leave.
    if (handler_) g_signal_handler_disconnect(field_.gobj(), handler_);
    if (popupHandler_) g_signal_handler_disconnect(field_.gobj(), popupHandler_);
}

void ComposerPaste::onPasteClipboard(GtkTextView* view, gpointer self) {
    // The field's own paste would insert text only; this one decides first.
    g_signal_stop_emission_by_name(view, "paste-clipboard");
    // The display is borrowed from the widget, so wrap() is told to take a reference of its own;
    // without it the wrapper would release one it does not hold.
    static_cast<ComposerPaste*>(self)->paste(Gtk::Clipboard::get_for_display(
        Glib::wrap(gtk_widget_get_display(GTK_WIDGET(view)), true), GDK_SELECTION_CLIPBOARD));
}

void ComposerPaste::onPopulatePopup(GtkTextView* view, GtkWidget* popup, gpointer self) {
    // The field's menu offers Paste for text only; a picture or files can be pasted too.
    if (!GTK_IS_MENU_SHELL(popup)) return;
    // The item is found by its label, looked up in GTK's own translations so that it matches in
    // the user's language. If no label matches, the menu stays as it is.
    const char* pasteLabel = g_dgettext("gtk30", "_Paste");
    GtkWidget* paste = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(popup));
    for (GList* it = children; it; it = it->next) {
        if (!GTK_IS_MENU_ITEM(it->data)) continue;
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(it->data));
        if (label && g_str_equal(label, pasteLabel)) paste = GTK_WIDGET(it->data);
    }
    // Frees the list alone; the menu items still belong to the menu.
    g_list_free(children);
    // An item that can already be pressed needs no further check of the clipboard.
    if (!paste || gtk_widget_get_sensitive(paste)) return;
    auto* owner = static_cast<ComposerPaste*>(self);
    std::weak_ptr<bool> alive = owner->alive_;
    // The item lives as long as the menu; a weak pointer tells when it is gone.
    auto item = std::make_shared<GWeakRef>();
    g_weak_ref_init(item.get(), paste);
    auto clipboard = Gtk::Clipboard::get_for_display(Glib::wrap(gtk_widget_get_display(GTK_WIDGET(view)), true),
                                                     GDK_SELECTION_CLIPBOARD);
    clipboard->request_targets([alive, item](const std::vector<Glib::ustring>& offered) {
        // Yields a strong reference, or null if the menu has been closed and destroyed meanwhile.
        // The reference keeps the item alive through the next lines and is given back at the end;
        // the weak one is cleared in either case.
        GtkWidget* widget = GTK_WIDGET(g_weak_ref_get(item.get()));
        g_weak_ref_clear(item.get());
        if (!widget) return;
        if (!alive.expired() && kindOf(std::vector<std::string>(offered.begin(), offered.end())) != Kind::text)
            gtk_widget_set_sensitive(widget, TRUE);
        g_object_unref(widget);
    });
}

// The order decides mixed offers. The file manager's format with image/png means files, image/png
// with text/uri-list means a picture, and text/uri-list alone means files, though paste() may
// still turn that into text.
ComposerPaste::Kind ComposerPaste::kindOf(const std::vector<std::string>& targets) {
    // A file manager's copy names files (some also offer a preview picture);
    // a browser's copied picture may come with its address as text.
    if (has(targets, gnomeCopiedFiles)) return Kind::files;
    if (std::any_of(targets.begin(), targets.end(), isPictureTarget)) return Kind::picture;
    if (has(targets, uriList)) return Kind::files;
    return Kind::text;
}

std::vector<std::string> ComposerPaste::localPaths(const std::string& body, bool gnomeCopied) {
    std::vector<std::string> paths;
    std::istringstream lines(body);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        // getline() removes only the line feed, so lines ending in CR LF would otherwise keep a
        // stray character in the path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line of the file manager's form says "copy" or "cut".
        if (std::exchange(first, false) && gnomeCopied) continue;
        if (line.empty() || line[0] == '#') continue;
        // Files of this machine only.
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(line.c_str(), &host, nullptr);
        if (path && (!host || g_str_equal(host, "localhost"))) paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    return paths;
}

// Two requests in a row: first the offered formats, then the content in the chosen one. The
// clipboard is captured along because the inner requests and the text fallback need it.
void ComposerPaste::paste(Glib::RefPtr<Gtk::Clipboard> clipboard) {
    std::weak_ptr<bool> alive = alive_;
    clipboard->request_targets([this, alive, clipboard](const std::vector<Glib::ustring>& offered) {
        if (alive.expired()) return;
        std::vector<std::string> targets(offered.begin(), offered.end());
        switch (kindOf(targets)) {
            case Kind::text: pasteText(clipboard); return;
            case Kind::picture:
                clipboard->request_image([this, alive](const Glib::RefPtr<Gdk::Pixbuf>& picture) {
                    if (alive.expired()) return;
                    // The offer named a picture type, but the data could not be fetched or
                    // decoded.
                    if (!picture) {
                        debugLog("paste: the picture could not be read");
                        if (actions_.unreadable) actions_.unreadable();
                        return;
                    }
                    if (actions_.picture) actions_.picture(picture);
                });
                return;
            case Kind::files: {
                // Remembered for the reply, because only this format starts with a line that is
                // not an address.
                const bool gnome = has(targets, gnomeCopiedFiles);
                clipboard->request_contents(gnome ? gnomeCopiedFiles : uriList,
                                            [this, alive, gnome, clipboard](const Gtk::SelectionData& data) {
                                                if (alive.expired()) return;
                                                // A failed request has a length below zero, so it is
                                                // treated like an empty clipboard.
                                                auto paths = data.get_length() > 0
                                                                 ? localPaths(data.get_data_as_string(), gnome)
                                                                 : std::vector<std::string>{};
                                                // A copied web address arrives as a list without
                                                // local paths and is pasted as text. The file
                                                // manager's format has no such fallback and reports
                                                // unreadable content instead.
                                                if (paths.empty() && !gnome) {
                                                    // Addresses of web pages: text like any other.
                                                    pasteText(clipboard);
                                                    return;
                                                }
                                                if (paths.empty()) {
                                                    debugLog("paste: no readable files on the clipboard");
                                                    if (actions_.unreadable) actions_.unreadable();
                                                    return;
                                                }
                                                if (actions_.files) actions_.files(std::move(paths));
                                            });
                return;
            }
        }
    });
}

// Passing the field's editable state as the default keeps text from being inserted into a
// read-only field.
void ComposerPaste::pasteText(const Glib::RefPtr<Gtk::Clipboard>& clipboard) {
    // Plain text only: the buffer knows no rich text formats.
    field_.get_buffer()->paste_clipboard(clipboard, field_.get_editable());
    field_.scroll_to(field_.get_buffer()->get_insert());
}

}  // namespace korvel
