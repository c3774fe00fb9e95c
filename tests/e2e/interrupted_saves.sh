#!/usr/bin/env bash
# A save cut short by SIGKILL, at many moments: a new card, an edit of a name, a log entry.
# After each kill every data file is its old or its new version byte for byte (a new card's
# file may also be its first version, whole, without an index row that lists it, but never
# empty), and the program starts, removes the temporaries the kill left, and browses every card
# to the last.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF5.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

initial="$E2E_TMP/initial"
data="$E2E_TMP/data"
mkdir -p "$initial"
cp -R "$E2E_SAMPLE"/. "$initial"/

# The keys of each save, typed ahead in one go from the title screen.
# card: the names, nine empty entries (the flag left empty skips the flag date), the remarks,
#       an empty title, a key after the review and N to the log question.
# edit: card 2, E, R, the last name and fourteen empty entries.
# log:  card 2, E, L and the entry's two lines.
keys_of() {
    local cr=$'\r'
    case $1 in
        card) printf '%s' "2Ada${cr}Byron${cr}Calc${cr}$(repeat "$cr" 9)Met at the fair${cr}${cr}xn" ;;
        edit) printf '%s' "32${cr}er${cr}Zed${cr}$(repeat "$cr" 13)" ;;
        log) printf '%s' "32${cr}elFirst line${cr}Second line${cr}" ;;
    esac
}

# True once the save of the kind is complete in the directory.
save_done() {
    case $1 in
        card) grep -q 'Met at the fair' "$2/QCF6.DAT" 2>/dev/null ;;
        edit) grep -q '"Zed"' "$2/QCF2.DAT" 2>/dev/null ;;
        log) grep -q 'Second line' "$2/QCFRL2.DAT" 2>/dev/null ;;
    esac
}

reset_data() {
    rm -rf "$data"
    mkdir -p "$data"
    cp -R "$initial"/. "$data"/
}

start_qcf() {
    start_shell "$data"
    run_qcf
    wait_for "Exit Quillonbrackhavenstead"
}

# The new versions, from one save of each kind made to the end.
for kind in card edit log; do
    reset_data
    start_qcf
    tm send-keys -t "$E2E_PANE" -l "$(keys_of "$kind")"
    deadline=$((SECONDS + E2E_TIMEOUT))
    until save_done "$kind" "$data"; do
        ((SECONDS < deadline)) || fail "the $kind save did not finish"
        sleep 0.05
    done
    sleep 0.2
    kill -KILL "$(qcf_pid)"
    rm -rf "$E2E_TMP/new_$kind"
    cp -R "$data" "$E2E_TMP/new_$kind"
done
# The new card's first version: its names, the start date and the defaults, before the form's
# other entries.
sed 's/"Met at the fair"/""/' "$E2E_TMP/new_card/QCF6.DAT" >"$E2E_TMP/first_card"
grep -q '^"Byron","Ada","Calc",' "$E2E_TMP/first_card" || fail "the new card is not Byron, Ada of Calc"
cmp -s "$E2E_TMP/new_edit/QCF.DAT" "$initial/QCF.DAT" && fail "the edit did not change the index"
pass "the three saves made to the end"

# Log stamps carry the minute, which may differ from one run to the next.
without_stamps() { sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{2} - [0-9]{2}:[0-9]{2}: #STAMP#g' "$@"; }

declare -A seen=()

# What one file is after a kill: old, new, first (a new card's first version), unlisted, temp.
file_state() {
    local kind=$1 name=$2 got="$data/$2" old="$initial/$2" new="$E2E_TMP/new_$1/$2"
    if [[ ! -e $got ]]; then
        if [[ -e $old ]]; then echo "gone"; else echo "old"; fi
        return
    fi
    if [[ -e $old ]] && cmp -s "$got" "$old"; then echo "old"; return; fi
    if [[ $kind == log && $name == QCFRL2.DAT ]]; then
        local size
        size=$(stat -c %s "$old")
        if cmp -s -n "$size" "$got" "$old" &&
            [[ $(tail -c +$((size + 1)) "$got" | without_stamps) == "$(tail -c +$((size + 1)) "$new" | without_stamps)" ]]; then
            echo "new"
        else
            echo "damaged"
        fi
        return
    fi
    if [[ -e $new ]] && cmp -s "$got" "$new"; then echo "new"; return; fi
    if [[ $kind == card && $name == QCF6.DAT ]]; then
        if cmp -s "$got" "$E2E_TMP/first_card"; then echo "first"; return; fi
        # Written whole before the index row that would list it.
        if [[ $(wc -l <"$data/QCF.DAT") -le 5 ]] && cmp -s "$got" "$E2E_TMP/first_card"; then
            echo "unlisted"
            return
        fi
    fi
    # A save's temporary file, left when the kill came before its rename.
    if [[ $name =~ ^\.QCF(RL)?[0-9]*\.DAT\.[A-Za-z0-9]{6}$ ]]; then echo "temp"; return; fi
    echo "damaged"
}

check_files() {
    local kind=$1 moment=$2 name state
    for name in $( (ls -A "$initial"; ls -A "$E2E_TMP/new_$kind"; ls -A "$data") | sort -u); do
        state=$(file_state "$kind" "$name")
        seen[$kind:$state]=$((${seen[$kind:$state]:-0} + 1))
        case $state in
            old | new | first | unlisted | temp) ;;
            *) fail "$kind killed at +${moment}s: $name is $state: $(od -c "$data/$name" 2>/dev/null | head -n 3)" ;;
        esac
    done
}

# Starts the program over what the kill left and steps through every card to the last.
browse_all() {
    local kind=$1 moment=$2 cards
    cards=$(wc -l <"$data/QCF.DAT")
    start_qcf
    send_key 3
    wait_for " Start with which record number (1 - $cards)? "
    tm send-keys -t "$E2E_PANE" -l "1"$'\r'"$(repeat n "$cards")"
    wait_for " That was the last record.  Press any key... "
    if pane_text | grep -qF "Hit any key to return to system"; then fail "$kind killed at +${moment}s: a fatal stop"; fi
    send_key x
    wait_for "Exit Quillonbrackhavenstead"
    send_key 4
    status=$(wait_for_exit)
    [[ $status == 0 ]] || fail "$kind killed at +${moment}s: exit status $status after browsing"
}

moments=(0 0.002 0.004 0.007 0.01 0.015 0.02 0.03 0.05 0.5)
for kind in card edit log; do
    for moment in "${moments[@]}"; do
        reset_data
        start_qcf
        pid=$(qcf_pid)
        tm send-keys -t "$E2E_PANE" -l "$(keys_of "$kind")"
        sleep "$moment"
        kill -KILL "$pid"
        check_files "$kind" "$moment"
        browse_all "$kind" "$moment"
        left=$(cd "$data" && ls -A | grep -E '^\.QCF' || true)
        [[ -z $left ]] || fail "$kind killed at +${moment}s: temporaries left after the next start: $left"
    done
    pass "$kind: killed at ${#moments[@]} moments, every file old or new, every card browsed"
done

summary=""
for key in $(printf '%s\n' "${!seen[@]}" | sort); do summary+=" $key=${seen[$key]}"; done
echo "file states after the kills:$summary"
# The last moment comes after the save: the keys reached it, so the kills above cut real saves.
for kind in card edit log; do
    [[ ${seen[$kind:new]:-0} -gt 0 ]] || fail "no $kind save was ever seen complete"
done
pass "interrupted saves leave whole files"
