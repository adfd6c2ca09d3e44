"""What ctest hands the Python tests through the environment."""

import os
import pathlib


def env_path(name):
    """The file that the environment variable `name` names. A missing one fails
    the test: it must not pass without having run."""
    value = os.environ.get(name)
    if not value:
        raise AssertionError(f"{name} is not set: run this test through ctest")
    path = pathlib.Path(value)
    if not path.exists():
        raise AssertionError(f"{name}: {path} does not exist: build it first")
    return path
