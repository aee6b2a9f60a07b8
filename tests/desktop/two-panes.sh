#!/usr/bin/env bash
# Two panes with Orca on GNOME Shell at 1280 × 800: signed in in a maximized
# window the list and the empty state stand side by side; Alt+Down opens the
# next chat while the list keeps its place; F6 and Shift+F6 are spoken; a
# half-typed draft stays through a resize to 480 pixels and back; the next
# start opens maximized again, side by side.
# Screenshots: BUILD_DIR/screenshots/desktop-two-panes-*.png.
#   tests/desktop/two-panes.sh BUILD_DIR [BACKEND=wayland|x11]
desktop_options=(--orca --size 1280x800)
source "$(dirname "$0")/common.sh"

# What a screen reader reads of the window (tests/ui/accessible_tree.py).
tree_file=$logs/tree.jsonl
read_tree() { /usr/bin/python3 "$desktop_dir/../ui/accessible_tree.py" tree "$korvel_pid" "$tree_file"; }
# query EXPR: prints what the Python expression EXPR makes of the nodes shown
# (`nodes`, each a dict as the reader writes it); fails when it is empty.
query() {
  read_tree || return 1
  /usr/bin/python3 - "$tree_file" "$1" <<'PY'
import json, sys
nodes = [n for n in map(json.loads, open(sys.argv[1], encoding="utf-8")) if n["showing"]]
found = eval(sys.argv[2])
print(json.dumps(found, ensure_ascii=False))
sys.exit(0 if found else 1)
PY
}
panels() { query "[n['name'] for n in nodes if n['role'] == 'panel' and n['name']]"; }
pane() { query "[n['name'] for n in nodes if n['role'] == 'panel' and n['name'] == '$1']"; }
conversation() { query "[n['name'] for n in nodes if n['role'] == 'panel' and n['name'].startswith('Conversation with ')]"; }
# The chats whose rows are in view, top to bottom.
rows_in_view() { query "[n['name'].split(', ')[0] for n in nodes if n['role'] == 'push button' and n.get('selectable')]"; }
conversation_other_than() {
  local now
  now=$(conversation) && [ "$now" != "$1" ]
}
one_column() { conversation && ! pane Chats; }
draft_is() { query "[n for n in nodes if n['role'] == 'text' and n['name'] == 'Message' and n.get('text') == '$1']"; }
window_width() { "$desktop" eval "String(global.get_window_actors().map(a => a.meta_window)
  .find(w => w.get_pid() === $korvel_pid).get_frame_rect().width)"; }
width_is() { [ "$(window_width)" = "$1" ]; }
resize() {
  "$desktop" eval "const w = global.get_window_actors().map(a => a.meta_window).find(w => w.get_pid() === $korvel_pid);
    $1; 'ok'" >/dev/null
}

backend=${2:-wayland}
start_sandbox
orca_mark
start_korvel GDK_BACKEND="$backend"
orca_wait_focus "SPEECH OUTPUT: 'Email text" 60
resize "w.maximize(imports.gi.Meta.MaximizeFlags.BOTH)"
wait_for 20 width_is 1280 || fail "not maximized: $(window_width)"
"$desktop" type demo
"$desktop" key Tab
"$desktop" type korvel-demo
orca_mark
"$desktop" key Return
wait_for 60 account_file || fail "not signed in"
orca_wait_focus "SPEECH OUTPUT: '[^']+, [^']+ push button" 60
wait_for 20 pane Chats || fail "no list pane: $(panels)"
wait_for 20 pane "No chat selected" || fail "no empty state beside the list: $(panels)"
shot signed-in

# The focused row's chat opens beside the list; Alt+Down the next one.
"$desktop" key Return
wait_for 20 conversation || fail "no conversation opened"
first=$(conversation)
rows=$(rows_in_view)
orca_mark
"$desktop" key alt+Down
wait_for 20 conversation_other_than "$first" || fail "Alt+Down kept $first"
second=$(conversation)
[ "$(rows_in_view)" = "$rows" ] || fail "the list moved: $rows, then $(rows_in_view)"
shot alt-down

# F6 to the list's row and Shift+F6 back to the text field, each spoken.
orca_mark
"$desktop" key F6
orca_wait_focus "SPEECH OUTPUT: '[^']+, [^']+ push button"
orca_mark
"$desktop" key shift+F6
orca_wait_focus "SPEECH OUTPUT: 'Message text"

# A half-typed draft through one column and back.
"$desktop" type "Halb getippt"
wait_for 20 draft_is "Halb getippt" || fail "the draft was not typed"
resize "w.unmaximize(imports.gi.Meta.MaximizeFlags.BOTH); w.move_resize_frame(true, 0, 0, 480, 720)"
wait_for 20 width_is 480 || fail "not resized to 480: $(window_width)"
wait_for 20 one_column || fail "two panes at 480"
wait_for 20 draft_is "Halb getippt" || fail "the draft was lost at 480"
[ "$(conversation)" = "$second" ] || fail "the conversation changed at 480: $(conversation)"
shot narrow
resize "w.maximize(imports.gi.Meta.MaximizeFlags.BOTH)"
wait_for 20 width_is 1280 || fail "not maximized again: $(window_width)"
wait_for 20 pane Chats || fail "no list pane after widening"
wait_for 20 draft_is "Halb getippt" || fail "the draft was lost back in two panes"
[ "$(conversation)" = "$second" ] || fail "the conversation changed back in two panes: $(conversation)"
shot wide-again

# The window is kept as it was left.
stop_korvel
start_korvel GDK_BACKEND="$backend"
wait_for 20 width_is 1280 || fail "not maximized at the next start: $(window_width)"
wait_for 60 pane Chats || fail "no list pane at the next start: $(panels)"
stop_korvel
no_glib_warnings
echo "desktop two-panes: ok"
