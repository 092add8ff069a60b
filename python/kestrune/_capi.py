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

MESSAGE_ROOM = 512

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
elif sys.platform == "darwin":
    CARRIED_NAMES = ("libkestrune.1.dylib", "libkestrune.dylib")
    SYSTEM_NAMES = ("libkestrune.1.dylib",)
else:
    CARRIED_NAMES = ("libkestrune.so.1", "libkestrune.so")
    SYSTEM_NAMES = ("libkestrune.so.1",)


def _candidates() -> list:
    """Where the library is looked for, in order: KESTRUNE_LIBRARY (a file; optional), the copy
    carried in this package, then the system's (by its SONAME, as the loader finds it)."""
    found = []
    chosen = os.environ.get("KESTRUNE_LIBRARY")
    if chosen:
        found.append(chosen)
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
