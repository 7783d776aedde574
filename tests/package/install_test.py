#!/usr/bin/env python3
"""Installs the project into a temporary prefix, runs the desktop-entry and AppStream validators
on the installed files, and checks that the icons, the program and the manual page are where the
desktop entry and the metainfo say, with the converter for shells beside them."""
import argparse
import configparser
import os
import pathlib
import tempfile
import xml.etree.ElementTree as ElementTree

from package_checks import ICON_SIZES, check_gzip_without_stamp, png_size, require_tools, run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    require_tools([("desktop-file-validate", "desktop-file-utils"), ("appstreamcli", "appstream")])

    with tempfile.TemporaryDirectory(prefix="quillon-install-") as temp:
        prefix = pathlib.Path(temp) / "usr"
        assert run([args.cmake, "--install", args.build_dir, "--prefix", prefix]).returncode == 0
        share = prefix / "share"

        # The validators: no error, no warning (desktop-file-validate prints nothing then).
        entry_path = share / "applications" / f"{args.app_id}.desktop"
        result = run(["desktop-file-validate", entry_path])
        assert result.returncode == 0 and not (result.stdout + result.stderr).strip(), \
            "desktop-file-validate found problems"
        metainfo_path = share / "metainfo" / f"{args.app_id}.metainfo.xml"
        result = run(["appstreamcli", "validate", "--no-net", metainfo_path])
        problems = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        assert result.returncode == 0 and not problems, f"appstreamcli found problems: {problems}"

        # The desktop entry starts an installed program and names an installed icon.
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(entry_path, encoding="utf-8")
        section = entry["Desktop Entry"]
        program = section["Exec"].split()[0]
        assert section["Exec"] == f"{program} %F", section["Exec"]
        assert os.access(prefix / "bin" / program, os.X_OK), f"{program} is not installed"
        icon = section["Icon"]
        assert icon == args.app_id, icon
        apps = share / "icons" / "hicolor"
        for size in ICON_SIZES:
            png = apps / f"{size}x{size}" / "apps" / f"{icon}.png"
            assert png.is_file(), f"missing {png}"
            assert png_size(png) == (size, size), f"{png} is {png_size(png)}"
        svg = ElementTree.parse(apps / "scalable" / "apps" / f"{icon}.svg").getroot()
        assert svg.tag == "{http://www.w3.org/2000/svg}svg", svg.tag

        # The metainfo names this id, the installed desktop entry and program, this release.
        component = ElementTree.parse(metainfo_path).getroot()
        assert component.findtext("id") == args.app_id, component.findtext("id")
        launchable = component.findtext("launchable[@type='desktop-id']")
        assert (share / "applications" / launchable).is_file(), f"missing {launchable}"
        binary = component.findtext("provides/binary")
        assert binary == program, binary
        releases = [release.get("version") for release in component.iter("release")]
        assert releases and releases[0] == args.version, releases
        assert component.find("screenshots/screenshot/image") is not None, "no screenshot"

        # The converter for shells beside it, named in the metainfo too.
        converter = "quillon-convert"
        assert os.access(prefix / "bin" / converter, os.X_OK), f"{converter} is not installed"
        binaries = [element.text for element in component.iterfind("provides/binary")]
        assert binaries == [program, converter], binaries

        # The manual pages of both programs, in section 1, and the licence.
        for name, texts in ((program, (r"\-\-help", r"\-\-version", ".16bit.wav")),
                            (converter, (r"\-\-stereo", r"\-\-bits", r"\-\-rate", r"\-\-quiet",
                                         ".24bit.wav", "SIGINT"))):
            page = check_gzip_without_stamp(share / "man" / "man1" / f"{name}.1.gz")
            assert page.startswith(f".TH {name.upper()} 1 "), page[:40]
            for text in texts + ("EXIT STATUS",):
                assert text in page, f"the manual page of {name} does not mention {text}"
        copyright_text = (share / "doc" / "quillon" / "copyright").read_text(encoding="utf-8")
        assert copyright_text.startswith("Format: "), copyright_text[:40]
        assert "License: Expat" in copyright_text and "Permission is hereby granted" in copyright_text
    print("Installed files validated.")


if __name__ == "__main__":
    main()
