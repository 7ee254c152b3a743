#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# builds the thread tests with ThreadSanitizer, and runs every test under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${ORVELLA_TEST_UNDER_XVFB:-}" ]; then
  ./scripts/install-deps.sh
  if [ -z "${DISPLAY:-}" ]; then
    export ORVELLA_TEST_UNDER_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -maxclients 512" "$0" "$@"
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_SANITIZE=ON >/dev/null
cmake --build build-test -j "$jobs"

# Programs named *_tsan_test run a second time, built with ThreadSanitizer.
tsan_targets=$(find tests -name '*_tsan_test.cpp' | sed -E 's#^tests/(.*)/([^/]*)\.cpp$#\1_\2#; s#/#_#g')
if [ -n "$tsan_targets" ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_TSAN=ON -DORVELLA_BENCH=OFF >/dev/null
  # shellcheck disable=SC2086
  cmake --build build-tsan -j "$jobs" --target $tsan_targets
fi

export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1"
# The sanitizer runtime of GCC 12 guesses where a library's dynamic TLS block lies from the 16 bytes
# before it; when glibc's malloc of that block starts 16 bytes into a page (Mesa's libLLVM, now and
# then) it reads the allocator's own chunk header instead, and the leak check dies scanning a range
# that starts near 0x1300 ("Tracer caught signal 11"). Without the guess those blocks still count:
# the dynamic linker's allocations are roots and each thread's control block, which is scanned,
# points at them.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
export NO_AT_BRIDGE=1
# LeakSanitizer cannot stop the world of Mesa's rendering threads; one thread renders the small test scenes.
export LP_NUM_THREADS=0

status=0
# A test that drives windows may miss a pointer event on a loaded machine: it gets one more try.
(cd build-test && ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2) || status=1
for target in $tsan_targets; do
  binary=$(find build-tsan/tests -type f -name "$target" | head -n 1)
  echo "ThreadSanitizer: $target"
  "$binary" || status=1
done
exit $status
