"""What the wrappers of the library's calls share: the progress callback, the option
values given by name, and calling a function this build of the library may lack."""

from __future__ import annotations

from typing import Callable, Optional

from . import _capi
from ._errors import Error

#: A progress callback: (done, total, item) -> True to stop the call. ``total`` is 0 while
#: unknown; ``item`` is the file or export at hand, or None.
Progress = Callable[[int, int, Optional[str]], Optional[bool]]

METHODS = {None: _capi.METHOD_NONE, "lzo": _capi.METHOD_LZO, "zlib": _capi.METHOD_ZLIB}
LEVELS = {"best": _capi.LEVEL_BEST, "fast": _capi.LEVEL_FAST}


def method_value(method: Optional[str], what: str = "compress") -> int:
    try:
        return METHODS[method]
    except KeyError:
        raise ValueError('%s must be "lzo", "zlib" or None, not %r' % (what, method)) from None


def level_value(level: str) -> int:
    try:
        return LEVELS[level]
    except KeyError:
        raise ValueError('level must be "best" or "fast", not %r' % (level,)) from None


def need(fn, name: str):
    """The library function, or Error when this build of the library has none."""
    if fn is None:
        raise Error(
            "the Kestrune library at %s has no %s (an older build)" % (_capi.LIBRARY_PATH, name),
            _capi.E_UNSUPPORTED,
        )
    return fn


class ProgressBridge:
    """Hands a Python callback to the library as a kestrune_progress_fn. A callback that
    returns a true value stops the call; one that raises stops it too, and its exception is
    raised again once the call has returned (``finish``).


    Without a callback one that does nothing is installed all the same: Python code runs
    in it, so Ctrl-C (KeyboardInterrupt) stops a long call, which leaves nothing behind."""

    def __init__(self, callback: Optional[Progress]) -> None:
        self.callback = callback
        self.raised: Optional[BaseException] = None
        self.function = _capi.PROGRESS_FN(self._call)

    def _call(self, _context, done: int, total: int, item: Optional[bytes]) -> int:
        if self.raised is not None:
            return 1
        try:
            if self.callback is None:
                return 0
            text = item.decode("utf-8", "replace") if item else None
            return 1 if self.callback(done, total, text) else 0
        except BaseException as exc:  # noqa: B902 - raised again after the call
            self.raised = exc
            return 1

    def install(self, options) -> None:
        """Sets the options record's progress field."""
        options.progress = self.function

    def finish(self) -> None:
        if self.raised is not None:
            raised, self.raised = self.raised, None
            raise raised


def text(raw: Optional[bytes]) -> Optional[str]:
    return raw.decode("utf-8", "replace") if raw is not None else None
