#!/bin/sh
# Installs Debian's PyTorch (CPU) when it is missing. Called by the training commands only: the
# product's build and tests never need it.
set -e
if /usr/bin/python3 -c "import torch" 2>/dev/null; then
    exit 0
fi
echo "Installing python3-torch from Debian..."
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-torch python3-numpy >/dev/null
/usr/bin/python3 -c "import torch; print('torch', torch.__version__)"
