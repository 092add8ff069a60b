"""Package.write: replaced exports, every output kind, the tool's bytes, and failures that
leave nothing behind."""

import os
import shutil
import subprocess

import pytest

import kestrune
from conftest import build_dir

FONT = "Interface.Fonts.Brass_Arch"
ADDED = b"Translated text: Bonjour le monde\n"


@pytest.mark.parametrize(
    "options,kind,method",
    [
        ({}, "none", None),
        ({"compress": "lzo"}, "chunks", "lzo"),
        ({"compress": "zlib", "level": "fast", "threads": 2}, "chunks", "zlib"),
        ({"compress": "lzo", "whole_file": True}, "whole-file", "lzo"),
    ],
)
def test_write_replaces_one_export_in_every_kind(samples, tmp_path, options, kind, method):
    out = tmp_path / "Out.upk"
    with kestrune.open(samples / "SampleCompressed.upk") as pkg:
        font = pkg.find(FONT)
        new = font.read() + ADDED
        before = {e.number: e.read() for e in pkg.exports}
        assert pkg.write(out, replace={font: new}, **options) == out
    assert (tmp_path / "Out.upk.uncompressed_size").exists() == (kind == "whole-file")
    with kestrune.open(out) as again:
        assert (again.summary.compression.kind, again.summary.compression.method) == (kind, method)
        for e in again.exports:
            if e.path == FONT:
                assert e.read() == new
            elif e.class_name != "Texture":   # textures hold offsets that move with the data
                assert e.read() == before[e.number], e


def test_uncompressed_write_is_the_tools_patch(samples, tmp_path):
    # The same change through the tool: a mod folder holding the font's new bytes.
    with kestrune.open(samples / "Sample.upk") as pkg:
        font = pkg.find(FONT)
        mod = tmp_path / "mod" / font.file
        mod.parent.mkdir(parents=True)
        mod.write_bytes(font.read() + ADDED)
        # A replacement given as a file, and by number.
        pkg.write(tmp_path / "ByModule.upk", replace={font.number: mod})
    tool = build_dir() / "kestrune"
    subprocess.run([str(tool), "patch", str(samples / "Sample.upk"), str(tmp_path / "mod"), "-o",
                    str(tmp_path / "ByTool.upk"), "-q"], check=True)
    assert (tmp_path / "ByModule.upk").read_bytes() == (tmp_path / "ByTool.upk").read_bytes()


def test_write_over_an_existing_file(sample_copy, tmp_path):
    out = tmp_path / "Out.upk"
    out.write_bytes(b"old")
    with kestrune.open(sample_copy) as pkg:
        pkg.write(out, backup=True)
        assert (tmp_path / "Out.upk.bak").read_bytes() == b"old"
        pkg.write(out)   # no backup: replaced (the .bak stays as it was)
    assert out.read_bytes() == sample_copy.read_bytes()
    assert (tmp_path / "Out.upk.bak").read_bytes() == b"old"


def test_refused_replacements_write_nothing(samples, tmp_path):
    out = tmp_path / "Out.upk"
    with kestrune.open(samples / "Sample.upk") as pkg, kestrune.open(samples / "SampleZlib.upk") as other:
        cases = [
            ({other.exports[0]: b"x"}, ValueError, "another package"),
            ({301: b"x"}, ValueError, "there is no export 301"),
            ({0: b"x"}, ValueError, "there is no export 0"),
            ({"Sounds.Effects.Gale": b"x"}, TypeError, "an export is given"),
            ({1: 42}, TypeError, "a replacement is bytes"),
            ({1: tmp_path / "missing.bin"}, kestrune.Error, "missing.bin"),
        ]
        for replace, error, words in cases:
            with pytest.raises(error, match=words):
                pkg.write(out, replace=replace)
            assert not out.exists()
        with pytest.raises(ValueError, match="compress"):
            pkg.write(out, compress="lzma")
        with pytest.raises(ValueError, match="level"):
            pkg.write(out, compress="lzo", level="medium")
    assert os.listdir(tmp_path) == []


def test_failed_and_stopped_writes_leave_nothing(samples, tmp_path):
    with kestrune.open(samples / "Sample.upk") as pkg:
        with pytest.raises(kestrune.Error) as caught:
            pkg.write(tmp_path / "no" / "such" / "folder" / "Out.upk")
        assert caught.value.kind == "output"

        seen = []

        def stop_at_the_second(done, total, item):
            seen.append((done, total))
            return len(seen) >= 2

        with pytest.raises(kestrune.Error) as caught:
            pkg.write(tmp_path / "Stopped.upk", compress="lzo", progress=stop_at_the_second)
        assert caught.value.kind == "cancelled" and len(seen) == 2

        def broken(done, total, item):
            raise RuntimeError("the callback's own fault")

        with pytest.raises(RuntimeError, match="own fault"):
            pkg.write(tmp_path / "Broken.upk", progress=broken)
    assert os.listdir(tmp_path) == []
