"""The one exception of the module."""

from __future__ import annotations

from . import _capi


class Error(Exception):
    """A failure the Kestrune library reported.

    ``str(error)`` is the library's plain one-line message, the words the ``kestrune`` tool
    prints after ``failed:``. ``code`` is the library's status (a negative number) and
    ``kind`` its name: ``"open"``, ``"not-package"``, ``"damaged"``, ``"unsupported"``,
    ``"memory"``, ``"buffer"``, ``"cancelled"``, ``"output"``, ``"input"`` or ``"argument"``.
    """

    code: int
    kind: str

    def __init__(self, message: str, code: int = _capi.E_ARGUMENT) -> None:
        super().__init__(message)
        self.code = code
        self.kind = _capi.STATUS_NAMES.get(code, "unknown")


def raise_for(status: int, err: _capi.ErrorRecord) -> None:
    """Raises Error for a failed call's status, with the message the library gave."""
    if status == _capi.OK:
        return
    message = err.message.decode("utf-8", "replace")
    if not message:
        message = "the library reported status %d without a message" % status
    raise Error(message, status)
