#include "ViewControllers/ListViewController.h"

#include <algorithm>
#include <typeinfo>

#include "Core/Log.h"
#include "Entities/ListAction.h"
#include "Views/Accessibility.h"
#include "Views/ListActionView.h"
#include "Views/ListItemView.h"
#include "Views/Style.h"

namespace korvel {

namespace {
// Rows kept beyond each edge of the view, in pixels of list height.
constexpr int marginRows = 3;
// Paging starts this close to the end (logical pixels, not scaled).
constexpr double pagingDistance = 320;

// A row of the list, a type of its own for its accessible (selectable in
// the chat list).
class RowTile : public Gtk::Button {
public:
    RowTile() : Glib::ObjectBase("KorvelListRow") { exposeSelectableRow(*this); }
};
}  // namespace

ListViewController::ListViewController(Config config) : config_(std::move(config)) {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The scroller is no stop of its own: Tab goes to what it holds.
    set_can_focus(false);
    addClass(*this, "page");
    addClass(layout_, "page");
    add(layout_);
    layout_.show();
    layout_.beforeAllocate = [this](int width, int height) { relayout(width, height); };
    layout_.focusRow = [this] {
        focusCurrentRow();
        return focusedIndex().has_value();
    };
    get_vadjustment()->signal_value_changed().connect(sigc::mem_fun(*this, &ListViewController::onScroll));
    signal_key_press_event().connect(sigc::mem_fun(*this, &ListViewController::onKey), false);
    // The row that took the focus (by Tab or a click) is where the arrows start.
    layout_.signal_set_focus_child().connect([this](Gtk::Widget* child) {
        for (const auto& [index, row] : bound_)
            if (child && row->tile.get() == child) focusIndex_ = index;
    });

    for (NotifierEvent event : config_.updateEvents) {
        listeners_.listen(event, [this] {
            endReached_ = false;
            rebuild();
        });
    }
    // Calls getItems at once, so whatever it reads must exist before the list is constructed.
    rebuild();
}

ListViewController::~ListViewController() {
    *alive_ = false;
    listeners_.clear();
}

void ListViewController::rebuild() {
    // The focused row keeps the focus on its entity while rows are rebound.
    std::optional<std::size_t> focused = focusedIndex();
    Entity focusedEntity = focused && *focused < shownItems_.size() ? shownItems_[*focused] : nullptr;
    shownItems_ = config_.getItems ? config_.getItems() : Items{};
    // One entry more than there are rows: entry i is the top of row i, the last one the full
    // height. Heights of 40, 40 and 60 give 0, 40, 80, 140, and an empty list still has the single
    // 0 that back() needs.
    offsets_.assign(shownItems_.size() + 1, 0);
    int y = 0;
    for (std::size_t i = 0; i < shownItems_.size(); ++i) {
        offsets_[i] = y;
        const IListEntity& e = *shownItems_[i];
        y += dynamic_cast<const ListAction*>(&e) ? ListActionView::rowHeight() : ListItemView::rowHeight(e);
    }
    offsets_.back() = y;
    // updateRows() skips rows that are already bound, so without this they would keep showing the
    // former items.
    releaseAll();
    layout_.set_size(std::max(width_, 1), std::max(y, 1));
    updateRows();
    if (focused && !shownItems_.empty()) {
        // The fallback when the entity is gone is the same place: with the focus on row 5 and
        // three items left, row 2. The type is compared besides the id, as entities of different
        // kinds may share an id.
        std::size_t index = std::min(*focused, shownItems_.size() - 1);
        for (std::size_t i = 0; i < shownItems_.size(); ++i)
            if (const IListEntity& a = *shownItems_[i], &b = *focusedEntity;
                a.id() == b.id() && typeid(a) == typeid(b)) {
                index = i;
                break;
            }
        focusRow(index);
    }
}

ListViewController::RowLayout::RowLayout() : Glib::ObjectBase("KorvelRowList") {
    exposeSelectableList(*this);
}

void ListViewController::RowLayout::on_size_allocate(Gtk::Allocation& allocation) {
    // Runs before the base class places its children, so tiles bound or resized here are laid out
    // in the same pass.
    if (beforeAllocate) beforeAllocate(allocation.get_width(), allocation.get_height());
    Gtk::Layout::on_size_allocate(allocation);
}

bool ListViewController::RowLayout::on_focus(Gtk::DirectionType direction) {
    if (direction != Gtk::DIR_TAB_FORWARD && direction != Gtk::DIR_TAB_BACKWARD)
        return Gtk::Layout::on_focus(direction);
    // The whole list is one Tab stop: with a row focused, false sends Tab past the list; otherwise
    // Tab enters at the current row.
    if (get_focus_child()) return false;
    return focusRow && focusRow();
}

void ListViewController::relayout(int width, int height) {
    if (width != width_) {
        width_ = width;
        layout_.set_size(std::max(width_, 1), std::max(offsets_.back(), 1));
        for (auto& row : rows_) {
            int oldWidth = -1, rowHeight = -1;
            row->tile->get_size_request(oldWidth, rowHeight);
            row->tile->set_size_request(std::max(width_, 1), rowHeight);
        }
    }
    // The new height is handed over because the adjustment may still hold the old page size.
    updateRows(height);
}

// Tiles are hidden, not destroyed, and pooled by kind, since a tile's content is fixed as action
// or item when it is made.
void ListViewController::releaseAll() {
    for (auto& [index, row] : bound_) {
        row->tile->hide();
        (row->action ? freeActionRows_ : freeItemRows_).push_back(row);
    }
    bound_.clear();
}

void ListViewController::updateRows(int viewHeight) {
    if (shownItems_.empty()) {
        releaseAll();
        return;
    }
    auto adjustment = get_vadjustment();
    const int top = static_cast<int>(adjustment->get_value());
    if (viewHeight <= 1) viewHeight = static_cast<int>(adjustment->get_page_size());
    if (viewHeight <= 1) viewHeight = std::max(get_allocated_height(), 1);
    const int margin = marginRows * ListActionView::rowHeight();
    const int from = top - margin, to = top + viewHeight + margin;

    // First item whose bottom is below `from`, up to the first whose top is at or below `to`.
    auto begin = std::upper_bound(offsets_.begin(), offsets_.end() - 1, from);
    // With tops 0, 40, 80, 120, a total of 160, `from` 50 and `to` 100: the first top above 50 is
    // entry 2, so `first` is 1, the row from 40 to 80. The first top at or above 100 is entry 3,
    // and `last` is exclusive, so rows 1 and 2 are bound. A negative `from` starts at row 0.
    std::size_t first = begin == offsets_.begin() ? 0 : std::size_t(begin - offsets_.begin()) - 1;
    std::size_t last = std::size_t(std::lower_bound(offsets_.begin(), offsets_.end() - 1, to) - offsets_.begin());
    last = std::min(last, shownItems_.size());

    // Frees rows before the next loop takes any, so a scroll reuses tiles instead of making more.
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (it->first < first || it->first >= last) {
            Row* row = it->second;
            row->tile->hide();
            (row->action ? freeActionRows_ : freeItemRows_).push_back(row);
            it = bound_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t i = first; i < last; ++i) {
        if (bound_.count(i)) continue;
        Row* row = takeRow(shownItems_[i]);
        bindRow(*row, i);
        bound_[i] = row;
    }
    if (!bound_.empty() && onRowsBound) onRowsBound();
}

ListViewController::Row* ListViewController::takeRow(const Entity& entity) {
    auto action = std::dynamic_pointer_cast<const ListAction>(entity);
    auto& pool = action ? freeActionRows_ : freeItemRows_;
    if (!pool.empty()) {
        Row* row = pool.back();
        pool.pop_back();
        return row;
    }
    auto row = std::make_unique<Row>();
    row->tile = std::make_unique<RowTile>();
    row->tile->set_relief(Gtk::RELIEF_NONE);
    row->tile->set_can_focus(true);
    addClass(*row->tile, "list-row");
    if (action) {
        row->action = Gtk::manage(new ListActionView(action));
        row->tile->add(*row->action);
    } else {
        row->item = Gtk::manage(new ListItemView(entity));
        row->tile->add(*row->item);
    }
    Row* raw = row.get();
    row->tile->signal_clicked().connect([this, raw] {
        if (raw->index < shownItems_.size() && config_.onItemClicked) config_.onItemClicked(shownItems_[raw->index]);
    });
    layout_.put(*row->tile, 0, 0);
    rows_.push_back(std::move(row));
    ++rowsCreated_;
    return raw;
}

void ListViewController::bindRow(Row& row, std::size_t index) {
    row.index = index;
    const Entity& entity = shownItems_[index];
    if (row.action)
        row.action->setAction(std::dynamic_pointer_cast<const ListAction>(entity));
    else
        row.item->setEntity(entity);
    // The button reads as the whole row, not just its first label.
    if (row.item) setAccessibleName(*row.tile, row.item->spokenText());
    row.tile->set_size_request(std::max(width_, 1), offsets_[index + 1] - offsets_[index]);
    layout_.move(*row.tile, 0, offsets_[index]);
    markSelected(row);
    row.tile->show();
}

void ListViewController::markSelected(Row& row) {
    const bool selected = isSelected && row.index < shownItems_.size() && isSelected(*shownItems_[row.index]);
    // A reader hears the list as a selectable one once it marks a row.
    setListSelectable(layout_, static_cast<bool>(isSelected));
    setRowSelected(*row.tile, selected);
    auto style = row.tile->get_style_context();
    if (selected == style->has_class("selected")) return;
    if (selected)
        style->add_class("selected");
    else
        style->remove_class("selected");
}

void ListViewController::refreshSelection() {
    for (auto& [index, row] : bound_) markSelected(*row);
}

ListItemView* ListViewController::itemViewAt(std::size_t index) const {
    auto it = bound_.find(index);
    return it == bound_.end() ? nullptr : it->second->item;
}

ListActionView* ListViewController::actionViewAt(std::size_t index) const {
    auto it = bound_.find(index);
    return it == bound_.end() ? nullptr : it->second->action;
}

// Does nothing for a row without a tile; a bound one goes through the same handler as a mouse
// click.
void ListViewController::activateRow(std::size_t index) {
    auto it = bound_.find(index);
    if (it != bound_.end()) it->second->tile->clicked();
}

void ListViewController::scrollTo(double offset) {
    get_vadjustment()->set_value(offset);
}

std::optional<std::size_t> ListViewController::focusedIndex() const {
    for (const auto& [index, row] : bound_)
        if (row->tile->is_focus()) return index;
    return std::nullopt;
}

void ListViewController::scrollIntoView(std::size_t index) {
    auto adjustment = get_vadjustment();
    const double top = offsets_[index], bottom = offsets_[index + 1];
    const double value = adjustment->get_value(), page = adjustment->get_page_size();
    // Moves no further than needed: at value 100 with a page of 200, a row from 280 to 320 gives
    // 120. A page of 1 or less means the view has no size yet.
    if (top < value)
        adjustment->set_value(top);
    else if (page > 1 && bottom > value + page)
        adjustment->set_value(bottom - page);
    // Needed even without a scroll, since an unchanged value emits no signal.
    updateRows();
}

void ListViewController::focusRow(std::size_t index) {
    if (index >= shownItems_.size()) return;
    // Comes first because a row far from the view has no tile to take the focus.
    scrollIntoView(index);
    auto it = bound_.find(index);
    if (it == bound_.end()) return;
    focusIndex_ = index;
    it->second->tile->grab_focus();
}

void ListViewController::focusCurrentRow() {
    if (shownItems_.empty()) return;
    // The list may have shrunk since focusIndex_ was set.
    focusRow(std::min(focusIndex_, shownItems_.size() - 1));
}

bool ListViewController::onKey(GdkEventKey* event) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != 0) return false;
    std::optional<std::size_t> current = focusedIndex();
    if (!current || shownItems_.empty()) return false;
    const std::size_t last = shownItems_.size() - 1;
    // Rows of a page: from the focused row's top, the row a view's height away.
    auto pageFrom = [&](std::size_t index, int direction) {
        const double page = std::max(get_vadjustment()->get_page_size(), 1.0);
        const double target = offsets_[index] + direction * page;
        // With rows of 40, a page of 100 and row 2 at 80, the target 180 falls in row 4. The total
        // height is left out of the search, so a target past the end gives the last row.
        auto it = std::upper_bound(offsets_.begin(), offsets_.end() - 1, target);
        std::size_t found = it == offsets_.begin() ? 0 : std::size_t(it - offsets_.begin()) - 1;
        // A row taller than the page would find itself; this keeps the key moving by at least one
        // row.
        if (direction > 0 && found == index) found = index + 1;
        if (direction < 0 && found == index && index > 0) found = index - 1;
        return std::min(found, last);
    };
    std::size_t next = *current;
    switch (event->keyval) {
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: next = *current > 0 ? *current - 1 : 0; break;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: next = std::min(*current + 1, last); break;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up: next = pageFrom(*current, -1); break;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down: next = pageFrom(*current, 1); break;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home: next = 0; break;
        case GDK_KEY_End:
        case GDK_KEY_KP_End: next = last; break;
        default: return false;
    }
    focusRow(next);
    return true;
}

void ListViewController::onScroll() {
    updateRows();
    auto adjustment = get_vadjustment();
    // With an upper end of 2000, a page of 600 and a value of 1100, 300 pixels remain, which is
    // within pagingDistance and loads more.
    double remaining = (adjustment->get_upper() - adjustment->get_page_size()) - adjustment->get_value();
    if (remaining > pagingDistance) return;
    if (!config_.onLastItemReached || isLoading_ || endReached_ || shownItems_.empty()) return;
    spawn(loadNextPage());
}

Task<void> ListViewController::loadNextPage() {
    std::weak_ptr<bool> alive = alive_;
    isLoading_ = true;
    // This and the two callbacks are copies, as the list may be rebuilt or destroyed during the
    // wait.
    Entity last = shownItems_.back();
    auto getItemCount = config_.getItemCount;
    auto onLastItemReached = config_.onLastItemReached;
    bool end = false;
    try {
        std::size_t before = getItemCount ? getItemCount() : 0;
        co_await onLastItemReached(last);
        std::size_t after = getItemCount ? getItemCount() : 0;
        // Going from 40 to 60 items means more may follow; staying at 60 ends the paging. Without
        // getItemCount both counts are 0, so paging stops after one load.
        end = after == 0 || after == before;
    } catch (const std::exception& e) {
        debugLog(std::string("loading more items failed: ") + e.what());
        // A failure also stops the paging, so scrolling does not repeat it until an update event
        // clears endReached_.
        end = true;
    }
    // alive_ goes with the list, so members may be touched only past this check.
    if (alive.expired()) co_return;
    endReached_ = end;
    isLoading_ = false;
}

}  // namespace korvel
