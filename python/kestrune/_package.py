"""An open package: its summary, tables and export data, read through the library's handle."""

from __future__ import annotations

import codecs
import ctypes
import os
import sys
import threading
import weakref
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING, Dict, List, Mapping, Optional, Tuple, Union

from . import _capi
from ._errors import Error, raise_for

if TYPE_CHECKING:
    from ._calls import Progress

PathLike = Union[str, bytes, "os.PathLike[str]"]
#: What read_into fills: bytearray, memoryview, array.array, mmap.mmap, ...
WritableBuffer = Union[bytearray, memoryview, "object"]
#: What an export can be replaced with: its new bytes, or a file (a path) holding them.
Replacement = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]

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

    # The fields live in the package's table, column by column (one list per field), so
    # that making the 20,000 exports of a large package costs next to nothing.
    __slots__ = ("_table", "_index")

    @property
    def number(self) -> int:
        """The export's number, from 1."""
        return self._index + 1

    @property
    def name(self) -> str:
        """The object name with its number suffix (``"Rifle_2"``)."""
        return self._table.names[self._index]

    @property
    def class_name(self) -> str:
        """The class's name (``"Class"`` for a class of the package's own)."""
        return self._table.classes[self._index]

    @property
    def outer(self) -> int:
        """The outer reference as stored: 0 none, n > 0 export n, n < 0 import -n."""
        return self._table.outers[self._index]

    @property
    def path(self) -> str:
        """The object path, ``"Outer.Name_2"``."""
        return self._table.paths[self._index]

    @property
    def file(self) -> str:
        """The file an unpack beside the package gives it, ``/`` between levels."""
        return self._table.files[self._index]

    @property
    def fallback(self) -> bool:
        """True when `file` is the fallback name ``.<n>/<n>.<Class>``."""
        return self._table.fallbacks[self._index]

    @property
    def size(self) -> int:
        """The size of its serial data."""
        return self._table.sizes[self._index]

    @property
    def offset(self) -> int:
        """The offset of its serial data in the uncompressed form."""
        return self._table.offsets[self._index]

    @property
    def flags(self) -> int:
        """The 64-bit object flags."""
        return self._table.flags[self._index]

    def read(self) -> bytes:
        """The export's serial data, ``size`` bytes. Raises Error when they cannot be read
        (a damaged package) and ValueError once the package is closed."""
        table = self._table
        return table.package._read(self._index + 1, table.sizes[self._index])

    def read_into(self, buffer: "WritableBuffer") -> int:
        """Reads the export's serial data into the start of `buffer` (a writable bytes-like
        object: bytearray, memoryview, array, mmap) and returns their size. Raises ValueError
        when the buffer is smaller. One buffer used for many exports spares making a new
        bytes object for each (the fastest way through a large package)."""
        table = self._table
        return table.package._read_into(self._index + 1, table.sizes[self._index], buffer)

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
        return self._table is other._table and self._index == other._index

    def __hash__(self) -> int:
        return hash((id(self._table), self._index))


# Where the numeric fields of a kestrune_export record lie, counted in 32-bit words (the
# record read as an array of them) and in 64-bit words: checked against ctypes' own layout
# of the record before they are used.
_WORDS32 = {"number": 2, "name_number": 6, "outer": 10, "fallback": 16, "serial_size": 17, "serial_offset": 18}
_WORDS64 = {"flags": 10}


def _bulk_layout_fits() -> bool:
    rec = _capi.ExportRecord
    if ctypes.sizeof(rec) % 8:
        return False
    ok32 = all(getattr(rec, name).offset == 4 * word for name, word in _WORDS32.items())
    ok64 = all(getattr(rec, name).offset == 8 * word for name, word in _WORDS64.items())
    return ok32 and ok64


_BULK = _capi.kestrune_export_infos is not None and _capi.kestrune_export_texts is not None and _bulk_layout_fits()


class _ExportTable:
    """The export table of one package, one list per field. The texts are asked of the
    library the first time any export's field needs them, one call for every export's."""

    __slots__ = (
        "package",
        "count",
        "name_numbers",
        "outers",
        "fallbacks",
        "sizes",
        "offsets",
        "flags",
        "names",
        "classes",
        "paths",
        "files",
        "_handle",
    )

    def __init__(self, package: "Package", handle: int) -> None:
        self.package = package
        self._handle = handle
        self.count = _capi.kestrune_export_count(handle)
        if _BULK:
            self._numbers_in_bulk(handle)
        else:  # a library without the bulk calls: one call per export
            self._fill_one_by_one(handle)

    def _numbers_in_bulk(self, handle: int) -> None:
        count = self.count
        size = ctypes.sizeof(_capi.ExportRecord)
        err = _capi.new_error()
        records = (_capi.ExportRecord * max(count, 1))()
        records[0].size = size
        raise_for(_capi.kestrune_export_infos(handle, 1, count, records, ctypes.byref(err)), err)
        raw = memoryview(records).cast("B")[: count * size]
        signed, unsigned, wide = raw.cast("i"), raw.cast("I"), raw.cast("Q")
        step32, step64 = size // 4, size // 8
        self.name_numbers = signed[_WORDS32["name_number"] :: step32].tolist()
        self.outers = signed[_WORDS32["outer"] :: step32].tolist()
        self.fallbacks = [value != 0 for value in unsigned[_WORDS32["fallback"] :: step32].tolist()]
        self.sizes = unsigned[_WORDS32["serial_size"] :: step32].tolist()
        self.offsets = unsigned[_WORDS32["serial_offset"] :: step32].tolist()
        self.flags = wide[_WORDS64["flags"] :: step64].tolist()

    def __getattr__(self, field: str) -> List[str]:
        # A text column not asked for yet (only with the bulk calls).
        if field == "names":
            bare = self._texts(_capi.EXPORT_TEXT_NAME)
            value = [
                "%s_%d" % (name, number - 1) if number > 0 else name
                for name, number in zip(bare, self.name_numbers)
            ]
        elif field in ("classes", "paths", "files"):
            which = {"classes": _capi.EXPORT_TEXT_CLASS, "paths": _capi.EXPORT_TEXT_PATH, "files": _capi.EXPORT_TEXT_FILE}
            value = self._texts(which[field])
        else:
            raise AttributeError(field)
        setattr(self, field, value)
        return value

    def load_texts(self) -> None:
        """Asks for every text column not asked for yet."""
        for field in ("names", "classes", "paths", "files"):
            getattr(self, field)

    def _texts(self, which: int) -> List[str]:
        handle = self.package._live()
        got = ctypes.c_size_t()
        err = _capi.new_error()
        status = _capi.kestrune_export_texts(handle, which, None, 0, ctypes.byref(got), ctypes.byref(err))
        if status not in (_capi.OK, _capi.E_BUFFER):
            raise_for(status, err)
        room = got.value
        buffer = ctypes.create_string_buffer(max(room, 1))
        raise_for(_capi.kestrune_export_texts(handle, which, buffer, room, ctypes.byref(got), ctypes.byref(err)), err)
        texts = codecs.utf_8_decode(memoryview(buffer)[: got.value], "replace", True)[0].split("\0")
        texts.pop()  # after the last text's zero byte
        if len(texts) != self.count:
            raise Error("the library gave %d texts for %d exports" % (len(texts), self.count), _capi.E_DAMAGED)
        return texts

    def _fill_one_by_one(self, handle: int) -> None:
        rec = _capi.ExportRecord()
        rec.size = ctypes.sizeof(rec)
        err = _capi.new_error()
        columns: List[list] = [[] for _ in range(10)]
        for number in range(1, self.count + 1):
            raise_for(_capi.kestrune_export_info(handle, number, ctypes.byref(rec), ctypes.byref(err)), err)
            values = (
                rec.name_number,
                _with_number(decode_text(rec.object_name), rec.name_number),
                decode_text(rec.class_name),
                rec.outer,
                decode_text(rec.object_path),
                decode_text(rec.file),
                rec.fallback != 0,
                rec.serial_size,
                rec.serial_offset,
                rec.flags,
            )
            for column, value in zip(columns, values):
                column.append(value)
        (self.name_numbers, self.names, self.classes, self.outers, self.paths, self.files,
         self.fallbacks, self.sizes, self.offsets, self.flags) = columns

    def exports(self) -> Tuple[Export, ...]:
        new = Export.__new__
        out = []
        append = out.append
        for index in range(self.count):
            e = new(Export)
            e._table = self
            e._index = index
            append(e)
        return tuple(out)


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
        self._table: Optional[_ExportTable] = None
        self._by_path: Optional[Dict[str, Export]] = None

    # --- life ----------------------------------------------------------------------------
    def close(self) -> None:
        """Closes the handle and removes what it made. Closing twice is harmless."""
        if self._handle is not None and self._table is not None:
            self._table.load_texts()   # the exports' fields stay readable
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
            self._table = _ExportTable(self, self._live())
            self._exports = self._table.exports()
        return self._exports

    def find(self, path: str) -> Export:
        """The export whose object path is `path` (``"Weapons.Rifle_D"``); of several with
        that path, the first. Raises KeyError when there is none."""
        if self._by_path is None:
            table: Dict[str, Export] = {}
            for e in self._export_table():
                table.setdefault(e.path, e)
            self._by_path = table
        return self._by_path[path]

    # --- writing -------------------------------------------------------------------------
    def write(
        self,
        out: PathLike,
        replace: Optional[Mapping[Union[Export, int], Replacement]] = None,
        compress: Optional[str] = None,
        *,
        level: str = "best",
        whole_file: bool = False,
        keep_offsets: bool = False,
        threads: int = 0,
        backup: bool = False,
        progress: Optional["Progress"] = None,
    ) -> Path:
        """Writes the package to `out` with some exports replaced, and returns `out`'s path.

        replace: {export or its number: new bytes, or the path of a file holding them}.
        compress: None (the uncompressed form), ``"lzo"`` or ``"zlib"`` chunks, with
        `level` ``"best"`` or ``"fast"``, `whole_file` for one stream (and
        ``<out>.uncompressed_size`` beside it), `threads` encoders (0: one). The bulk data
        offsets follow their payloads, as the tool's patch and repack move them, unless
        keep_offsets. backup: keep an existing `out` as ``<out>.bak`` (else it is replaced).
        progress: (bytes written, total, None); return True to stop.

        Byte for byte what ``kestrune patch`` (uncompressed) or ``kestrune repack
        --compress`` gives for the same change. Written under a temporary name and moved into
        place when complete: a failure leaves nothing new behind. `out` may be the package's
        own path (not on Windows, which refuses to replace an open file)."""
        from ._calls import ProgressBridge, level_value, method_value, need

        options = _capi.sized(_capi.SaveOptions)
        options.method = method_value(compress)
        options.level = level_value(level)
        options.whole_file = 1 if whole_file else 0
        options.threads = threads
        options.keep_offsets = 1 if keep_offsets else 0
        options.backup = 1 if backup else 0
        bridge = ProgressBridge(progress)
        bridge.install(options)
        handle = self._live()
        writer = ctypes.c_void_p()
        err = _capi.new_error()
        raise_for(need(_capi.kestrune_writer_begin, "kestrune_writer_begin")(
            handle, ctypes.byref(writer), ctypes.byref(err)), err)
        try:
            for key, value in (replace or {}).items():
                number = self._number_of(key)
                if isinstance(value, (bytes, bytearray, memoryview)):
                    data = bytes(value)
                    status = _capi.kestrune_writer_replace(writer, number, data, len(data), ctypes.byref(err))
                elif isinstance(value, (str, os.PathLike)):
                    status = _capi.kestrune_writer_replace_file(writer, number, encode_path(value), ctypes.byref(err))
                else:
                    raise TypeError(
                        "a replacement is bytes or a file's path, not %s" % type(value).__name__
                    )
                raise_for(status, err)
            result = _capi.sized(_capi.SaveResult)
            status = _capi.kestrune_writer_save(
                writer, encode_path(out), ctypes.byref(options), ctypes.byref(result), ctypes.byref(err)
            )
            bridge.finish()
            raise_for(status, err)
        finally:
            _capi.kestrune_writer_free(writer)
        return Path(os.fsdecode(out))

    def _number_of(self, key: Union[Export, int]) -> int:
        if isinstance(key, Export):
            if key._table.package is not self:
                raise ValueError("export %d (%s) is of another package" % (key.number, key.path))
            return key.number
        if isinstance(key, int) and not isinstance(key, bool):
            count = len(self._export_table())
            if not 1 <= key <= count:
                raise ValueError("there is no export %d: the package has %d" % (key, count))
            return key
        raise TypeError("an export is given as an Export or its number, not %s" % type(key).__name__)

    # --- data ----------------------------------------------------------------------------
    def _read(self, number: int, size: int) -> bytes:
        handle = self._handle
        if handle is None:
            self._live()
        try:
            slots = _read_slots.slots
        except AttributeError:
            slots = _read_slots.slots = _ReadSlots()
        if size > 1 and _FILL_IN_PLACE:
            data = bytes(size)
            status = _read_export(handle, number, data, size, slots.got_ref, slots.err_ref)
            if status == 0 and slots.got.value == size:
                return data
        else:
            buffer = ctypes.create_string_buffer(max(size, 1))
            status = _read_export(handle, number, buffer, size, slots.got_ref, slots.err_ref)
            if status == 0 and slots.got.value == size:
                return buffer.raw[:size]
        raise_for(status, slots.err)
        raise Error("export %d's size changed while it was read" % number, _capi.E_DAMAGED)


    def _read_into(self, number: int, size: int, buffer: "WritableBuffer") -> int:
        handle = self._handle
        if handle is None:
            self._live()
        view = memoryview(buffer)
        if view.readonly or not view.c_contiguous:
            raise TypeError("read_into needs a writable, contiguous buffer")
        if view.nbytes < size:
            raise ValueError("the buffer holds %d bytes; export %d has %d" % (view.nbytes, number, size))
        if size == 0:
            return 0
        try:
            slots = _read_slots.slots
        except AttributeError:
            slots = _read_slots.slots = _ReadSlots()
        first = ctypes.c_char.from_buffer(view.cast("B") if view.format != "B" else view)
        status = _read_export(handle, number, ctypes.byref(first), size, slots.got_ref, slots.err_ref)
        del first
        if status == 0 and slots.got.value == size:
            return size
        raise_for(status, slots.err)
        raise Error("export %d's size changed while it was read" % number, _capi.E_DAMAGED)


class _ReadSlots:
    """The size and error records of one thread's reads, made once: a read is one call."""

    __slots__ = ("got", "err", "got_ref", "err_ref")

    def __init__(self) -> None:
        self.got = ctypes.c_size_t()
        self.err = _capi.new_error()
        self.got_ref = ctypes.byref(self.got)
        self.err_ref = ctypes.byref(self.err)


_read_slots = threading.local()
_read_export = _capi.kestrune_read_export


def open(path: PathLike) -> Package:  # noqa: A001 - the module's verb, as in the C API
    """Opens the package at `path`, of any kind. Raises Error when it cannot be read:
    ``kestrune.Error: cannot open package: No such file or directory``."""
    return Package(path)
