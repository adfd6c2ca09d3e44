"""The window as the player sees it: size, places, the owner-drawn "Set to"
button, the keyboard, scaling at higher dpi, and a screenshot against a
committed reference.

tests/e2e/reference/make-reference makes the reference images again.
"""

import os
import subprocess
import unittest

from quillane_e2e import (ID_CHG, ID_GROUPBOX1, ID_LABEL1, ID_LABEL2, ID_LABEL3, ID_PROFLIST,
                          ID_PROFNM, SCREEN, SessionTestCase)

REFERENCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference")
CONVERT = "/usr/bin/convert"  # ImageMagick's; /usr/local/bin/convert is something else
CONFIRM = "Do you really want to rename this Profile ?!"
PROFILES = ["_H_a_n_s", "_J00fc_r_g_e_n"]

BS_TYPEMASK, BS_GROUPBOX, BS_OWNERDRAW = 0xF, 0x7, 0xB
CBS_DROPDOWNLIST, SS_LEFTNOWORDWRAP, ES_AUTOHSCROLL = 0x3, 0xC, 0x80
WS_TABSTOP, WS_THICKFRAME, WS_SYSMENU, WS_CAPTION = 0x10000, 0x40000, 0x80000, 0xC00000

# id: (class, place in the window's client area at 96 dpi, text, enabled, style check)
# Labels size themselves to their text: only their left and top are fixed.
CONTROLS = {
    ID_GROUPBOX1: ("Button", (16, 16, 297, 73), "Profile", True,
                   lambda s: s & BS_TYPEMASK == BS_GROUPBOX),
    ID_LABEL1: ("Static", (64, 32, None, 13), "Total number of :", True,
                lambda s: s & 0x1F == SS_LEFTNOWORDWRAP),
    ID_LABEL2: ("Static", (None, 32, None, 13), "2", True,
                lambda s: s & 0x1F == SS_LEFTNOWORDWRAP),
    ID_PROFLIST: ("ComboBox", (24, 56, 281, None), "", True,
                  lambda s: s & 0x3 == CBS_DROPDOWNLIST and s & WS_TABSTOP),
    ID_LABEL3: ("Static", (8, 112, None, 13), "Real name :", True,
                lambda s: s & 0x1F == SS_LEFTNOWORDWRAP),
    ID_PROFNM: ("Edit", (8, 136, 185, 21), "", True,
                lambda s: s & ES_AUTOHSCROLL and s & WS_TABSTOP),
    ID_CHG: ("Button", (216, 136, 75, 25), "Set to", False,
             lambda s: s & BS_TYPEMASK == BS_OWNERDRAW and s & WS_TABSTOP),
}


# --- images, with the standard library only ---------------------------------

class Image:
    """An RGB image read from a binary PPM."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    @classmethod
    def load(cls, path, crop=None):
        """Reads any image ImageMagick reads, cropped to (left, top, width, height)."""
        argv = [CONVERT, path]
        if crop:
            argv += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1]), "+repage"]
        data = subprocess.run(argv + ["-depth", "8", "ppm:-"], check=True,
                              stdout=subprocess.PIPE).stdout
        fields, pos = [], 0
        while len(fields) < 4:  # magic, width, height, maximum
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit PPM")
        width, height = int(fields[1]), int(fields[2])
        raw = data[pos + 1:pos + 1 + 3 * width * height]
        return cls(width, height, [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)])

    def at(self, x, y):
        return self.pixels[y * self.width + x]

    def count(self, test):
        return sum(1 for p in self.pixels if test(p))


def is_red(p):
    return p[0] >= 180 and p[1] <= 80 and p[2] <= 80


def is_green(p):
    return p[1] >= 96 and p[0] <= 64 and p[2] <= 64


def is_grey(p):
    return max(p) - min(p) <= 16 and 64 <= p[0] <= 200


def _unmatched(image, other, tolerance):
    bad = 0
    for y in range(image.height):
        for x in range(image.width):
            p = image.at(x, y)
            if not any(max(abs(a - b) for a, b in zip(p, other.at(ox, oy))) <= tolerance
                       for oy in range(max(0, y - 1), min(image.height, y + 2))
                       for ox in range(max(0, x - 1), min(image.width, x + 2))):
                bad += 1
    return bad


def mismatches(actual, reference, tolerance=48):
    """Pixels of either image with no pixel of about the same colour within
    one step in the other: a glyph drawn a sub-pixel apart passes, a control
    that moved or went missing does not (both ways, or a missing dark frame
    would match the background beside it)."""
    if (actual.width, actual.height) != (reference.width, reference.height):
        return actual.width * actual.height
    return _unmatched(actual, reference, tolerance) + _unmatched(reference, actual, tolerance)


def allowed_mismatches(image):
    """About 0.05 % of the pixels: a control moved by two pixels is several times more."""
    return image.width * image.height // 2000


def capture_client(session, path, control=None):
    """Screenshot of the main window's client area (or of one control) as an Image."""
    window = session.dump()
    origin = window.raw["client_origin"]
    if control is None:
        rect = window.raw["client"]
    else:
        rect = window[control]["rect"]
    session.screenshot(path)
    return Image.load(path, (origin["left"] + rect["left"], origin["top"] + rect["top"],
                             rect["width"], rect["height"]))


def show_window(session, dpi):
    """The scene of the reference images: two profiles, nothing selected."""
    session.set_dpi(dpi)
    session.install_game(profiles=PROFILES)
    session.start_tool()
    session.no_box()


# --- tests --------------------------------------------------------------------

class LookTest(SessionTestCase):

    def setUp(self):
        show_window(self.session, 96)

    def shot(self, name):
        # Kept for a look when a test fails: QUILLANE_LOOK_SHOTS names a folder.
        folder = os.environ.get("QUILLANE_LOOK_SHOTS") or self.session.dir
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, name)

    def test_window_and_every_control_at_its_place(self):
        window = self.session.dump()
        outer = window.raw["rect"]
        self.assertEqual((outer["width"], outer["height"]), (341, 196))
        self.assertAlmostEqual(outer["left"], (SCREEN[0] - 341) // 2, delta=1)
        self.assertAlmostEqual(outer["top"], (SCREEN[1] - 196) // 2, delta=1)
        style = window.raw["style"]
        self.assertTrue(style & WS_THICKFRAME and style & WS_SYSMENU and
                        style & WS_CAPTION == WS_CAPTION)
        self.assertEqual(sorted(window.controls), sorted(CONTROLS))
        for control_id, (cls, place, text, enabled, style_ok) in CONTROLS.items():
            with self.subTest(control=control_id):
                c = window[control_id]
                self.assertEqual((c["class"], c["text"], c["enabled"]), (cls, text, enabled))
                rect = c["rect"]
                actual = (rect["left"], rect["top"], rect["width"], rect["height"])
                for got, want in zip(actual, place):
                    if want is not None:
                        self.assertEqual(got, want, actual)
                self.assertTrue(style_ok(c["style"]), hex(c["style"]))

    def test_labels_fit_their_text_and_do_not_overlap(self):
        window = self.session.dump()
        label1, label2 = window[ID_LABEL1]["rect"], window[ID_LABEL2]["rect"]
        # A stand-in face wider than the original grows the label, never shrinks
        # it below the place the text had there.
        self.assertGreaterEqual(label1["width"], 80)
        self.assertGreaterEqual(window[ID_LABEL3]["rect"]["width"], 57)
        self.assertEqual(label2["left"], label1["left"] + label1["width"])
        # The caption's last character, the colon, is drawn: dark pixels in the
        # label's last few columns.
        image = capture_client(self.session, self.shot("label1.png"), ID_LABEL1)
        last = [image.at(x, y) for x in range(image.width - 4, image.width)
                for y in range(image.height)]
        self.assertTrue(any(max(p) < 100 for p in last))

    def test_tab_order_and_keys_on_the_button(self):
        s = self.session
        self.assertEqual(s.dump().focus_id, ID_PROFLIST)
        # While the button is disabled Tab skips it.
        for expected in (ID_PROFNM, ID_PROFLIST):
            s.key("tab")
            self.assertEqual(s.dump().focus_id, expected)
        s.type("Somebody")
        for expected in (ID_CHG, ID_PROFLIST, ID_PROFNM, ID_CHG):
            s.key("tab")
            self.assertEqual(s.dump().focus_id, expected)
        # Space and Enter on the focused owner-drawn button both press it.
        for key in ("space", "enter"):
            with self.subTest(key=key):
                s.key(key)
                self.assertBox(s.box(), "Best\u00e4tigung", CONFIRM, ("&Ja", "&Nein"))
                s.answer("&Nein")
                s.no_box()
                self.assertEqual(s.dump().focus_id, ID_CHG)

    def test_button_is_red_with_a_check_mark_and_grey_when_disabled(self):
        s = self.session
        disabled = capture_client(s, self.shot("chg-off.png"), ID_CHG)
        s.type("Somebody")
        enabled = capture_client(s, self.shot("chg-on.png"), ID_CHG)
        self.assertGreater(enabled.count(is_red), 20)
        self.assertGreater(enabled.count(is_green), 20)
        self.assertEqual(disabled.count(is_red), 0)
        self.assertEqual(disabled.count(is_green), 0)
        self.assertGreater(disabled.count(is_grey), 40)

    def test_window_matches_the_reference(self):
        image = capture_client(self.session, self.shot("window-96.png"))
        reference = Image.load(os.path.join(REFERENCE_DIR, "window-96.png"))
        self.assertLessEqual(mismatches(image, reference), allowed_mismatches(image),
                             "compare %s with the reference" % self.shot("window-96.png"))


class DpiTest(SessionTestCase):
    """At 120 and 144 dpi the window and its controls grow with the font."""

    def tearDown(self):
        super().tearDown()
        self.session.set_dpi(96)

    def test_window_and_controls_scale(self):
        s = self.session
        for dpi in (120, 144):
            with self.subTest(dpi=dpi):
                show_window(s, dpi)
                window = s.dump()
                scale = dpi / 96
                client = window.raw["client"]
                # The client area scales; the frame is the system's at that dpi,
                # and the 96-dpi frame it is taken from is an estimate.
                self.assertAlmostEqual(client["width"], 333 * scale, delta=6)
                self.assertAlmostEqual(client["height"], 169 * scale, delta=6)
                for control_id, (_, place, _, _, _) in CONTROLS.items():
                    rect = window[control_id]["rect"]
                    actual = (rect["left"], rect["top"], rect["width"], rect["height"])
                    for got, want in zip(actual, place):
                        if want is not None:
                            self.assertAlmostEqual(got, want * scale, delta=1.5,
                                                   msg="%d: %s" % (control_id, actual))
                # Text stays crisp and whole: the same picture as the reference
                # made at that dpi.
                name = "window-%d.png" % dpi
                image = capture_client(s, os.path.join(s.dir, name))
                reference = Image.load(os.path.join(REFERENCE_DIR, name))
                self.assertLessEqual(mismatches(image, reference), allowed_mismatches(image))
                s.stop_tool()


if __name__ == "__main__":
    unittest.main()
