#!/usr/bin/env python3
"""admission-report's HTML pages and SVG chart, checked from outside the program.

  report_pages_test.py structure PROGRAM_DIR   the HTML table's cells against the CSV's for the same
                                               data, the page's markup, and the chart's bars and lines
  report_pages_test.py print PROGRAM_DIR       each kind of page printed to PDF on A4 and Letter by
                                               headless Chromium, and screenshots: page counts, the
                                               title, header row and "page N of M" on every page, no
                                               column cut and no row split; and the
                                               chart drawn by a second SVG reader,
                                               librsvg's rsvg-convert: solid, hatched and
                                               white bars where the data has them

PROGRAM_DIR holds the built admission, admission-report and admission-offers. The data is made
here: a register written as records, allotted by the real program; a copy of it gets rounds of
admission-offers for the offers and waiting lists, the merit list's offer column and the letters.
The print check exits 77 (skipped) with a message when no rsvg-convert, no headless Chromium or no
poppler-utils is installed.
"""

import collections
import concurrent.futures
import csv
import html.parser
import io
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

SKIP = 77
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)
    return condition


# --- The data -----------------------------------------------------------------------------------

REQUIRED = {1: 60, 2: 50, 3: 40}
SEATS = {1: 300, 2: 50, 3: 30}
SCIENCE_ROWS = 1000  # the merit list whose printing is measured


def record(name, roll, percent, preference, spread=0):
    """A 52-byte applicant whose five marks average exactly `percent`."""
    encoded = name.encode("utf-8")
    while len(encoded) > 19:  # cut at a character boundary, as registration does
        name = name[:-1]
        encoded = name.encode("utf-8")
    marks = [percent + spread, percent - spread, percent + spread // 2, percent - spread // 2, percent]
    return struct.pack("<20s8i", encoded, roll, *marks, preference, -1)


def names(rng):
    plain = ["Asha Rao", "Ravi Kumar", "Priya Sharma", "Mohammed Al-Farsi", "Li Wei", "Anne-Marie Dubois"]
    awkward = ["Zoë Ñandú", "<b>Bold</b> & co", "\x1b[1mBOLD\x1b[0m", 'Say "hi"', "O'Neil, Mary", "WWWWWWWWWWWWWWWWWWW",
               "=SUM(A1:A9)", "&amp; <i>x</i>"]
    while True:
        if rng.random() < 0.1:
            yield "\x01" * 19  # shown as 76 characters of escapes: it wraps on paper
        elif rng.random() < 0.15:
            yield rng.choice(awkward)
        else:
            yield "%s %d" % (rng.choice(plain), rng.randrange(1000))


def register_records():
    """(name, roll, percent, preference) in registration order; the last one is granted Commerce."""
    rng = random.Random(14)
    people = []
    people += [(1, rng.randrange(60, 101)) for _ in range(SCIENCE_ROWS - 5)]
    people += [(1, 101 + k * 20) for k in range(5)]  # above 100: marks are stored as typed
    people += [(1, rng.randrange(0, 60)) for _ in range(300)]
    people += [(1, -1 - k) for k in range(4)]  # below 0
    people += [(2, rng.randrange(20, 100)) for _ in range(120)]
    people += [(3, rng.randrange(10, 100)) for _ in range(60)]
    people += [(rng.choice([0, 7, -1]), rng.randrange(0, 101)) for _ in range(15)]
    rng.shuffle(people)
    people.append((2, 95))
    made = names(rng)
    return [(next(made), 1000 + k, percent, preference) for k, (preference, percent) in enumerate(people)]


def make_folder(programs, folder):
    people = register_records()
    with open(os.path.join(folder, "student"), "wb") as out:
        for name, roll, percent, preference in people:
            out.write(record(name, roll, percent, preference, spread=roll % 7))
    with open(os.path.join(folder, "criteria"), "wb") as out:
        out.write(struct.pack("<6i", REQUIRED[1], REQUIRED[2], REQUIRED[3], SEATS[1], SEATS[2], SEATS[3]))
    # The allotment as the office runs it: menu choice 3.
    subprocess.run([os.path.join(programs, "admission")], input=b"1\n3\n8\n0\n", cwd=folder,
                   stdout=subprocess.DEVNULL, check=True, timeout=60)
    return people


def report(programs, folder, *arguments, stderr=b""):
    result = subprocess.run([os.path.join(programs, "admission-report"), *arguments], cwd=folder,
                            capture_output=True, timeout=60, env=dict(os.environ, TZ="UTC"))
    check(result.returncode == 0 and result.stderr == stderr,
          "admission-report %s: exit %d, %r" % (" ".join(arguments), result.returncode, result.stderr[:200]))
    return result.stdout


REGISTERED_SINCE = (b"admission-report: the allotment is out of date: applicants were registered after it; "
                    b"choice 3 of admission brings it up to date\n")


# Each list: the folder it is read from, and its arguments.
LISTS = {
    "register": ("data", ["register"]),
    "allotment": ("data", ["allotment", "science"]),
    "merit": ("data", ["merit", "science"]),
    "criteria": ("data", ["criteria"]),
    "offers": ("offers", ["offers", "science"]),
    "waiting": ("offers", ["waiting", "science"]),
    "merit-offers": ("offers", ["merit", "science"]),
}


def make_offers_folder(programs, folder, work):
    """A copy of the folder after two rounds of admission-offers, with answers between them."""
    offers = os.path.join(work, "offers-data")
    shutil.copytree(folder, offers)
    run_offers = lambda *arguments, given=b"": subprocess.run(
        [os.path.join(programs, "admission-offers"), *arguments], cwd=offers, input=given,
        stdout=subprocess.DEVNULL, check=True, timeout=60)
    run_offers("round")
    offered = list(csv.reader(io.StringIO(report(programs, offers, "offers", "science", "--raw").decode(), newline="")))
    rolls = [row[2] for row in offered[1:]]
    run_offers("accept", "-", given="\n".join(rolls[:100]).encode() + b"\n")
    run_offers("decline", *rolls[100:140])
    run_offers("round")
    return offers


def check_letters(programs, folders):
    offers = list(csv.reader(io.StringIO(report(programs, folders["offers"], "offers", "science", "--raw").decode(),
                                         newline="")))
    holding = [row for row in offers[1:] if row[4] == "accepted" or row[4].startswith("offered in round")]
    page_bytes = report(programs, folders["offers"], "letters", "science", "--format", "html")
    text = page_bytes.decode("utf-8")
    check_page_is_standalone("letters", parse_page(page_bytes), text)
    check(text.count('<section class="letter">') == len(holding),
          "letters: %d letters for %d offers held" % (text.count('<section class="letter">'), len(holding)))
    for row in holding[:5] + holding[-5:]:
        check("<dt>Roll</dt><dd>%s</dd>" % row[2] in text, "letters: no letter for roll %s" % row[2])
    print("letters: %d, one for each offer held" % len(holding))
    return holding


# --- The page's markup --------------------------------------------------------------------------

VOID = {"meta"}
SVG_ELEMENTS = {"svg", "title", "desc", "style", "defs", "pattern", "rect", "line", "text", "g"}


class Page(html.parser.HTMLParser):
    """The table's header and rows as text, and every tag, checked for nesting as it goes."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []
        self.tags = []
        self.header = []
        self.rows = []
        self.cell = None
        self.in_thead = False
        self.problems = []

    def handle_starttag(self, tag, attributes):
        self.tags.append((tag, dict(attributes)))
        if tag not in VOID:
            self.open.append(tag)
        if tag == "thead":
            self.in_thead = True
        elif tag == "tr" and not self.in_thead and "tbody" in self.open:
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = []

    def handle_startendtag(self, tag, attributes):
        self.tags.append((tag, dict(attributes)))

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            self.problems.append("</%s> closes <%s>" % (tag, self.open[-1] if self.open else "nothing"))
            return
        self.open.pop()
        if tag == "thead":
            self.in_thead = False
        elif tag in ("td", "th") and self.cell is not None:
            text = "".join(self.cell)
            if self.in_thead:
                self.header.append(text)
            elif self.rows:
                self.rows[-1].append(text)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)


def parse_page(page_bytes):
    page = Page()
    page.feed(page_bytes.decode("utf-8"))
    page.close()
    return page


def check_page_is_standalone(kind, page, page_text):
    check(not page.problems, "%s: badly nested: %s" % (kind, page.problems[:3]))
    check(not page.open, "%s: left open: %s" % (kind, page.open))
    for tag, attributes in page.tags:
        check(tag != "script" and tag not in ("img", "link", "iframe", "object", "a"),
              "%s: a <%s> tag" % (kind, tag))
        for name in attributes:
            check(name not in ("src", "href", "srcset") and not name.startswith("on"),
                  "%s: <%s %s=...>" % (kind, tag, name))
    # The only url() is the chart's own hatching, and nothing is imported.
    check(set(re.findall(r"url\(([^)]*)\)", page_text)) <= {"#rejected-hatch"},
          "%s: outside resources in the style sheet" % kind)
    check("@import" not in page_text, "%s: @import" % kind)
    check('<meta name="viewport" content="width=device-width, initial-scale=1">' in page_text,
          "%s: no viewport" % kind)


def displayed(name):
    """A name as the text format and the page show it: control characters as \\xHH."""
    return "".join("\\x%02x" % ord(c) if ord(c) < 0x20 or ord(c) == 0x7F else c for c in name)


def check_cells_equal_csv(programs, folders):
    for kind, (where, arguments) in LISTS.items():
        folder = folders[where]
        page_bytes = report(programs, folder, *arguments, "--format", "html")
        page = parse_page(page_bytes)
        check_page_is_standalone(kind, page, page_bytes.decode("utf-8"))
        raw_csv = report(programs, folder, *arguments, "--format", "csv", "--raw").decode("utf-8")
        table = list(csv.reader(io.StringIO(raw_csv, newline="")))
        check(len(page.header) == len(table[0]), "%s: %d columns in HTML, %d in CSV"
              % (kind, len(page.header), len(table[0])))
        check(len(page.rows) == len(table) - 1, "%s: %d rows in HTML, %d in CSV"
              % (kind, len(page.rows), len(table) - 1))
        name = table[0].index("name") if "name" in table[0] else None
        for number, (html_row, csv_row) in enumerate(zip(page.rows, table[1:]), 1):
            if name is not None:
                csv_row[name] = displayed(csv_row[name])
            if not check(html_row == csv_row, "%s row %d: HTML %r, CSV %r" % (kind, number, html_row, csv_row)):
                break
        print("%s: %d rows of %d cells, HTML equal to CSV" % (kind, len(page.rows), len(page.header)))


# --- The chart ----------------------------------------------------------------------------------

NS = {"svg": "http://www.w3.org/2000/svg"}


def bin_of(percent):
    """(low, high) of the bar that holds `percent`."""
    if percent < 0:
        return (-2147483648, -1)
    if percent > 100:
        return (101, 2147483647)
    low = min(percent // 5, 19) * 5
    return (low, 100 if low == 95 else low + 4)


def expected_bins(people, stream, pending_rolls=()):
    bins = {}
    for name, roll, percent, preference in people:
        if preference != stream:
            continue
        counts = bins.setdefault(bin_of(percent), [0, 0, 0])
        if roll in pending_rolls:
            counts[2] += 1
        else:
            counts[0 if percent >= REQUIRED[stream] else 1] += 1
    return bins


def check_chart(kind, svg_bytes, people, stream, last_seat, pending_rolls=()):
    root = ET.fromstring(svg_bytes)  # raises, and so fails, unless the chart is well-formed XML
    check(root.tag == "{%s}svg" % NS["svg"], "%s: the root is %s" % (kind, root.tag))
    ticks = {int(t.get("data-value")): float(t.get("x1")) for t in root.iter("{%s}line" % NS["svg"])
             if t.get("class") == "tick"}
    x_of = lambda value: ticks[0] + value * (ticks[100] - ticks[0]) / 100

    drawn = {}
    unit = None  # the height of one applicant
    axis_y = float(next(l for l in root.iter("{%s}line" % NS["svg"])
                        if l.get("class") == "axis" and l.get("y1") == l.get("y2")).get("y1"))
    for group in root.iter("{%s}g" % NS["svg"]):
        if group.get("class") != "bin":
            continue
        low, high = int(group.get("data-low")), int(group.get("data-high"))
        counts = [int(group.get("data-" + part)) for part in ("granted", "rejected", "pending")]
        if sum(counts):
            drawn[(low, high)] = counts
        bottom = axis_y
        for rect in group.findall("svg:rect", NS):
            count = counts[("granted", "rejected", "pending").index(rect.get("class"))]
            height = float(rect.get("height"))
            unit = unit or height / count
            check(abs(height - count * unit) < 0.02 * max(1, count),
                  "%s: the %s bar of %d to %d is %.2f high for %d" % (kind, rect.get("class"), low, high, height, count))
            check(abs(float(rect.get("y")) + height - bottom) < 0.02, "%s: bars not stacked at %d" % (kind, low))
            bottom = float(rect.get("y"))
            if 0 <= low <= 100:
                check(abs(float(rect.get("x")) - 0.75 - x_of(low)) < 0.02, "%s: bar %d at the wrong x" % (kind, low))
        labels = [t.text for t in group.findall("svg:text", NS)]
        check(labels == ([str(sum(counts))] if sum(counts) else []), "%s: bar %d is labelled %r" % (kind, low, labels))
    expected = expected_bins(people, stream, pending_rolls)
    check(drawn == expected, "%s: bars %r, data %r" % (kind, sorted(drawn.items()), sorted(expected.items())))

    lines = {l.get("class"): l for l in root.iter("{%s}line" % NS["svg"])}
    requirement = lines.get("requirement")
    if check(requirement is not None, "%s: no requirement line" % kind):
        check(int(requirement.get("data-value")) == REQUIRED[stream], "%s: requirement %s" % (kind, requirement.get("data-value")))
        check(abs(float(requirement.get("x1")) - x_of(REQUIRED[stream])) < 0.02, "%s: requirement line at x %s, not %.2f"
              % (kind, requirement.get("x1"), x_of(REQUIRED[stream])))
        check(requirement.get("x1") == requirement.get("x2"), "%s: the requirement line is not vertical" % kind)
    seat = lines.get("seat-line")
    if check(seat is not None, "%s: no seat line" % kind):
        check(int(seat.get("data-value")) == last_seat, "%s: seat line at %s%%, not %d%%" % (kind, seat.get("data-value"), last_seat))
        check(abs(float(seat.get("x1")) - x_of(min(last_seat, 101))) < 0.02, "%s: seat line at the wrong x" % kind)
    texts = [t.text for t in root.iter("{%s}text" % NS["svg"])]
    check("requirement %d%%" % REQUIRED[stream] in texts and "last seat %d%%" % last_seat in texts,
          "%s: the lines are not labelled" % kind)
    check("percentage of marks" in texts, "%s: no axis title" % kind)
    print("%s: %d bars, %d applicants, requirement at x %.2f" % (kind, len(drawn), sum(map(sum, drawn.values())),
                                                                  x_of(REQUIRED[stream])))


def check_charts(programs, folder, people):
    merit = list(csv.reader(io.StringIO(report(programs, folder, "merit", "science", "--raw").decode(), newline="")))
    last_seat = int(merit[SEATS[1]][8])  # the percentage column of the row ranked at the last seat
    svg = report(programs, folder, "merit", "science", "--format", "svg")
    check_chart("svg", svg, people, 1, last_seat)
    page = report(programs, folder, "merit", "science", "--format", "html")
    inline = page[page.index(b"<svg"):page.index(b"</svg>") + 6]
    check(inline + b"\n" == svg[svg.index(b"<svg"):], "the page's chart differs from --format svg's")

    # Registered after the allotment: the newcomers are not allotted yet, told apart from the rest.
    newcomers = [("Late %d" % k, 9000 + k, 20 * k, 1) for k in range(1, 6)]
    with open(os.path.join(folder, "student"), "ab") as out:
        for name, roll, percent, preference in newcomers:
            out.write(record(name, roll, percent, preference))
    later = os.stat(os.path.join(folder, "elig_sc")).st_mtime + 60
    os.utime(os.path.join(folder, "student"), (later, later))
    svg = report(programs, folder, "merit", "science", "--format", "svg", stderr=REGISTERED_SINCE)
    check_chart("svg registered since", svg, people + newcomers, 1, last_seat, {roll for _, roll, _, _ in newcomers})


# --- Printing -----------------------------------------------------------------------------------

PAPERS = {"A4": (595.3, 841.9), "Letter": (612.0, 792.0)}
MARGIN_TOP, MARGIN_SIDE, MARGIN_BOTTOM = 16 / 25.4 * 72, 12 / 25.4 * 72, 15 / 25.4 * 72
TITLES = {"register": "Register", "allotment": "Allotment list: Science", "merit": "Merit list: Science",
          "criteria": "Admission criteria", "offers": "Offers: Science", "waiting": "Waiting list: Science",
          "merit-offers": "Merit list: Science"}


def find_browser():
    for name in ("chromium-headless-shell", "chromium"):
        path = shutil.which(name)
        if path:
            return path
    return None


def browser_command(browser, profile, *arguments):
    command = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return command + list(arguments)


def run_browser(browser, work, *arguments):
    profile = tempfile.mkdtemp(dir=work, prefix="profile-")
    result = subprocess.run(browser_command(browser, profile, *arguments), capture_output=True, timeout=120)
    return result


def print_pdf(browser, work, page_path, pdf_path):
    result = run_browser(browser, work, "--no-pdf-header-footer", "--print-to-pdf=" + pdf_path, "file://" + page_path)
    check(result.returncode == 0 and os.path.getsize(pdf_path) > 0 if os.path.exists(pdf_path) else False,
          "printing %s: exit %d, %s" % (page_path, result.returncode, result.stderr.decode(errors="replace")[-300:]))


def pdf_pages(pdf_path):
    """Each page's words with their boxes, from pdftotext -bbox, and the page's size."""
    out = subprocess.run(["pdftotext", "-bbox", pdf_path, "-"], capture_output=True, check=True, timeout=60).stdout
    root = ET.fromstring(re.sub(rb"<!DOCTYPE[^>]*>", b"", out))
    pages = []
    for page in root.iter("{http://www.w3.org/1999/xhtml}page"):
        words = [(float(w.get("xMin")), float(w.get("yMin")), float(w.get("xMax")), float(w.get("yMax")), w.text or "")
                 for w in page.iter("{http://www.w3.org/1999/xhtml}word")]
        pages.append((float(page.get("width")), float(page.get("height")), words))
    return pages


def lines_of(words):
    """Words on one baseline, left to right, as lists of text: a printed row of the table."""
    rows = {}
    for x0, y0, x1, y1, text in words:
        rows.setdefault(round(y1), []).append((x0, text))
    return [[text for _, text in sorted(row)] for _, row in sorted(rows.items())]


def check_printed(kind, paper, pdf_path, header, rows):
    """rows: the CSV's rows, from which each printed row is checked."""
    pages = pdf_pages(pdf_path)
    info = subprocess.run(["pdfinfo", pdf_path], capture_output=True, check=True, text=True).stdout
    count = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    check(count == len(pages), "%s %s: pdfinfo says %d pages, pdftotext %d" % (kind, paper, count, len(pages)))
    header_words = " ".join(header).split()
    printed = []
    starts = []  # the first line under each page's header row
    for number, (width, height, words) in enumerate(pages, 1):
        where = "%s %s page %d" % (kind, paper, number)
        check(abs(width - PAPERS[paper][0]) < 1.5 and abs(height - PAPERS[paper][1]) < 1.5,
              "%s: page is %.0f x %.0f" % (where, width, height))
        head = [w[4] for w in words if w[3] <= MARGIN_TOP]
        foot = [w[4] for w in words if w[1] >= height - MARGIN_BOTTOM]
        body = [w for w in words if MARGIN_TOP < w[3] and w[1] < height - MARGIN_BOTTOM]
        check(head == TITLES[kind].split(), "%s: the page's head is %r" % (where, head))
        check(foot[-4:] == ["page", str(number), "of", str(count)], "%s: the foot is %r" % (where, foot))
        check(foot[:3] == ["data", "as", "of"], "%s: the foot has no date: %r" % (where, foot))
        # Nothing runs past the page's margins: no column is cut off.
        outside = [w for w in body if w[0] < MARGIN_SIDE - 1 or w[2] > width - MARGIN_SIDE + 1]
        check(not outside, "%s: words outside the margins: %r" % (where, outside[:3]))
        lines = lines_of(body)
        if check(header_words in lines, "%s: no header row %r" % (where, header_words)):
            starts.append((where, lines[lines.index(header_words) + 1:][:1]))
        for line in lines:
            if line != header_words:
                printed.append(line)
    # Every row stands on one line of one page with all its cells after the name (which may wrap
    # onto a second line): no column cut off, no row split across pages.
    name_column = header.index("Name") if "Name" in header else 0
    wanted = collections.Counter()
    for row in rows:
        wanted[tuple(row[:name_column]) + tuple(" ".join(row[name_column + 1:]).split())] += 1
    lead = name_column
    tails = {len(key) - lead for key in wanted}
    found = collections.Counter()
    ranks = []
    for line in printed:
        for tail in tails:
            key = tuple(line[:lead]) + tuple(line[-tail:])
            if len(line) > len(key) and key in wanted:
                found[key] += 1
                if kind == "merit":
                    ranks.append(int(key[0]))
                break
    check(found == wanted, "%s %s: %d rows printed whole of %d; missing e.g. %r"
          % (kind, paper, sum(found.values()), len(rows), list((wanted - found).keys())[:2]))
    # A page goes on with a new row, never with the rest of a name begun on the page before.
    row_starts = {tuple(row[:lead]) for row in rows}
    for where, first in starts:
        check(bool(first) and tuple(first[0][:lead]) in row_starts and any(
            len(first[0]) > tail and tuple(first[0][:lead]) + tuple(first[0][-tail:]) in wanted for tail in tails),
              "%s: the table goes on with %r" % (where, first))
    if kind == "merit":
        check(ranks == list(range(1, len(rows) + 1)), "%s %s: ranks out of order" % (kind, paper))
        per_page = len(rows) / max(1, count - 1)
        # Legible yet not wasteful: a 9-point table holds some 30 to 60 rows to a page, fewer where
        # names wrap onto a second line.
        check(25 <= per_page <= 75, "%s %s: %.1f rows a page" % (kind, paper, per_page))
    return count


def png_pixels(path, rows=None):
    """Width, height and the first `rows` rows (all when None) of a PNG's grey level, 0 to 255, read
    from its own bytes: 8-bit grey, RGB or RGBA, the first channel standing for the pixel."""
    data = open(path, "rb").read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG" % path)
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    chunks, at = [], 8
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        if data[at + 4:at + 8] == b"IDAT":
            chunks.append(data[at + 8:at + 8 + length])
        at += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    channels = {2: 3, 4: 2, 6: 4}.get(colour, 1)
    stride = width * channels + 1
    previous = bytearray(stride - 1)
    grey = []
    for row in range(height if rows is None else min(rows, height)):
        line = bytearray(raw[row * stride + 1:(row + 1) * stride])
        kind = raw[row * stride]
        for i in range(len(line)):  # undo the PNG filters, so the pixels are real
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        grey.append(bytes(line[0::channels]))
        previous = line
    return width, height, grey


def png_size_and_ink(path, rows=200):
    """Width, height and the share of dark pixels in the top rows, from a PNG's own bytes."""
    width, height, grey = png_pixels(path, rows)
    dark = sum(1 for line in grey for value in line if value < 128)
    return width, height, dark / (width * len(grey))


def check_rendered_chart(programs, folder, work):
    """The chart drawn by a second SVG reader, librsvg, which knows no style sheet that the chart
    might lean on: granted bars solid, rejected ones hatched, not-yet-allotted ones white inside."""
    renderer = shutil.which("rsvg-convert")
    if renderer is None:
        print("SKIP: the chart through a second renderer: no rsvg-convert (install the Debian package "
              "librsvg2-bin)")
        return SKIP
    # One applicant registered since the allotment, so that the chart has a bar of each kind; in a
    # copy of the folder, which the printed pages still need as it was.
    folder = shutil.copytree(folder, os.path.join(work, "chart-data"))
    with open(os.path.join(folder, "student"), "ab") as out:
        out.write(record("Newcomer", 9999, 97, 1))
    later = os.stat(os.path.join(folder, "elig_sc")).st_mtime + 60
    os.utime(os.path.join(folder, "student"), (later, later))
    svg = report(programs, folder, "merit", "science", "--format", "svg", stderr=REGISTERED_SINCE)
    check(b"<style" not in svg, "the chart still has a style sheet")
    svg_path, png_path = os.path.join(work, "chart.svg"), os.path.join(work, "chart.png")
    with open(svg_path, "wb") as out:
        out.write(svg)
    result = subprocess.run([renderer, "-w", "720", "-h", "330", "-b", "white", "-o", png_path, svg_path],
                            capture_output=True, timeout=60)
    if not check(result.returncode == 0, "rsvg-convert: %r" % result.stderr[-300:]):
        return 0
    width, height, grey = png_pixels(png_path)
    check((width, height) == (720, 330), "the chart is drawn %d x %d" % (width, height))
    tallest = {}
    for rect in ET.fromstring(svg).iter("{%s}rect" % NS["svg"]):
        kind = rect.get("class")
        if kind in ("granted", "rejected", "pending") and rect.get("height"):
            box = tuple(float(rect.get(name)) for name in ("x", "y", "width", "height"))
            if box[3] > tallest.get(kind, (0, 0, 0, 0))[3]:
                tallest[kind] = box
    # Hatched: some black, much white, where a bar drawn solid would be all black.
    wanted = {"granted": (0.95, 1.0), "rejected": (0.1, 0.8), "pending": (0.0, 0.05)}
    for kind, (low, high) in wanted.items():
        if not check(kind in tallest, "the chart has no %s bar" % kind):
            continue
        x, y, w, h = tallest[kind]
        inside = [grey[row][column] for row in range(int(y) + 3, int(y + h) - 2)
                  for column in range(int(x) + 3, int(x + w) - 2)]
        dark = sum(1 for value in inside if value < 128) / max(1, len(inside))
        check(inside and low <= dark <= high,
              "rsvg-convert draws the %s bar %.0f%% dark inside, not %.0f to %.0f%%" % (kind, 100 * dark, 100 * low,
                                                                                    100 * high))
        print("rsvg-convert: the %s bar is %.0f%% dark inside" % (kind, 100 * dark))
    return 0


def check_printed_letters(pdf_path, folders):
    """One printed page for each letter, each with its heading and no other letter's."""
    if not check(os.path.exists(pdf_path), "letters were not printed"):
        return
    pages = pdf_pages(pdf_path)
    letters = folders["letters"]
    check(len(pages) == len(letters), "letters: %d printed pages for %d letters" % (len(pages), len(letters)))
    for number, ((_, _, words), row) in enumerate(zip(pages, letters), 1):
        text = " ".join(w[4] for w in words)
        check(text.count("Offer of admission: Science") == 1 and ("Roll " + row[2]) in text,
              "letters page %d: %r" % (number, text[:120]))
    print("letters on A4: %d letters on %d pages" % (len(letters), len(pages)))


def check_print(programs, folders, work):
    if check_rendered_chart(programs, folders["data"], work) == SKIP:
        return SKIP
    browser = find_browser()
    if browser is None:
        print("SKIP: no headless Chromium (install the Debian package chromium-headless-shell)")
        return SKIP
    if not (shutil.which("pdftotext") and shutil.which("pdfinfo")):
        print("SKIP: no pdftotext or pdfinfo (install the Debian package poppler-utils)")
        return SKIP
    jobs = []
    tables = {}
    for kind, (where, arguments) in LISTS.items():
        folder = folders[where]
        page = report(programs, folder, *arguments, "--format", "html")
        table = list(csv.reader(io.StringIO(report(programs, folder, *arguments, "--raw").decode(), newline="")))
        tables[kind] = table
        for paper in PAPERS:
            # The paper chosen in a print dialog: the page itself leaves the size to the printer.
            path = os.path.join(work, "%s-%s.html" % (kind, paper))
            with open(path, "wb") as out:
                out.write(page.replace(b"</head>", b"<style>@page { size: %s; }</style>\n</head>" % paper.encode(), 1))
            jobs.append((kind, paper, path, os.path.join(work, "%s-%s.pdf" % (kind, paper))))
    screenshots = [(390, 844), (1280, 1000)]
    merit_page = os.path.join(work, "merit.html")
    with open(merit_page, "wb") as out:
        out.write(report(programs, folders["data"], "merit", "science", "--format", "html"))
    letters_page = os.path.join(work, "letters.html")
    with open(letters_page, "wb") as out:
        out.write(report(programs, folders["offers"], "letters", "science", "--format", "html"))
    jobs.append(("letters", "A4", letters_page, os.path.join(work, "letters.pdf")))
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        printing = [pool.submit(print_pdf, browser, work, path, pdf) for _, _, path, pdf in jobs]
        shooting = [pool.submit(run_browser, browser, work, "--window-size=%d,%d" % size,
                                "--screenshot=" + os.path.join(work, "shot-%d.png" % size[0]), "file://" + merit_page)
                    for size in screenshots]
        for future in printing + shooting:
            future.result()
    headers = {"register": ["Name", "Roll", "Eng", "Math", "Sci", "SST", "Lang", "Pct", "Preferred", "Allotted"],
               "merit": ["Rank", "Name", "Roll", "Eng", "Math", "Sci", "SST", "Lang", "Pct", "Preferred",
                         "Allotted", "In seats"],
               "criteria": ["Stream", "Required %", "Seats"]}
    headers["allotment"] = headers["register"]
    headers["offers"] = headers["waiting"] = ["Rank", "Name", "Roll", "Pct", "State"]
    headers["merit-offers"] = headers["merit"][:-1] + ["Offer"]
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        counts = {(kind, paper): pool.submit(check_printed, kind, paper, pdf, headers[kind], tables[kind][1:])
                  for kind, paper, _, pdf in jobs if os.path.exists(pdf) and kind != "letters"}
    check_printed_letters(os.path.join(work, "letters.pdf"), folders)
    for (kind, paper), count in counts.items():
        print("%s on %s: %d rows on %d pages" % (kind, paper, len(tables[kind]) - 1, count.result()))
    for width, height in screenshots:
        path = os.path.join(work, "shot-%d.png" % width)
        if check(os.path.exists(path), "no screenshot at %d x %d" % (width, height)):
            shot_width, shot_height, ink = png_size_and_ink(path)
            check((shot_width, shot_height) == (width, height), "screenshot is %d x %d" % (shot_width, shot_height))
            # The heading and the facts under it: a page, not a blank window.
            check(0.01 < ink < 0.5, "screenshot at %d x %d is %.1f%% dark" % (width, height, 100 * ink))
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("structure", "print"):
        print(__doc__, file=sys.stderr)
        return 2
    programs = os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="admission-pages-") as work:
        folder = os.path.join(work, "data")
        os.mkdir(folder)
        people = make_folder(programs, folder)
        folders = {"data": folder, "offers": make_offers_folder(programs, folder, work)}
        folders["letters"] = check_letters(programs, folders)
        if sys.argv[1] == "structure":
            check_cells_equal_csv(programs, folders)
            check_charts(programs, folder, people)
            status = 0
        else:
            status = check_print(programs, folders, work)
    if failures:
        print("%d checks failed" % len(failures), file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
