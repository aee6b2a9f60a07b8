#include "Views/Accessibility.h"

#include <glibmm/main.h>
#include <gtk/gtk-a11y.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

namespace korvel {

void setAccessibleName(Gtk::Widget& widget, const std::string& name) {
    AtkObject* object = gtk_widget_get_accessible(widget.gobj());
    if (!object) return;
    const char* now = atk_object_get_name(object);
    // Setting the same name again would still send readers a change notice, so it is skipped.
    if (now && name == now) return;
    atk_object_set_name(object, name.c_str());
}

void setAccessibleRole(Gtk::Widget& widget, AtkRole role) {
    if (AtkObject* object = gtk_widget_get_accessible(widget.gobj())) atk_object_set_role(object, role);
}

// Gives an empty string both for a missing name and for a widget without an accessible object.
std::string accessibleName(Gtk::Widget& widget) {
    AtkObject* object = gtk_widget_get_accessible(widget.gobj());
    const char* name = object ? atk_object_get_name(object) : nullptr;
    return name ? name : "";
}

void hideFromScreenReader(Gtk::Widget& widget) {
    // Readers skip redundant objects: the row or button around the drawing says it all.
    setAccessibleRole(widget, ATK_ROLE_REDUNDANT_OBJECT);
}

void labelWith(Gtk::Widget& field, Gtk::Widget& label) {
    AtkObject* f = gtk_widget_get_accessible(field.gobj());
    AtkObject* l = gtk_widget_get_accessible(label.gobj());
    if (!f || !l) return;
    // ATK does not add the opposite relation by itself, so both directions are set.
    atk_object_add_relationship(f, ATK_RELATION_LABELLED_BY, l);
    atk_object_add_relationship(l, ATK_RELATION_LABEL_FOR, f);
    // Copies the label's text as it is now; a later change of the label needs another call.
    if (auto* text = dynamic_cast<Gtk::Label*>(&label)) setAccessibleName(field, text->get_text());
}

namespace {

constexpr const char* kAnnouncerKey = "korvel-announcer";

// A notification object in the window's outermost overlay, drawn as nothing:
// readers speak a notification when it appears, which every Orca version
// does (the "announcement" event is unknown to Orca 43).
Gtk::Label* announcerFor(Gtk::Widget& widget) {
    Gtk::Overlay* outermost = nullptr;
    // Goes on to the top without stopping at the first hit, so the last overlay found is the
    // outermost and an inner one is passed over.
    for (Gtk::Widget* w = &widget; w; w = w->get_parent())
        if (auto* overlay = dynamic_cast<Gtk::Overlay*>(w)) outermost = overlay;
    if (!outermost) return nullptr;
    // The mark is set only on the label made below, which is why the cast needs no check.
    for (Gtk::Widget* child : outermost->get_children())
        if (g_object_get_data(G_OBJECT(child->gobj()), kAnnouncerKey)) return static_cast<Gtk::Label*>(child);
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_size_request(1, 1);
    label->set_halign(Gtk::ALIGN_START);
    label->set_valign(Gtk::ALIGN_START);
    // Otherwise a show_all on the window would make the label appear, and a reader would speak it
    // unasked.
    label->set_no_show_all(true);
    setAccessibleRole(*label, ATK_ROLE_NOTIFICATION);
    outermost->add_overlay(*label);
    // Lets clicks in that corner reach what lies below.
    outermost->set_overlay_pass_through(*label, true);
    g_object_set_data(G_OBJECT(label->gobj()), kAnnouncerKey, GINT_TO_POINTER(1));
    return label;
}

}  // namespace

// Without an overlay above the widget the text is dropped silently.
void announce(Gtk::Widget& widget, const std::string& text) {
    Gtk::Label* announcer = announcerFor(widget);
    if (!announcer) return;
    // Shown anew each time: appearing is what a reader speaks.
    announcer->hide();
    // Named while hidden, so the label appears with its new text already in place.
    setAccessibleName(*announcer, text);
    announcer->show();
}

// Empty parts leave no stray comma: "Team", "" and "3 new" give "Team, 3 new".
std::string spokenSentence(const std::vector<std::string>& parts) {
    std::string sentence;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!sentence.empty()) sentence += ", ";
        sentence += part;
    }
    return sentence;
}

}  // namespace korvel

// The drawn parts: plain GObject types, since gtkmm wraps no way to add
// accessible children of one's own.
extern "C" {

// The parent struct must come first, as GObject treats a pointer to the part as a pointer to its
// base.
struct KorvelPartAccessible {
    AtkObject parent;
    AtkObject* grid;  // not owned: the grid owns its parts
    int index;
};
struct KorvelPartAccessibleClass {
    AtkObjectClass parentClass;
};
struct KorvelGridAccessible {
    GtkWidgetAccessible parent;
    // Indexed by child number and filled on demand: an entry is null until that child is asked
    // for. The array owns one reference to each part in it.
    GPtrArray* parts;
};
struct KorvelGridAccessibleClass {
    GtkWidgetAccessibleClass parentClass;
};

static void korvel_part_component_init(AtkComponentIface* iface);
static void korvel_part_action_init(AtkActionIface* iface);
// G_DEFINE_TYPE defines these but leaves their declarations to a header; the types are this file's own.
GType korvel_part_accessible_get_type();
GType korvel_grid_accessible_get_type();
G_DEFINE_TYPE_WITH_CODE(KorvelPartAccessible, korvel_part_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, korvel_part_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, korvel_part_action_init))
G_DEFINE_TYPE(KorvelGridAccessible, korvel_grid_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)
}

namespace korvel {
namespace {

constexpr const char* kPartsKey = "korvel-drawn-parts";

// An unchecked cast, unlike GObject's own macros: the caller must know the type.
KorvelPartAccessible* asPart(gpointer object) {
    return reinterpret_cast<KorvelPartAccessible*>(object);
}
KorvelGridAccessible* asGrid(gpointer object) {
    return reinterpret_cast<KorvelGridAccessible*>(object);
}

// Gives nullptr for a retired part, whose grid is null, and for a grid whose widget is gone, so
// callers need only one check.
GtkWidget* widgetOf(AtkObject* grid) {
    return grid ? gtk_accessible_get_widget(GTK_ACCESSIBLE(grid)) : nullptr;
}
DrawnParts* partsOf(AtkObject* grid) {
    GtkWidget* widget = widgetOf(grid);
    return widget ? static_cast<DrawnParts*>(g_object_get_data(G_OBJECT(widget), kPartsKey)) : nullptr;
}

}  // namespace
}  // namespace korvel

using korvel::asGrid;
using korvel::asPart;

static AtkObject* partParent(AtkObject* object) {
    return asPart(object)->grid;
}
static gint partIndex(AtkObject* object) {
    return asPart(object)->index;
}
// Builds a new set for each request, which the caller then owns. Once the widget is gone, defunct
// is the only state in it.
static AtkStateSet* partStates(AtkObject* object) {
    AtkStateSet* states = atk_state_set_new();
    GtkWidget* widget = korvel::widgetOf(asPart(object)->grid);
    if (!widget) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    for (AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE})
        atk_state_set_add_state(states, state);
    if (gtk_widget_get_mapped(widget)) atk_state_set_add_state(states, ATK_STATE_SHOWING);
    return states;
}

// Adds the part's area, measured from the widget's corner, to the grid's own position: a grid at
// 100, 40 with an area at 10, 5 gives 110, 45. The zeros set first are the answer when the widget
// or its callbacks are gone.
static void partExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                        AtkCoordType coordinates) {
    KorvelPartAccessible* part = asPart(component);
    *x = *y = *width = *height = 0;
    korvel::DrawnParts* parts = korvel::partsOf(part->grid);
    if (!parts || !ATK_IS_COMPONENT(part->grid)) return;
    gint gx = 0, gy = 0, gw = 0, gh = 0;
    atk_component_get_extents(ATK_COMPONENT(part->grid), &gx, &gy, &gw, &gh, coordinates);
    Gdk::Rectangle area = parts->area(part->index);
    *x = gx + area.get_x();
    *y = gy + area.get_y();
    *width = area.get_width();
    *height = area.get_height();
}

static gint partActionCount(AtkAction*) {
    return 1;
}
static const gchar* partActionName(AtkAction*, gint index) {
    return index == 0 ? "click" : nullptr;
}
// TRUE means that the press has been queued, not that it has run.
static gboolean partPress(AtkAction* action, gint index) {
    KorvelPartAccessible* part = asPart(action);
    if (index != 0 || !korvel::partsOf(part->grid)) return FALSE;
    // Pressing opens a page: not from inside the reader's call.
    AtkObject* grid = ATK_OBJECT(g_object_ref(part->grid));
    // The idle callback keeps the index and a reference to the grid, not the part, which may be
    // retired before it runs.
    const int picture = part->index;
    Glib::signal_idle().connect_once([grid, picture] {
        // Looked up again, as the widget may have lost its parts in the meantime; then nothing is
        // pressed.
        if (korvel::DrawnParts* parts = korvel::partsOf(grid); parts && parts->press) parts->press(picture);
        g_object_unref(grid);
    });
    return TRUE;
}

static void korvel_part_component_init(AtkComponentIface* iface) {
    iface->get_extents = partExtents;
}
static void korvel_part_action_init(AtkActionIface* iface) {
    iface->get_n_actions = partActionCount;
    iface->get_name = partActionName;
    iface->do_action = partPress;
}
static void korvel_part_accessible_init(KorvelPartAccessible* part) {
    part->grid = nullptr;
    part->index = 0;
}
static void korvel_part_accessible_class_init(KorvelPartAccessibleClass* klass) {
    AtkObjectClass* object = ATK_OBJECT_CLASS(klass);
    object->get_parent = partParent;
    object->get_index_in_parent = partIndex;
    object->ref_state_set = partStates;
}

// Asks the widget each time, so the number follows what is drawn at present.
static gint gridChildCount(AtkObject* object) {
    korvel::DrawnParts* parts = korvel::partsOf(object);
    return parts && parts->count ? parts->count() : 0;
}
static AtkObject* gridChild(AtkObject* object, gint index) {
    korvel::DrawnParts* parts = korvel::partsOf(object);
    if (!parts || index < 0 || index >= gridChildCount(object)) return nullptr;
    // Pads the array with nulls up to the index: child 3 of an empty array makes it four long,
    // with only the last one filled below.
    GPtrArray* made = asGrid(object)->parts;
    while (made->len <= guint(index)) g_ptr_array_add(made, nullptr);
    if (!made->pdata[index]) {
        // Made once for each index and kept, so a reader gets the same object again. The name is
        // read at this moment and not refreshed later.
        auto* part = asPart(g_object_new(korvel_part_accessible_get_type(), nullptr));
        part->grid = object;
        part->index = index;
        atk_object_set_role(ATK_OBJECT(part), ATK_ROLE_IMAGE);
        atk_object_set_name(ATK_OBJECT(part), parts->name(index).c_str());
        made->pdata[index] = part;
    }
    // The caller owns the reference it gets; the array keeps its own.
    return ATK_OBJECT(g_object_ref(made->pdata[index]));
}
// The bridge forgets an object only when it turns defunct; a part freed
// without that would stay in its cache as a dangling pointer.
static void retireParts(KorvelGridAccessible* grid) {
    GPtrArray* made = grid->parts;
    for (guint i = 0; i < made->len; ++i) {
        auto* part = asPart(made->pdata[i]);
        // Passes over children never asked for and parts already retired, so the second run at
        // finalizing repeats nothing.
        if (!part || !part->grid) continue;
        // Cleared before the notice goes out, so a listener that asks for the states at once
        // already finds the part defunct.
        part->grid = nullptr;
        atk_object_notify_state_change(ATK_OBJECT(part), ATK_STATE_DEFUNCT, TRUE);
    }
}
// Readers may hold the grid longer than the widget lives, so the parts are retired here and not
// only when the grid is finalized.
static void gridWidgetUnset(GtkAccessible* accessible) {
    retireParts(asGrid(accessible));
    GTK_ACCESSIBLE_CLASS(korvel_grid_accessible_parent_class)->widget_unset(accessible);
}
static void gridFinalize(GObject* object) {
    // A part that a reader still holds outlives the array, so it must lose its pointer to the grid
    // before the grid's memory goes. The parent's finalize frees the object and therefore comes
    // last.
    retireParts(asGrid(object));
    g_ptr_array_unref(asGrid(object)->parts);
    G_OBJECT_CLASS(korvel_grid_accessible_parent_class)->finalize(object);
}
static void korvel_grid_accessible_init(KorvelGridAccessible* grid) {
    // The check is for the gaps: entries never asked for are null, which g_object_unref does not
    // accept.
    grid->parts = g_ptr_array_new_with_free_func([](gpointer part) {
        if (part) g_object_unref(part);
    });
}
static void korvel_grid_accessible_class_init(KorvelGridAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = gridFinalize;
    GTK_ACCESSIBLE_CLASS(klass)->widget_unset = gridWidgetUnset;
    ATK_OBJECT_CLASS(klass)->get_n_children = gridChildCount;
    ATK_OBJECT_CLASS(klass)->ref_child = gridChild;
}

namespace korvel {

// The widget owns the copied callbacks; a second call frees the earlier ones and puts the new ones
// in their place.
void exposeDrawnParts(Gtk::Widget& widget, DrawnParts parts) {
    g_object_set_data_full(G_OBJECT(widget.gobj()), kPartsKey, new DrawnParts(std::move(parts)),
                           [](gpointer data) { delete static_cast<DrawnParts*>(data); });
    // Set on the widget's class, so other widgets of that class get this type too and report no
    // children while they have no parts. It must happen before the widget's accessible is first
    // requested, as an existing one keeps its type.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(widget.gobj()), korvel_grid_accessible_get_type());
}

// Storing null deletes the callbacks at once. From then on the grid counts no children, and a
// press still waiting in the idle queue does nothing.
void forgetDrawnParts(Gtk::Widget& widget) {
    // A managed widget's object may be gone before its C++ side.
    if (widget.gobj()) g_object_set_data(G_OBJECT(widget.gobj()), kPartsKey, nullptr);
}

}  // namespace korvel

// The selectable list: the toolkit's own accessibles, with the states and the
// selection interface a list box has. The list keeps its role: inside a list
// box Orca no longer says the rows are buttons, which they are.
extern "C" {

struct KorvelRowAccessible {
    GtkButtonAccessible parent;
};
struct KorvelRowAccessibleClass {
    GtkButtonAccessibleClass parentClass;
};
struct KorvelRowListAccessible {
    GtkContainerAccessible parent;
};
struct KorvelRowListAccessibleClass {
    GtkContainerAccessibleClass parentClass;
};

static void korvel_row_list_selection_init(AtkSelectionIface* iface);
GType korvel_row_accessible_get_type();
GType korvel_row_list_accessible_get_type();
G_DEFINE_TYPE(KorvelRowAccessible, korvel_row_accessible, GTK_TYPE_BUTTON_ACCESSIBLE)
G_DEFINE_TYPE_WITH_CODE(KorvelRowListAccessible, korvel_row_list_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, korvel_row_list_selection_init))
}

namespace korvel {
namespace {

constexpr const char* kSelectableKey = "korvel-selectable";
constexpr const char* kSelectedKey = "korvel-selected";

bool flagged(GtkWidget* widget, const char* key) {
    return widget && g_object_get_data(G_OBJECT(widget), key);
}
GtkWidget* accessibleWidget(gpointer accessible) {
    return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
}
bool inSelectableList(GtkWidget* row) {
    return row && flagged(gtk_widget_get_parent(row), kSelectableKey);
}
// The list's rows that are shown and selected, in the order of its children.
std::vector<GtkWidget*> selectedRows(GtkWidget* list) {
    std::vector<GtkWidget*> rows;
    if (!list || !GTK_IS_CONTAINER(list)) return rows;
    GList* children = gtk_container_get_children(GTK_CONTAINER(list));
    for (GList* it = children; it; it = it->next) {
        auto* child = static_cast<GtkWidget*>(it->data);
        if (gtk_widget_get_visible(child) && flagged(child, kSelectedKey)) rows.push_back(child);
    }
    g_list_free(children);
    return rows;
}

}  // namespace
}  // namespace korvel

static AtkStateSet* rowStates(AtkObject* object) {
    AtkStateSet* states = ATK_OBJECT_CLASS(korvel_row_accessible_parent_class)->ref_state_set(object);
    GtkWidget* row = korvel::accessibleWidget(object);
    if (korvel::inSelectableList(row)) {
        atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
        if (korvel::flagged(row, korvel::kSelectedKey)) atk_state_set_add_state(states, ATK_STATE_SELECTED);
    }
    return states;
}
static void korvel_row_accessible_init(KorvelRowAccessible*) {}
static void korvel_row_accessible_class_init(KorvelRowAccessibleClass* klass) {
    ATK_OBJECT_CLASS(klass)->ref_state_set = rowStates;
}

static gint rowListSelectionCount(AtkSelection* selection) {
    GtkWidget* list = korvel::accessibleWidget(selection);
    return korvel::flagged(list, korvel::kSelectableKey) ? gint(korvel::selectedRows(list).size()) : 0;
}
static AtkObject* rowListSelection(AtkSelection* selection, gint index) {
    GtkWidget* list = korvel::accessibleWidget(selection);
    if (!korvel::flagged(list, korvel::kSelectableKey) || index < 0) return nullptr;
    const auto rows = korvel::selectedRows(list);
    if (std::size_t(index) >= rows.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(rows[index])));
}
static gboolean rowListChildSelected(AtkSelection* selection, gint index) {
    AtkObject* child = atk_object_ref_accessible_child(ATK_OBJECT(selection), index);
    if (!child) return FALSE;
    GtkWidget* row = GTK_IS_ACCESSIBLE(child) ? korvel::accessibleWidget(child) : nullptr;
    const bool selected =
        korvel::inSelectableList(row) && gtk_widget_get_visible(row) && korvel::flagged(row, korvel::kSelectedKey);
    g_object_unref(child);
    return selected;
}
static void korvel_row_list_selection_init(AtkSelectionIface* iface) {
    iface->get_selection_count = rowListSelectionCount;
    iface->ref_selection = rowListSelection;
    iface->is_child_selected = rowListChildSelected;
}
static void korvel_row_list_accessible_init(KorvelRowListAccessible*) {}
static void korvel_row_list_accessible_class_init(KorvelRowListAccessibleClass*) {}

namespace korvel {

void exposeSelectableList(Gtk::Widget& list) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(list.gobj()), korvel_row_list_accessible_get_type());
}

void exposeSelectableRow(Gtk::Widget& row) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(row.gobj()), korvel_row_accessible_get_type());
}

void setListSelectable(Gtk::Widget& list, bool selectable) {
    if (flagged(list.gobj(), kSelectableKey) == selectable) return;
    g_object_set_data(G_OBJECT(list.gobj()), kSelectableKey, GINT_TO_POINTER(selectable ? 1 : 0));
}

void setRowSelected(Gtk::Widget& row, bool selected) {
    if (flagged(row.gobj(), kSelectedKey) == selected) return;
    g_object_set_data(G_OBJECT(row.gobj()), kSelectedKey, GINT_TO_POINTER(selected ? 1 : 0));
    if (!inSelectableList(row.gobj())) return;
    atk_object_notify_state_change(gtk_widget_get_accessible(row.gobj()), ATK_STATE_SELECTED, selected);
    g_signal_emit_by_name(gtk_widget_get_accessible(gtk_widget_get_parent(row.gobj())), "selection-changed");
}

}  // namespace korvel
