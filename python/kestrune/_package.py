"""An open package: its summary, tables and export data, read through the library's handle."""

from __future__ import annotations

import ctypes
import os
import sys
import weakref
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, Iterator, List, Optional, Tuple, Union

from . import _capi
from ._errors import Error, raise_for

PathLike = Union[str, bytes, "os.PathLike[str]"]

_KINDS = {
    _capi.COMPRESSION_NONE: "none",
    _capi.COMPRESSION_CHUNKS: "chunks",
    _capi.COMPRESSION_WHOLE_FILE: "whole-file",
}
_METHODS = {_capi.METHOD_NONE: None, _capi.METHOD_ZLIB: "zlib", _capi.METHOD_LZO: "lzo"}

# On CPython a bytes object made by bytes(n) is new, unshared memory until it is handed
# out, so the library may fill it in place: the export's bytes are copied once, from the
# package into the result. Sizes 0 and 1 are left out (CPython shares those objects).
_FILL_IN_PLACE = sys.implementation.name == "cpython"


def encode_path(path: PathLike) -> bytes:
    """A path as the library takes it: UTF-8 (on POSIX the file system's own bytes)."""
    return os.fsencode(os.fspath(path))


def decode_text(raw: Optional[bytes]) -> str:
    return raw.decode("utf-8", "replace") if raw else ""


@dataclass(frozen=True)
class Compression:
    """How the package file is compressed.

    kind: ``"none"``, ``"chunks"`` (chunks of LZO or zlib blocks) or ``"whole-file"`` (one
    compressed stream of the whole package). method: ``"lzo"``, ``"zlib"`` or None (not
    compressed, or every block stored). chunks: the chunk count of a chunked package (else
    0). block_size: the first compressed chunk's or the stream's block size.
    uncompressed_size: the size of the uncompressed form (for an uncompressed package its
    file size)."""

    kind: str
    method: Optional[str]
    chunks: int
    block_size: int
    uncompressed_size: int


@dataclass(frozen=True)
class Summary:
    """The package's summary (its header), as the uncompressed form holds it."""

    file_version: int
    licensee_version: int
    header_size: int
    package_flags: int
    folder_name: str
    name_count: int
    name_offset: int
    import_count: int
    import_offset: int
    export_count: int
    export_offset: int
    depends_offset: int
    compression: Compression
    file_size: int


@dataclass(frozen=True)
class Import:
    """One record of the import table.

    number: from 1 (the package refers to it as -number). name: the object name with its
    number suffix (``"Rock_2"``). class_package and class_name: the class it is made of.
    outer: the outer reference as stored (0: none)."""

    number: int
    name: str
    class_package: str
    class_name: str
    outer: int


def _with_number(name: str, number: int) -> str:
    # A stored name number n > 0 is shown as the suffix "_<n-1>".
    return "%s_%d" % (name, number - 1) if number > 0 else name


class Export:
    """One export (object) of the package.

    number: from 1. name: the object name with its number suffix. class_name: ``"Class"``
    for a class of the package's own. outer: the outer reference as stored (0: none, n > 0
    export n, n < 0 import -n). path: the object path, ``"Outer.Name_2"``. file: the file an
    unpack gives it, relative to the unpacked directory, with ``/`` between levels.
    fallback: True when that file is the fallback name ``.<n>/<n>.<Class>``. size and
    offset: of its serial data in the uncompressed form. flags: the 64-bit object flags.

    ``read()`` gives its serial data. An export stays valid as long as its package is open;
    its fields stay readable after that."""

    __slots__ = (
        "number",
        "name",
        "class_name",
        "outer",
        "path",
        "file",
        "fallback",
        "size",
        "offset",
        "flags",
        "_package",
    )

    number: int
    name: str
    class_name: str
    outer: int
    path: str
    file: str
    fallback: bool
    size: int
    offset: int
    flags: int

    def read(self) -> bytes:
        """The export's serial data, ``size`` bytes. Raises Error when they cannot be read
        (a damaged package) and ValueError once the package is closed."""
        return self._package._read(self.number, self.size)

    def __repr__(self) -> str:
        return "<kestrune.Export %d %s (%s, %d bytes)>" % (
            self.number,
            self.path,
            self.class_name,
            self.size,
        )

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Export):
            return NotImplemented
        return self._package is other._package and self.number == other.number

    def __hash__(self) -> int:
        return hash((id(self._package), self.number))


class Package:
    """An open package file of any kind: uncompressed, in LZO or zlib chunks, or one
    whole-file stream (a compressed package is expanded into a private temporary file, which
    closing removes). Made by ``kestrune.open``; use it in a ``with`` block or call
    ``close()``.

    The tables are read once at open; export data are read when asked for. Any number of
    threads may read from one open package at once; close it only when none does."""

    def __init__(self, path: PathLike) -> None:
        self.path: Path = Path(os.fsdecode(path))
        handle = ctypes.c_void_p()
        err = _capi.new_error()
        status = _capi.kestrune_open(encode_path(path), ctypes.byref(handle), ctypes.byref(err))
        raise_for(status, err)
        self._handle: Optional[int] = handle.value
        self._finalizer = weakref.finalize(self, _capi.kestrune_close, handle.value)
        self._summary: Optional[Summary] = None
        self._names: Optional[Tuple[str, ...]] = None
        self._imports: Optional[Tuple[Import, ...]] = None
        self._exports: Optional[Tuple[Export, ...]] = None
        self._by_path: Optional[Dict[str, Export]] = None

    # --- life ----------------------------------------------------------------------------
    def close(self) -> None:
        """Closes the handle and removes what it made. Closing twice is harmless."""
        self._handle = None
        self._finalizer()

    @property
    def closed(self) -> bool:
        """True once the package is closed."""
        return self._handle is None

    def __enter__(self) -> "Package":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "open"
        return "<kestrune.Package %s (%s)>" % (self.path, state)

    def _live(self) -> int:
        if self._handle is None:
            raise ValueError("the package %s is closed" % self.path)
        return self._handle

    # --- tables --------------------------------------------------------------------------
    @property
    def summary(self) -> Summary:
        """The package's summary: versions, flags, folder name, the tables' counts and
        offsets, and its compression."""
        if self._summary is None:
            rec = _capi.SummaryRecord()
            rec.size = ctypes.sizeof(rec)
            err = _capi.new_error()
            raise_for(_capi.kestrune_summary_get(self._live(), ctypes.byref(rec), ctypes.byref(err)), err)
            compression = Compression(
                kind=_KINDS.get(rec.compression_kind, str(rec.compression_kind)),
                method=_METHODS.get(rec.compression_method, "0x%x" % rec.compression_method),
                chunks=rec.chunk_count,
                block_size=rec.block_size,
                uncompressed_size=rec.uncompressed_size,
            )
            self._summary = Summary(
                file_version=rec.file_version,
                licensee_version=rec.licensee_version,
                header_size=rec.header_size,
                package_flags=rec.package_flags,
                folder_name=decode_text(rec.folder_name),
                name_count=rec.name_count,
                name_offset=rec.name_offset,
                import_count=rec.import_count,
                import_offset=rec.import_offset,
                export_count=rec.export_count,
                export_offset=rec.export_offset,
                depends_offset=rec.depends_offset,
                compression=compression,
                file_size=rec.file_size,
            )
        return self._summary

    @property
    def names(self) -> List[str]:
        """The name table, in its order."""
        if self._names is None:
            handle = self._live()
            name = _capi.kestrune_name
            count = _capi.kestrune_name_count(handle)
            self._names = tuple(decode_text(name(handle, i)) for i in range(count))
        return list(self._names)

    @property
    def imports(self) -> List[Import]:
        """The import table, numbers from 1."""
        if self._imports is None:
            handle = self._live()
            rec = _capi.ImportRecord()
            rec.size = ctypes.sizeof(rec)
            err = _capi.new_error()
            info = _capi.kestrune_import_info
            out = []
            for number in range(1, _capi.kestrune_import_count(handle) + 1):
                raise_for(info(handle, number, ctypes.byref(rec), ctypes.byref(err)), err)
                out.append(
                    Import(
                        number,
                        _with_number(decode_text(rec.object_name), rec.name_number),
                        decode_text(rec.class_package),
                        decode_text(rec.class_name),
                        rec.outer,
                    )
                )
            self._imports = tuple(out)
        return list(self._imports)

    @property
    def exports(self) -> List[Export]:
        """The export table, numbers from 1 (``exports[n - 1]`` is export n)."""
        return list(self._export_table())

    def _export_table(self) -> Tuple[Export, ...]:
        if self._exports is None:
            self._exports = tuple(self._fetch_exports())
        return self._exports

    def _fetch_exports(self) -> Iterator[Export]:
        # One call per export into one reused record; the texts are decoded once here.
        handle = self._live()
        rec = _capi.ExportRecord()
        rec.size = ctypes.sizeof(rec)
        err = _capi.new_error()
        info = _capi.kestrune_export_info
        rec_ref = ctypes.byref(rec)
        err_ref = ctypes.byref(err)
        new = Export.__new__
        for number in range(1, _capi.kestrune_export_count(handle) + 1):
            status = info(handle, number, rec_ref, err_ref)
            if status:
                raise_for(status, err)
            e = new(Export)
            e.number = number
            name = rec.object_name.decode("utf-8", "replace")
            name_number = rec.name_number
            e.name = "%s_%d" % (name, name_number - 1) if name_number > 0 else name
            e.class_name = rec.class_name.decode("utf-8", "replace")
            e.outer = rec.outer
            e.path = rec.object_path.decode("utf-8", "replace")
            e.file = rec.file.decode("utf-8", "replace")
            e.fallback = rec.fallback != 0
            e.size = rec.serial_size
            e.offset = rec.serial_offset
            e.flags = rec.flags
            e._package = self
            yield e

    def find(self, path: str) -> Export:
        """The export whose object path is `path` (``"Weapons.Rifle_D"``); of several with
        that path, the first. Raises KeyError when there is none."""
        if self._by_path is None:
            table: Dict[str, Export] = {}
            for e in self._export_table():
                table.setdefault(e.path, e)
            self._by_path = table
        return self._by_path[path]

    # --- data ----------------------------------------------------------------------------
    def _read(self, number: int, size: int) -> bytes:
        handle = self._live()
        got = ctypes.c_size_t()
        err = _capi.new_error()
        if size > 1 and _FILL_IN_PLACE:
            data = bytes(size)
            status = _capi.kestrune_read_export(handle, number, data, size, ctypes.byref(got), ctypes.byref(err))
            if status == _capi.OK and got.value == size:
                return data
        else:
            buffer = ctypes.create_string_buffer(max(size, 1))
            status = _capi.kestrune_read_export(handle, number, buffer, size, ctypes.byref(got), ctypes.byref(err))
            if status == _capi.OK and got.value == size:
                return buffer.raw[:size]
        raise_for(status, err)
        raise Error("export %d's size changed while it was read" % number, _capi.E_DAMAGED)


def open(path: PathLike) -> Package:  # noqa: A001 - the module's verb, as in the C API
    """Opens the package at `path`, of any kind. Raises Error when it cannot be read:
    ``kestrune.Error: cannot open package: No such file or directory``."""
    return Package(path)
