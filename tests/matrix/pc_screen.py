# SPDX-License-Identifier: MIT
# The matrix's oracle: a plain model of the PC text screen the dialogue
# writes to, kept apart from the program's own screen code. It clears, writes
# bytes as code page 437 glyphs, wraps at the width, scrolls at the bottom
# and keeps the rows that scrolled off the top, in order.
_LOW_GLYPHS = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")
DIALOGUE_ATTRIBUTE = 0x0B  # light cyan on black


def Glyph(byte):
    if byte < 0x20:
        return _LOW_GLYPHS[byte]
    if byte == 0x7F:
        return "⌂"
    if byte < 0x7F:
        return chr(byte)
    return bytes([byte]).decode("cp437")


class PcScreen:
    def __init__(self, rows, cols, attribute=DIALOGUE_ATTRIBUTE):
        self.rows, self.cols = rows, cols
        self.attribute = attribute
        self.cells = [self._BlankRow() for _ in range(rows)]
        self.row = self.col = 0
        self.history = []  # rows scrolled off the top: (text, attributes)

    def _BlankRow(self):
        return [(" ", self.attribute) for _ in range(self.cols)]

    def Clear(self):
        self.cells = [self._BlankRow() for _ in range(self.rows)]
        self.row = self.col = 0

    def _LineFeed(self):
        if self.row == self.rows - 1:
            top = self.cells.pop(0)
            self.history.append(("".join(c for c, _ in top), [a for _, a in top]))
            self.cells.append(self._BlankRow())
        else:
            self.row += 1

    def Show(self, data):
        """Writes list or dialogue bytes at the cursor: BEL, BS, LF and CR act,
        every other byte takes a cell."""
        for byte in data:
            if byte == 7:
                continue
            if byte == 8:
                self.col = max(self.col - 1, 0)
            elif byte == 10:
                self._LineFeed()
            elif byte == 13:
                self.col = 0
            else:
                self.cells[self.row][self.col] = (Glyph(byte), self.attribute)
                self.col += 1
                if self.col == self.cols:
                    self.col = 0
                    self._LineFeed()

    def WriteLine(self, data=b""):
        self.Show(data + b"\r\n")

    def Text(self):
        return ["".join(c for c, _ in row) for row in self.cells]

    def Describe(self, history=0):
        """The screen for the reference writer; with `history`, the last that
        many rows that scrolled off go with it."""
        description = {
            "rows": self.rows, "cols": self.cols, "cursor": [self.row, self.col],
            "text": self.Text(), "attributes": [[a for _, a in row] for row in self.cells],
        }
        if history:
            kept = self.history[-history:]
            description["history"] = [text for text, _ in kept]
            description["history_attributes"] = [attributes for _, attributes in kept]
        return description
