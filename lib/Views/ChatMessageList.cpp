#include "Views/ChatMessageList.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "Entities/ListAction.h"
#include "Views/Accessibility.h"

namespace korvel {

namespace {
// Rows built beyond the top edge of the view, in pixels.
constexpr int buildMargin = 800;
// Within this distance of the newest end the view counts as being there.
constexpr double nearNewest = 16;
}  // namespace

ChatMessageList::ChatMessageList(RowFactory factory, RowSignature signature)
    : factory_(std::move(factory)), signature_(std::move(signature)) {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The scroller is no stop of its own: Tab goes to what it holds.
    set_can_focus(false);
    set_shadow_type(Gtk::SHADOW_NONE);
    viewport_.set_shadow_type(Gtk::SHADOW_NONE);
    // Rows that do not fill the view sit at its bottom edge.
    column_.set_valign(Gtk::ALIGN_END);
    setAccessibleRole(column_, ATK_ROLE_LIST);
    viewport_.add(column_);
    add(viewport_);
    auto adjustment = get_vadjustment();
    viewport_.set_vadjustment(adjustment);
    adjustment->signal_changed().connect([this] { onAdjustmentChanged(); });
    adjustment->signal_value_changed().connect([this] { onValueChanged(); });
    viewport_.show();
    column_.show();
    // A row that takes the focus is scrolled into view.
    column_.set_focus_vadjustment(adjustment);
    column_.focusRow = [this] { return focusNewestRow(); };
    signal_key_press_event().connect(sigc::mem_fun(*this, &ChatMessageList::onKey), false);
}

bool ChatMessageList::Column::on_focus(Gtk::DirectionType direction) {
    if (direction != Gtk::DIR_TAB_FORWARD && direction != Gtk::DIR_TAB_BACKWARD) return Gtk::Box::on_focus(direction);
    if (get_focus_child()) return false;
    return focusRow && focusRow();
}

bool ChatMessageList::focusNewestRow() {
    if (built_.empty()) return false;
    if (built_.front().view->get_can_focus()) {
        built_.front().view->grab_focus();
        return true;
    }
    return moveFocus(0, 1);
}

bool ChatMessageList::moveFocus(std::size_t from, int step) {
    for (std::size_t i = from;;) {
        if (step < 0) {
            if (i == 0) return false;
            --i;
        } else {
            ++i;
            // Older rows not built yet are built now, one at a time.
            if (i >= built_.size()) {
                if (i >= rows_.size()) return false;
                buildOlder();
            }
        }
        if (built_[i].view->get_can_focus()) {
            built_[i].view->grab_focus();
            return true;
        }
    }
}

bool ChatMessageList::onKey(GdkEventKey* event) {
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
    int step = 0;
    if (event->keyval == GDK_KEY_Up || event->keyval == GDK_KEY_KP_Up) step = 1;
    if (event->keyval == GDK_KEY_Down || event->keyval == GDK_KEY_KP_Down) step = -1;
    if (step == 0) return false;
    for (std::size_t i = 0; i < built_.size(); ++i) {
        Gtk::Widget* view = built_[i].view.get();
        if (view->is_focus()) {
            moveFocus(i, step);
            return true;  // the focus stays on the list's ends
        }
    }
    return false;
}

ChatMessageList::~ChatMessageList() {
    fillIdle_.disconnect();
}

std::string ChatMessageList::keyOf(const Row& row) {
    if (auto* separator = dynamic_cast<const Separator*>(row.get())) return "s" + separator->text;
    // Appended, not `"m" + to_string(…)`: GCC 12 warns falsely on that at -O3.
    std::string key = "m";
    key += std::to_string(row->id());
    return key;
}

std::unique_ptr<Gtk::Widget> ChatMessageList::makeView(const Row& row) {
    std::unique_ptr<Gtk::Widget> view = factory_(row);
    column_.pack_start(*view, Gtk::PACK_SHRINK);
    view->show();
    return view;
}

int ChatMessageList::measure(Gtk::Widget& view) {
    int width = get_allocated_width() > 1 ? get_allocated_width() : 480;
    int minimum = 0, natural = 0;
    view.get_preferred_height_for_width(width, minimum, natural);
    return std::max(minimum, natural);
}

void ChatMessageList::setRows(std::vector<Row> rows) {
    const std::string previousNewest = built_.empty() ? std::string() : built_.front().key;
    const bool wasAtNewest = atNewest();
    rows_ = std::move(rows);
    std::size_t count = built_.size();
    if (!built_.empty()) {
        // Keep building down to the oldest row built so far, wherever it is now.
        const std::string& oldest = built_.back().key;
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (keyOf(rows_[i]) == oldest) {
                count = i + 1;
                break;
            }
    }
    count = std::min(count, rows_.size());

    std::unordered_map<std::string, std::size_t> previous;
    for (std::size_t i = 0; i < built_.size(); ++i) previous.emplace(built_[i].key, i);
    std::vector<Built> next;
    next.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Built entry{keyOf(rows_[i]), rows_[i], signature_ ? signature_(rows_[i]) : 0, nullptr, 0};
        auto it = previous.find(entry.key);
        if (it != previous.end()) {
            Built& old = built_[it->second];
            bool separator = entry.key[0] == 's';
            if (old.view && (separator || (old.row == entry.row && old.signature == entry.signature))) {
                entry.view = std::move(old.view);
                entry.height = old.height;
            }
            previous.erase(it);
        }
        next.push_back(std::move(entry));
    }
    // A row made anew for a newer copy of its message keeps the focus the old one had.
    std::string focusedKey;
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    if (Gtk::Widget* focus = window ? window->get_focus() : nullptr)
        for (Built& old : built_)
            if (old.view && (focus == old.view.get() || focus->is_ancestor(*old.view))) focusedKey = old.key;
    for (Built& old : built_)
        if (old.view) column_.remove(*old.view);
    built_.clear();
    builtHeight_ = 0;
    Gtk::Widget* refocus = nullptr;
    for (Built& entry : next) {
        if (!entry.view) {
            entry.view = makeView(entry.row);
            entry.height = measure(*entry.view);
            if (!focusedKey.empty() && entry.key == focusedKey) refocus = entry.view.get();
        }
        builtHeight_ += entry.height;
    }
    if (refocus && refocus->get_can_focus() && window && !window->get_focus()) refocus->grab_focus();
    for (std::size_t i = 0; i < next.size(); ++i) column_.reorder_child(*next[i].view, int(next.size() - 1 - i));
    // Rows new at the newest end: at the bottom the view follows them; a reader
    // further up keeps seeing the same rows, which now lie that much further away.
    auto known = std::find_if(next.begin(), next.end(), [&](const Built& b) { return b.key == previousNewest; });
    if (!previousNewest.empty() && known != next.end()) {
        for (auto it = next.begin(); it != known; ++it) {
            if (wasAtNewest) continue;
            fromBottom_ += it->height;
            if (it->key[0] == 'm') ++arrivedWhileAway_;
        }
    }
    if (wasAtNewest) fromBottom_ = 0;
    built_ = std::move(next);
    fill();
    if (onNewestChanged) onNewestChanged();
}

bool ChatMessageList::atNewest() const {
    return fromBottom_ <= nearNewest;
}

void ChatMessageList::fill() {
    fillIdle_.disconnect();
    auto adjustment = get_vadjustment();
    int page = adjustment->get_page_size() > 1 ? int(adjustment->get_page_size()) : 720;
    const double needed = fromBottom_ + page + buildMargin;
    while (built_.size() < rows_.size() && builtHeight_ < needed) buildOlder();
}

void ChatMessageList::buildOlder() {
    const Row& row = rows_[built_.size()];
    Built entry{keyOf(row), row, signature_ ? signature_(row) : 0, makeView(row), 0};
    column_.reorder_child(*entry.view, 0);
    entry.height = measure(*entry.view);
    builtHeight_ += entry.height;
    built_.push_back(std::move(entry));
}

bool ChatMessageList::revealRow(std::size_t index) {
    if (index >= rows_.size()) return false;
    while (built_.size() <= index) buildOlder();
    Gtk::Widget& view = *built_[index].view;
    // Without a place of its own yet, the row cannot be scrolled to now: the
    // focus would scroll to where it is not.
    revealAfterLayout_ = view.get_allocated_height() > 1 ? std::string() : built_[index].key;
    if (view.get_can_focus()) {
        view.grab_focus();
        return true;
    }
    // A row that takes no focus: scrolled to by its place in the column.
    int below = 0;
    for (std::size_t i = 0; i < index; ++i) below += built_[i].height;
    auto adjustment = get_vadjustment();
    scrollToDistanceFromNewest(std::max(0.0, below - adjustment->get_page_size() / 2));
    return true;
}

void ChatMessageList::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::ScrolledWindow::on_size_allocate(allocation);
    // The rows have their places now: the one to reveal is scrolled to, once.
    const std::string key = std::exchange(revealAfterLayout_, std::string());
    if (key.empty()) return;
    for (const Built& entry : built_) {
        int x = 0, y = 0;
        if (entry.key == key && entry.view->translate_coordinates(column_, 0, 0, x, y))
            get_vadjustment()->clamp_page(y, y + entry.view->get_allocated_height());
    }
}

Gtk::Widget* ChatMessageList::viewAt(std::size_t index) const {
    return index < built_.size() ? built_[index].view.get() : nullptr;
}

double ChatMessageList::distanceToOldest() const {
    auto adjustment = const_cast<ChatMessageList*>(this)->get_vadjustment();
    double distance = adjustment->get_value();
    // Rows not built yet count with the average height of those built.
    if (built_.size() < rows_.size())
        distance += double(rows_.size() - built_.size()) *
                    (built_.empty() ? 48.0 : double(builtHeight_) / double(built_.size()));
    return distance;
}

void ChatMessageList::scrollToDistanceFromNewest(double distance) {
    fromBottom_ = std::max(0.0, distance);
    fill();
    onAdjustmentChanged();
    if (atNewest()) arrivedWhileAway_ = 0;
    if (onNewestChanged) onNewestChanged();
}

void ChatMessageList::setValue(double value) {
    adjusting_ = true;
    get_vadjustment()->set_value(value);
    adjusting_ = false;
}

void ChatMessageList::onAdjustmentChanged() {
    if (adjusting_) return;
    // Before the first layout the range is not known: the distance asked for
    // stays until the allocation tells how far the list can scroll.
    if (get_allocated_height() <= 1) return;
    auto adjustment = get_vadjustment();
    double range = std::max(0.0, adjustment->get_upper() - adjustment->get_page_size());
    fromBottom_ = std::min(fromBottom_, range);
    setValue(range - fromBottom_);
}

void ChatMessageList::onValueChanged() {
    if (adjusting_) return;
    auto adjustment = get_vadjustment();
    double range = std::max(0.0, adjustment->get_upper() - adjustment->get_page_size());
    fromBottom_ = std::max(0.0, range - adjustment->get_value());
    if (atNewest()) arrivedWhileAway_ = 0;
    if (onNewestChanged) onNewestChanged();
    if (built_.size() < rows_.size() && !fillIdle_.connected())
        fillIdle_ = Glib::signal_idle().connect([this] {
            fill();
            return false;
        });
    if (onScrolled) onScrolled(distanceToOldest());
}

}  // namespace korvel
