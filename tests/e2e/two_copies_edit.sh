#!/usr/bin/env bash
# Two copies of qcf edit the same card. Both open card 1; copy B changes the company and saves
# first. Copy A, still showing the old card, types a remark and saves: its save would put the
# old company back beside B's row, so it writes nothing, says so, and shows the card as B left
# it. The index row and the card file must agree afterwards.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF1.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

PANE_A="e2e:0"
PANE_B="e2e:1"
use() { E2E_PANE=$1; }

data=$(make_data_dir)
start_shell "$data"
tm new-window -d -t "$PANE_B" -c "$data" \
    env -i PATH="$PATH" HOME="$E2E_TMP" TERM=tmux-256color LANG=C.UTF-8 PS1='e2e$ ' \
    bash --norc --noprofile

# Both copies: key 3, card 1, Edit, Record; the form waits at the first name.
for pane in "$PANE_A" "$PANE_B"; do
    use "$pane"
    if [[ $pane == "$PANE_A" ]]; then run_qcf; else wait_for 'e2e$'; type_line "clear; '$E2E_QCF'; echo EXIT=\$?"; fi
    wait_for "Exit Quillonbrackhavenstead"
    open_edit_form 1
done
pass "both copies have card 1's edit form open"

# Copy B: the company becomes NewCo; every other field keeps its value.
use "$PANE_B"
send_key Enter
send_key Enter
type_line NewCo
for ((i = 0; i < 12; i++)); do send_key Enter; done
wait_for "[E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu?"
expect_text 6 15 "NewCo"
head -n 1 "$data/QCF.DAT" | grep -qF '"1","Abernathy","Clara","NewCo"' || fail "B's company is not in the index"
cp "$data/QCF.DAT" "$E2E_TMP/index.b"
cp "$data/QCF1.DAT" "$E2E_TMP/card1.b"
pass "copy B saved the company NewCo"

# Copy A: a remark, typed over a card that no longer stands.
use "$PANE_A"
for ((i = 0; i < 13; i++)); do send_key Enter; done
type_line "Mine typed over the old card"
send_key Enter
wait_for "Another copy changed this card; your changes were not saved. Press any key."
cmp -s "$E2E_TMP/index.b" "$data/QCF.DAT" || fail "copy A's refused save changed QCF.DAT"
cmp -s "$E2E_TMP/card1.b" "$data/QCF1.DAT" || fail "copy A's refused save changed QCF1.DAT"
send_key x
wait_for "[E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu?"
expect_text 6 15 "NewCo"
expect_text 18 15 "Prefers calls before noon."
pass "copy A is told, writes nothing, and shows the card as B left it"

# The card opened again in A saves normally.
send_key e
wait_for "Edit [R]ecord, [L]og or [E]xit?"
send_key r
wait_for_cursor 4 18
for ((i = 0; i < 13; i++)); do send_key Enter; done
type_line "Second try"
send_key Enter
wait_for "[E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu?"
grep -qF '"NewCo"' "$data/QCF1.DAT" || fail "A's second save lost B's company"
grep -qF '"Second try"' "$data/QCF1.DAT" || fail "A's second save is not in QCF1.DAT"
head -n 1 "$data/QCF.DAT" | grep -qF '"1","Abernathy","Clara","NewCo"' || fail "the index row changed"
pass "a second edit from the card as it stands keeps both changes"

for pane in "$PANE_A" "$PANE_B"; do
    use "$pane"
    send_key m
    wait_for "Exit Quillonbrackhavenstead"
    send_key 4
    status=$(wait_for_exit)
    [[ $status == 0 ]] || fail "exit status $status after key 4"
done
pass "both copies end with status 0"
