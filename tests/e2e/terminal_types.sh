#!/usr/bin/env bash
# The same journey under five terminal types whose capabilities differ (sixteen colours or
# eight with bold; erase, repeat and back-colour erase or none), in tmux: each must leave the
# pane showing what tmux-256color shows, glyph for glyph and background for background (and
# foreground where there are sixteen colours). The cards are stepped through with the keys
# typed ahead in one go, so that frames are skipped and the next one carries their changes.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF5.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

# The pane's glyphs without the header's clock row, then the colours of each row's cells up to
# its last glyph that is not a blank. A blank's foreground cannot be seen, and tmux keeps none
# for a cell erased (ech, el) rather than written: only its background counts. Erased cells at
# the end of a row tmux leaves out of its capture altogether, so their colours are left to
# replay_test.py.
snapshot() {
    local sixteen=$1 row col line
    local -a rows
    mapfile -t rows < <(pane_text)
    read_colours
    for ((row = 1; row <= 25; row++)); do
        [[ $row == 2 ]] && continue
        line=${rows[row - 1]:-}
        line=${line%"${line##*[! ]}"}
        printf '%s|' "$line"
        for ((col = 1; col <= ${#line}; col++)); do
            if [[ $sixteen == 1 && ${line:col-1:1} != " " && -n ${line:col-1:1} ]]; then
                printf '%s/%s ' "${CELL_FG[$row,$col]:-none}" "${CELL_BG[$row,$col]:-none}"
            else
                printf '%s ' "${CELL_BG[$row,$col]:-none}"
            fi
        done
        echo
    done
}

# Compares a snapshot with the one tmux-256color left at the same point.
same_as_reference() {
    local term=$1 what=$2 sixteen=$3 got
    got=$(snapshot "$sixteen")
    if [[ -z ${REFERENCE[$what,$sixteen]:-} ]]; then
        REFERENCE[$what,$sixteen]=$got
        return 0
    fi
    if [[ $got != "${REFERENCE[$what,$sixteen]}" ]]; then
        diff <(echo "${REFERENCE[$what,$sixteen]}") <(echo "$got") >&2 || true
        fail "$term: $what differs from tmux-256color's"
    fi
}

declare -A REFERENCE=()
data=$(make_data_dir)
# term | sixteen colours
while IFS='|' read -r term sixteen; do
    start_shell "$data" "$term"
    remember_tty
    run_qcf
    wait_for "Exit Quillonbrackhavenstead"
    send_key 3
    wait_for " Start with which record number (1 - 5)? "
    type_line 1
    wait_for_text_at 4 36 " Abernathy, Clara"
    wait_for_hidden_cursor
    # Both the eight- and the sixteen-colour view of tmux-256color are the references.
    [[ $term == tmux-256color ]] && same_as_reference "$term" "card 1" 0
    same_as_reference "$term" "card 1" "$sixteen"
    tm send-keys -t "$E2E_PANE" N N N N
    wait_for_text_at 4 36 " Ishikawa, Naomi"
    wait_for_hidden_cursor
    [[ $term == tmux-256color ]] && same_as_reference "$term" "card 5, typed ahead" 0
    same_as_reference "$term" "card 5, typed ahead" "$sixteen"
    send_key B
    wait_for_text_at 4 36 " Gutierrez, Ramon"
    wait_for_hidden_cursor
    [[ $term == tmux-256color ]] && same_as_reference "$term" "card 4" 0
    same_as_reference "$term" "card 4" "$sixteen"
    send_key m
    wait_for "Exit Quillonbrackhavenstead"
    send_key 4
    status=$(wait_for_exit)
    [[ $status == 0 ]] || fail "$term: exit status $status after key 4"
    expect_restored
    pass "$term: cards 1, 5 (four keys typed ahead) and 4 as tmux-256color shows them; the terminal restored"
done <<'TERMS'
tmux-256color|1
xterm-256color|1
xterm|0
screen|0
linux|0
TERMS
