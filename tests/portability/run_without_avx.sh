#!/bin/sh
# Runs a test program on an emulated processor without AVX (Nehalem: up to SSE4.2), where any AVX
# instruction stops it with an illegal-instruction signal. Exits 77 (CTest: skipped) when Debian's
# qemu-user is not installed.
if ! command -v qemu-x86_64 >/dev/null 2>&1; then
    echo "qemu-x86_64 not installed (apt-get install qemu-user): skipped"
    exit 77
fi
exec qemu-x86_64 -cpu Nehalem "$@"
