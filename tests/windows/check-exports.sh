#!/bin/sh
# check-exports.sh OBJDUMP HEADER DLL: the DLL exports by name exactly the functions the header
# declares, and nothing by ordinal only.
set -eu
objdump=$1 header=$2 dll=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -E '^BRIMLO_API ' "$header" | sed -E 's/^[^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\(.*$/\1/' | sort >"$work/declared"
"$objdump" -p "$dll" >"$work/dump"
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/dump" | sed -nE 's/^[[:space:]]*\[ *[0-9]+\] (.+)$/\1/p' | sort >"$work/exported"
if ! diff -u "$work/declared" "$work/exported" >"$work/diff"; then
  echo "exports of $dll differ from the declarations of $header (- declared only, + exported only):"
  grep -E '^[-+][^-+]' "$work/diff"
  exit 1
fi
addresses=$(sed -nE 's/^[[:space:]]*Export Address Table[[:space:]]+([0-9a-fA-F]+)$/\1/p' "$work/dump" | head -n 1)
if [ "$((0x$addresses))" -ne "$(wc -l <"$work/exported")" ]; then
  echo "$dll exports $((0x$addresses)) functions, $(wc -l <"$work/exported") of them by name"
  exit 1
fi
echo "$dll exports the $(wc -l <"$work/declared") functions of $header"
