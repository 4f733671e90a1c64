#!/bin/sh
# check-image.sh OBJDUMP NM IMAGE SUBSYSTEM ENTRY MODULE...: the image imports from the listed
# modules only (case-insensitive); with a SUBSYSTEM (as objdump names it, e.g. "NT native") and an
# ENTRY symbol ("-" for none), also its subsystem and that its entry point is that symbol.
set -eu
objdump=$1 nm=$2 image=$3 subsystem=$4 entry=$5
shift 5
dump=$(mktemp)
trap 'rm -f "$dump"' EXIT
"$objdump" -p "$image" >"$dump"
failed=0
for module in $(sed -nE 's/^[[:space:]]*DLL Name: (.+)$/\1/p' "$dump"); do
  allowed=0
  for name in "$@"; do
    if [ "$(printf %s "$module" | tr '[:upper:]' '[:lower:]')" = "$(printf %s "$name" | tr '[:upper:]' '[:lower:]')" ]; then
      allowed=1
    fi
  done
  if [ "$allowed" -eq 0 ]; then
    echo "$image imports from $module, which is not among: $*"
    failed=1
  fi
done
if [ "$subsystem" != "-" ] && ! grep -qE "^Subsystem[[:space:]]+[0-9a-fA-F]+[[:space:]]+\($subsystem\)$" "$dump"; then
  echo "$image: subsystem is not $subsystem: $(grep -E '^Subsystem' "$dump")"
  failed=1
fi
if [ "$entry" != "-" ]; then
  base=$(sed -nE 's/^ImageBase[[:space:]]+([0-9a-fA-F]+)$/\1/p' "$dump")
  start=$(sed -nE 's/^AddressOfEntryPoint[[:space:]]+([0-9a-fA-F]+)$/\1/p' "$dump")
  symbol=$("$nm" "$image" | sed -nE "s/^([0-9a-fA-F]+) T $entry\$/\1/p")
  if [ -z "$symbol" ] || [ "$((0x$base + 0x$start))" -ne "$((0x$symbol))" ]; then
    echo "$image: the entry point (base $base + $start) is not $entry (${symbol:-absent})"
    failed=1
  fi
fi
[ "$failed" -eq 0 ] && echo "$image: imports, subsystem and entry as required"
exit "$failed"
