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
            rows = [", ".join(str(b) for b in data[i:i + 24]) for i in range(0, len(data), 24)]
            arrays.append("const unsigned char data%d[] = {\n    %s};" % (index, ",\n    ".join(rows)))
            entries.append("    {%s, data%d, %d}," % (literal(":" + prefix + "/" + alias), index,
                                                     len(data)))
    lines = [
        "// Made by formkit/formgen.py from %s: edit that file, not this one."
        % os.path.basename(qrc_path),
        '#include "formkit/win32/native.h"',
        "",
        "namespace {",
        "",
    ]
    lines += arrays
    lines += ["", "const TResource resources[] = {"] + entries + ["};", ""]
    lines += ["const bool registered = (RegisterResources(resources, %d), true);" % len(entries)]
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
