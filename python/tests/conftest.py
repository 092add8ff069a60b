"""Fixtures of the module's tests: the sample packages, made by the repository's own
sample generator (make_sample, built beside the tool in the build tree: KESTRUNE_BUILD, or
the repository's build/)."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]


def build_dir() -> Path:
    chosen = os.environ.get("KESTRUNE_BUILD")
    return Path(chosen) if chosen else REPO / "build"


@pytest.fixture(scope="session")
def samples(tmp_path_factory) -> Path:
    """A folder with Sample.upk (300 exports) and the same package compressed three ways:
    SampleCompressed.upk (LZO chunks), SampleZlib.upk (zlib chunks), SampleWholeFile.upk
    (one LZO stream, with its .uncompressed_size). Read-only for the tests."""
    tool = build_dir() / "make_sample"
    if not tool.exists():
        pytest.fail("make_sample is not built in %s" % build_dir())
    out = tmp_path_factory.mktemp("samples")
    subprocess.run([str(tool), str(out)], check=True, stdout=subprocess.DEVNULL)
    return out


@pytest.fixture()
def sample_copy(samples, tmp_path) -> Path:
    """A writable copy of Sample.upk in the test's own folder."""
    target = tmp_path / "Sample.upk"
    shutil.copyfile(samples / "Sample.upk", target)
    return target
