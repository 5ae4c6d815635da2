# The package under test comes from the build tree (PYTHONPATH, set by CTest); the command-line
# tool's path comes in RELIABILITY_CLI.
import os
import random

import pytest


@pytest.fixture
def cli():
    path = os.environ.get("RELIABILITY_CLI")
    if not path:
        pytest.skip("RELIABILITY_CLI is not set")
    return path


@pytest.fixture
def rng():
    return random.Random(16)
