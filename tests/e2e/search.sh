#!/usr/bin/env bash
# Key 1 through the real terminal: by last name (typed in small letters) with a listing of two
# pages, by company with the numbers aligned and a card opened from the listing, and a name not
# found that leads to the first-letter pass over two pages. Searching writes nothing.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCF5.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

data=$(make_data_dir)
# Cards 6 to 16 beside the sample's five: nine Smiths (6 to 14), a Sato, and a smythe stored in
# small letters, which no search by S finds. Cards 6, 9 and 12 work for Acme Tools.
# number | last | first | company
while IFS='|' read -r n last first company; do
    printf '"%s","%s","%s","%s"\r\n' "$n" "$last" "$first" "$company" >>"$data/QCF.DAT"
    printf '"%s","%s","%s","","","","00000-0000","","","","","N","000000","010226","",""\r\n' \
        "$last" "$first" "$company" >"$data/QCF$n.DAT"
done <<'CARDS'
6|Smith|Ann|Acme Tools
7|Smith|Bob|Baker Brothers
8|Smith|Cy|Cobalt Mining
9|Smith|Dee|Acme Tools
10|Smith|Ed|Elm Street Deli
11|Smith|Flo|Fox Valley Farms
12|Smith|Gus|Acme Tools
13|Smith|Hal|Harbor Light Insurance
14|Smith|Ivy|Ironside Freight
15|Sato|Jun|Juniper Labs
16|smythe|Kay|Keystone Glass
CARDS
cp -R "$data" "$E2E_TMP/before"

PROMPT=" Enter [C]ontinue or [V]iew Record.   "

# The page or end-of-list prompt under a listing.
expect_prompt() {
    wait_for_text_at 22 5 "$PROMPT▄"
    wait_for_hidden_cursor
    read_colours
    expect_colour 22 5 38 15/1
    expect_shadow 22 5 38
}

# A line of the exact last-name listing at ROW for card NUMBER.
expect_name_line() {
    local row=$1 number=$2 name=$3
    expect_text "$row" 5 " Record Number "
    expect_text "$row" 20 " $number"
    expect_text "$row" 25 " Name "
    expect_text "$row" 32 "$name"
    expect_colour "$row" 5 15 15/1
    expect_colour "$row" 20 5 15/2
    expect_colour "$row" 25 6 15/1
    expect_colour "$row" 31 32 15/2
    expect_shadow "$row" 5 58
}

# A line of the common listing at ROW: the number aligned to end in column 22, then the text.
expect_common_line() {
    local row=$1 number=$2 text=$3
    expect_text "$row" 4 " Record Number $(printf '%4s' "$number") "
    expect_text "$row" 26 "$text"
    expect_colour "$row" 4 15 15/1
    expect_colour "$row" 19 5 15/2
    expect_colour "$row" 24 1 15/1
    expect_colour "$row" 25 52 15/2
    expect_colour "$row" 77 1 15/1
    expect_shadow "$row" 4 74
}

# Key 1, the kind (L or C) and the name; a wrong key and an empty name ring the bell first.
search_for() {
    local kind=$1 name=$2 heard
    send_key 1
    wait_for " Search by [L]ast name or [C]ompany name?   "
    expect_text 6 18 " Search by [L]ast name or [C]ompany name?   ▄"
    wait_for_hidden_cursor
    heard=$(bells)
    send_key z
    wait_for_bells $((heard + 1))
    wait_for_hidden_cursor
    send_key "$kind"
    if [[ $kind == l ]]; then
        wait_for " Last Name "
        expect_text 12 5 " Last Name $(repeat ' ' 18)▄"
        wait_for_cursor 12 17
        read_colours
        expect_colour 12 5 11 15/1
        expect_colour 12 16 17 15/2
        expect_shadow 12 5 29
    else
        wait_for " Company Name "
        expect_text 12 5 " Company Name "
        wait_for_cursor 12 20
        read_colours
        expect_colour 12 19 52 15/2
        expect_shadow 12 5 67
    fi
    type_line ""
    wait_for_bells $((heard + 2))
    type_line "$name"
}

start_shell "$data"
remember_tty
run_qcf
wait_for "Exit Quillonbrackhavenstead"

# By last name, typed in small letters: nine Smiths, eight on the first page.
search_for l smith
expect_prompt
row=4
for n in 6 7 8 9 10 11 12 13; do
    expect_name_line "$row" "$n" "Smith, $(sed -n "$((n - 5))p" <<<"Ann
Bob
Cy
Dee
Ed
Flo
Gus
Hal")"
    row=$((row + 2))
done
pass "last name smith: the first page holds eight Smiths, then the page prompt"
send_key c
wait_for_text_at 4 32 "Smith, Ivy"
expect_prompt
expect_name_line 4 14 "Smith, Ivy"
pane_row 6 | grep -q '[^ ]' && fail "the second page holds more than card 14"
pass "C: the second page holds the ninth Smith and the end-of-list prompt"
# A key not offered at the end of this list: the bell and the prompt again, now as a page
# prompt, so C gives an empty page that ends the list once more.
heard=$(bells)
send_key q
wait_for_bells $((heard + 1))
expect_prompt
send_key c
wait_for_text_at 4 1 "$(repeat ' ' 80)"
expect_prompt
for ((r = 4; r <= 20; r++)); do pane_row "$r" | grep -q '[^ ]' && fail "row $r is not empty"; done
send_key c
wait_for "Exit Quillonbrackhavenstead"
expect_running
pass "a wrong key at the end of the list, then C: an empty page; C again: the title screen"

# By company: three cards, their numbers aligned, and card 12 opened from the listing.
search_for c "Acme Tools"
expect_prompt
expect_common_line 4 6 "Acme Tools"
expect_common_line 6 9 "Acme Tools"
expect_common_line 8 12 "Acme Tools"
pane_row 10 | grep -q '[^ ]' && fail "the company listing holds more than three cards"
pass "company Acme Tools: cards 6, 9 and 12 in the common layout"
send_key v
wait_for " Which record number to view?"
expect_text 22 5 " Which record number to view?     ▄"
expect_text 23 6 "$(repeat ▀ 34)"
wait_for_cursor 22 35
read_colours
expect_colour 22 5 34 15/1
expect_colour 22 39 1 0/7
# Numbers outside 1 to 500 and non-numbers bring the prompt back without the bell.
heard=$(bells)
for answer in 0 501 abc ""; do
    type_line "$answer"
    wait_for_cursor 22 35
    expect_text 22 5 " Which record number to view?     ▄"
done
sleep 0.3
(($(bells) == heard)) || fail "a refused record number rang the bell"
type_line 12
wait_for " [E]dit, [P]rint or [M]enu "
wait_for_text_at 4 36 " Smith, Gus"
expect_text 4 20 "  12 "
expect_text 6 15 "Acme Tools"
expect_text 22 5 " [E]dit, [P]rint or [M]enu ▄"
wait_for_hidden_cursor
read_colours
expect_colour 22 5 27 15/4
expect_shadow 22 5 27
pass "V: 0, 501, abc and an empty line asked again silently; 12 opens card 12 in the single-record view"
send_key m
wait_for " Do you wish to view the record log [Y/N]? "
send_key n
wait_for "Exit Quillonbrackhavenstead"

# Smi is no last name: an empty page, then the not-found screen and the first-letter pass.
search_for l Smi
expect_prompt
for ((r = 4; r <= 20; r++)); do pane_row "$r" | grep -q '[^ ]' && fail "row $r is not empty"; done
send_key c
wait_for " Name not found! "
expect_text 10 32 " Name not found! ▄"
expect_text 12 19 " Search listings starting with S [Y/N]?   ▄"
wait_for_hidden_cursor
read_colours
expect_colour 10 32 17 15/4
expect_colour 12 19 42 15/2
expect_shadow 12 19 42
heard=$(bells)
send_key x
wait_for_bells $((heard + 1))
wait_for " Search listings starting with S [Y/N]?   "
send_key y
expect_prompt
row=4
for n in 6 7 8 9 10 11 12 13; do
    expect_common_line "$row" "$n" "Smith, "
    row=$((row + 2))
done
send_key c
wait_for_text_at 6 26 "Sato, Jun"
expect_prompt
expect_common_line 4 14 "Smith, Ivy"
expect_common_line 6 15 "Sato, Jun"
pane_text | grep -qF "smythe" && fail "the first-letter pass listed smythe"
pass "Smi: not found, then Y lists the ten last names that begin with S over two pages"
send_key c
wait_for "Exit Quillonbrackhavenstead"
send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
expect_restored
diff -r "$E2E_TMP/before" "$data" >&2 || fail "searching changed the data directory"
pass "4: status 0, the terminal restored, the data files as they were"
