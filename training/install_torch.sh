#!/bin/sh
# Installs what the training scripts import (training/*.py) from Debian when any of it is missing:
# PyTorch (CPU) for the networks, NumPy for the data, SciPy for the level match's filters and the
# loudness script's wave files. Everything else they import is Python's standard library. Called by
# the training commands only: the product's build and tests never need PyTorch.
set -e
python=/usr/bin/python3
# module:Debian package, one per third-party import of training/*.py
needs="torch:python3-torch numpy:python3-numpy scipy:python3-scipy"
missing=""
for need in $needs; do
    module="${need%%:*}"
    package="${need#*:}"
    if ! "$python" -c "import $module" 2>/dev/null; then
        missing="$missing $package"
    fi
done
if [ -n "$missing" ]; then
    echo "Installing from Debian:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
fi
"$python" -c "import sys, torch, numpy, scipy; print('python', sys.version.split()[0], 'torch', torch.__version__, 'numpy', numpy.__version__, 'scipy', scipy.__version__)"
