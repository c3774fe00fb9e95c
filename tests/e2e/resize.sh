#!/usr/bin/env bash
# A terminal made too small gets a plain message instead of a broken screen, saying how to leave;
# making it large enough again brings the screen back whole, at the top left. Keys typed while it
# is too small are kept and answer in order once it has grown; Ctrl+C there ends the program.
source "$(dirname "$0")/e2e_lib.bash"

start_shell "$(make_data_dir)"
remember_tty
run_qcf
wait_for "Exit Quillonbrackhavenstead"

# too-small size, then the size it is enlarged to
while read -r width height wide high; do
    tm resize-window -t "$E2E_PANE" -x "$width" -y "$height"
    wait_for "this one is ${width}x${height}"
    pane_text | grep -qF "Please enlarge it" || fail "no request to enlarge at ${width}x${height}"
    pane_text | tr '\n' ' ' | grep -qF "Ctrl+C to" || fail "no way out named at ${width}x${height}"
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

# Keys typed into the too-small window: the menu's 2, then a name at the form's first entry.
tm resize-window -t "$E2E_PANE" -x 80 -y 24
wait_for "this one is 80x24"
send_key 2
tm send-keys -t "$E2E_PANE" -l "Jo"
sleep 0.5
pane_text | grep -qF "Please enlarge it" || fail "the keys were taken while the window was too small"
tm resize-window -t "$E2E_PANE" -x 80 -y 25
wait_for "FIRST NAME"
wait_for_cursor 5 20
expect_text 5 18 "Jo "
pass "keys typed while too small answer in order once the window has grown"

# Ctrl+C while too small ends the program, even in the middle of an entry.
tm resize-window -t "$E2E_PANE" -x 79 -y 25
wait_for "this one is 79x25"
send_key C-c
status=$(wait_for_exit)
[[ $status == 130 ]] || fail "exit status $status after Ctrl+C in a too-small window"
tm resize-window -t "$E2E_PANE" -x 80 -y 25
# The shell's terminal takes the size back a moment later.
deadline=$((SECONDS + E2E_TIMEOUT))
until tty_settings tty.size && grep -q "rows 25; columns 80;" "$E2E_TMP/tty.size"; do
    ((SECONDS < deadline)) || fail "the pane did not grow back to 80x25"
    sleep 0.2
done
expect_restored
pane_text | grep -qxF "qcf: *Break*" || fail "the break was not told on the shell's screen"
pass "Ctrl+C in a too-small window ends the program (status 130) with the terminal restored"
