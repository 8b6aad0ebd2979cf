#!/usr/bin/env python3
"""Checks that the product library runs on a processor without AVX: every VEX- or EVEX-encoded
instruction (mnemonic starting with "v", or any ymm, zmm or mask register) must sit inside the wide
code that runs only after the processor has been asked: the wide LSTM kernels (the anonymous-
namespace functions of LstmKernelsX86.cpp) and the octave-down bank's four-band form
(OctaveDown::runBankWide). Anything else, an inline function or template compiled for AVX and kept
by the linker for every caller for instance, would stop the product on an older processor.

usage: check_wide_instructions.py <objdump> <library or binary>
"""
import re
import subprocess
import sys

# (object file, function) pairs where wide code belongs. The kernels: functions of their anonymous
# namespace, the name possibly led by a return type (template instances are demangled with one),
# internal, so the linker never hands them to another caller. The octave-down bank: the one member
# compiled for AVX, everything it uses inlined into it.
KERNEL_OBJECT = "LstmKernelsX86.cpp.o"
WIDE_PLACES = [
    (KERNEL_OBJECT, re.compile(r"^(\S+\s+)?\(anonymous namespace\)::")),
    ("OctaveDown.cpp.o", re.compile(r"^OctaveDown::runBankWide\(float\)$")),
]
WIDE_REGISTER = re.compile(r"%(ymm|zmm)\d+|%k[1-7]\b")
NOT_VECTOR = {"verr", "verw"}


def main():
    objdump, library = sys.argv[1], sys.argv[2]
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-C", library], check=True,
                             capture_output=True, text=True).stdout
    member, function = "", ""
    leaks, kernel_instructions = {}, 0
    for line in listing.splitlines():
        header = re.match(r"^(\S+):\s+file format", line)
        if header:
            member = header.group(1)
            continue
        symbol = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if symbol:
            function = symbol.group(1)
            continue
        instruction = re.match(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$", line)
        if not instruction:
            continue
        mnemonic, operands = instruction.groups()
        wide = (mnemonic.startswith("v") and mnemonic not in NOT_VECTOR) or WIDE_REGISTER.search(operands)
        if not wide:
            continue
        if any(member.endswith(place) and pattern.match(function) for place, pattern in WIDE_PLACES):
            kernel_instructions += 1
        else:
            leaks.setdefault((member, function), line.strip())

    if kernel_instructions == 0:
        print(f"no wide instructions found in {KERNEL_OBJECT}: the check looks at the wrong file")
        return 1
    for (where, function), example in sorted(leaks.items()):
        print(f"AVX outside the wide code: {where} {function}: {example}")
    print(f"{kernel_instructions} wide instructions, all inside the wide code" if not leaks
          else f"{len(leaks)} functions with AVX outside the wide code")
    return 1 if leaks else 0


if __name__ == "__main__":
    sys.exit(main())
