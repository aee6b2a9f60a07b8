#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Entities/IListEntity.h"

namespace korvel {

// The conversation's rows, newest at the bottom edge and older ones above.
// Only the rows on screen and a margin around it have views: rows scrolled
// far away are released, and rows not built stand in spacers at the height
// they had when last built (a running average before that), so the scroll
// bar stays put. The distance from the bottom is kept while rows change, as
// in a list laid out bottom-up; building is spread over main-loop turns of
// a frame's budget each.
class ChatMessageList : public Gtk::ScrolledWindow {
public:
    using Row = std::shared_ptr<const IListEntity>;
    // Makes the view of a row.
    using RowFactory = std::function<std::unique_ptr<Gtk::Widget>(const Row&)>;
    // What makes a row's view out of date besides its entity (its reactions).
    using RowSignature = std::function<std::size_t(const Row&)>;

    ChatMessageList(RowFactory factory, RowSignature signature);
    ~ChatMessageList() override;

    // Replaces the rows (newest first); unchanged rows keep their views.
    void setRows(std::vector<Row> rows);
    // Called after a scroll by the user, with the distance to the oldest end
    // of the whole list; only once every row is built is that end the true one.
    std::function<void(double distanceToOldest)> onScrolled;

    const std::vector<Row>& rows() const { return rows_; }
    // The rows that have a view now: those on screen and the margins around it.
    std::size_t rowsBuilt() const { return hi_ - lo_; }
    // The view of row `index` (0 = newest), nullptr when it is not built.
    Gtk::Widget* viewAt(std::size_t index) const;
    // The scroll distance to the oldest end, and a scroll to a distance from the newest end.
    double distanceToOldest() const;
    void scrollToDistanceFromNewest(double distance);
    void scrollToNewest() { scrollToDistanceFromNewest(0); }
    // Whether the view shows the newest end; away from it, rows arriving
    // there leave what the reader sees in place.
    bool atNewest() const;
    // Messages that arrived at the newest end since the view left it.
    std::size_t arrivedWhileAway() const { return arrivedWhileAway_; }
    // Called when atNewest() or arrivedWhileAway() may have changed.
    std::function<void()> onNewestChanged;
    // Keyboard: the newest row that takes the focus gets it; Up and Down move it
    // to older and newer rows (built as needed), kept in view.
    bool focusNewestRow();
    // Builds the rows around `index` (0 = newest) and gives that row's view the
    // focus, which keeps it in view; false when there is no such row. A row
    // not laid out yet (the list just opened, or the row just built) is
    // scrolled to once the layout has placed it.
    bool revealRow(std::size_t index);

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    // What the list knows of a row, built or not.
    struct Slot {
        Row row;
        std::string key;
        std::size_t signature = 0;
        int height = 0;  // measured when last built, else an estimate
        std::unique_ptr<Gtk::Widget> view;
    };
    static std::string keyOf(const Row& row);
    Slot slotFor(const Row& row) const;
    static bool same(const Slot& slot, const Row& row);
    int estimate(const Slot& slot) const;
    // Makes the view of `slots_[index]`, measures it and places it in the column.
    void build(std::size_t index);
    void release(std::size_t index);
    // The column position of a built row: the top spacer, then oldest first.
    int positionOf(std::size_t index) const { return 1 + int(hi_ - 1 - index); }
    // Builds the rows the view and its margins need and releases the others;
    // `budgeted` stops after a frame's share and goes on at the next idle.
    void fill(bool budgeted = true);
    // Moves the built rows to those around `fromBottom` (released first).
    void rebase(double fromBottom);
    bool extendOlder();
    bool extendNewer();
    bool holdsFocus(std::size_t index) const;
    // The scroll distance from the newest end to the bottom edge of row `index`.
    double bottomOf(std::size_t index) const;
    double total() const { return below_ + builtHeight_ + above_; }
    void updateSpacers();
    int measure(Gtk::Widget& view);
    void onAdjustmentChanged();
    void onValueChanged();
    void setValue(double value);
    void scheduleFill();
    bool onKey(GdkEventKey* event);
    // Moves the focus from row `from` by `step` rows (+1 older), skipping rows that take no focus.
    bool moveFocus(std::size_t from, int step);

    RowFactory factory_;
    RowSignature signature_;
    Gtk::Viewport viewport_{Glib::RefPtr<Gtk::Adjustment>(), Glib::RefPtr<Gtk::Adjustment>()};
    // One stop for Tab, like a list: entering puts the focus on the newest
    // message, Tab from a message leaves; the arrows move between messages.
    class Column : public Gtk::Box {
    public:
        Column() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}
        std::function<bool()> focusRow;

    protected:
        bool on_focus(Gtk::DirectionType direction) override;
    };
    Column column_;
    // The rows not built, older and newer than those that are.
    Gtk::Box olderSpace_, newerSpace_;
    std::vector<Row> rows_;
    std::vector<Slot> slots_;      // one per row, newest first
    std::size_t lo_ = 0, hi_ = 0;  // the built rows: [lo_, hi_)
    double below_ = 0;             // the heights of rows [0, lo_)
    double builtHeight_ = 0;       // of rows [lo_, hi_)
    double above_ = 0;             // of rows [hi_, end)
    // Running sums of measured heights, for the estimates of rows never built.
    double measuredMessages_ = 0, measuredMessageCount_ = 0;
    int separatorHeight_ = 0;
    int measuredWidth_ = 0;
    double fromBottom_ = 0;      // what the list keeps: the scroll distance from the newest end
    bool pinnedOldest_ = false;  // asked for the oldest end: kept there while rows are measured
    std::size_t arrivedWhileAway_ = 0;
    bool adjusting_ = false;
    bool allocating_ = false;
    std::string revealAfterLayout_;  // the key of the row to scroll to once it is placed
    sigc::connection fillIdle_;
};

}  // namespace korvel
