#pragma once

#include <gtkmm/button.h>
#include <gtkmm/layout.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Core/Task.h"
#include "Entities/IListEntity.h"
#include "Service/NotifierManager.h"

namespace korvel {

class ListItemView;
class ListActionView;

// The generic scrolling list of entities. Only the rows in view (plus a small
// margin) exist; they are reused for other entities while scrolling. Rebuilds
// on the configured bus events and pages in older items near the end.
class ListViewController : public Gtk::ScrolledWindow {
public:
    using Entity = std::shared_ptr<const IListEntity>;
    using Items = std::vector<Entity>;
    struct Config {
        std::function<Items()> getItems;
        std::function<std::size_t()> getItemCount;
        std::vector<NotifierEvent> updateEvents;
        std::function<void(Entity)> onItemClicked;            // optional
        std::function<Task<void>(Entity)> onLastItemReached;  // optional: no paging without
    };

    explicit ListViewController(Config config);
    ~ListViewController() override;

    // Reads the items again and rebinds the rows in view.
    void rebuild();

    const Items& shownItems() const { return shownItems_; }
    bool isLoading() const { return isLoading_; }
    bool endReached() const { return endReached_; }

    // Rows made so far, and rows showing an item now.
    std::size_t rowsCreated() const { return rowsCreated_; }
    std::size_t rowsInUse() const { return bound_.size(); }
    // The row view showing item `index`, or nullptr when that item has no row now.
    ListItemView* itemViewAt(std::size_t index) const;
    ListActionView* actionViewAt(std::size_t index) const;
    // A tap on the row of item `index` (it must have a row).
    void activateRow(std::size_t index);
    // The top edge of item `index` in the list.
    int offsetOf(std::size_t index) const { return offsets_.at(index); }
    void scrollTo(double offset);

    // Keyboard: the row of item `index` takes the focus, scrolled into view
    // (its row made first when it had none). Up/Down, Page Up/Down, Home/End
    // move the focus between rows; Enter or Space opens the focused one.
    void focusRow(std::size_t index);
    // The focused row's item, or the first one when no row has the focus.
    void focusCurrentRow();
    std::optional<std::size_t> focusedIndex() const;
    // Called once rows were made for the items in view (they take the focus only then).
    std::function<void()> onRowsBound;
    // The row of the item this says yes to is marked as selected (the chat
    // open beside the list); asked as rows are bound and by refreshSelection().
    std::function<bool(const IListEntity&)> isSelected;
    void refreshSelection();

private:
    struct Row {
        std::unique_ptr<Gtk::Button> tile;
        ListItemView* item = nullptr;
        ListActionView* action = nullptr;
        std::size_t index = 0;
    };

    // Lays the rows out before the layout allocates them, so rows made or
    // resized for a new size are allocated in the same pass.
    // The list is one stop for Tab: entering puts the focus on the current row,
    // Tab from a row leaves the list; the arrows move between rows.
    class RowLayout : public Gtk::Layout {
    public:
        RowLayout();
        std::function<void(int width, int height)> beforeAllocate;
        std::function<bool()> focusRow;  // false when there is no row

    protected:
        void on_size_allocate(Gtk::Allocation& allocation) override;
        bool on_focus(Gtk::DirectionType direction) override;
    };

    void relayout(int width, int height);
    void updateRows(int viewHeight = 0);
    Row* takeRow(const Entity& entity);
    void bindRow(Row& row, std::size_t index);
    void markSelected(Row& row);
    void releaseAll();
    void onScroll();
    bool onKey(GdkEventKey* event);
    void scrollIntoView(std::size_t index);
    Task<void> loadNextPage();

    Config config_;
    RowLayout layout_;
    Items shownItems_;
    std::vector<int> offsets_;  // top of each item; the last entry is the total height
    std::vector<std::unique_ptr<Row>> rows_;
    std::unordered_map<std::size_t, Row*> bound_;
    std::vector<Row*> freeItemRows_, freeActionRows_;
    std::size_t rowsCreated_ = 0;
    int width_ = 0;
    std::size_t focusIndex_ = 0;  // the item whose row had the focus last
    bool isLoading_ = false;
    bool endReached_ = false;
    ListenerRegistration listeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
