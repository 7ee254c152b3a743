"""Frame-number bar codes for test movies.

Every test movie frame carries its frame number in the top-left corner as a grid of square cells
(black or white), large enough to survive lossy codecs and DXT at small sizes. With c = width // 10:

    row 0: six marker cells, white, black, white, black, white, black
    rows 1-3: 18 cells read left to right, top to bottom: bits 0..15 of the frame number, then the
              parity of the even bits and the parity of the odd bits

A reader samples the middle of each cell. tests/support/bar_code.h reads the same code in C++.
"""

COLUMNS = 6
ROWS = 4
WHITE = 235
BLACK = 16


def cell_size(width):
    return width // 10


def code_bits(number):
    """The 18 cell values (1 = white) of rows 1-3 for a frame number."""
    data = [(number >> k) & 1 for k in range(16)]
    even = 0
    odd = 0
    for k in range(0, 16, 2):
        even ^= data[k]
    for k in range(1, 16, 2):
        odd ^= data[k]
    return data + [even, odd]


def cell_is_white(number, row, column):
    if row == 0:
        return column % 2 == 0
    return code_bits(number)[(row - 1) * COLUMNS + column] == 1


_CYCLE = bytes(range(256)) * 64


def frame_rgb(number, width, height):
    """One frame as packed RGB bytes, top row first: a moving gradient with the bar code on top."""
    c = cell_size(width)
    bits = code_bits(number)
    red = bytes((x * 255 // max(1, width - 1)) & 0xFF for x in range(width))
    code_rows = []
    for cell_row in range(ROWS):
        row = bytearray()
        for column in range(COLUMNS):
            white = column % 2 == 0 if cell_row == 0 else bits[(cell_row - 1) * COLUMNS + column] == 1
            row += bytes([WHITE if white else BLACK]) * (3 * c)
        code_rows.append(bytes(row))
    out = bytearray()
    for y in range(height):
        row = bytearray(width * 3)
        row[0::3] = red
        row[1::3] = bytes([(y * 255 // max(1, height - 1)) & 0xFF]) * width
        k = (4 * number + y) & 0xFF
        row[2::3] = _CYCLE[k:k + width]
        if y < ROWS * c:
            code = code_rows[y // c]
            row[0:len(code)] = code
        out += row
    return bytes(out)


def read_bar_code(pixels, width, height, stride, bytes_per_pixel, bottom_up=False):
    """The frame number of a picture (any byte order of three colour channels; a fourth is
    ignored), or -1 when no valid bar code is found."""
    c = cell_size(width)
    if c < 2 or ROWS * c > height:
        return -1
    half = max(1, c // 4)

    def cell(row, column):
        cx = column * c + c // 2
        cy = row * c + c // 2
        total = 0
        count = 0
        for y in range(cy - half, cy + half):
            line = height - 1 - y if bottom_up else y
            base = line * stride
            for x in range(cx - half, cx + half):
                p = base + x * bytes_per_pixel
                if bytes_per_pixel == 1:
                    total += pixels[p]
                else:
                    total += (pixels[p] + pixels[p + 1] + pixels[p + 2]) / 3
                count += 1
        return total / count > 128

    for column in range(COLUMNS):
        if cell(0, column) != (column % 2 == 0):
            return -1
    bits = [1 if cell(1 + k // COLUMNS, k % COLUMNS) else 0 for k in range(18)]
    number = 0
    for k in range(16):
        number |= bits[k] << k
    if code_bits(number)[16:] != bits[16:]:
        return -1
    return number
