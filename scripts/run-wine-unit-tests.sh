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
# A runaway test fails rather than stalling or swapping the machine: the run
# ends after five minutes (it takes seconds) and may map at most 4 GiB (Wine
# itself reserves more than 1 GiB). GoogleTest's full output names the test a
# hang or a crash happened in.
(ulimit -v 4194304 && exec timeout -k 10 300 /usr/lib/wine/wine64 ./unit_tests.exe)
