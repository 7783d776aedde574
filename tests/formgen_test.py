#!/usr/bin/env python3
"""formkit/formgen.py: what it makes of a form's Designer file, and what it refuses.

Usage: formgen_test.py FORMGEN CXX"""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

FORMGEN = CXX = None

FORM = """<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>TForm9</class>
 <widget class="TForm" name="TForm9">
  <property name="geometry"><rect><x>0</x><y>0</y><width>200</width><height>100</height></rect></property>
  <property name="windowTitle"><string>%s</string></property>
  %s
 </widget>
 %s
</ui>
"""

BUTTON = """<widget class="TButton" name="Button1">
   <property name="geometry"><rect><x>8</x><y>9</y><width>75</width><height>25</height></rect></property>
   %s
  </widget>"""


def generate(text, kind="form"):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "form.ui" if kind == "form" else "list.qrc")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        out = os.path.join(folder, "out", "ui_form.h")
        run = subprocess.run([sys.executable, FORMGEN, kind, source, out], capture_output=True,
                             text=True)
        code = pathlib.Path(out).read_text(encoding="utf-8") if run.returncode == 0 else None
        return run.returncode, run.stderr, code, os.listdir(folder)


class Refused(unittest.TestCase):
    """What the Win32 side could not show stops the build with a line naming it, and writes
    nothing."""
    CASES = [
        ("unknown property", BUTTON % '<property name="flat"><bool>true</bool></property>', "",
         "property flat"),
        ("unknown class", '<widget class="QSlider" name="S"/>', "", "control class QSlider"),
        ("layout", "<layout class='QVBoxLayout' name='l'/>", "", "layouts"),
        ("point size", BUTTON % "<property name='font'><font><pointsize>9</pointsize></font></property>",
         "", "font <pointsize>"),
        ("unknown anchor", BUTTON % "<property name='Anchors' stdset='0'><string>akMiddle</string></property>",
         "", "akMiddle"),
        ("tab stop of no control", BUTTON % "",
         "<tabstops><tabstop>Button7</tabstop></tabstops>", "tab stop Button7"),
        ("unknown signal", BUTTON % "",
         "<connections><connection><sender>Button1</sender><signal>pressed()</signal>"
         "<receiver>TForm9</receiver><slot>Go()</slot></connection></connections>", "pressed()"),
    ]

    def test_refused(self):
        for name, controls, extra, told in self.CASES:
            with self.subTest(name):
                status, error, code, left = generate(FORM % ("T", controls, extra))
                self.assertEqual(status, 1)
                self.assertIn(told, error)
                self.assertIsNone(code)
                self.assertEqual(left, ["form.ui"])  # no output folder, no partial file


class Made(unittest.TestCase):
    def test_controls_properties_tab_order_and_handlers(self):
        button = BUTTON % ("<property name='Anchors' stdset='0'><string>akRight,akBottom</string>"
                           "</property><property name='Cancel' stdset='0'><bool>true</bool>"
                           "</property><property name='text'><string>Close</string></property>")
        connection = ("<tabstops><tabstop>Button1</tabstop></tabstops><connections><connection>"
                      "<sender>Button1</sender><signal>Click(TObject*)</signal>"
                      "<receiver>TForm9</receiver><slot>Button1Click(TObject*)</slot>"
                      "</connection></connections>")
        status, error, code, _ = generate(FORM % ("Nine", button, connection))
        self.assertEqual(status, 0, error)
        body = [line.strip() for line in code.splitlines()]
        expected = [
            '#include "formkit/controls.h"',
            "using namespace formkit;",
            "TButton *Button1 = nullptr;",
            'form->SetName("TForm9");',
            "form->SetClientSize(200, 100);",
            'form->SetCaption("Nine");',
            "Button1 = new TButton(form);",
            'Button1->SetName("Button1");',
            "Button1->SetBounds(8, 9, 75, 25);",
            "Button1->SetAnchors(akRight | akBottom);",
            "Button1->SetCancel(true);",
            'Button1->SetCaption("Close");',
            "form->SetTabOrder({Button1});",
            "Button1->OnClick = [form](TObject *Sender) { form->Button1Click(Sender); };",
        ]
        self.assertEqual([line for line in body if line in expected], expected)

    def test_texts_reach_the_program_byte_for_byte(self):
        # Quotes, backslashes, a would-be trigraph, line ends, accents and a character that
        # escapes could run into.
        title = 'Say "hi" \\ ??= wìll\nnext line: ça 9'
        status, error, code, _ = generate(FORM % (title.replace("&", "&amp;"), "", ""))
        self.assertEqual(status, 0, error)
        caption = next(line for line in code.splitlines() if "SetCaption" in line)
        literal = caption.split("SetCaption(", 1)[1].rsplit(");", 1)[0]
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "p.cpp")
            with open(program, "w", encoding="utf-8") as f:
                f.write("#include <cstdio>\nint main() { std::fputs(%s, stdout); }\n" % literal)
            subprocess.run([CXX, "-std=c++20", "-Wall", "-Werror", "-o",
                            os.path.join(folder, "p"), program], check=True)
            shown = subprocess.run([os.path.join(folder, "p")], capture_output=True).stdout
        self.assertEqual(shown, title.encode("utf-8"))

    def resources(self, name, data):
        """The resources code of a .qrc listing one file `name` holding `data`, or None when
        formgen.py refuses it."""
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            qrc = os.path.join(folder, "list.qrc")
            with open(qrc, "w") as f:
                f.write('<RCC><qresource prefix="/glyphs"><file alias="one">%s</file>'
                        "</qresource></RCC>" % name)
            out = os.path.join(folder, "r.cpp")
            run = subprocess.run([sys.executable, FORMGEN, "resources", qrc, out],
                                 capture_output=True)
            if run.returncode != 0:
                self.assertIn(name, run.stderr.decode())
                return None
            return pathlib.Path(out).read_text(encoding="utf-8")

    def test_resources_are_compiled_in_with_their_paths(self):
        code = self.resources("g.png", bytes(range(256)))
        self.assertIn('{":/glyphs/one", data0, 256}', code)
        self.assertIn(", ".join(str(b) for b in range(24)), code)
        self.assertIn("RegisterResources(resources, 1)", code)

    def test_xpm_pictures_are_compiled_in_as_pixels(self):
        # Colours, transparency, two-character pixels, names and other keys than "c".
        xpm = (b'/* XPM */\nstatic const char *tiny[] = {\n/* width height colours characters */\n'
               b'"3 2 4 2",\n"  c None",\n"r. c #FF0000",\n"gg c #0f0 m white",\n'
               b'"nv s navy c #000080",\n"r.  nv",\n"ggr.  "\n};\n')
        code = self.resources("g.xpm", xpm)
        self.assertIn('{":/glyphs/one", nullptr, 0, 3, 2, pixels0}', code)
        self.assertIn("0xFFFF0000, 0x00000000, 0xFF000080, 0xFF00FF00, 0xFFFF0000, 0x00000000",
                      code)

    def test_what_is_not_an_xpm_picture_is_refused(self):
        bad = [
            b"",                                            # nothing
            b'"2 1 1 1", ". c #000000"',                    # a row missing
            b'"2 1 1 1", ". c #000000", "..", "x"',         # fine, then: see below
            b'"2 1 1 1", ". c #000000", ".x"',              # a pixel of no colour
            b'"2 1 1 1", ". c #00000", ".."',               # a colour of 5 digits
            b'"2 1 1 1", ". c nosuchcolour", ".."',         # an unknown name
            b'"0 1 1 1", ". c #000000", ""',                # no width
            b'"2 1 1 1", ".  #000000", ".."',               # no colour key
        ]
        for index, data in enumerate(bad):
            with self.subTest(case=index):
                code = self.resources("g.xpm", data)
                self.assertEqual(code is not None, index == 2)


if __name__ == "__main__":
    FORMGEN, CXX = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
