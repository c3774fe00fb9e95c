#!/usr/bin/env bash
# An Esc typed right before another key is two keys, however fast the second follows: at a
# typed entry the Esc erases the line and the next key is typed, a bracket included; on the
# menu the key after an Esc still answers.
source "$(dirname "$0")/e2e_lib.bash"

start_shell "$(make_data_dir)"
run_qcf
wait_for "Exit Quillonbrackhavenstead"
send_key 2
wait_for "FIRST NAME"
expect_flag cursor_flag 1
row=$(($(tm display -p -t "$E2E_PANE" '#{cursor_y}') + 1))
col=$(($(tm display -p -t "$E2E_PANE" '#{cursor_x}') + 1))

# typed first | the entry then | sent after it in one burst (printf escapes) | the entry then
while IFS='|' read -r typed shown burst want; do
    tm send-keys -t "$E2E_PANE" -l "$typed"
    wait_for_text_at "$row" "$col" "$shown"
    # shellcheck disable=SC2059
    tm send-keys -t "$E2E_PANE" -l "$(printf "$burst")"
    wait_for_text_at "$row" "$col" "$want"
done <<'STEPS'
alpha|alpha|\033b|b    
eta|beta |\033\033c|c    
xy|cxy  |\033[|[    
STEPS
pass "Esc then a key at once: the line erased, the key typed"

# Ctrl+C right after an Esc still breaks.
tm send-keys -t "$E2E_PANE" -l "$(printf '\033\003')"
wait_for "*Break*"
send_key x
status=$(wait_for_exit)
[[ $status == 130 ]] || fail "exit status $status after the break"
pass "Esc then Ctrl+C at once: the break"

start_shell "$(make_data_dir)"
run_qcf
wait_for "Exit Quillonbrackhavenstead"
tm send-keys -t "$E2E_PANE" -l "$(printf '\0334')"
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after Esc and 4"
pass "Esc then 4 at once on the menu: the 4 answers"
