"""The tool's operations as functions: diff, check, compress, decompress, unpack, repack."""

import os

import pytest

import kestrune

FONT = "Interface.Fonts.Brass_Arch"


@pytest.fixture(scope="module")
def changed(samples, tmp_path_factory):
    """Sample.upk with its font Brass_Arch grown by 34 bytes."""
    out = tmp_path_factory.mktemp("changed") / "Changed.upk"
    with kestrune.open(samples / "Sample.upk") as pkg:
        font = pkg.find(FONT)
        pkg.write(out, replace={font: font.read() + b"Translated text: Bonjour le monde\n"})
    return out


def test_diff(samples, changed, tmp_path):
    same = kestrune.diff(samples / "Sample.upk", samples / "SampleZlib.upk")
    assert same.same and same.exports == [] and same.header == [] and same.extracted is None

    d = kestrune.diff(samples / "Sample.upk", changed, extract=tmp_path / "mod")
    assert not d.same
    assert d.exports == [(235, "Interface/Fonts/Brass_Arch.Font", "data", 1147, 1181)]
    number, path, change, old_size, new_size = d.exports[0]
    assert d.exports[0].path == path and (d.names, d.imports) == ([], [])
    assert d.extracted == tmp_path / "mod"
    assert (tmp_path / "mod" / path).stat().st_size == new_size

    with pytest.raises(kestrune.Error, match="No such file or directory"):
        kestrune.diff(samples / "Sample.upk", tmp_path / "Missing.upk")


def test_check(samples, tmp_path):
    assert kestrune.check(samples / "SampleWholeFile.upk") == []
    cut = tmp_path / "Cut.upk"
    cut.write_bytes((samples / "Sample.upk").read_bytes()[:900000])
    findings = kestrune.check(cut)
    assert findings[0] == (
        "export-data",
        207,
        "Interface/Menus/Brass_Thorn_0.Texture",
        "its data run past the end of the file (at 895278, 24987 bytes, the file has 900000 bytes)",
    )
    assert all(f.kind == "export-data" and f.export >= 207 for f in findings)
    # A package that cannot be read at all is an error, not a finding.
    with pytest.raises(kestrune.Error) as caught:
        kestrune.check(tmp_path / "Missing.upk")
    assert str(caught.value) == "cannot open package: No such file or directory"
    assert caught.value.kind == "open"


@pytest.mark.parametrize(
    "options,kind,method",
    [
        ({}, "chunks", "lzo"),
        ({"method": "zlib", "level": "fast"}, "chunks", "zlib"),
        ({"method": "lzo", "whole_file": True, "threads": 2}, "whole-file", "lzo"),
    ],
)
def test_compress_and_decompress_round_trip(sample_copy, options, kind, method):
    folder = sample_copy.parent
    packed = kestrune.compress(sample_copy, **options)
    assert packed == folder / "Sample.compressed.upk"
    with kestrune.open(packed) as pkg:
        assert (pkg.summary.compression.kind, pkg.summary.compression.method) == (kind, method)
    plain = kestrune.decompress(packed, folder / "Again.upk")
    assert plain == folder / "Again.upk"
    assert plain.read_bytes() == sample_copy.read_bytes()
    # An uncompressed package: nothing to do, nothing written.
    assert kestrune.decompress(sample_copy) is None
    assert not (folder / "Sample.uncompressed.upk").exists()


def test_compress_refusals_and_stops(sample_copy):
    folder = sample_copy.parent
    with pytest.raises(kestrune.Error, match="needs --method lzo or --method zlib"):
        kestrune.compress(sample_copy, method=None)
    with pytest.raises(KeyboardInterrupt):
        # Ctrl-C arriving while the library works: the call stops and leaves nothing.
        kestrune.compress(sample_copy, progress=lambda done, total, item: (_ for _ in ()).throw(KeyboardInterrupt))
    with pytest.raises(ValueError, match="method"):
        kestrune.compress(sample_copy, method="lzx")
    assert sorted(os.listdir(folder)) == ["Sample.upk"]


def test_unpack_and_repack_round_trip(sample_copy, tmp_path):
    tree = kestrune.unpack(sample_copy, tmp_path / "out")
    assert tree == tmp_path / "out" / "Sample"
    assert (tree / "Interface" / "Fonts" / "Brass_Arch.Font").stat().st_size == 1147
    with pytest.raises(kestrune.Error) as caught:
        kestrune.unpack(sample_copy, tmp_path / "out")   # the tree is there: refused
    assert caught.value.kind == "output"
    repacked = kestrune.repack(tree, tmp_path / "Repacked.upk")
    assert repacked == tmp_path / "Repacked.upk"
    assert repacked.read_bytes() == sample_copy.read_bytes()
    compressed = kestrune.repack(tree, tmp_path / "Repacked.lzo.upk", compress="lzo")
    with kestrune.open(compressed) as pkg:
        assert pkg.summary.compression.kind == "chunks"


def test_patch(samples, changed, tmp_path):
    mod = tmp_path / "mod"
    kestrune.diff(samples / "Sample.upk", changed, extract=mod)
    out = kestrune.patch(samples / "Sample.upk", mod, tmp_path / "Patched.upk")
    assert out == tmp_path / "Patched.upk" and out.read_bytes() == changed.read_bytes()
    # A file that matches no export: the error names it, nothing is written.
    (mod / "Interface" / "Fonts" / "Brass_Arc.Font").write_bytes(b"x")
    with pytest.raises(kestrune.Error, match="Brass_Arc.Font") as caught:
        kestrune.patch(samples / "Sample.upk", mod, tmp_path / "Typo.upk")
    assert caught.value.kind == "input" and not (tmp_path / "Typo.upk").exists()
