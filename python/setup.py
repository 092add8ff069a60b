"""Builds the kestrune module (pure Python on ctypes) with the Kestrune library inside it.

The library is copied into the package at build time, so that an installed module needs no
variable and no library on the loader's path:

- KESTRUNE_WHEEL_LIBRARY (a file), when set: that one (scripts/release sets it for each
  wheel; a .dll gives a win_amd64 wheel);
- otherwise the built libkestrune.so.1 of the repository's build tree (../build), when
  there is one;
- otherwise none: the module then loads the system's installed libkestrune.so.1.

    python3 -m pip install ./python          # in a venv; add --no-build-isolation if pip
                                             # would fetch setuptools
"""

import os
import re
import shutil
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def version() -> str:
    text = (HERE / "kestrune" / "_version.py").read_text(encoding="utf-8")
    return re.search(r'__version__ = "([^"]+)"', text).group(1)


def carried_library():
    """(the library file to carry, the name it takes in the package), or None."""
    chosen = os.environ.get("KESTRUNE_WHEEL_LIBRARY")
    if chosen:
        path = Path(chosen)
        if not path.is_file():
            sys.exit("setup.py: KESTRUNE_WHEEL_LIBRARY=%s is no file" % chosen)
        name = "kestrune64.dll" if path.suffix.lower() == ".dll" else "libkestrune.so.1"
        return path, name
    built = ROOT / "build" / "libkestrune.so.1"
    if built.exists():
        return built.resolve(), "libkestrune.so.1"
    return None


class BuildWithLibrary(build_py):
    """build_py that also copies the library into the built package."""

    def run(self) -> None:
        super().run()
        found = carried_library()
        target_dir = Path(self.build_lib) / "kestrune"
        for stale in ("libkestrune.so.1", "kestrune64.dll"):
            if (target_dir / stale).exists():
                (target_dir / stale).unlink()
        if found is None:
            self.announce("kestrune: no built library found; the module will load the installed one", 2)
            return
        source, name = found
        target_dir.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, target_dir / name)
        self.announce("kestrune: carrying %s as kestrune/%s" % (source, name), 2)


commands = {"build_py": BuildWithLibrary}

try:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        """A wheel for the one platform whose library it carries: py3-none-<platform>."""

        def finalize_options(self) -> None:
            found = carried_library()
            if found and found[1].endswith(".dll") and not self.plat_name:
                self.plat_name = "win_amd64"
            super().finalize_options()

        def get_tag(self):
            python, abi, plat = super().get_tag()
            if not self.root_is_pure:
                python, abi = "py3", "none"
            return python, abi, plat

    commands["bdist_wheel"] = PlatformWheel
except ImportError:  # no wheel package: pip installs without building a wheel
    pass


class CarryingDistribution(Distribution):
    """A distribution with a platform's binary in it (the library), though no extension
    module: built and installed as a platform's package."""

    def has_ext_modules(self) -> bool:
        return carried_library() is not None


setup(
    name="kestrune",
    distclass=CarryingDistribution,
    version=version(),
    description="Read, change and write UPK package files through the Kestrune library",
    long_description=(HERE / "README.md").read_text(encoding="utf-8"),
    long_description_content_type="text/markdown",
    packages=["kestrune"],
    package_data={"kestrune": ["py.typed"]},
    python_requires=">=3.9",
    zip_safe=False,
    cmdclass=commands,
    classifiers=[
        "Programming Language :: Python :: 3",
        "Operating System :: POSIX :: Linux",
        "Operating System :: Microsoft :: Windows",
    ],
)
