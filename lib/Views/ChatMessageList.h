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
// Rows are built lazily: only as many of the newest as fill the view plus a
// margin, more as the user scrolls towards the oldest end. The distance from
// the bottom is kept while rows change, as in a list laid out bottom-up.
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
    std::size_t rowsBuilt() const { return built_.size(); }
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
    // to older and newer rows (older ones built as needed), kept in view.
    bool focusNewestRow();
    // Builds the rows up to `index` (0 = newest) and gives that row's view the
    // focus, which keeps it in view; false when there is no such row. A row
    // not laid out yet (the list just opened, or the row just built) is
    // scrolled to once the layout has placed it.
    bool revealRow(std::size_t index);

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    struct Built {
        std::string key;
        Row row;
        std::size_t signature = 0;
        std::unique_ptr<Gtk::Widget> view;
        int height = 0;
    };
    static std::string keyOf(const Row& row);
    std::unique_ptr<Gtk::Widget> makeView(const Row& row);
    // Builds older rows until they fill the view and the margin above it.
    void fill();
    // Builds the oldest row not built yet.
    void buildOlder();
    int measure(Gtk::Widget& view);
    void onAdjustmentChanged();
    void onValueChanged();
    void setValue(double value);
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
    std::vector<Row> rows_;
    std::vector<Built> built_;  // newest first, a prefix of rows_
    int builtHeight_ = 0;
    double fromBottom_ = 0;  // what the list keeps: the scroll distance from the newest end
    std::size_t arrivedWhileAway_ = 0;
    bool adjusting_ = false;
    std::string revealAfterLayout_;  // the key of the row to scroll to once it is placed
    sigc::connection fillIdle_;
};

}  // namespace korvel
