"""Calls over a whole game (include/kestrune/game.h): ``find`` across many packages."""

from __future__ import annotations

import ctypes
from ctypes import CFUNCTYPE, POINTER, Structure, c_char_p, c_int, c_size_t, c_uint32, c_uint64, c_void_p
from typing import Iterable, List, NamedTuple, Optional

from . import _capi
from ._calls import need, text
from ._errors import raise_for
from ._package import PathLike, encode_path

_MATCH_IMPORT = 1
_FIND_IMPORTS = 1


class _MatchRecord(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("package", c_char_p),
        ("package_index", c_size_t),
        ("kind", c_int),
        ("number", c_uint32),
        ("class_name", c_char_p),
        ("object_path", c_char_p),
        ("serial_size", c_uint64),
    ]


_MATCH_FN = CFUNCTYPE(c_int, c_void_p, POINTER(_MatchRecord))
_SKIP_FN = CFUNCTYPE(c_int, c_void_p, c_char_p, c_size_t, POINTER(_capi.ErrorRecord))


class _FindOptions(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("flags", c_uint32),
        ("class_name", c_char_p),
        ("threads", ctypes.c_uint),
        ("on_match", _MATCH_FN),
        ("on_skip", _SKIP_FN),
        ("context", c_void_p),
    ]


class _FindInfo(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("matches", c_uint64),
        ("packages_read", c_size_t),
        ("packages_skipped", c_size_t),
    ]


_kestrune_find = _capi._declare(
    "kestrune_find",
    c_int,
    [c_char_p, POINTER(c_char_p), c_size_t, POINTER(_FindOptions), POINTER(_FindInfo),
     POINTER(_capi.ErrorRecord)],
)


class Match(NamedTuple):
    """An object whose path matched: the package (as given), ``"export"`` or ``"import"``,
    its number (from 1), class, object path ("Outer.Name_2") and, for an export, its size."""

    package: str
    kind: str
    number: int
    class_name: str
    path: str
    size: Optional[int]


class Skipped(NamedTuple):
    """A package that could not be read, and why (the tool's words)."""

    package: str
    reason: str


class Found(NamedTuple):
    """What ``find`` gives: the matches in the order of the packages and of their tables,
    and the packages skipped."""

    matches: List[Match]
    skipped: List[Skipped]


def find(
    pattern: str,
    packages: Iterable[PathLike],
    *,
    imports: bool = False,
    class_name: Optional[str] = None,
    threads: int = 0,
) -> Found:
    """Finds the objects whose object path matches `pattern` in `packages` (files), reading
    only each package's summary and tables. Letter case is ignored; ``*`` matches any run of
    characters and ``?`` one; a pattern without a dot, ``*`` or ``?`` also matches a path's
    last component alone ("Rifle_D" finds "Weapons.Rifle_D"). With ``imports=True`` the
    import records are matched: the packages that use an object. A package that cannot be
    read is in ``skipped``; the others still answer."""
    names = [encode_path(p) for p in packages]
    paths = (c_char_p * max(1, len(names)))(*names)
    found = Found([], [])

    def on_match(_context, record):
        m = record.contents
        is_import = m.kind == _MATCH_IMPORT
        found.matches.append(
            Match(
                text(m.package) or "",
                "import" if is_import else "export",
                m.number,
                text(m.class_name) or "",
                text(m.object_path) or "",
                None if is_import else m.serial_size,
            )
        )
        return 0

    def on_skip(_context, package, _index, why):
        found.skipped.append(Skipped(text(package) or "", text(why.contents.message) or ""))
        return 0

    options = _capi.sized(_FindOptions)
    options.flags = _FIND_IMPORTS if imports else 0
    options.class_name = class_name.encode("utf-8") if class_name is not None else None
    options.threads = max(0, int(threads))
    # The callbacks stay referenced for the whole call.
    match_fn, skip_fn = _MATCH_FN(on_match), _SKIP_FN(on_skip)
    options.on_match, options.on_skip = match_fn, skip_fn
    info = _capi.sized(_FindInfo)
    err = _capi.new_error()
    status = need(_kestrune_find, "kestrune_find")(
        pattern.encode("utf-8"), paths, len(names), ctypes.byref(options), ctypes.byref(info),
        ctypes.byref(err),
    )
    raise_for(status, err)
    return found
