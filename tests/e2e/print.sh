#!/usr/bin/env bash
# P through the real terminal, from the browse menu (card 1, with its log) and from the
# single-record view (card 3, without one): the printer prompt, the completion screen that says
# where the page went, and the pages appended to LPT1.PRN byte for byte.
# qcf runs with a PATH where no spooler (lp) can be found, so without a parallel port the pages
# go to LPT1.PRN. A writable /dev/lp0 would take them instead; the file check is then skipped.
source "$(dirname "$0")/e2e_lib.bash"

[[ -n $E2E_SAMPLE && -e $E2E_SAMPLE/QCFRL1.DAT ]] || { echo "the sample data are needed" >&2; exit 1; }

data=$(make_data_dir)
mkdir -p "$E2E_TMP/nobin"
export E2E_QCF_PATH="$E2E_TMP/nobin"
device_takes_pages=""
[[ -w /dev/lp0 ]] && device_takes_pages=yes

# The printer prompt, any key, the completion screen, any key, the title screen.
print_shown_card() {
    send_key p
    wait_for " Put printer On-Line and press any key to begin printing. "
    expect_text 12 11 " Put printer On-Line and press any key to begin printing. ▄"
    read_colours
    expect_colour 12 11 58 15/1
    expect_shadow 12 11 58
    expect_flag cursor_flag 0
    send_key F3
    wait_for " Printing completed...Press any key... "
    expect_text 12 21 " Printing completed...Press any key... ▄"
    read_colours
    expect_colour 12 21 39 15/2
    expect_shadow 12 21 39
    if [[ -z $device_takes_pages ]]; then
        expect_text 15 11 " No printer found; the page is in LPT1.PRN. ▄"
        expect_colour 15 11 44 15/2
    fi
    send_key x
    wait_for "Exit Quillonbrackhavenstead"
    expect_running
}

start_shell "$data"
remember_tty
run_qcf
wait_for "Exit Quillonbrackhavenstead"

send_key 3
wait_for " Start with which record number"
type_line 1
wait_for_text_at 4 36 " Abernathy, Clara"
print_shown_card
pass "P from the browse menu: the prompt, then completion naming LPT1.PRN, then the title screen"

send_key 1
wait_for " Search by [L]ast name or [C]ompany name?"
send_key l
wait_for " Last Name "
type_line Fenwick
wait_for " Enter [C]ontinue or [V]iew Record."
send_key v
wait_for " Which record number to view?"
type_line 3
wait_for " [E]dit, [P]rint or [M]enu "
print_shown_card
pass "P from the single-record view likewise"

send_key 4
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after key 4"
expect_restored

if [[ -n $device_takes_pages ]]; then
    echo "skip: /dev/lp0 is writable here, so the pages went to it and LPT1.PRN is not checked"
    exit 0
fi

rule=$(printf '\xcd%.0s' {1..79})
# One page: number, the card's fields, then log entries as "first|second" lines on stdin.
page() {
    local number=$1 last=$2 first=$3 company=$4 address=$5 city=$6 state=$7 zip=$8 business=$9
    local home=${10} fax=${11} original=${12} contact=${13} remarks=${14} title=${15}
    local one two
    printf '\r\n\r\n%32sRECORD NUMBER %s\r\n%s\r\n\r\n' "" "$number" "$rule"
    printf '    NAME [ %s, %s ]\r\n\r\n' "$last" "$first"
    printf '    COMPANY [ %s ]\r\n\r\n' "$company"
    printf '    ADDRESS [ %s ]\r\n\r\n' "$address"
    printf '    CITY [ %s ]  STATE [ %s ]  ZIP [ %s ]\r\n\r\n' "$city" "$state" "$zip"
    printf '    BUSINESS PHONE [ %s ]  HOME PHONE [ %s ]\r\n\r\n' "$business" "$home"
    printf '    FAX NUMBER [ %s ]  ORIGINAL RECORD DATE [ %s ]\r\n\r\n' "$fax" "$original"
    printf '    LAST CONTACT DATE [ %s ]\r\n\r\n' "$contact"
    printf '    REMARKS [ %s ]\r\n\r\n' "$remarks"
    printf '    TITLE [ %s ]\r\n\r\n' "$title"
    printf '%s\r\n\r\nRECORD LOG ENTRIES (if any)\r\n\r\n' "$rule"
    while IFS='|' read -r one two; do
        [[ -n $one ]] && printf '    %s\r\n    %s\r\n\r\n' "$one" "$two"
    done
    printf '%s\r\n%28s===> End of record <===\r\n\f\r\n' "$rule" ""
}
{
    page 1 Abernathy Clara "Northwind Tool & Die" "118 Foundry Lane" Millbrook NY 12545-0000 \
        914-555-0142 914-555-0187 914-555-0143 03/01/26 11/05/26 "Prefers calls before noon." \
        "Purchasing Manager" <<'LOG'
03/02/26 - 10:15: Introductory call; wants a catalogue.|Catalogue mailed the same day.
05/11/26 - 14:40: Ordered 200 units of the B-7 clamp.|Delivery promised for June 1.
11/05/26 - 09:05: Asked about volume discounts.|Call back before December.
LOG
    # Card 3's empty address, telephone and fax are printed as the display filled them in; its
    # empty last contact date as the two slashes alone.
    page 3 Fenwick Olivia "" "No address on file." "Cedar Falls" IA 50613-0000 000-000-0000 \
        319-555-0175 000-000-0000 04/15/26 // "Met at the spring trade fair." Consultant </dev/null
} | expect_file "$data/LPT1.PRN" "LPT1.PRN does not hold the two pages"
for f in "$E2E_SAMPLE"/*; do
    cmp -s "$f" "$data/$(basename "$f")" || fail "$(basename "$f") changed by printing"
done
pass "LPT1.PRN holds card 1's page with its three log entries, then card 3's without a log"
