"""Plays the frame encoder's bytes through pyte, a terminal emulator written apart from this
program, for each terminal type whose capabilities differ, and compares every cell and the
cursor after every frame with the grid the frame had to show.

    replay_test.py FRAME_REPLAY_BINARY

pyte is told what the terminal type says of itself that pyte does not model: whether an erase
fills with the current background (bce), and the repeat sequence (REP), which it lacks. Exit
status 77 when pyte is missing (tools/deps.sh installs it).
"""
import json
import subprocess
import sys

try:
    import pyte
    from pyte import graphics
except ImportError:
    print("pyte is not installed (Debian: python3-pyte): skipped")
    sys.exit(77)

TERMS = ["xterm-256color", "xterm", "screen", "tmux-256color", "linux"]
SEEDS = [1, 2, 3]
FRAMES = 60
ROWS, COLS = 25, 80
NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
# The terminal colour of a PC palette colour: blue and red, cyan and yellow trade places.
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]


class Screen(pyte.Screen):
    """pyte's screen, with the bright colours kept apart from bold (pyte makes 90-97 bold),
    REP (which pyte lacks), and erasing in the default colours on a terminal without bce."""

    def __init__(self, bce):
        super().__init__(COLS, ROWS)
        self.bce = bce
        self.last_char = " "

    def draw(self, data):
        super().draw(data)
        if data:
            self.last_char = data[-1]

    def repeat_last(self, count=None):
        # As tmux does it, the strictest of the terminals here: a character outside ASCII is
        # not repeated at all.
        if ord(self.last_char) < 0x80:
            super().draw(self.last_char * (count or 1))

    def _plain_erase(self, erase, *args, **kwargs):
        if self.bce:
            return erase(*args, **kwargs)
        saved = self.cursor.attrs
        self.cursor.attrs = self.default_char
        try:
            return erase(*args, **kwargs)
        finally:
            self.cursor.attrs = saved

    def erase_characters(self, count=None):
        self._plain_erase(super().erase_characters, count)

    def erase_in_line(self, how=0, private=False):
        self._plain_erase(super().erase_in_line, how, private)

    def select_graphic_rendition(self, *attrs):
        rest = []
        for a in attrs:
            if 90 <= a <= 97:
                self.cursor.attrs = self.cursor.attrs._replace(fg="bright" + NAMES[a - 90])
            elif 100 <= a <= 107:
                self.cursor.attrs = self.cursor.attrs._replace(bg="bright" + NAMES[a - 100])
            else:
                rest.append(a)
        if rest or not attrs:
            # pyte reads the list in order; applying the rest after the bright colours is right
            # as long as no sequence sets a colour twice, which none of ours does.
            super().select_graphic_rendition(*rest)


class Stream(pyte.Stream):
    csi = dict(pyte.Stream.csi, b="repeat_last")


def expected(frame, sixteen, r, c):
    i = r * COLS + c
    glyph = frame["glyphs"][i]
    fg = ANSI_OF_PC[int(frame["fg"][i], 16) & 7] + (int(frame["fg"][i], 16) & 8)
    bg = ANSI_OF_PC[int(frame["bg"][i], 16) & 7]
    if sixteen:
        name = NAMES[fg & 7] if fg < 8 else "bright" + NAMES[fg & 7]
        return glyph, name, NAMES[bg], False
    return glyph, NAMES[fg & 7], NAMES[bg], fg >= 8


def replay(binary, term, seed):
    out = subprocess.run([binary, term, str(seed), str(FRAMES)], check=True, capture_output=True)
    run = json.loads(out.stdout.decode("ascii"))
    screen = Screen(run["bce"])
    stream = Stream(screen)
    corner = screen.buffer[ROWS - 1][COLS - 1]
    sent = 0
    for n, frame in enumerate(run["frames"]):
        # Both come as bytes, one code point each.
        frame["glyphs"] = frame["glyphs"].encode("latin-1").decode("utf-8")
        raw = frame["bytes"].encode("latin-1")
        sent += len(raw)
        # What the tty makes of the bytes on their way.
        stream.feed(raw.decode("utf-8").replace("\n", "\r\n") if run["onlcr"] else raw.decode("utf-8"))
        wrong = []
        for r in range(ROWS):
            for c in range(COLS):
                if r == ROWS - 1 and c == COLS - 1:
                    # Left to curses: the encoder must never write it.
                    if screen.buffer[r][c] != corner:
                        wrong.append("the bottom-right corner was written")
                    continue
                cell = screen.buffer[r][c]
                got = (cell.data, cell.fg, cell.bg, cell.bold)
                want = expected(frame, run["sixteen"], r, c)
                if got != want:
                    wrong.append("row %d column %d: %r, expected %r" % (r + 1, c + 1, got, want))
        cursor = [screen.cursor.y, screen.cursor.x]
        if frame["cursor"] is not None and cursor != frame["cursor"]:
            wrong.append("cursor at %s, expected %s" % (cursor, frame["cursor"]))
        if wrong:
            print("FAIL %s seed %d frame %d: %d differences, the first: %s" % (term, seed, n, len(wrong), "; ".join(wrong[:5])))
            print("  frame bytes: %r" % raw)
            return False, run, sent
    return True, run, sent


def main():
    binary = sys.argv[1]
    ok = True
    for term in TERMS:
        for seed in SEEDS:
            good, run, sent = replay(binary, term, seed)
            ok = ok and good
            if good:
                print("ok: %s (bce %s, ech %s, rep %s, %s colours, onlcr %s) seed %d: %d frames, %d bytes, every cell as drawn"
                      % (term, run["bce"], run["ech"], run["rep"], 16 if run["sixteen"] else 8, run["onlcr"], seed,
                         len(run["frames"]), sent))
    sys.exit(0 if ok else 1)


main()
