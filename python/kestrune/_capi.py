"""The C API of libkestrune (include/kestrune/*.h) as ctypes declarations, and the loading of
the library: the one this package carries beside its modules, else the one installed on the
system (the directories the dynamic loader searches).

Every record here mirrors its C struct field for field, in order; each begins with ``size``,
which is set to ``ctypes.sizeof`` of the record, so that a newer library fills only what this
module knows of."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from ctypes import (
    CFUNCTYPE,
    POINTER,
    Structure,
    c_char,
    c_char_p,
    c_int,
    c_int32,
    c_size_t,
    c_uint32,
    c_uint64,
    c_void_p,
)
from pathlib import Path
from typing import Optional

# --- Status codes (kestrune_status) ---------------------------------------------------------
OK = 0
E_ARGUMENT = -1
E_OPEN = -2
E_NOT_PACKAGE = -3
E_DAMAGED = -4
E_UNSUPPORTED = -5
E_MEMORY = -6
E_BUFFER = -7
E_CANCELLED = -8
E_OUTPUT = -9
E_INPUT = -10

STATUS_NAMES = {
    OK: "ok",
    E_ARGUMENT: "argument",
    E_OPEN: "open",
    E_NOT_PACKAGE: "not-package",
    E_DAMAGED: "damaged",
    E_UNSUPPORTED: "unsupported",
    E_MEMORY: "memory",
    E_BUFFER: "buffer",
    E_CANCELLED: "cancelled",
    E_OUTPUT: "output",
    E_INPUT: "input",
}

MESSAGE_ROOM = 4096

COMPRESSION_NONE = 0
COMPRESSION_CHUNKS = 1
COMPRESSION_WHOLE_FILE = 2
METHOD_NONE = 0
METHOD_ZLIB = 1
METHOD_LZO = 2


# --- Records ---------------------------------------------------------------------------------
class ErrorRecord(Structure):
    _fields_ = [("size", c_size_t), ("code", c_int), ("message", c_char * MESSAGE_ROOM)]


class SummaryRecord(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("file_version", c_uint32),
        ("licensee_version", c_uint32),
        ("header_size", c_uint32),
        ("package_flags", c_uint32),
        ("folder_name", c_char_p),
        ("name_count", c_uint32),
        ("name_offset", c_uint32),
        ("export_count", c_uint32),
        ("export_offset", c_uint32),
        ("import_count", c_uint32),
        ("import_offset", c_uint32),
        ("depends_offset", c_uint32),
        ("compression_kind", c_int),
        ("compression_method", c_uint32),
        ("chunk_count", c_uint32),
        ("block_size", c_uint32),
        ("uncompressed_size", c_uint64),
        ("file_size", c_uint64),
    ]


class ImportRecord(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("number", c_uint32),
        ("object_name", c_char_p),
        ("name_number", c_int32),
        ("class_package", c_char_p),
        ("class_name", c_char_p),
        ("outer", c_int32),
    ]


class ExportRecord(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("number", c_uint32),
        ("object_name", c_char_p),
        ("name_number", c_int32),
        ("class_name", c_char_p),
        ("outer", c_int32),
        ("object_path", c_char_p),
        ("file", c_char_p),
        ("fallback", c_int),
        ("serial_size", c_uint32),
        ("serial_offset", c_uint32),
        ("flags", c_uint64),
    ]


# kestrune_progress_fn: (context, done, total, item) -> nonzero to cancel. The library's calls
# are cdecl on every platform.
PROGRESS_FN = CFUNCTYPE(c_int, c_void_p, c_uint64, c_uint64, c_char_p)


def new_error() -> ErrorRecord:
    """A kestrune_error with its size set."""
    err = ErrorRecord()
    err.size = ctypes.sizeof(ErrorRecord)
    return err


# --- Loading ---------------------------------------------------------------------------------
_HERE = Path(__file__).resolve().parent

if sys.platform == "win32":
    CARRIED_NAMES = ("kestrune64.dll",)
    SYSTEM_NAMES = ("kestrune64.dll",)
else:
    CARRIED_NAMES = ("libkestrune.so.1", "libkestrune.so")
    SYSTEM_NAMES = ("libkestrune.so.1",)


def _candidates() -> list:
    """Where the library is looked for: KESTRUNE_LIBRARY (a file) alone when it is set; else
    the copy carried in this package, then the system's (by its SONAME, as the loader finds
    it)."""
    chosen = os.environ.get("KESTRUNE_LIBRARY")
    if chosen:
        return [chosen]
    found = []
    for name in CARRIED_NAMES:
        carried = _HERE / name
        if carried.is_file():
            found.append(str(carried))
    found.extend(SYSTEM_NAMES)
    located = ctypes.util.find_library("kestrune")
    if located:
        found.append(located)
    return found


def _load() -> ctypes.CDLL:
    tried = []
    for candidate in _candidates():
        try:
            if sys.platform == "win32":
                return ctypes.CDLL(candidate, winmode=0)
            return ctypes.CDLL(candidate)
        except OSError as exc:
            tried.append("%s (%s)" % (candidate, exc))
    raise ImportError(
        "kestrune: the Kestrune library cannot be loaded; tried: " + "; ".join(tried)
    )


lib = _load()
LIBRARY_PATH: Optional[str] = getattr(lib, "_name", None)


def _declare(name: str, restype, argtypes) -> Optional[object]:
    """Declares one function; None when this library does not have it (an older build)."""
    try:
        fn = getattr(lib, name)
    except AttributeError:
        return None
    fn.restype = restype
    fn.argtypes = argtypes
    return fn


_err = POINTER(ErrorRecord)

# package.h
kestrune_open = _declare("kestrune_open", c_int, [c_char_p, POINTER(c_void_p), _err])
kestrune_close = _declare("kestrune_close", None, [c_void_p])
kestrune_summary_get = _declare(
    "kestrune_summary_get", c_int, [c_void_p, POINTER(SummaryRecord), _err]
)
kestrune_name_count = _declare("kestrune_name_count", c_uint32, [c_void_p])
kestrune_name = _declare("kestrune_name", c_char_p, [c_void_p, c_uint32])
kestrune_import_count = _declare("kestrune_import_count", c_uint32, [c_void_p])
kestrune_import_info = _declare(
    "kestrune_import_info", c_int, [c_void_p, c_uint32, POINTER(ImportRecord), _err]
)
kestrune_export_count = _declare("kestrune_export_count", c_uint32, [c_void_p])
kestrune_export_info = _declare(
    "kestrune_export_info", c_int, [c_void_p, c_uint32, POINTER(ExportRecord), _err]
)
kestrune_read_export = _declare(
    "kestrune_read_export",
    c_int,
    [c_void_p, c_uint32, c_void_p, c_size_t, POINTER(c_size_t), _err],
)


# --- writer.h ----------------------------------------------------------------------------------
LEVEL_BEST = 0
LEVEL_FAST = 1


class SaveOptions(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("method", c_uint32),
        ("level", c_int),
        ("whole_file", c_int),
        ("threads", c_uint32),
        ("keep_offsets", c_int),
        ("backup", c_int),
        ("progress", PROGRESS_FN),
        ("progress_context", c_void_p),
    ]


class SaveResult(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("uncompressed_size", c_uint64),
        ("file_size", c_uint64),
        ("replaced", c_uint32),
        ("bulk_moved", c_uint32),
        ("bulk_exports", c_uint32),
        ("bulk_unplaced", c_uint32),
        ("backed_up", c_int),
    ]


kestrune_writer_begin = _declare("kestrune_writer_begin", c_int, [c_void_p, POINTER(c_void_p), _err])
kestrune_writer_free = _declare("kestrune_writer_free", None, [c_void_p])
kestrune_writer_replace = _declare(
    "kestrune_writer_replace", c_int, [c_void_p, c_uint32, c_void_p, c_size_t, _err]
)
kestrune_writer_replace_file = _declare(
    "kestrune_writer_replace_file", c_int, [c_void_p, c_uint32, c_char_p, _err]
)
kestrune_writer_save = _declare(
    "kestrune_writer_save",
    c_int,
    [c_void_p, c_char_p, POINTER(SaveOptions), POINTER(SaveResult), _err],
)


# --- convert.h ---------------------------------------------------------------------------------
SIZE_FILE_NAMES = {0: None, 1: "kept", 2: "removed", 3: "stuck", 4: "written"}


class UnpackOptions(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("detail_logs", c_int),
        ("threads", c_int),
        ("progress", PROGRESS_FN),
        ("progress_context", c_void_p),
    ]


class UnpackResult(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("directory", c_char_p),
        ("exports_written", c_uint32),
        ("fallback_names", c_uint32),
    ]


class RepackOptions(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("compress_method", c_uint32),
        ("level", c_int),
        ("whole_file", c_int),
        ("threads", c_int),
        ("keep_offsets", c_int),
        ("progress", PROGRESS_FN),
        ("progress_context", c_void_p),
    ]


class RepackResult(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("output", c_char_p),
        ("backup", c_char_p),
        ("output_size", c_uint64),
        ("exports", c_uint32),
        ("bulk_data_moved", c_uint32),
        ("size_file", c_int),
    ]


class CompressOptions(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("method", c_uint32),
        ("level", c_int),
        ("whole_file", c_int),
        ("threads", c_int),
        ("progress", PROGRESS_FN),
        ("progress_context", c_void_p),
    ]


class CompressResult(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("output", c_char_p),
        ("backup", c_char_p),
        ("uncompressed_size", c_uint64),
        ("compressed_size", c_uint64),
        ("chunk_count", c_uint32),
        ("method", c_uint32),
        ("from_uncompressed_form", c_int),
        ("size_file", c_int),
    ]


class DecompressOptions(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("progress", PROGRESS_FN),
        ("progress_context", c_void_p),
    ]


class DecompressResult(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("written", c_int),
        ("output", c_char_p),
        ("backup", c_char_p),
        ("kind", c_int),
        ("method", c_uint32),
        ("input_size", c_uint64),
        ("output_size", c_uint64),
        ("size_file", c_int),
        ("input_size_file", c_int),
    ]


def _operation(name: str, options, result):
    run = _declare(name, c_int, [c_char_p, c_char_p, POINTER(options), POINTER(result), _err])
    free = _declare(name + "_result_free", None, [POINTER(result)])
    return run, free


kestrune_unpack, kestrune_unpack_result_free = _operation("kestrune_unpack", UnpackOptions, UnpackResult)
kestrune_repack, kestrune_repack_result_free = _operation("kestrune_repack", RepackOptions, RepackResult)
kestrune_compress, kestrune_compress_result_free = _operation(
    "kestrune_compress", CompressOptions, CompressResult
)
kestrune_decompress, kestrune_decompress_result_free = _operation(
    "kestrune_decompress", DecompressOptions, DecompressResult
)


# --- inspect.h ---------------------------------------------------------------------------------
class DiffOptions(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("extract", c_char_p),
        ("progress", PROGRESS_FN),
        ("progress_context", c_void_p),
    ]


class DiffInfo(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("same", c_int),
        ("layout_only", c_int),
        ("header_count", c_uint32),
        ("name_count", c_uint32),
        ("import_count", c_uint32),
        ("export_count", c_uint32),
        ("extracted", c_int),
        ("extract_directory", c_char_p),
        ("extract_exports", c_uint32),
        ("extract_package_info", c_int),
    ]


class DiffField(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("field", c_char_p),
        ("old_value", c_char_p),
        ("new_value", c_char_p),
    ]


class DiffEntry(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("index", c_uint32),
        ("change", c_int),
        ("change_name", c_char_p),
        ("old_text", c_char_p),
        ("new_text", c_char_p),
    ]


class DiffExport(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("number", c_uint32),
        ("change", c_int),
        ("change_name", c_char_p),
        ("object_path", c_char_p),
        ("file", c_char_p),
        ("old_object_path", c_char_p),
        ("old_file", c_char_p),
        ("old_size", c_uint32),
        ("new_size", c_uint32),
    ]


kestrune_diff = _declare(
    "kestrune_diff", c_int, [c_char_p, c_char_p, POINTER(DiffOptions), POINTER(c_void_p), _err]
)
kestrune_diff_free = _declare("kestrune_diff_free", None, [c_void_p])
kestrune_diff_get = _declare("kestrune_diff_get", c_int, [c_void_p, POINTER(DiffInfo), _err])
kestrune_diff_header_get = _declare(
    "kestrune_diff_header_get", c_int, [c_void_p, c_uint32, POINTER(DiffField), _err]
)
kestrune_diff_name_get = _declare(
    "kestrune_diff_name_get", c_int, [c_void_p, c_uint32, POINTER(DiffEntry), _err]
)
kestrune_diff_import_get = _declare(
    "kestrune_diff_import_get", c_int, [c_void_p, c_uint32, POINTER(DiffEntry), _err]
)
kestrune_diff_export_get = _declare(
    "kestrune_diff_export_get", c_int, [c_void_p, c_uint32, POINTER(DiffExport), _err]
)

CHECK_CLEAN = 0
CHECK_FOUND = 1
CHECK_UNREADABLE = 2


class CheckOptions(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("progress", PROGRESS_FN),
        ("progress_context", c_void_p),
    ]


class CheckInfo(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("status", c_int),
        ("unreadable_code", c_int),
        ("message", c_char_p),
        ("file_size", c_uint64),
        ("form_size", c_uint64),
        ("export_count", c_uint32),
        ("bulk_headers", c_uint64),
        ("finding_count", c_uint32),
    ]


class CheckFinding(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("kind", c_int),
        ("kind_name", c_char_p),
        ("export_number", c_uint32),
        ("path", c_char_p),
        ("detail", c_char_p),
        ("line", c_char_p),
    ]


kestrune_check = _declare(
    "kestrune_check", c_int, [c_char_p, POINTER(CheckOptions), POINTER(c_void_p), _err]
)
kestrune_check_free = _declare("kestrune_check_free", None, [c_void_p])
kestrune_check_get = _declare("kestrune_check_get", c_int, [c_void_p, POINTER(CheckInfo), _err])
kestrune_check_finding_get = _declare(
    "kestrune_check_finding_get", c_int, [c_void_p, c_uint32, POINTER(CheckFinding), _err]
)


def sized(record_type):
    """A new record of `record_type` with its size set."""
    record = record_type()
    record.size = ctypes.sizeof(record_type)
    return record


# --- package.h: the export table in bulk ---------------------------------------------------------
EXPORT_TEXT_NAME = 0
EXPORT_TEXT_CLASS = 1
EXPORT_TEXT_PATH = 2
EXPORT_TEXT_FILE = 3

kestrune_export_infos = _declare(
    "kestrune_export_infos", c_int, [c_void_p, c_uint32, c_uint32, c_void_p, _err]
)
kestrune_export_texts = _declare(
    "kestrune_export_texts", c_int, [c_void_p, c_int, c_void_p, c_size_t, POINTER(c_size_t), _err]
)


# --- writer.h: the tool's patch ------------------------------------------------------------------
class PatchOptions(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("keep_offsets", c_int),
        ("progress", PROGRESS_FN),
        ("progress_context", c_void_p),
    ]


class PatchResult(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("error", c_char_p),
        ("export_count", c_uint32),
        ("replaced", c_uint32),
        ("taken_exports", POINTER(c_uint32)),
        ("taken_files", POINTER(c_char_p)),
        ("stray_count", c_uint32),
        ("stray_files", POINTER(c_char_p)),
        ("file_size", c_uint64),
        ("tables_from_mod", c_int),
        ("expanded", c_int),
        ("backed_up", c_int),
        ("bulk_moved", c_uint32),
        ("bulk_exports", c_uint32),
        ("bulk_move_count", c_uint32),
        ("bulk_moves", c_void_p),
        ("bulk_unplaced_count", c_uint32),
        ("bulk_unplaced", c_void_p),
        ("internal", c_void_p),
    ]


kestrune_patch = _declare(
    "kestrune_patch",
    c_int,
    [c_char_p, c_char_p, c_char_p, POINTER(PatchOptions), POINTER(PatchResult), _err],
)
kestrune_patch_result_free = _declare("kestrune_patch_result_free", None, [POINTER(PatchResult)])
