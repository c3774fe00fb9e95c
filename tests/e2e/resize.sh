#!/usr/bin/env bash
# A terminal made too small gets a plain message instead of a broken screen, keys typed then are
# ignored, and making it large enough again brings the screen back whole, at the top left.
source "$(dirname "$0")/e2e_lib.bash"

start_shell "$(make_data_dir)"
run_qcf
wait_for "Exit Quillonbrackhavenstead"

# too-small size, then the size it is enlarged to
while read -r width height wide high; do
    tm resize-window -t "$E2E_PANE" -x "$width" -y "$height"
    wait_for "this one is ${width}x${height}"
    pane_text | grep -qF "Please enlarge it" || fail "no request to enlarge at ${width}x${height}"
    # The exit key, typed while the screen cannot be seen, does nothing.
    send_key 4
    tm resize-window -t "$E2E_PANE" -x "$wide" -y "$high"
    wait_for "Exit Quillonbrackhavenstead"
    if pane_text | grep -qF "Please enlarge it"; then fail "the message stayed"; fi
    expect_running
    expect_text 6 16 "╔═══╤"
    expect_text 13 22 "Exit Quillonbrackhavenstead"
    expect_text 17 16 "╚"
    expect_text 18 17 "$(repeat ▀ 50)"
    expect_text 19 16 " Enter Option   ▄"
    read_colours
    expect_colour 6 16 50 15/1
    expect_colour 1 1 80 1/7
    pass "${width}x${height}: the message; ${wide}x${high}: the title screen again"
done <<'SIZES'
79 25 80 25
80 24 80 25
60 15 100 30
SIZES

send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
pass "key 4 still ends the program"
