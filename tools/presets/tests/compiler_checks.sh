#!/usr/bin/env bash
# The preset compiler turns a good source into a .qmk file and fails, naming the fault, on every
# source that would ship something wrong.
#   compiler_checks.sh <QuillmarkPresetCompiler>
set -uo pipefail
compiler="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# expect <ok|fail> <file name> <source text> [message the error must contain]
expect() {
    local outcome="$1" name="$2" text="$3" message="${4:-}"
    rm -rf "$work/in" "$work/out"; mkdir -p "$work/in"
    printf '%s\n' "$text" > "$work/in/$name"
    if "$compiler" "$work/out" "$work/in/$name" 2> "$work/err"; then
        if [[ "$outcome" == fail || ! -s "$work/out/${name%.preset}.qmk" ]]; then
            echo "FAIL: $name was accepted"; failures=$((failures + 1))
        fi
    elif [[ "$outcome" == ok ]] || ! grep -q -- "$message" "$work/err"; then
        echo "FAIL: $name: $(cat "$work/err")"; failures=$((failures + 1))
    fi
}

expect ok   "0 Good Crunch.preset" $'# Guitar: a test.\nSound = Fuzz\nDrive = 12.5\nAmp = on'
expect fail "0 Bad Id.preset"      "Volume = 3"          'unknown parameter "Volume"'
expect fail "0 Too Hot.preset"     "Drive = 60"          "outside"
expect fail "0 Not A Sound.preset" "Sound = Tuba"        'unknown choice "Tuba"'
expect fail "0 Twice.preset"       $'Mix = 50\nMix = 60' "set twice"
expect fail "0 Two Points.preset"  "Drive = 1.2.3"       "is not a number"
expect fail "0 Trailing Sign.preset" "Mix = 5-"          "is not a number"
expect fail "0 Exponent.preset"    "Mix = 0000e0400000000000000000006355" "is not a number"
expect fail "0 Switch.preset"      "Amp = yes"           'a switch takes'
expect fail "7 Wrong Category.preset" "Mix = 50"         "<category 0-5> <name>"
expect fail "0Crunch.preset"       "Mix = 50"            "<category 0-5> <name>"
expect fail '0 Say "Hi".preset'    "Mix = 50"            "quotes"

exit $((failures > 0))
