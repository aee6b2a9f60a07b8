/*
 * Lays out a message's pictures in rows, fetches and decodes their thumbnails and draws them
 * cropped to their cells. Drawing, pressing and the accessible parts share one cell layout,
 * computed from the current width, so an index means the same picture in all three. A refresh
 * looks for a local file per thumbnail, starts a download where there is none and a decode where
 * the path is new; a finished download leads back to a refresh, a finished decode to a redraw. The
 * height follows from the number of pictures alone, not from the width.
 */
#include "Views/ChatImagesView.h"

#include <gdkmm/cursor.h>
#include <gdkmm/general.h>

#include <cmath>

#include "Core/Log.h"
#include "Core/Task.h"
#include "Service/FileManager.h"
#include "Views/Accessibility.h"
#include "Views/DisplayText.h"
#include "Views/MessageText.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

// The grid's widest wish; the bubble around it caps it.
constexpr int kNaturalWidth = 720;

// A run of neighbouring images on one line: the index of the first and how many follow from there,
// itself included.
struct Row {
    int first = 0;
    int count = 0;
};

// Cells wrap into a new row when the next one's fraction no longer fits.
std::vector<Row> rowsOf(int count) {
    std::vector<Row> rows;
    double used = 0;
    for (int i = 0; i < count; ++i) {
        double factor = imageWidthFactor(i, count);
        // The small tolerance keeps fractions that should add up to 1 in one row when rounding
        // puts their sum slightly above it. A new row takes its first cell whatever its fraction,
        // so no row is empty; a count of 0 gives no rows.
        if (rows.empty() || used + factor > 1.0 + 1e-9) {
            rows.push_back({i, 0});
            used = 0;
        }
        ++rows.back().count;
        used += factor;
    }
    return rows;
}

}  // namespace

std::vector<ChatImagesView::Cell> ChatImagesView::layoutCells(int count, double width) {
    std::vector<Cell> cells;
    double y = 0;
    for (const Row& row : rowsOf(count)) {
        double used = 0;
        int height = 0;
        for (int i = row.first; i < row.first + row.count; ++i) {
            used += std::floor(imageWidthFactor(i, count) * width);
            height = std::max(height, imageHeight(i, count));
        }
        // Rounding down leaves pixels over, and they go between the cells. Two halves of a width
        // of 301 take 150 each, so the gap is 1 and the second cell runs from 151 to 301. A cell
        // alone in its row has no gap and starts at the left edge.
        double gap = row.count > 1 ? std::max(0.0, width - used) / (row.count - 1) : 0;
        double x = 0;
        for (int i = row.first; i < row.first + row.count; ++i) {
            double w = std::floor(imageWidthFactor(i, count) * width);
            cells.push_back({x, y, w, double(imageHeight(i, count))});
            x += w + gap;
        }
        // The tallest cell decides where the next row starts; shorter ones stay at the top of
        // their row.
        y += height;
    }
    return cells;
}

// Must add up the same row heights as layoutCells, or the last row would be cut off or leave a
// blank strip.
int ChatImagesView::gridHeight(int count) {
    int height = 0;
    for (const Row& row : rowsOf(count)) {
        int tallest = 0;
        for (int i = row.first; i < row.first + row.count; ++i) tallest = std::max(tallest, imageHeight(i, count));
        height += tallest;
    }
    return height;
}

ChatImagesView::ChatImagesView(std::vector<FileAttachment> images, ImagePressed onImagePressed)
    : Glib::ObjectBase("KorvelChatImagesView"),
      images_(std::move(images)),
      onImagePressed_(std::move(onImagePressed)),
      pictures_(images_.size()),
      picturePaths_(images_.size()) {
    const ATheme& theme = currentTheme();
    set_margin_start(1);
    set_margin_end(1);
    set_margin_top(px(theme.getBoxPadding(Sizes::tiny)));
    set_margin_bottom(px(theme.getBoxPadding(Sizes::small)));
    set_halign(Gtk::ALIGN_FILL);
    // The widget's window has to ask for these events, as the gesture below works from them.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    press_ = Gtk::GestureMultiPress::create(*this);
    press_->set_button(GDK_BUTTON_PRIMARY);
    // Finds the cell under the release point with the layout of the moment. The right and lower
    // edges are excluded, so a point shared by two touching cells belongs to one of them, and a
    // release in a gap does nothing. A cell still without its thumbnail can be pressed too.
    press_->signal_released().connect([this](int, double x, double y) {
        auto all = cells();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Cell& c = all[i];
            if (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height) {
                _onImagePressed(i);
                return;
            }
        }
    });
    // Each picture is a part a reader names and presses on its own.
    exposeDrawnParts(*this, {[this] { return int(images_.size()); },
                             [this](int i) { return pictureName(std::size_t(i), images_.size()); },
                             [this](int i) {
                                 // The part's place is worked out when asked for, so it follows a
                                 // change of width; an index past the end gives an empty
                                 // rectangle.
                                 auto all = cells();
                                 if (std::size_t(i) >= all.size()) return Gdk::Rectangle();
                                 const Cell& c = all[std::size_t(i)];
                                 return Gdk::Rectangle(int(c.x), int(c.y), int(c.width), int(c.height));
                             },
                             [this](int i) { _onImagePressed(std::size_t(i)); }});
    setAccessibleRole(*this, ATK_ROLE_GROUPING);
    setAccessibleName(*this, spokenText());
    refresh();
}

// Download callbacks hold a weak reference to the flag: they find it false or gone and leave the
// view alone. The drawn parts are dropped as well because their functions captured this view.
ChatImagesView::~ChatImagesView() {
    *alive_ = false;
    forgetDrawnParts(*this);
}

std::vector<ChatImagesView::Cell> ChatImagesView::cells() const {
    return layoutCells(int(images_.size()), get_allocated_width());
}

std::string ChatImagesView::pictureName(std::size_t index, std::size_t count) {
    return uiText(Txt::pictureWord) + " " + std::to_string(index + 1) + " " + uiText(Txt::ofWord) + " " +
           std::to_string(count);
}

std::string ChatImagesView::spokenText() const {
    std::vector<std::string> names;
    for (const FileAttachment& image : images_) names.push_back(withoutBidiControls(image.filename.value_or("")));
    const std::string files = spokenSentence(names);
    // Without names only the kind or the number of pictures is spoken.
    const std::string what =
        images_.size() == 1 ? uiText(Txt::pictureWord) : std::to_string(images_.size()) + uiText(Txt::picturesSuffix);
    return files.empty() ? what : what + ": " + files;
}

// A picture can be present without a surface, when it was refused or could not be decoded, so both
// are checked.
bool ChatImagesView::showsImage(std::size_t index) const {
    return index < pictures_.size() && pictures_[index] && pictures_[index]->surface;
}

bool ChatImagesView::refusesImage(std::size_t index) const {
    return index < pictures_.size() && pictures_[index] && pictures_[index]->status == Picture::Status::refused;
}

// Can be called again at will: addresses already requested and paths already taken up are passed
// over, so a repeated call starts no second download or decode for them.
void ChatImagesView::refresh() {
    FileManager& files = FileManager::instance();
    bool changed = false;
    for (std::size_t i = 0; i < images_.size(); ++i) {
        const std::string& address = images_[i].thumbnailURL.value_or("");
        if (address.empty()) continue;
        std::optional<std::string> path = files.getLocalFilePathIfExists(address);
        if (!path) {
            // Two cells with the same address lead to one request. The address stays in the set
            // afterwards, so this view does not ask for it again even if the download brought no
            // file.
            if (requested_.insert(address).second) {
                std::weak_ptr<bool> alive = alive_;
                spawn(files.downloadFile(address, [this, alive](const std::string& file) {
                    // The download may outlive the bubble.
                    if (auto token = alive.lock(); token && *token) _onImageChanged(file);
                }));
            }
            continue;
        }
        if (*path == picturePaths_[i]) continue;
        // Noted before the decode starts, so that a refresh in the meantime does not start another
        // and the callback below can tell whether its file is still the wanted one.
        picturePaths_[i] = *path;
        pictures_[i].reset();
        // Decoded for the largest this cell gets (the grid at its widest), to cover it.
        const int scale = get_scale_factor();
        // In device pixels: a cell of half the width gets 360, or 720 at a scale factor of 2. The
        // real width plays no part, so resizing the bubble calls for no new decode.
        const int boxWidth = int(std::floor(imageWidthFactor(int(i), int(images_.size())) * kNaturalWidth)) * scale;
        const int boxHeight = imageHeight(int(i), int(images_.size())) * scale;
        if (auto kept = PictureLoader::cached(*path, boxWidth, boxHeight, DecodeFit::cover)) {
            pictures_[i] = kept;
            changed = true;
            continue;
        }
        loader_.load(*path, boxWidth, boxHeight, DecodeFit::cover, [this, i, file = *path](const Picture& picture) {
            // The cell has moved on to another file since this decode began; its result would
            // replace the newer picture.
            if (picturePaths_[i] != file) return;
            // Not a picture (an error page, say): the cell stays an empty box.
            pictures_[i] = std::make_shared<const Picture>(picture);
            queue_draw();
        });
    }
    if (changed) queue_draw();
}

// The path is not needed: a refresh goes through all cells, which also fills others that share the
// address.
void ChatImagesView::_onImageChanged(const std::string& /*path*/) {
    refresh();
}

// Both the gesture and the accessible parts end here, so the index is checked once for both; a
// view without a handler ignores the press.
void ChatImagesView::_onImagePressed(std::size_t index) {
    if (index >= images_.size() || !onImagePressed_) return;
    onImagePressed_(images_[index]);
}

Gtk::SizeRequestMode ChatImagesView::get_request_mode_vfunc() const {
    return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

// The small minimum lets the grid shrink with a narrow window; the cells are then laid out in the
// width it really gets.
void ChatImagesView::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = 60;
    natural = kNaturalWidth;
}

void ChatImagesView::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = gridHeight(int(images_.size()));
}

void ChatImagesView::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
    minimum = natural = gridHeight(int(images_.size()));
}

void ChatImagesView::on_realize() {
    // The base class creates the window, so the cursor can be set only after this call.
    Gtk::DrawingArea::on_realize();
    get_window()->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
}

bool ChatImagesView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double radius = currentTheme().getElementSize(Elements::chatBoxBorder);
    roundedRect(cr, get_allocated_width(), get_allocated_height(), radius);
    cr->clip();
    auto all = cells();
    for (std::size_t i = 0; i < all.size() && i < pictures_.size(); ++i) {
        if (!pictures_[i]) continue;
        const Picture& picture = *pictures_[i];
        // Inset by 1; the picture covers the cell and is cropped to it.
        const double x = all[i].x + 1, y = all[i].y + 1, w = all[i].width - 2, h = all[i].height - 2;
        // A cell this small has nothing to show, and a scale of 0 would put the Cairo context into
        // an error state that stops further drawing.
        if (w <= 0 || h <= 0) continue;
        cr->save();
        cr->rectangle(x, y, w, h);
        cr->clip();
        if (picture.surface) {
            const double pw = picture.surface->get_width(), ph = picture.surface->get_height();
            // The larger ratio fills the cell in both directions. A picture of 200 × 100 in a cell
            // of 100 × 100 gets max(0.5, 1) = 1 and an offset of -50, so the clip takes 50 from
            // each side.
            const double scale = std::max(w / pw, h / ph);
            cr->translate(x + (w - pw * scale) / 2, y + (h - ph * scale) / 2);
            cr->scale(scale, scale);
            cr->set_source(picture.surface, 0, 0);
            cr->paint();
        } else if (picture.status == Picture::Status::refused) {
            // Too large to show here; the gallery offers the file itself.
            const ATheme& theme = currentTheme();
            setSourceColor(cr, theme.palette().imageBackgroundColor);
            cr->paint();
            auto layout = styledLayout(*this, uiText(Txt::pictureTooLarge), TextStyles::chatDate);
            // Pango centres the lines within this width, so the text is placed at the cell's left
            // edge and only its height is centred by hand.
            layout->set_width(int(w * PANGO_SCALE));
            layout->set_alignment(Pango::ALIGN_CENTER);
            layout->set_wrap(Pango::WRAP_WORD_CHAR);
            int tw = 0, th = 0;
            layout->get_pixel_size(tw, th);
            setSourceColor(cr, theme.getTextColor(TextStyles::chatDate));
            cr->move_to(x, y + (h - th) / 2);
            layout->show_in_cairo_context(cr);
        }
        // Drops this cell's clip and transform; the next cell would otherwise be drawn inside
        // them.
        cr->restore();
    }
    return true;
}

}  // namespace korvel
