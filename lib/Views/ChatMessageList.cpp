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
// Rows built beyond the edges of the view, in pixels; rows twice as far are released.
constexpr int buildMargin = 400;
// Within this distance of the newest end the view counts as being there.
constexpr double nearNewest = 16;
// What building rows may take of one main-loop turn, in microseconds: the
// rest of a frame is left for layout and drawing.
constexpr gint64 buildBudget = 6000;
// The height of a message row before any was measured.
constexpr int firstEstimate = 48;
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
    column_.pack_start(olderSpace_, Gtk::PACK_SHRINK);
    column_.pack_start(newerSpace_, Gtk::PACK_SHRINK);
    olderSpace_.set_no_show_all(true);
    newerSpace_.set_no_show_all(true);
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

// Arrow directions keep the box's normal behaviour. For Tab with the focus already inside, false
// tells GTK that the column is done, so the focus moves on to the next stop outside.
bool ChatMessageList::Column::on_focus(Gtk::DirectionType direction) {
    if (direction != Gtk::DIR_TAB_FORWARD && direction != Gtk::DIR_TAB_BACKWARD) return Gtk::Box::on_focus(direction);
    if (get_focus_child()) return false;
    return focusRow && focusRow();
}

bool ChatMessageList::focusNewestRow() {
    if (slots_.empty()) return false;
    if (lo_ > 0) {
        // The newest rows are released: back to them, as the focus would scroll there.
        scrollToDistanceFromNewest(0);
        fill(false);
    }
    if (lo_ >= hi_) return false;
    Gtk::Widget& newest = *slots_[0].view;
    if (newest.get_can_focus()) {
        if (newest.get_allocated_height() <= 1) revealAfterLayout_ = slots_[0].key;
        newest.grab_focus();
        return true;
    }
    return moveFocus(0, 1);
}

bool ChatMessageList::moveFocus(std::size_t from, int step) {
    for (std::size_t i = from;;) {
        if (step < 0) {
            if (i == 0) return false;
            --i;
            if (i < lo_ && !extendNewer()) return false;
        } else {
            ++i;
            if (i >= slots_.size()) return false;
            if (i >= hi_ && !extendOlder()) return false;
        }
        if (i < lo_ || i >= hi_) return false;
        Gtk::Widget& view = *slots_[i].view;
        if (view.get_can_focus()) {
            // Just built: placed by the next layout, scrolled to then.
            if (view.get_allocated_height() <= 1) revealAfterLayout_ = slots_[i].key;
            view.grab_focus();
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
    for (std::size_t i = lo_; i < hi_; ++i) {
        if (slots_[i].view->is_focus()) {
            moveFocus(i, step);
            return true;  // the focus stays on the list's ends
        }
    }
    return false;
}

ChatMessageList::~ChatMessageList() {
    // The idle callback holds a plain this pointer and must not run after the list is gone.
    fillIdle_.disconnect();
}

// The key is how setRows() recognises a row again: message 42 gives "m42", a separator "s" and its
// text. The first letter is also read later to tell the two apart.
std::string ChatMessageList::keyOf(const Row& row) {
    if (auto* separator = dynamic_cast<const Separator*>(row.get())) return "s" + separator->text;
    // Appended, not `"m" + to_string(…)`: GCC 12 warns falsely on that at -O3.
    std::string key = "m";
    key += std::to_string(row->id());
    return key;
}

bool ChatMessageList::same(const Slot& slot, const Row& row) {
    if (slot.row == row) return true;
    // A day's label made again for the same day is the same row.
    if (slot.key[0] != 's') return false;
    auto* separator = dynamic_cast<const Separator*>(row.get());
    return separator && slot.key.compare(1, std::string::npos, separator->text) == 0;
}

ChatMessageList::Slot ChatMessageList::slotFor(const Row& row) const {
    Slot slot{row, keyOf(row), 0, 0, nullptr};
    slot.height = estimate(slot);
    return slot;
}

int ChatMessageList::estimate(const Slot& slot) const {
    if (slot.key[0] == 's') return separatorHeight_ > 0 ? separatorHeight_ : firstEstimate;
    return measuredMessageCount_ > 0 ? int(measuredMessages_ / measuredMessageCount_ + 0.5) : firstEstimate;
}

int ChatMessageList::measure(Gtk::Widget& view) {
    // Before the list has been given a width, 480 stands in, so heights taken that early are
    // estimates.
    int width = get_allocated_width() > 1 ? get_allocated_width() : 480;
    int minimum = 0, natural = 0;
    view.get_preferred_height_for_width(width, minimum, natural);
    return std::max(minimum, natural);
}

void ChatMessageList::build(std::size_t index) {
    Slot& slot = slots_[index];
    slot.signature = signature_ ? signature_(slot.row) : 0;
    slot.view = factory_(slot.row);
    column_.pack_start(*slot.view, Gtk::PACK_SHRINK);
    column_.reorder_child(*slot.view, positionOf(index));
    slot.view->show();
    slot.height = measure(*slot.view);
    if (slot.key[0] == 's') {
        separatorHeight_ = slot.height;
    } else {
        measuredMessages_ += slot.height;
        measuredMessageCount_ += 1;
    }
}

void ChatMessageList::release(std::size_t index) {
    // Destroying the view takes it out of the column.
    slots_[index].view.reset();
}

bool ChatMessageList::holdsFocus(std::size_t index) const {
    const Gtk::Widget* view = slots_[index].view.get();
    if (!view) return false;
    auto* window = dynamic_cast<const Gtk::Window*>(view->get_toplevel());
    const Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    return focus && (focus == view || focus->is_ancestor(*const_cast<Gtk::Widget*>(view)));
}

bool ChatMessageList::extendOlder() {
    if (hi_ >= slots_.size()) return false;
    above_ -= slots_[hi_].height;
    ++hi_;
    build(hi_ - 1);
    builtHeight_ += slots_[hi_ - 1].height;
    return true;
}

bool ChatMessageList::extendNewer() {
    if (lo_ == 0) return false;
    const int before = slots_[lo_ - 1].height;
    below_ -= before;
    --lo_;
    build(lo_);
    const int height = slots_[lo_].height;
    builtHeight_ += height;
    // Below the view: what the reader sees stays where it is.
    if (!atNewest() && bottomOf(lo_) < fromBottom_) fromBottom_ += height - before;
    return true;
}

double ChatMessageList::bottomOf(std::size_t index) const {
    if (index >= lo_) {
        double at = below_;
        for (std::size_t i = lo_; i < index && i < hi_; ++i) at += slots_[i].height;
        for (std::size_t i = std::max(index, hi_); i < index; ++i) at += slots_[i].height;
        if (index > hi_) {
            at = below_ + builtHeight_;
            for (std::size_t i = hi_; i < index; ++i) at += slots_[i].height;
        }
        return at;
    }
    double at = 0;
    for (std::size_t i = 0; i < index; ++i) at += slots_[i].height;
    return at;
}

void ChatMessageList::rebase(double fromBottom) {
    for (std::size_t i = lo_; i < hi_; ++i) release(i);
    std::size_t index = 0;
    double at = 0;
    while (index < slots_.size() && at + slots_[index].height <= fromBottom) at += slots_[index++].height;
    lo_ = hi_ = index;
    below_ = at;
    builtHeight_ = 0;
    above_ = 0;
    for (std::size_t i = index; i < slots_.size(); ++i) above_ += slots_[i].height;
}

void ChatMessageList::setRows(std::vector<Row> rows) {
    const bool wasAtNewest = atNewest();
    const std::string previousNewest = slots_.empty() ? std::string() : slots_.front().key;
    const std::size_t n = slots_.size(), m = rows.size();
    // Only what changed between the rows kept at both ends is looked at.
    std::size_t prefix = 0;
    while (prefix < n && prefix < m && same(slots_[prefix], rows[prefix])) ++prefix;
    std::size_t suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && same(slots_[n - 1 - suffix], rows[m - 1 - suffix])) ++suffix;
    const std::size_t oldEnd = n - suffix, newEnd = m - suffix;

    // A row made anew for a newer copy of its message keeps the focus the old one had.
    std::string focusedKey;
    std::unordered_map<std::string, std::size_t> changed;
    for (std::size_t i = prefix; i < oldEnd; ++i) {
        changed.emplace(slots_[i].key, i);
        if (holdsFocus(i)) focusedKey = slots_[i].key;
    }
    auto bucket = [&](std::size_t index) -> double& {
        return index < lo_ ? below_ : index < hi_ ? builtHeight_ : above_;
    };
    for (std::size_t i = prefix; i < oldEnd; ++i) bucket(i) -= slots_[i].height;

    // The built rows' new place: shifted with the rows before them, widened over changed ones.
    std::size_t newLo = lo_, newHi = hi_;
    if (lo_ < hi_) {
        if (lo_ >= oldEnd)
            newLo = lo_ - oldEnd + newEnd;
        else if (lo_ > prefix)
            newLo = std::min(lo_, newEnd);
        if (hi_ > oldEnd)
            newHi = hi_ - oldEnd + newEnd;
        else if (hi_ > prefix)
            newHi = std::min(hi_, newEnd);
        if (newHi <= newLo) newLo = newHi = std::min(newLo, m);
    } else {
        newLo = newHi = std::min(lo_ >= oldEnd ? lo_ - oldEnd + newEnd : std::min(lo_, prefix), m);
    }

    std::vector<Slot> middle;
    middle.reserve(newEnd - prefix);
    for (std::size_t i = prefix; i < newEnd; ++i) {
        Slot slot = slotFor(rows[i]);
        if (auto it = changed.find(slot.key); it != changed.end()) {
            Slot& old = slots_[it->second];
            slot.height = old.height;
            const bool separator = slot.key[0] == 's';
            if (old.view && (separator || old.row == slot.row) && newLo <= i && i < newHi) {
                slot.view = std::move(old.view);
                slot.signature = old.signature;
            }
        }
        middle.push_back(std::move(slot));
    }
    for (std::size_t i = prefix; i < oldEnd; ++i) release(i);
    slots_.erase(slots_.begin() + std::ptrdiff_t(prefix), slots_.begin() + std::ptrdiff_t(oldEnd));
    slots_.insert(slots_.begin() + std::ptrdiff_t(prefix), std::make_move_iterator(middle.begin()),
                  std::make_move_iterator(middle.end()));
    rows_ = std::move(rows);
    lo_ = newLo;
    hi_ = newHi;
    for (std::size_t i = prefix; i < newEnd; ++i) bucket(i) += slots_[i].height;

    // Changed rows among the built ones: made now, in their place; the focus follows.
    Gtk::Widget* refocus = nullptr;
    // Oldest first: each goes in below the rows above it, which are in place by then.
    for (std::size_t i = std::min(newEnd, hi_); i-- > std::max(prefix, lo_);) {
        Slot& slot = slots_[i];
        if (slot.view) {
            column_.reorder_child(*slot.view, positionOf(i));
            continue;
        }
        builtHeight_ -= slot.height;
        build(i);
        builtHeight_ += slot.height;
        if (!focusedKey.empty() && slot.key == focusedKey) refocus = slot.view.get();
    }
    // A reaction changes a built row without changing its message.
    for (std::size_t i = lo_; i < hi_; ++i) {
        Slot& slot = slots_[i];
        if (!signature_ || slot.key[0] == 's' || signature_(slot.row) == slot.signature) continue;
        const bool focused = holdsFocus(i);
        builtHeight_ -= slot.height;
        release(i);
        build(i);
        builtHeight_ += slot.height;
        if (focused) refocus = slot.view.get();
    }
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    if (refocus && refocus->get_can_focus() && window && !window->get_focus()) refocus->grab_focus();

    // Rows new at the newest end: at the bottom the view follows them; a reader
    // further up keeps seeing the same rows, which now lie that much further away.
    if (!previousNewest.empty() && prefix == 0 && !wasAtNewest) {
        for (std::size_t i = 0; i < slots_.size() && slots_[i].key != previousNewest; ++i) {
            if (i >= newEnd) break;
            fromBottom_ += slots_[i].height;
            if (slots_[i].key[0] == 'm') ++arrivedWhileAway_;
        }
    }
    if (wasAtNewest) fromBottom_ = 0;
    fill();
    if (onNewestChanged) onNewestChanged();
}

bool ChatMessageList::atNewest() const {
    return fromBottom_ <= nearNewest;
}

void ChatMessageList::scheduleFill() {
    if (fillIdle_.connected()) return;
    // After the redraw (GDK's redraw runs at a higher priority than idles): a frame comes between.
    fillIdle_ = Glib::signal_idle().connect([this] {
        fill();
        return false;
    });
}

void ChatMessageList::fill(bool budgeted) {
    fillIdle_.disconnect();
    auto adjustment = get_vadjustment();
    const double page = adjustment->get_page_size() > 1 ? adjustment->get_page_size() : 720;
    const double range = std::max(0.0, total() - page);
    const double at = std::min(fromBottom_, range);
    // Built a margin's worth at a time, and released so: the column is laid
    // out again once per margin scrolled, not once per row.
    const double top = at + page + buildMargin, bottom = std::max(0.0, at - buildMargin);
    const gint64 start = g_get_monotonic_time();
    auto spent = [&] { return budgeted && g_get_monotonic_time() - start > buildBudget; };
    bool focusInside = false;
    for (std::size_t i = lo_; i < hi_ && !focusInside; ++i) focusInside = holdsFocus(i);
    // Far from what is built (a jump, a drag of the bar, many new rows): start again there.
    if (!focusInside && (lo_ == hi_ || below_ > top || below_ + builtHeight_ < bottom)) rebase(bottom);
    const bool olderNeeded = below_ + builtHeight_ < top && hi_ < slots_.size();
    const bool newerNeeded = below_ > bottom && lo_ > 0;
    // At least one row a turn, so that a slow turn still gets on; newer rows
    // first, the newest one at the bottom first of all.
    bool more = false, any = false;
    while (newerNeeded && below_ > bottom - buildMargin && lo_ > 0) {
        if (any && spent()) {
            more = true;
            break;
        }
        any = extendNewer();
    }
    while (!more && olderNeeded && below_ + builtHeight_ < top + buildMargin && hi_ < slots_.size()) {
        if (any && spent()) {
            more = true;
            break;
        }
        any = extendOlder();
    }
    // Rows far beyond the margins go, the focused one and those between it and the view excepted.
    const bool olderFar = below_ + builtHeight_ > top + 3 * buildMargin;
    while (olderFar && hi_ > lo_ + 1 && below_ + builtHeight_ - slots_[hi_ - 1].height > top + buildMargin &&
           !holdsFocus(hi_ - 1)) {
        builtHeight_ -= slots_[hi_ - 1].height;
        above_ += slots_[hi_ - 1].height;
        release(--hi_);
    }
    const bool newerFar = below_ + 2 * buildMargin < bottom - buildMargin;
    while (newerFar && hi_ > lo_ + 1 && below_ + slots_[lo_].height < bottom - buildMargin && !holdsFocus(lo_)) {
        builtHeight_ -= slots_[lo_].height;
        below_ += slots_[lo_].height;
        release(lo_++);
    }
    updateSpacers();
    if (more) scheduleFill();
}

void ChatMessageList::updateSpacers() {
    const int older = std::max(0, int(above_ + 0.5)), newer = std::max(0, int(below_ + 0.5));
    int width = 0, height = 0;
    olderSpace_.get_size_request(width, height);
    if (height != older) olderSpace_.set_size_request(-1, older);
    newerSpace_.get_size_request(width, height);
    if (height != newer) newerSpace_.set_size_request(-1, newer);
    // Hidden when empty: they take no part in the layout then.
    olderSpace_.set_visible(older > 0);
    newerSpace_.set_visible(newer > 0);
}

bool ChatMessageList::revealRow(std::size_t index) {
    if (index >= slots_.size()) return false;
    if (index < lo_ || index >= hi_) {
        auto adjustment = get_vadjustment();
        const double page = adjustment->get_page_size() > 1 ? adjustment->get_page_size() : 720;
        fromBottom_ = std::max(0.0, bottomOf(index) - page / 2);
        pinnedOldest_ = false;
        fill(false);
        while (index >= hi_ && extendOlder()) {
        }
        while (index < lo_ && extendNewer()) {
        }
        updateSpacers();
        if (onNewestChanged) onNewestChanged();
    }
    Gtk::Widget& view = *slots_[index].view;
    // Without a place of its own yet, the row cannot be scrolled to now: the
    // focus would scroll to where it is not.
    revealAfterLayout_ = view.get_allocated_height() > 1 ? std::string() : slots_[index].key;
    if (view.get_can_focus()) {
        view.grab_focus();
        return true;
    }
    // A row that takes no focus: scrolled to by its place in the column.
    auto adjustment = get_vadjustment();
    scrollToDistanceFromNewest(std::max(0.0, bottomOf(index) - adjustment->get_page_size() / 2));
    return true;
}

void ChatMessageList::on_size_allocate(Gtk::Allocation& allocation) {
    // A new width changes the built rows' heights: the estimates follow.
    if (allocation.get_width() != measuredWidth_ && allocation.get_width() > 1) {
        measuredWidth_ = allocation.get_width();
        for (std::size_t i = lo_; i < hi_; ++i) {
            builtHeight_ -= slots_[i].height;
            slots_[i].height = measure(*slots_[i].view);
            builtHeight_ += slots_[i].height;
        }
    }
    // The layout clamps the value to a range that shrank (rows measured
    // smaller than estimated, rows released): no scroll of the user's; the
    // distance from the newest end is kept as it was.
    allocating_ = true;
    Gtk::ScrolledWindow::on_size_allocate(allocation);
    allocating_ = false;
    onAdjustmentChanged();
    // The rows have their places now: the one to reveal is scrolled to, once.
    const std::string key = std::exchange(revealAfterLayout_, std::string());
    if (key.empty()) return;
    for (std::size_t i = lo_; i < hi_; ++i) {
        int x = 0, y = 0;
        Gtk::Widget& view = *slots_[i].view;
        if (slots_[i].key == key && view.translate_coordinates(column_, 0, 0, x, y))
            get_vadjustment()->clamp_page(y, y + view.get_allocated_height());
    }
}

Gtk::Widget* ChatMessageList::viewAt(std::size_t index) const {
    return index >= lo_ && index < hi_ ? slots_[index].view.get() : nullptr;
}

double ChatMessageList::distanceToOldest() const {
    auto adjustment = const_cast<ChatMessageList*>(this)->get_vadjustment();
    // The rows not built are in the column at their estimated heights.
    return std::max(0.0, std::max(0.0, total() - adjustment->get_page_size()) - fromBottom_);
}

void ChatMessageList::scrollToDistanceFromNewest(double distance) {
    fromBottom_ = std::max(0.0, distance);
    auto adjustment = get_vadjustment();
    pinnedOldest_ = fromBottom_ > 0 && fromBottom_ >= total() - std::max(1.0, adjustment->get_page_size());
    fill();
    onAdjustmentChanged();
    if (atNewest()) arrivedWhileAway_ = 0;
    if (onNewestChanged) onNewestChanged();
}

// set_value() emits its signal before it returns, so the flag marks exactly this change as the
// list's own.
void ChatMessageList::setValue(double value) {
    adjusting_ = true;
    get_vadjustment()->set_value(value);
    adjusting_ = false;
}

void ChatMessageList::onAdjustmentChanged() {
    if (adjusting_ || allocating_) return;
    // Before the first layout the range is not known: the distance asked for
    // stays until the allocation tells how far the list can scroll.
    if (get_allocated_height() <= 1) return;
    auto adjustment = get_vadjustment();
    double range = std::max(0.0, adjustment->get_upper() - adjustment->get_page_size());
    if (pinnedOldest_ && fromBottom_ < range) {
        fromBottom_ = range;
        scheduleFill();
    }
    fromBottom_ = std::min(fromBottom_, range);
    setValue(range - fromBottom_);
}

void ChatMessageList::onValueChanged() {
    if (adjusting_ || allocating_) return;
    auto adjustment = get_vadjustment();
    double range = std::max(0.0, adjustment->get_upper() - adjustment->get_page_size());
    fromBottom_ = std::max(0.0, range - adjustment->get_value());
    pinnedOldest_ = false;
    if (atNewest()) arrivedWhileAway_ = 0;
    if (onNewestChanged) onNewestChanged();
    scheduleFill();
    if (onScrolled) onScrolled(distanceToOldest());
}

}  // namespace korvel
