"""Opening packages of every kind and reading their tables and export data."""

import os
import re
import shutil
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import kestrune

KINDS = [
    # file, compression kind, method, chunks
    ("Sample.upk", "none", None, 0),
    ("SampleCompressed.upk", "chunks", "lzo", 2),
    ("SampleZlib.upk", "chunks", "zlib", 2),
    ("SampleWholeFile.upk", "whole-file", "lzo", 0),
]


@pytest.mark.parametrize("name,kind,method,chunks", KINDS)
def test_every_kind_reads_as_the_uncompressed_package(samples, name, kind, method, chunks):
    plain = (samples / "Sample.upk").read_bytes()
    with kestrune.open(samples / name) as pkg:
        s = pkg.summary
        assert (s.compression.kind, s.compression.method, s.compression.chunks) == (kind, method, chunks)
        assert s.compression.uncompressed_size == len(plain)
        assert s.file_size == (samples / name).stat().st_size
        # The figures `kestrune info` shows for the sample, the same for every kind.
        assert (s.file_version, s.licensee_version, s.folder_name) == (868, 0, "None")
        assert (s.name_count, s.name_offset) == (248, 105)
        assert (s.import_count, s.import_offset, s.export_count, s.export_offset) == (7, 5765, 300, 5961)
        assert s.depends_offset == 27533
        exports = pkg.exports
        assert len(exports) == 300 and len(pkg.names) == 248 and len(pkg.imports) == 7
        # Every export's bytes are those at its offset of the uncompressed form.
        for e in exports:
            assert e.read() == plain[e.offset : e.offset + e.size], e


def test_export_records(samples):
    with kestrune.open(samples / "Sample.upk") as pkg:
        exports = pkg.exports
        first, last = exports[0], exports[-1]
        assert [e.number for e in exports] == list(range(1, 301))
        assert (first.path, first.name, first.class_name, first.outer) == ("SampleScript", "SampleScript", "Class", 0)
        assert (first.file, first.fallback, first.size, first.offset) == ("SampleScript.Class", False, 286, 27533)
        assert first.flags == 0x7000000770000006
        assert (last.file, last.fallback, last.size, last.class_name) == (".300/300.Texture", True, 2048, "Texture")
        # An export inside a group: its outer is the group's export, its path the group's
        # path and its own name.
        gale = exports[295]
        assert (gale.path, gale.name, gale.file) == ("Sounds.Effects.Gale", "Gale", "Sounds/Effects/Gale.SoundClip")
        outer = exports[gale.outer - 1]
        assert outer.path == "Sounds.Effects"
        # Names with a number carry their suffix, as the path does.
        numbered = [e for e in exports if re.search(r"_\d+$", e.name)]
        assert numbered and all(e.path.endswith("." + e.name) or e.path == e.name for e in numbered)
        assert pkg.names[:3] == ["None", "Core", "Package"]
        imp = pkg.imports[1]
        assert (imp.number, imp.name, imp.class_package, imp.class_name, imp.outer) == (2, "Package", "Core", "Class", -1)


def test_find_by_object_path(samples):
    with kestrune.open(samples / "Sample.upk") as pkg:
        gale = pkg.find("Sounds.Effects.Gale")
        assert gale.number == 296 and gale is pkg.exports[295]
        # Two exports share this path: the first one is found.
        assert pkg.find("Characters.Creatures.Tower_Moss").fallback is False
        # Paths are matched exactly: letter case counts, and a file name is no object path.
        assert pkg.find("Interface.Fonts.mist").number == 298
        for absent in ["Sounds.Effects.gale", "Sounds/Effects/Gale.SoundClip", ""]:
            with pytest.raises(KeyError):
                pkg.find(absent)


@pytest.mark.parametrize(
    "content,kind,message",
    [
        (None, "open", "cannot open package: No such file or directory"),
        (b"hello world" * 10, "not-package", "not a package: the file does not begin with the package tag"),
    ],
)
def test_open_failures_raise_the_tools_words(tmp_path, content, kind, message):
    path = tmp_path / "Broken.upk"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(kestrune.Error) as caught:
        kestrune.open(path)
    assert str(caught.value) == message
    assert caught.value.kind == kind and caught.value.code < 0


def test_export_past_the_end_of_a_cut_package(samples, tmp_path):
    # The tables are whole, the data stop at 900,000 bytes: export 207 is the first cut off.
    cut = tmp_path / "Cut.upk"
    cut.write_bytes((samples / "Sample.upk").read_bytes()[:900000])
    with kestrune.open(cut) as pkg:
        assert len(pkg.exports[205].read()) == pkg.exports[205].size
        with pytest.raises(kestrune.Error, match=r"^damaged package: export 207's data run past the end of the file$"):
            pkg.exports[206].read()


def test_closing(samples, tmp_path, monkeypatch):
    # A compressed package is expanded into a private temporary folder: closing removes it.
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    monkeypatch.setenv("TMPDIR", str(scratch))
    with kestrune.open(samples / "SampleZlib.upk") as pkg:
        export = pkg.exports[0]
        assert os.listdir(scratch)
    assert pkg.closed and os.listdir(scratch) == []
    with pytest.raises(ValueError, match="closed"):
        export.read()
    assert export.path == "SampleScript"   # what was read stays readable
    pkg.close()                            # twice is harmless
    # A package never closed is closed when it is collected.
    pkg = kestrune.open(samples / "SampleWholeFile.upk")
    assert os.listdir(scratch)
    del pkg
    import gc

    gc.collect()
    assert os.listdir(scratch) == []


def test_paths(samples, tmp_path):
    # Non-ASCII file names, a pathlib.Path, a str and bytes all name the same file.
    target = tmp_path / "Pâquet ünd 包.upk"
    shutil.copyfile(samples / "Sample.upk", target)
    for given in (target, str(target), os.fsencode(target)):
        with kestrune.open(given) as pkg:
            assert pkg.summary.export_count == 300


def test_reading_from_several_threads(samples):
    with kestrune.open(samples / "SampleCompressed.upk") as pkg:
        exports = pkg.exports
        alone = [e.read() for e in exports]
        with ThreadPoolExecutor(8) as pool:
            together = list(pool.map(lambda e: e.read(), exports * 4))
        assert together == alone * 4


def test_version_is_the_librarys():
    cmake = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    assert kestrune.__version__ == re.search(r"project\(Kestrune VERSION ([0-9.]+)", cmake).group(1)


def test_public_names_are_documented():
    import inspect

    for name in kestrune.__all__:
        thing = getattr(kestrune, name)
        if name.startswith("__"):
            continue
        assert inspect.getdoc(thing), name
        if inspect.isclass(thing):
            for attr, member in vars(thing).items():
                if not attr.startswith("_") and callable(member):
                    assert inspect.getdoc(member), "%s.%s" % (name, attr)


def test_bulk_and_one_by_one_tables_agree(samples, monkeypatch):
    # The export table comes from the library's bulk calls, read by word positions; the
    # one-call-per-export way (a library without them) must give the very same fields.
    from kestrune import _package

    fields = ("number", "name", "class_name", "outer", "path", "file", "fallback", "size", "offset", "flags")

    def table(bulk):
        monkeypatch.setattr(_package, "_BULK", bulk)
        with kestrune.open(samples / "SampleWholeFile.upk") as pkg:
            return [tuple(getattr(e, f) for f in fields) for e in pkg.exports]

    assert _package._BULK, "this library has the bulk calls"
    assert table(True) == table(False)


def test_read_into_a_reused_buffer(samples):
    import array

    with kestrune.open(samples / "SampleCompressed.upk") as pkg:
        exports = pkg.exports
        largest = max(e.size for e in exports)
        buffer = bytearray(largest + 3)
        for e in exports:
            assert e.read_into(buffer) == e.size
            assert buffer[: e.size] == e.read(), e
        # Any writable bytes-like object; its items need not be bytes.
        words = array.array("I", bytes((largest // 4 + 1) * 4))
        big = max(exports, key=lambda e: e.size)
        assert big.read_into(words) == big.size and words.tobytes()[: big.size] == big.read()
        with pytest.raises(ValueError, match="the buffer holds 10 bytes"):
            big.read_into(bytearray(10))
        with pytest.raises(TypeError, match="writable"):
            big.read_into(bytes(largest))
