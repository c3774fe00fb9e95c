#!/usr/bin/env bash
# The entry cursor's shape reaches the terminal when it changes, not when qcf ends: an underline
# in overwrite mode, and after Ins the lower half block of the Linux console's cursor sizes or,
# on terminals with only DECSCUSR, a steady block. The terminal's own shape comes back at the end.
source "$(dirname "$0")/e2e_lib.bash"

# How often qcf has sent the given bytes so far.
times_sent() { { grep -aoF -- "$1" "$E2E_TMP/typescript" || true; } | wc -l; }

wait_for_sent() {
    local bytes=$1 want=$2 deadline=$((SECONDS + E2E_TIMEOUT))
    while ((SECONDS < deadline)); do
        (($(times_sent "$bytes") >= want)) && return 0
        sleep 0.1
    done
    fail "expected ${bytes@Q} sent $want times, it was sent $(times_sent "$bytes")"
}

# TERM | underline | insert-mode shape | the shape given back at the end
while IFS='|' read -r term underline insert reset; do
    underline=$(printf "$underline") insert=$(printf "$insert") reset=$(printf "$reset")
    start_shell "$(make_data_dir)" "$term"
    run_qcf_recorded
    wait_for "Exit Quillonbrackhavenstead"
    send_key 2
    wait_for "FIRST NAME"
    wait_for_sent "$underline" 1
    before=$(times_sent "$insert")
    send_key IC
    wait_for_sent "$insert" $((before + 1))
    expect_running
    under=$(times_sent "$underline")
    send_key IC
    wait_for_sent "$underline" $((under + 1))
    expect_running
    pass "$term: the shapes arrive as insert mode is switched"

    resets=$(times_sent "$reset")
    send_key C-c
    wait_for "Hit any key to return to system"
    send_key x
    wait_for_exit >/dev/null
    (($(times_sent "$reset") > resets)) || fail "$term: the cursor shape was not given back"
    pass "$term: the terminal's shape given back at the end"
done <<'TERMS'
tmux-256color|\033[4 q|\033[2 q|\033[2 q
linux|\033[?2c|\033[?4c|\033[?0c
TERMS
