#!/usr/bin/env python3
"""Builds the Debian package with CPack and checks its file list (dpkg-deb -c), its control
fields (dpkg-deb -f), that the programs in it are stripped, and lintian's verdict."""
import argparse
import pathlib
import re
import shutil
import subprocess
import tempfile

from package_checks import ICON_SIZES, check_gzip_without_stamp, require_tools, run


def expected_files(app_id):
    files = {
        "./usr/bin/quillon",
        "./usr/bin/quillon-convert",
        f"./usr/share/applications/{app_id}.desktop",
        f"./usr/share/metainfo/{app_id}.metainfo.xml",
        f"./usr/share/icons/hicolor/scalable/apps/{app_id}.svg",
        "./usr/share/man/man1/quillon.1.gz",
        "./usr/share/man/man1/quillon-convert.1.gz",
        "./usr/share/doc/quillon/copyright",
        "./usr/share/doc/quillon/changelog.gz",
    }
    files |= {f"./usr/share/icons/hicolor/{size}x{size}/apps/{app_id}.png" for size in ICON_SIZES}
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    require_tools([("dpkg-deb", "dpkg"), ("dpkg-shlibdeps", "dpkg-dev"), ("readelf", "binutils")])

    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    with tempfile.TemporaryDirectory(prefix="quillon-package-") as temp:
        out = pathlib.Path(temp)
        assert run([args.cpack, "-G", "DEB", "--config", args.config, "-B", out]).returncode == 0
        deb = out / f"quillon_{args.version}_{arch}.deb"
        assert deb.is_file(), f"no {deb.name} in {sorted(p.name for p in out.iterdir())}"

        # Fields.
        result = run(["dpkg-deb", "-f", deb])
        assert result.returncode == 0
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", result.stdout, re.MULTILINE))
        for name, value in (("Package", "quillon"), ("Version", args.version),
                            ("Architecture", arch), ("Section", "sound"),
                            ("Priority", "optional")):
            assert fields.get(name) == value, f"{name}: {fields.get(name)!r}, wanted {value!r}"
        assert re.fullmatch(r".+ <[^@ ]+@[^@ ]+>", fields.get("Maintainer", "")), fields
        depends = {re.split(r"[ (]", item.strip())[0] for item in fields["Depends"].split(",")}
        wanted = {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                  "fonts-liberation"}
        assert wanted <= depends, f"Depends lacks {wanted - depends}"
        assert not any("asan" in name or "ubsan" in name for name in depends), depends
        description = result.stdout.split("Description: ", 1)[1].splitlines()
        extended = [line for line in description[1:] if line.startswith(" ")]
        assert "impulse response" in description[0] and len(extended) >= 3, description
        assert any("quillon-convert" in line for line in extended), description

        # Files: exactly the expected ones, owned by root, with the usual modes.
        result = run(["dpkg-deb", "-c", deb])
        assert result.returncode == 0
        files = {}
        for line in result.stdout.splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            assert owner == "root/root", line
            assert path.startswith("./usr/"), line
            if not mode.startswith("d"):
                files[path] = mode
            else:
                assert mode == "drwxr-xr-x", line
        assert set(files) == expected_files(args.app_id), \
            f"unexpected {set(files) - expected_files(args.app_id)}, " \
            f"missing {expected_files(args.app_id) - set(files)}"
        for path, mode in files.items():
            wanted_mode = "-rwxr-xr-x" if path.startswith("./usr/bin/") else "-rw-r--r--"
            assert mode == wanted_mode, f"{path} has mode {mode}"

        # The programs are stripped; compressed files carry no time stamp.
        tree = out / "tree"
        assert run(["dpkg-deb", "-x", deb, tree]).returncode == 0
        for program in ("quillon", "quillon-convert"):
            sections = run(["readelf", "-S", "-W", tree / "usr/bin" / program]).stdout
            for section in (".symtab", ".debug_info", ".comment"):
                assert f" {section} " not in sections, f"{program} still has {section}"
        changelog = check_gzip_without_stamp(tree / "usr/share/doc/quillon/changelog.gz")
        assert changelog.startswith(f"quillon ({args.version}) "), changelog[:40]
        for page in ("quillon.1.gz", "quillon-convert.1.gz"):
            check_gzip_without_stamp(tree / "usr/share/man/man1" / page)

        # lintian: no error and no warning (information tags are printed, not failed on).
        if shutil.which("lintian"):
            result = run(["lintian", "--info", "--fail-on", "error,warning", deb])
            tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
            assert result.returncode == 0 and not tags, f"lintian: {tags}"
        else:
            print("lintian (Debian package lintian) is not installed: its check is left out")
    print(f"{deb.name} checked.")


if __name__ == "__main__":
    main()
