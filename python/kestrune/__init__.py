"""Kestrune: read, change and write a game engine's "UPK" package files.

The module runs on the Kestrune library (libkestrune.so.1, or kestrune64.dll on Windows)
through ctypes. Open a package of any kind, walk its tables, read an export's bytes::

    import kestrune
    with kestrune.open("Core.upk") as pkg:
        print(pkg.summary.file_version, pkg.summary.compression.kind)
        for e in pkg.exports:
            if e.class_name == "Texture2D":
                data = e.read()

Every failure the library reports is raised as ``kestrune.Error``, whose text is the plain
message the ``kestrune`` tool prints (``cannot open package: No such file or directory``).
"""

from __future__ import annotations

from ._errors import Error
from ._package import Compression, Export, Import, Package, Summary, open
from ._version import __version__

__all__ = [
    "Compression",
    "Error",
    "Export",
    "Import",
    "Package",
    "Summary",
    "__version__",
    "open",
]
