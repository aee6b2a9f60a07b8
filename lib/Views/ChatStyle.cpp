/*
 * Turns the current theme into a block of CSS and loads it into one provider shared by the widgets
 * passed to addChatClass(). Because they hold that same provider, a reload restyles widgets
 * already tagged, and the classes have no look until the first reload. The order of the rules
 * carries meaning: shared resets come first, and later rules for the same state override them.
 */
#include "Views/ChatStyle.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "Themes/ThemeCss.h"
#include "Views/Style.h"

namespace korvel {

namespace {

// Created on the first call rather than at program start, and kept for the life of the program.
Glib::RefPtr<Gtk::CssProvider>& provider() {
    static Glib::RefPtr<Gtk::CssProvider> css = Gtk::CssProvider::create();
    return css;
}

std::string chatCss(const ATheme& theme) {
    const Palette& p = theme.palette();
    auto box = [&](Sizes s) { return cssPx(theme.getBoxPadding(s)); };
    // A common reset for the flat, send and jump buttons. It must come first inside a block,
    // because its "background: none" would wipe out a colour set before it.
    const std::string flat =
        "background: none; border: none; box-shadow: none; padding: 0; margin: 0; min-width: 0; min-height: 0; "
        "outline-color: transparent; border-radius: 0;";
    std::string css;
    css += ".chat-page { background-color: " + cssColor(p.backgroundColor) + "; }\n";
    css += ".chat-flat, .chat-flat:hover, .chat-flat:active, .chat-flat:disabled { " + flat + " }\n";
    // Overrides the reset above, which names the same state. The pressed rule follows the hover
    // rule because a button under the pointer is in both states when pressed, and the later rule
    // wins.
    css += ".chat-flat:hover { background-color: rgba(128,128,128,0.12); }\n";
    css += ".chat-flat:active { background-color: rgba(128,128,128,0.24); }\n";
    css += ".chat-flat:disabled { opacity: 0.5; }\n";
    css += ".chat-day { background-color: " + cssColor(p.dateSeparatorColor) +
           "; border-radius: " + cssPx(theme.getElementSize(Elements::chatBoxBorder)) +
           "; padding: " + box(Sizes::small) + " " + box(Sizes::medium) + "; }\n";
    css += ".chat-composer { background-color: " + cssColor(p.barColor) + "; border-top: 1px solid " +
           cssColor(p.separatorColor) + "; }\n";
    css += ".chat-bar { background-color: " + cssColor(p.separatorColor) + "; }\n";
    css += ".chat-field, .chat-field text { background-color: transparent; caret-color: " + cssColor(p.textColor) +
           "; }\n";
    css += ".chat-field scrollbar { background: none; border: none; }\n";
    css += ".chat-send, .chat-send:hover, .chat-send:active { " + flat +
           " background-color: " + cssColor(p.accentColor) + "; border-radius: 9999px; }\n";
    css += ".chat-send:hover { background-color: mix(" + cssColor(p.accentColor) + ", " + cssColor(p.onAccentColor) +
           ", 0.1); }\n";
    // The flat looks above hide the focus ring at this priority: draw it again.
    const std::string ring = "outline-style: solid; outline-width: " + cssPx(theme.scaledSize(2)) +
                             "; outline-offset: -" + cssPx(theme.scaledSize(2)) + "; outline-color: ";
    // The ring text ends with an open "outline-color: ", so each rule adds its own colour. In the
    // send button's rule the second outline-offset replaces the one from the ring text.
    css += ".chat-flat:focus, .chat-jump:focus { " + ring + cssColor(p.accentColor) + "; }\n";
    // White inside the round button, clear of its edge.
    css += ".chat-send:focus { " + ring + cssColor(p.onAccentColor) + "; outline-offset: -" +
           cssPx(theme.scaledSize(5)) + "; -gtk-outline-radius: 9999px; }\n";
    css += ".chat-jump, .chat-jump:hover, .chat-jump:active { " + flat + " background-color: " + cssColor(p.barColor) +
           "; border: 1px solid " + cssColor(p.separatorColor) + "; border-radius: 9999px; }\n";
    css += ".chat-jump:hover { background-color: " + cssColor(p.separatorColor) + "; }\n";
    // At a scale of 1, a minimum of 8 plus 5 of padding on either side makes the badge at least 18
    // wide, so a single digit still gets a rounded shape.
    css += ".chat-jump-badge { background-color: " + cssColor(p.accentColor) + "; color: " + cssColor(p.onAccentColor) +
           "; border-radius: 9999px; padding: 0 " + cssPx(theme.scaledSize(5)) +
           "; min-width: " + cssPx(theme.scaledSize(8)) + "; font-size: " + cssPx(theme.scaledSize(11)) +
           "; font-weight: bold; }\n";
    css += ".chat-notice { background-color: " + cssColor(p.textColor) + "; color: " + cssColor(p.backgroundColor) +
           "; border-radius: " + cssPx(theme.scaledSize(6)) + "; padding: " + box(Sizes::small) + " " +
           box(Sizes::medium) + "; }\n";
    css += ".chat-menu { padding: 0; }\n";
    // The 48px height is fixed, while the padding and the text size follow the theme's scale.
    css += ".chat-menu-item { min-height: 48px; padding: 0 " + cssPx(theme.scaledSize(16)) + "; }\n";
    css += ".chat-menu-item label { color: " + cssColor(p.textColor) + "; font-size: " + cssPx(theme.scaledSize(15)) +
           "; }\n";
    css += ".chat-menu-emoji { min-height: 48px; min-width: 16px; font-size: " + cssPx(theme.scaledSize(20)) + "; }\n";
    return css;
}

}  // namespace

void reloadChatStyle() {
    try {
        // Loading replaces the provider's former rules, so repeated reloads do not pile up.
        provider()->load_from_data(chatCss(currentTheme()));
    } catch (const Glib::Error&) {
        // A rule GTK does not know only loses that rule; nothing to do here.
    }
}

void addChatClass(Gtk::Widget& widget, const char* name) {
    auto context = widget.get_style_context();
    // One step above the application priority, so these rules win over those at the usual one. A
    // provider added this way counts for this widget's own context and is not passed on to its
    // children.
    context->add_provider(provider(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    context->add_class(name);
}

}  // namespace korvel
