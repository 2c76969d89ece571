#!/bin/bash
# Runs the Windows unit tests of a build directory under wine64, in a private
# Wine prefix that is removed afterwards.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/tovalin-wine-unit.XXXXXX)
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
cd "$build"
/usr/lib/wine/wine64 ./unit_tests.exe --gtest_brief=1
