#!/bin/bash
# Copies a built executable into dist/ without its symbol table. A target
# that already holds the same bytes is left as it is (and keeps its time, so
# that what embeds it is not rebuilt).
set -euo pipefail
source=$1 target=$2
case "$(file -b "$source")" in
  *PE32+*) strip=x86_64-w64-mingw32-strip ;;
  *PE32*) strip=i686-w64-mingw32-strip ;;
  *) strip=strip ;;
esac
cp "$source" "$target.tmp"
"$strip" --strip-all "$target.tmp"
if cmp -s "$target.tmp" "$target"; then
  rm "$target.tmp"
else
  mv "$target.tmp" "$target"
fi
