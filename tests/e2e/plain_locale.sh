#!/usr/bin/env bash
# Started with no locale set at all: the box and shadow glyphs must still arrive.
source "$(dirname "$0")/e2e_lib.bash"

data=$(make_data_dir)
start_shell "$data"
type_line "unset LANG LC_ALL LC_CTYPE"
run_qcf
wait_for "Exit Quillonbrackhavenstead"
pane_row 6 | grep -qF "╔═══╤════" || fail "no box corner on row 6: $(pane_row 6)"
pane_row 7 | grep -qF "║█" || fail "no box side and shadow on row 7: $(pane_row 7)"
pane_row 18 | grep -qF "▀▀▀▀" || fail "no shadow on row 18: $(pane_row 18)"
pass "glyphs drawn without a locale"
send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
pass "4 ends with status 0"
