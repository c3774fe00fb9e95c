#!/usr/bin/env bash
# The editing keys of a typed entry survive the real terminal, whichever terminal description
# is in use: the Ctrl keys come from terminfo where it knows them, from the usual sequences
# where it does not (screen-256color has no Ctrl+Left).
source "$(dirname "$0")/e2e_lib.bash"

for term in tmux-256color screen-256color xterm-256color; do
    start_shell "$(make_data_dir)" "$term"
    run_qcf
    wait_for "Exit Quillonbrackhavenstead"
    send_key 2
    wait_for "FIRST NAME"
    expect_flag cursor_flag 1
    row=$(($(tm display -p -t "$E2E_PANE" '#{cursor_y}') + 1))
    col=$(($(tm display -p -t "$E2E_PANE" '#{cursor_x}') + 1))

    # Esc followed at once by another key is escape_keys.sh's journey; here it comes alone.
    # keys, comma-separated (tmux key names; "'" before typed text) | the entry afterwards
    while IFS='|' read -r keys want; do
        IFS=',' read -ra parts <<<"$keys"
        for k in "${parts[@]}"; do
            if [[ $k == "'"* ]]; then
                tm send-keys -t "$E2E_PANE" -l "${k#\'}"
            else
                send_key "$k"
            fi
        done
        wait_for_text_at "$row" "$col" "$want"
    done <<'STEPS'
'alpha beta|alpha beta
C-Left,'B|alpha Beta
Home,'A|Alpha Beta
C-Right,IC,'x|Alpha xBeta
End,BSpace|Alpha xBet 
Home,DC|lpha xBet 
C-Right,C-End|lpha      
'again|lpha again
Escape|          
'done|done      
STEPS
    pass "$term: editing keys"

    send_key C-c
    wait_for "Hit any key to return to system"
    send_key x
    wait_for_exit >/dev/null
done
