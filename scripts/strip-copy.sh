#!/bin/bash
# Copies a built executable into dist/ without its symbol table.
set -euo pipefail
source=$1 target=$2
case "$(file -b "$source")" in
  *PE32+*) strip=x86_64-w64-mingw32-strip ;;
  *PE32*) strip=i686-w64-mingw32-strip ;;
  *) strip=strip ;;
esac
cp "$source" "$target.tmp"
"$strip" --strip-all "$target.tmp"
mv "$target.tmp" "$target"
