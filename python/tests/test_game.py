"""find across packages: matches in the order given, every kind alike, imports, the class
filter, and a package that cannot be read skipped while the others answer."""

import pytest

import kestrune


def test_find_in_every_kind_in_order(samples, tmp_path):
    missing = tmp_path / "Missing.upk"
    names = ["Sample.upk", "SampleCompressed.upk", "SampleZlib.upk", "SampleWholeFile.upk"]
    paths = [samples / names[0], missing] + [samples / n for n in names[1:]]
    found = kestrune.find("BRASS_ARCH", paths, threads=3)
    assert [m.package for m in found.matches] == [str(samples / n) for n in names]
    assert {(m.kind, m.number, m.class_name, m.path, m.size) for m in found.matches} == {
        ("export", 235, "Font", "Interface.Fonts.Brass_Arch", 1147)
    }
    assert [s.package for s in found.skipped] == [str(missing)]
    assert "cannot open package" in found.skipped[0].reason


@pytest.mark.parametrize(
    "pattern, options, expected",
    [
        ("Interface.Fonts.Br*", {}, [84, 206, 235]),
        ("Interface.Fonts.Br*", {"class_name": "material"}, [206]),
        ("texture", {"imports": True}, [3]),
        ("NoSuchObject", {}, []),
    ],
)
def test_find_patterns(samples, pattern, options, expected):
    found = kestrune.find(pattern, [samples / "Sample.upk"], **options)
    assert [m.number for m in found.matches] == expected
    if options.get("imports"):
        assert found.matches[0] == kestrune.Match(
            str(samples / "Sample.upk"), "import", 3, "Class", "Engine.Texture", None
        )


def test_find_refuses_an_empty_pattern(samples):
    with pytest.raises(kestrune.Error) as caught:
        kestrune.find("", [samples / "Sample.upk"])
    assert caught.value.kind == "argument"
