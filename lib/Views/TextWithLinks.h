#pragma once

#include <gtkmm/label.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Themes/ATheme.h"
#include "Views/MessageText.h"

namespace korvel {

// A selectable, wrapping text whose web addresses are links that open in the
// desktop's browser. The text is never read as markup.
class TextWithLinks : public Gtk::Label {
public:
    TextWithLinks(const std::string& text, TextStyles style, TextStyles linkStyle,
                  std::optional<std::size_t> cut = std::nullopt);
    // Shows `text`, or with a cut only its beginning (see collapseCut) and "…".
    void setText(const std::string& text, std::optional<std::size_t> cut = std::nullopt);
    // Shows these pieces, with "…" after them when `more` follows.
    void setPieces(const std::vector<TextPiece>& pieces, bool more);
    bool collapsed() const { return collapsed_; }

    struct Piece {
        std::string text;
        bool link = false;
    };
    // The text split into plain stretches and links, in order.
    static std::vector<Piece> _createSpans(const std::string& text);
    // What a link opens: the address itself, or https:// before one found by its "www." start.
    static std::string linkTarget(const std::string& link);

protected:
    // A wrapping label lays out its whole text for every size query; each
    // width is measured once per text and style.
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void on_style_updated() override;

private:
    bool onActivateLink(const Glib::ustring& uri);
    void onCopyClipboard();

    // The text on one line: its width, its widest cluster and its height,
    // with the label's padding and border.
    struct Unwrapped {
        int width = 0, widestCluster = 0, height = 0;
    };
    Unwrapped measureUnwrapped() const;

    bool collapsed_ = false;
    mutable std::optional<Unwrapped> unwrapped_;
    mutable std::map<int, std::pair<int, int>> heightForWidth_;
};

}  // namespace korvel
