#!/bin/bash
# Checks that built code holds no fused multiply-add instruction:
#   noFusedMultiplyAdd.sh BINARY...
# The arithmetic must round after every product, as written, on every
# processor; the core's loops are compiled for AVX-512 and AVX2 too, where
# a compiler may fuse a * b + c despite -ffp-contract=off.
set -u
if ! command -v objdump >/dev/null 2>&1; then
    echo "objdump not found (binutils)"
    exit 1
fi
status=0
for binary in "$@"; do
    listing=$(objdump -d --no-show-raw-insn "$binary" 2>/dev/null)
    if ! grep -q 'ret' <<<"$listing"; then
        echo "$binary: no code disassembled"
        status=1
        continue
    fi
    fused=$(grep -E '\s(v?f(n)?m(add|sub|addsub|subadd)[0-9]{3}[ps][sd])\s' <<<"$listing" | head -5)
    if [ -n "$fused" ]; then
        echo "$binary: fused multiply-add instructions, for example:"
        echo "$fused"
        status=1
    fi
done
[ $status -eq 0 ] && echo "no fused multiply-add in: $*"
exit $status
