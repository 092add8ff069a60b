"""Kestrune: read, change and write a game engine's "UPK" package files.

The module runs on the Kestrune library (libkestrune.so.1, or kestrune64.dll on Windows)
through ctypes. Open a package of any kind, walk its tables, read an export's bytes::

    import kestrune
    with kestrune.open("Core.upk") as pkg:
        print(pkg.summary.file_version, pkg.summary.compression.kind)
        for e in pkg.exports:
            if e.class_name == "Texture2D":
                data = e.read()

Replace exports and save, compressed or not::

    with kestrune.open("Weapons.upk") as pkg:
        tex = pkg.find("Weapons.Rifle_D")
        pkg.write("Weapons_new.upk", replace={tex: new_bytes}, compress="lzo")

The tool's operations are functions: ``unpack``, ``repack``, ``compress``, ``decompress``,
``patch``, ``diff`` (a ``Diff``) and ``check`` (a list of ``Finding``); ``find`` searches
many packages at once for an object, or for the packages that use it. The long ones take
``progress=``, a callable (done, total, item) that returns True to stop; a stopped call
(Ctrl-C too) leaves nothing behind.

Every failure the library reports is raised as ``kestrune.Error``, whose text is the plain
message the ``kestrune`` tool prints (``cannot open package: No such file or directory``).
"""

from __future__ import annotations

from ._errors import Error
from ._game import Found, Match, Skipped, find
from ._operations import (
    Diff,
    DiffEntry,
    DiffExport,
    DiffField,
    Finding,
    check,
    compress,
    decompress,
    diff,
    patch,
    repack,
    unpack,
)
from ._package import Compression, Export, Import, Package, Summary, open
from ._version import __version__

__all__ = [
    "Compression",
    "Diff",
    "DiffEntry",
    "DiffExport",
    "DiffField",
    "Error",
    "Export",
    "Finding",
    "Found",
    "Import",
    "Match",
    "Package",
    "Skipped",
    "Summary",
    "__version__",
    "check",
    "compress",
    "decompress",
    "diff",
    "find",
    "open",
    "patch",
    "repack",
    "unpack",
]

# Shown as kestrune.X (help(), reprs, tracebacks), not by the private module they live in.
for _name in __all__:
    _thing = globals()[_name]
    if hasattr(_thing, "__module__") and not _name.startswith("__"):
        try:
            _thing.__module__ = __name__
        except (AttributeError, TypeError):
            pass
del _name, _thing
