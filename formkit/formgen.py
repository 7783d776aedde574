#!/usr/bin/env python3
"""Turns the forms' Qt Designer files into code for formkit, on either of its sides.

    formgen.py form FORM.ui OUT.h          class Ui::<form class> with setupUi(form)
    formgen.py resources LIST.qrc OUT.cpp  the files a .qrc lists, compiled in (Win32 side)

The generated setupUi creates the controls and sets them up through formkit's interface only,
so the same code builds on Qt and on Win32. Every property, signal and widget class of the .ui
file must be known here: anything else stops the build instead of being dropped silently.
"""

import os
import sys
import xml.etree.ElementTree as ET

CONTROL_CLASSES = {"TButton", "TBitBtn", "TCheckBox", "TProgressBar", "TMemo"}
ANCHORS = {"akLeft", "akTop", "akRight", "akBottom"}
SIGNALS = {"Click(TObject*)": "OnClick"}


class FormError(Exception):
    pass


def literal(text):
    """A C++ string literal of UTF-8 text (octal escapes, which never run into what follows)."""
    out = ['"']
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char == '"' or char == "\\":
            out.append("\\" + char)
        elif char == "\n":
            out.append("\\n")
        elif 0x20 <= byte < 0x7F and char != "?":  # no trigraphs either
            out.append(char)
        else:
            out.append("\\%03o" % byte)
    out.append('"')
    return "".join(out)


def integer(element, name):
    child = element.find(name)
    if child is None or child.text is None:
        raise FormError("missing <%s>" % name)
    return int(child.text)


def boolean(value):
    if value.text not in ("true", "false"):
        raise FormError("not a boolean: %r" % value.text)
    return "true" if value.text == "true" else "false"


def string(value):
    if value.tag != "string":
        raise FormError("expected a string, found <%s>" % value.tag)
    return value.text or ""


def font_calls(value):
    calls = []
    for part in value:
        if part.tag == "family":
            calls.append("SetFontName(%s)" % literal(part.text or ""))
        elif part.tag == "bold":
            calls.append("SetFontBold(%s)" % boolean(part))
        else:
            raise FormError("font <%s> is not supported: give heights with FontHeight" % part.tag)
    return calls


def property_calls(prop, is_form):
    """formkit calls for one <property>, without the object they are made on."""
    name = prop.get("name")
    values = list(prop)
    if len(values) != 1:
        raise FormError("property %s has no single value" % name)
    value = values[0]
    if name == "geometry":
        x, y = integer(value, "x"), integer(value, "y")
        w, h = integer(value, "width"), integer(value, "height")
        if is_form:
            return ["SetClientSize(%d, %d)" % (w, h)]
        return ["SetBounds(%d, %d, %d, %d)" % (x, y, w, h)]
    if name == "minimumSize" and is_form:
        return ["SetMinClientSize(%d, %d)" % (integer(value, "width"), integer(value, "height"))]
    if name == "windowTitle" and is_form:
        return ["SetCaption(%s)" % literal(string(value))]
    if name == "font":
        return font_calls(value)
    if name == "FontHeight":
        return ["SetFontHeight(%d)" % int(value.text)]
    if name == "Position" and is_form:
        return ["SetPosition(%s)" % literal(string(value))]
    if name == "ActiveControl" and is_form:
        return ["SetActiveControl(%s)" % literal(string(value))]
    if name == "acceptDrops" and is_form:
        return ["SetAcceptFiles(%s)" % boolean(value)]
    if is_form:
        raise FormError("form property %s is not supported" % name)
    if name == "Anchors":
        kinds = [k.strip() for k in string(value).replace("[", "").replace("]", "").split(",")]
        kinds = [k for k in kinds if k]
        unknown = set(kinds) - ANCHORS
        if unknown:
            raise FormError("unknown anchors %s" % ", ".join(sorted(unknown)))
        return ["SetAnchors(%s)" % (" | ".join(kinds) if kinds else "0")]
    if name == "FontColor":
        return ["SetFontColor(%d, %d, %d)" % (integer(value, "red"), integer(value, "green"),
                                              integer(value, "blue"))]
    if name == "text":
        return ["SetCaption(%s)" % literal(string(value))]
    if name == "icon":
        path = value.findtext("normaloff") or (value.text or "")
        return ["SetGlyph(%s)" % literal(path.strip())]
    if name == "iconSize":
        return ["SetGlyphSize(%d, %d)" % (integer(value, "width"), integer(value, "height"))]
    if name == "accessibleName":
        return ["SetAccessibleName(%s)" % literal(string(value))]
    if name == "toolTip":
        return ["SetHint(%s)" % literal(string(value))]
    if name == "plainText":
        return ["SetText(%s)" % literal(string(value))]
    if name == "readOnly":
        return ["SetReadOnly(%s)" % boolean(value)]
    if name == "Cancel":
        return ["SetCancel(%s)" % boolean(value)]
    if name == "verticalScrollBarPolicy":
        policies = {"Qt::ScrollBarAlwaysOn": "ssVertical", "Qt::ScrollBarAlwaysOff": "ssNone"}
        if value.text not in policies:
            raise FormError("scroll bar policy %s is not supported" % value.text)
        return ["SetScrollBars(%s)" % policies[value.text]]
    raise FormError("property %s is not supported" % name)


def generate_form(ui_path):
    root = ET.parse(ui_path).getroot()
    form_class = root.findtext("class")
    form = root.find("widget")
    if form is None or form.get("class") != "TForm" or form.get("name") != form_class:
        raise FormError("the top widget must be a TForm named %s" % form_class)

    members = []
    body = ["form->SetName(%s);" % literal(form_class)]
    for prop in form.findall("property"):
        body += ["form->%s;" % call for call in property_calls(prop, True)]
    for child in form:
        if child.tag in ("property",):
            continue
        if child.tag == "layout":
            raise FormError("layouts are not supported: place controls with geometry and Anchors")
        if child.tag != "widget":
            raise FormError("<%s> in the form is not supported" % child.tag)
        cls, name = child.get("class"), child.get("name")
        if cls not in CONTROL_CLASSES:
            raise FormError("control class %s is not supported" % cls)
        if child.find("widget") is not None:
            raise FormError("%s: controls inside controls are not supported" % name)
        members.append((cls, name))
        body.append("%s = new %s(form);" % (name, cls))
        body.append("%s->SetName(%s);" % (name, literal(name)))
        for prop in child.findall("property"):
            body += ["%s->%s;" % (name, call) for call in property_calls(prop, False)]

    names = {name for _, name in members}
    tabstops = [t.text for t in root.findall("tabstops/tabstop")]
    for stop in tabstops:
        if stop not in names:
            raise FormError("tab stop %s is not a control" % stop)
    if tabstops:
        body.append("form->SetTabOrder({%s});" % ", ".join(tabstops))

    for connection in root.findall("connections/connection"):
        sender = connection.findtext("sender")
        signal = connection.findtext("signal")
        receiver = connection.findtext("receiver")
        slot = connection.findtext("slot")
        if sender not in names or receiver != form_class or signal not in SIGNALS:
            raise FormError("connection %s.%s -> %s.%s is not supported"
                            % (sender, signal, receiver, slot))
        handler = slot.split("(")[0]
        body.append("%s->%s = [form](TObject *Sender) { form->%s(Sender); };"
                    % (sender, SIGNALS[signal], handler))

    lines = [
        "// Made by formkit/formgen.py from %s: edit that file, not this one."
        % os.path.basename(ui_path),
        "#pragma once",
        "",
        '#include "formkit/controls.h"',
        "",
        "namespace Ui {",
        "",
        "using namespace formkit;",
        "",
        "class %s {" % form_class,
        "  public:",
    ]
    lines += ["    %s *%s = nullptr;" % (cls, name) for cls, name in members]
    lines += ["", "    template <class Form> void setupUi(Form *form) {"]
    lines += ["        " + statement for statement in body]
    lines += ["    }", "};", "", "} // namespace Ui", ""]
    return "\n".join(lines)


def generate_resources(qrc_path):
    """The files a .qrc lists, compiled in by their paths: their bytes, and for an XPM file
    (a button's picture) its pixels, read here, as premultiplied 0xAARRGGBB values row by row
    from the top (what a DIB section takes)."""
    names = {"black": 0x000000, "white": 0xFFFFFF, "red": 0xFF0000, "green": 0x00FF00,
             "blue": 0x0000FF, "yellow": 0xFFFF00, "cyan": 0x00FFFF, "magenta": 0xFF00FF,
             "gray": 0xBEBEBE, "grey": 0xBEBEBE, "navy": 0x000080, "maroon": 0xB03060,
             "darkgray": 0xA9A9A9, "lightgray": 0xD3D3D3}

    def strings(text):
        # The string literals of a C source, in order, comments skipped.
        found, i = [], 0
        while i < len(text):
            if text.startswith("/*", i):
                end = text.find("*/", i + 2)
                i = len(text) if end < 0 else end + 2
            elif text.startswith("//", i):
                end = text.find("\n", i)
                i = len(text) if end < 0 else end
            elif text[i] == '"':
                value, i = [], i + 1
                while i < len(text) and text[i] != '"':
                    if text[i] == "\\" and i + 1 < len(text):
                        i += 1
                    value.append(text[i])
                    i += 1
                found.append("".join(value))
                i += 1
            else:
                i += 1
        return found

    def colour(path, value):
        name = value.lower()
        if name in ("none", "transparent"):
            return 0
        if name.startswith("#"):
            digits = name[1:]
            if (not digits or len(digits) % 3 or len(digits) > 12
                    or any(c not in "0123456789abcdef" for c in digits)):
                raise FormError("%s: not an XPM colour: %s" % (path, value))
            size = len(digits) // 3
            # The top 8 bits of each channel (one digit: repeated).
            channels = [(digits[k * size:(k + 1) * size] * 2)[:2] for k in range(3)]
            return 0xFF000000 | int("".join(channels), 16)
        compact = name.replace(" ", "")
        if compact not in names:
            raise FormError("%s: not an XPM colour: %s" % (path, value))
        return 0xFF000000 | names[compact]

    def xpm_pixels(path, data):
        # An XPM file ("w h ncolors cpp", colour lines, then the pixel rows).
        try:
            found = strings(data.decode("latin-1"))
            header = found[0].split()
            width, height, colours, cpp = (int(word) for word in header[:4])
        except (IndexError, ValueError):
            raise FormError("%s is not an XPM file" % path)
        if (width <= 0 or height <= 0 or colours <= 0 or not 0 < cpp <= 4 or width > 4096
                or height > 4096 or len(found) < 1 + colours + height):
            raise FormError("%s is not an XPM file" % path)
        palette = {}
        for line in found[1:1 + colours]:
            if len(line) < cpp:
                raise FormError("%s: a colour line is too short" % path)
            # Keys ("c" colour, "g" grey, "g4", "m" mono, "s" symbol), each followed by a value
            # of one or more words; the colour one is preferred.
            values, key = {}, None
            for word in line[cpp:].split():
                if word in ("c", "g", "g4", "m", "s"):
                    key = word
                    values.setdefault(key, [])
                elif key:
                    values[key].append(word)
            chosen = next((" ".join(values[k]) for k in ("c", "g", "g4", "m") if values.get(k)),
                          None)
            if chosen is None:
                raise FormError("%s: a colour line has no colour" % path)
            palette[line[:cpp]] = colour(path, chosen)
        pixels = []
        for row in found[1 + colours:1 + colours + height]:
            if len(row) < width * cpp:
                raise FormError("%s: a row is too short" % path)
            for x in range(width):
                key = row[x * cpp:(x + 1) * cpp]
                if key not in palette:
                    raise FormError("%s: a pixel of no colour" % path)
                pixels.append(palette[key])
        return width, height, pixels

    root = ET.parse(qrc_path).getroot()
    base = os.path.dirname(os.path.abspath(qrc_path))
    arrays, entries = [], []
    for group in root.findall("qresource"):
        prefix = (group.get("prefix") or "/").rstrip("/")
        for item in group.findall("file"):
            alias = item.get("alias") or item.text
            with open(os.path.join(base, item.text), "rb") as f:
                data = f.read()
            index = len(entries)
            path = literal(":" + prefix + "/" + alias)
            if item.text.lower().endswith(".xpm"):
                width, height, pixels = xpm_pixels(item.text, data)
                rows = [", ".join("0x%08X" % p for p in pixels[i:i + 8])
                        for i in range(0, len(pixels), 8)]
                arrays.append("const uint32_t pixels%d[] = {\n    %s};"
                              % (index, ",\n    ".join(rows)))
                entries.append("    {%s, nullptr, 0, %d, %d, pixels%d}," % (path, width, height,
                                                                           index))
                continue
            rows = [", ".join(str(b) for b in data[i:i + 24]) for i in range(0, len(data), 24)]
            arrays.append("const unsigned char data%d[] = {\n    %s};" % (index, ",\n    ".join(rows)))
            entries.append("    {%s, data%d, %d}," % (path, index, len(data)))
    lines = [
        "// Made by formkit/formgen.py from %s: edit that file, not this one."
        % os.path.basename(qrc_path),
        '#include "formkit/win32/native.h"',
        "",
        "#include <cstdint>",
        "",
        "namespace {",
        "",
        "using formkit::TResource;",
        "",
    ]
    lines += arrays
    lines += ["", "const TResource resources[] = {"] + entries + ["};", ""]
    lines += ["const bool registered = (formkit::RegisterResources(resources, %d), true);"
              % len(entries)]
    lines += ["", "} // namespace", ""]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("form", "resources"):
        sys.stderr.write(__doc__)
        return 2
    try:
        text = generate_form(argv[2]) if argv[1] == "form" else generate_resources(argv[2])
    except (FormError, ET.ParseError, OSError) as error:
        sys.stderr.write("%s: %s\n" % (argv[2], error))
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(argv[3])), exist_ok=True)
    with open(argv[3] + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(argv[3] + ".tmp", argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
