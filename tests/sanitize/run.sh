#!/bin/bash
# Runs tests against a build made with -DTOVALIN_SANITIZE=ON.
#
#   tests/sanitize/run.sh unit BUILD          the unit tests and the pack
#                                             tool's tests
#   tests/sanitize/run.sh integration BUILD   the linux-x64 integration tests
#                                             with the sanitized launcher and
#                                             pack tool
#
# Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=tests/sanitize

# The launcher shares its process with the Java VM, which handles SIGSEGV,
# SIGBUS and SIGFPE itself (implicit null checks, safepoint polls, stack
# banging): AddressSanitizer must neither take these signals as crashes nor
# keep the VM from installing its handlers.
asan="handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1"
asan+=":detect_leaks=1:check_initialization_order=1"
# A failed allocation must reach the code as it would without the sanitizer
# (a null from new (std::nothrow), std::bad_alloc), since the launcher refuses
# a file too large to hold with a message; by default ASan ends the program.
asan+=":allocator_may_return_null=1"
# use_tls=0: with libjvm.so loaded, LeakSanitizer reads a nonsense dynamic TLS
# range and dies ("Tracer caught signal 11"). Not scanning thread-local
# storage can only add reports (for blocks held there alone), never hide one.
lsan="suppressions=$PWD/$here/lsan.supp:use_tls=0:print_suppressions=0"
ubsan="print_stacktrace=1:halt_on_error=1"

mode=${1:?unit or integration}
build=${2:?the sanitized build directory}

case $mode in
  unit)
    export ASAN_OPTIONS=$asan LSAN_OPTIONS=$lsan UBSAN_OPTIONS=$ubsan
    # One process per binary: leaks are checked once, at its exit.
    "$build/unit_tests" --gtest_brief=1
    "$build/pack_tests" --gtest_brief=1
    ;;
  integration)
    # A dist-like directory with the sanitized programs, which the tests find
    # through TOVALIN_DIST and TOVALIN_PACK.
    dist=$build/dist
    mkdir -p "$dist/linux-x64"
    cp "$build/tovalin" "$build/tovalin-pack" "$dist/linux-x64/"
    reports=$(mktemp -d)
    trap 'rm -rf "$reports"' EXIT
    # Reports go to files, so that none is missed by a test that ignores the
    # program's standard error.
    export ASAN_OPTIONS="$asan:log_path=$reports/asan"
    export UBSAN_OPTIONS="$ubsan:log_path=$reports/ubsan"
    export LSAN_OPTIONS=$lsan
    export TOVALIN_DIST=$PWD/$dist TOVALIN_PACK=$PWD/$dist/linux-x64/tovalin-pack
    # The relaunch test needs the old instance gone before the new one listens
    # on its port; the leak check at the old one's exit takes longer than that.
    # It runs on its own, without the leak check.
    relaunch=test_restart_code_starts_a_new_instance_with_the_same_arguments
    status=0
    pytest-3 -q -p no:cacheprovider tests/integration -k "(linux or pack) and not $relaunch" ||
      status=$?
    ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
      pytest-3 -q -p no:cacheprovider tests/integration -k "$relaunch" || status=$?
    if compgen -G "$reports/*" >/dev/null; then
      cat "$reports"/* >&2
      echo "sanitize: the reports above came from the integration tests" >&2
      status=1
    fi
    exit $status
    ;;
  *)
    echo "usage: tests/sanitize/run.sh unit|integration BUILD" >&2
    exit 2
    ;;
esac
