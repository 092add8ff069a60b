"""The tool's operations on whole packages: unpack, repack, compress, decompress, diff and
check, each one call of the library."""

from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import List, NamedTuple, Optional

from . import _capi
from ._calls import ProgressBridge, Progress, level_value, method_value, need, text
from ._errors import Error, raise_for
from ._package import PathLike, encode_path


def _optional_path(path: Optional[PathLike]) -> Optional[bytes]:
    return None if path is None else encode_path(path)


def _run(call, free, name, options, result, bridge: ProgressBridge, *paths) -> None:
    """Runs one operation; on failure frees the result and raises Error (or the progress
    callback's own exception)."""
    err = _capi.new_error()
    bridge.install(options)
    status = need(call, name)(*paths, ctypes.byref(options), ctypes.byref(result), ctypes.byref(err))
    if status != _capi.OK:
        if free is not None:
            free(ctypes.byref(result))
        bridge.finish()
        raise_for(status, err)
    try:
        bridge.finish()
    except BaseException:
        free(ctypes.byref(result))
        raise


def unpack(
    path: PathLike,
    dest: Optional[PathLike] = None,
    detail_logs: bool = False,
    *,
    threads: int = 0,
    progress: Optional[Progress] = None,
) -> Path:
    """Unpacks the package at `path` (any kind) into a tree of one file per export, as
    ``kestrune unpack`` does, and returns the tree's path.

    dest None: the tree is the package's path without its extension, beside it; else
    ``dest/<the package's file name without its extension>`` (dest is made as needed).
    detail_logs: also write the table logs into the tree. threads: export writers (0: as the
    tool chooses). progress: called with (exports written, exports, file); return True to
    stop, which leaves nothing behind. An existing tree that holds anything is refused."""
    options = _capi.sized(_capi.UnpackOptions)
    options.detail_logs = 1 if detail_logs else 0
    options.threads = threads
    result = _capi.sized(_capi.UnpackResult)
    bridge = ProgressBridge(progress)
    _run(_capi.kestrune_unpack, _capi.kestrune_unpack_result_free, "kestrune_unpack",
         options, result, bridge, encode_path(path), _optional_path(dest))
    try:
        return Path(text(result.directory))
    finally:
        _capi.kestrune_unpack_result_free(ctypes.byref(result))


def repack(
    directory: PathLike,
    output: Optional[PathLike] = None,
    compress: Optional[str] = None,
    *,
    level: str = "best",
    whole_file: bool = False,
    keep_offsets: bool = False,
    threads: int = 0,
    progress: Optional[Progress] = None,
) -> Path:
    """Repacks an unpacked tree into a package, as ``kestrune repack`` does, and returns the
    package's path.

    output None: the file name the unpack kept, beside the directory; an existing package
    there is kept as ``<output>.bak``. compress: None (uncompressed), ``"lzo"`` or ``"zlib"``
    chunks, with `level` ``"best"`` or ``"fast"``, `whole_file` for one stream, `threads`
    encoders (0: the processors). keep_offsets: write the export files as they are, bulk data
    offsets not moved. progress: (exports written, exports, file); return True to stop."""
    options = _capi.sized(_capi.RepackOptions)
    options.compress_method = method_value(compress)
    options.level = level_value(level)
    options.whole_file = 1 if whole_file else 0
    options.threads = threads
    options.keep_offsets = 1 if keep_offsets else 0
    result = _capi.sized(_capi.RepackResult)
    bridge = ProgressBridge(progress)
    _run(_capi.kestrune_repack, _capi.kestrune_repack_result_free, "kestrune_repack",
         options, result, bridge, encode_path(directory), _optional_path(output))
    try:
        return Path(text(result.output))
    finally:
        _capi.kestrune_repack_result_free(ctypes.byref(result))


def compress(
    path: PathLike,
    output: Optional[PathLike] = None,
    method: Optional[str] = "lzo",
    *,
    level: str = "best",
    whole_file: bool = False,
    threads: int = 0,
    progress: Optional[Progress] = None,
) -> Path:
    """Writes the package at `path` compressed, as ``kestrune compress`` does, and returns
    the output's path.

    output None: ``<stem>.compressed<ext>`` beside the package; an existing output is kept as
    ``<output>.bak``. method: ``"lzo"`` or ``"zlib"``, or None for the codec of the
    package's title layout (refused for the standard layout). level: ``"best"`` or
    ``"fast"``. whole_file: one stream with its ``.uncompressed_size`` file, not chunks.
    threads: encoders (0: the processors). progress: (bytes, total, None); return True to
    stop."""
    options = _capi.sized(_capi.CompressOptions)
    options.method = method_value(method, "method")
    options.level = level_value(level)
    options.whole_file = 1 if whole_file else 0
    options.threads = threads
    result = _capi.sized(_capi.CompressResult)
    bridge = ProgressBridge(progress)
    _run(_capi.kestrune_compress, _capi.kestrune_compress_result_free, "kestrune_compress",
         options, result, bridge, encode_path(path), _optional_path(output))
    try:
        return Path(text(result.output))
    finally:
        _capi.kestrune_compress_result_free(ctypes.byref(result))


def decompress(
    path: PathLike,
    output: Optional[PathLike] = None,
    *,
    progress: Optional[Progress] = None,
) -> Optional[Path]:
    """Writes the uncompressed form of the package at `path`, as ``kestrune decompress``
    does, and returns the output's path; None for a package that is not compressed (nothing
    is written).

    output None: ``<stem>.uncompressed<ext>`` beside the package; an existing output is kept
    as ``<output>.bak``. progress: (bytes written, total, None); return True to stop."""
    options = _capi.sized(_capi.DecompressOptions)
    result = _capi.sized(_capi.DecompressResult)
    bridge = ProgressBridge(progress)
    _run(_capi.kestrune_decompress, _capi.kestrune_decompress_result_free, "kestrune_decompress",
         options, result, bridge, encode_path(path), _optional_path(output))
    try:
        return Path(text(result.output)) if result.written and result.output else None
    finally:
        _capi.kestrune_decompress_result_free(ctypes.byref(result))


def patch(
    package: PathLike,
    mod_folder: PathLike,
    output: Optional[PathLike] = None,
    *,
    keep_offsets: bool = False,
    progress: Optional[Progress] = None,
) -> Path:
    """Puts a mod folder into a package, as ``kestrune patch`` does, and returns the path
    written: every export for which the folder holds a file (named as an unpack names it)
    takes that file's bytes. output None: the package itself, the old one kept as
    ``<package>.bak``; an existing output is kept as ``<output>.bak``. A file of the folder
    that matches no export raises Error naming every such file, and nothing is written."""
    options = _capi.sized(_capi.PatchOptions)
    options.keep_offsets = 1 if keep_offsets else 0
    bridge = ProgressBridge(progress)
    bridge.install(options)
    result = _capi.sized(_capi.PatchResult)
    err = _capi.new_error()
    status = need(_capi.kestrune_patch, "kestrune_patch")(
        encode_path(package), encode_path(mod_folder), _optional_path(output),
        ctypes.byref(options), ctypes.byref(result), ctypes.byref(err),
    )
    try:
        bridge.finish()
        if status != _capi.OK:
            message = text(result.error) or err.message.decode("utf-8", "replace")
            strays = [text(result.stray_files[i]) for i in range(result.stray_count)] if result.stray_files else []
            if strays:   # the tool lists them below its line; here they end it
                message += ": " + ", ".join(strays)
            raise Error(message, status)
    finally:
        _capi.kestrune_patch_result_free(ctypes.byref(result))
    return Path(os.fsdecode(output if output is not None else package))


# --- diff ------------------------------------------------------------------------------------
class DiffExport(NamedTuple):
    """An export that differs. change: ``"data"``, ``"renamed"``, ``"added"`` or
    ``"removed"``. path: the file an unpack gives it (NEW's; OLD's when removed), ``/``
    between levels, as ``kestrune diff`` shows it. old_size, new_size: its serial sizes (0
    where it is absent)."""

    number: int
    path: str
    change: str
    old_size: int
    new_size: int


class DiffField(NamedTuple):
    """A summary field that differs, its values as text."""

    field: str
    old: str
    new: str


class DiffEntry(NamedTuple):
    """A name or import entry that differs; index from 0. change: ``"changed"``,
    ``"added"`` or ``"removed"``; old or new is None where the entry is absent."""

    index: int
    change: str
    old: Optional[str]
    new: Optional[str]


class Diff(NamedTuple):
    """What differs between two packages, as ``kestrune diff`` reports it.

    same: no difference at all. exports: the exports that differ, by number. header, names,
    imports: the summary fields and table entries that differ. extracted: the mod folder
    written (``extract=``), or None."""

    same: bool
    exports: List[DiffExport]
    header: List[DiffField]
    names: List[DiffEntry]
    imports: List[DiffEntry]
    extracted: Optional[Path]


def _entries(diff, getter, count: int) -> List[DiffEntry]:
    out = []
    rec = _capi.sized(_capi.DiffEntry)
    err = _capi.new_error()
    for i in range(count):
        raise_for(getter(diff, i, ctypes.byref(rec), ctypes.byref(err)), err)
        out.append(DiffEntry(rec.index, text(rec.change_name), text(rec.old_text), text(rec.new_text)))
    return out


def diff(
    old: PathLike,
    new: PathLike,
    *,
    extract: Optional[PathLike] = None,
    progress: Optional[Progress] = None,
) -> Diff:
    """Compares the packages `old` and `new` (any kinds; compressed ones in their
    uncompressed forms), as ``kestrune diff`` does. extract: a folder (missing or empty)
    that receives the mod turning OLD into NEW, as ``--extract``. progress: (step, steps,
    item); return True to stop."""
    options = _capi.sized(_capi.DiffOptions)
    options.extract = _optional_path(extract)
    bridge = ProgressBridge(progress)
    bridge.install(options)
    handle = ctypes.c_void_p()
    err = _capi.new_error()
    status = need(_capi.kestrune_diff, "kestrune_diff")(
        encode_path(old), encode_path(new), ctypes.byref(options), ctypes.byref(handle), ctypes.byref(err)
    )
    if status != _capi.OK:
        bridge.finish()
        raise_for(status, err)
    try:
        bridge.finish()
        info = _capi.sized(_capi.DiffInfo)
        raise_for(_capi.kestrune_diff_get(handle, ctypes.byref(info), ctypes.byref(err)), err)
        header = []
        field = _capi.sized(_capi.DiffField)
        for i in range(info.header_count):
            raise_for(_capi.kestrune_diff_header_get(handle, i, ctypes.byref(field), ctypes.byref(err)), err)
            header.append(DiffField(text(field.field), text(field.old_value) or "", text(field.new_value) or ""))
        exports = []
        rec = _capi.sized(_capi.DiffExport)
        for i in range(info.export_count):
            raise_for(_capi.kestrune_diff_export_get(handle, i, ctypes.byref(rec), ctypes.byref(err)), err)
            exports.append(DiffExport(rec.number, text(rec.file), text(rec.change_name), rec.old_size, rec.new_size))
        return Diff(
            same=bool(info.same),
            exports=exports,
            header=header,
            names=_entries(handle, _capi.kestrune_diff_name_get, info.name_count),
            imports=_entries(handle, _capi.kestrune_diff_import_get, info.import_count),
            extracted=Path(text(info.extract_directory)) if info.extracted and info.extract_directory else None,
        )
    finally:
        _capi.kestrune_diff_free(handle)


# --- check -----------------------------------------------------------------------------------
class Finding(NamedTuple):
    """One thing wrong with a package, as ``kestrune check --json`` gives it.

    kind: ``"summary"``, ``"table"``, ``"export-data"``, ``"overlap"``, ``"chunk-table"``,
    ``"chunk-data"``, ``"bulk-offset"``, ``"size-file"`` or ``"summary-offset"``. export:
    the export's number, or None where none applies; path: its object path, or None.
    detail: what was found."""

    kind: str
    export: Optional[int]
    path: Optional[str]
    detail: str


def check(path: PathLike, *, progress: Optional[Progress] = None) -> List[Finding]:
    """Reads the package at `path` as the game reads it and returns every finding, in the
    tool's order (an empty list: clean). A package that cannot be read at all (missing, no
    package, a codec that is not decoded) raises Error with the tool's reason."""
    options = _capi.sized(_capi.CheckOptions)
    bridge = ProgressBridge(progress)
    bridge.install(options)
    handle = ctypes.c_void_p()
    err = _capi.new_error()
    status = need(_capi.kestrune_check, "kestrune_check")(
        encode_path(path), ctypes.byref(options), ctypes.byref(handle), ctypes.byref(err)
    )
    if status != _capi.OK:
        bridge.finish()
        raise_for(status, err)
    try:
        bridge.finish()
        info = _capi.sized(_capi.CheckInfo)
        raise_for(_capi.kestrune_check_get(handle, ctypes.byref(info), ctypes.byref(err)), err)
        if info.status == _capi.CHECK_UNREADABLE:
            raise Error(text(info.message) or "the package cannot be read", info.unreadable_code or _capi.E_OPEN)
        findings = []
        rec = _capi.sized(_capi.CheckFinding)
        for i in range(info.finding_count):
            raise_for(_capi.kestrune_check_finding_get(handle, i, ctypes.byref(rec), ctypes.byref(err)), err)
            findings.append(
                Finding(text(rec.kind_name), rec.export_number or None, text(rec.path), text(rec.detail) or "")
            )
        return findings
    finally:
        _capi.kestrune_check_free(handle)
