#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# builds the thread tests with ThreadSanitizer, and runs every test under Xvfb. Prints how long
# each step and the whole run took.
set -euo pipefail
cd "$(dirname "$0")"

export ORVELLA_TEST_STARTED="${ORVELLA_TEST_STARTED:-$(date +%s)}"
if [ -z "${ORVELLA_TEST_UNDER_XVFB:-}" ]; then
  ./scripts/install-deps.sh
  if [ -z "${DISPLAY:-}" ]; then
    export ORVELLA_TEST_UNDER_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -maxclients 512" "$0" "$@"
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
step_started=$(date +%s)
step_times=""
step_done() {
  local now
  now=$(date +%s)
  step_times="${step_times:+$step_times, }$1 $((now - step_started)) s"
  step_started=$now
}
report_time() {
  local elapsed=$(($(date +%s) - ORVELLA_TEST_STARTED))
  [ -z "$step_times" ] || echo "Steps: $step_times"
  printf 'Test run took %d min %02d s on %s cores.\n' $((elapsed / 60)) $((elapsed % 60)) "$jobs"
}
trap report_time EXIT

# Whole folders in one batch where their names allow it: a build from scratch takes less processor
# time than with the default batches, a build after a small edit more.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_SANITIZE=ON -DORVELLA_BENCH_IN_ALL=OFF \
  -DORVELLA_UNITY_BATCH=64 -DORVELLA_TEST_BATCH=64 >/dev/null
cmake --build build-test -j "$jobs"
step_done "build"

# The benchmark programs (built, not run) and the programs named *_tsan_test, which run a second
# time built with ThreadSanitizer (only they and what they link are built in that second build,
# whole folders in one batch and without optimisation: a fifth less processor time, and the thread
# tests take seconds either way). The tests below leave the cores idle part of the time (waiting on
# windows, sockets and timers), so these builds run beside them at the lowest priority, taking only
# what they leave, and their output is shown once the tests are done. They run in a session of
# their own (a process group that an early end of this script stops); where the kernel shares the
# processor out between sessions first ("autogroups"), that session gets the lowest priority too,
# or it would take half of the processor from the tests whatever its processes' priority.
tsan_targets=$(find tests -name '*_tsan_test.cpp' | sed -E 's#^tests/(.*)/([^/]*)\.cpp$#\1_\2#; s#/#_#g')
side_build=""
side_log=build-test/side-builds.log
# shellcheck disable=SC2086
setsid nice -n 19 bash -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null
  cmake --build build-test -j "$0" --target benchmarks || exit 1
  [ $# -eq 0 ] || { cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_TSAN=ON \
    -DORVELLA_BENCH=OFF -DORVELLA_UNITY_BATCH=64 -DORVELLA_TEST_BATCH=64 "-DORVELLA_SANITIZED_OPTIMIZATION=-O0 -g1" \
    >/dev/null && cmake --build build-tsan -j "$0" --target ${@}; }' "$jobs" $tsan_targets \
  >"$side_log" 2>&1 &
side_build=$!

# The tests and the programs they start keep their temporary files in a folder of this run: runs
# of other checkouts on the same machine never meet them (a program clears what earlier runs of
# it left in the temporary folder), and the folder goes with the run.
run_temporary=$(mktemp -d "${TMPDIR:-/tmp}/orvella-test-run-XXXXXX")
# Open to every user as /tmp is: the Art-Net test runs its peer as another user.
chmod 1777 "$run_temporary"
export TMPDIR="$run_temporary"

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

# Most tests spend much of their time waiting (on windows, frames, sockets and timers): twice as
# many run at once as there are cores, so that the cores stay busy.
test_jobs=$((2 * jobs))
# Tests that drive the pointer and the keyboard run on X servers of their own, one test at a time
# on each (ctest hands out the "pointer_displays" resource), so that windows of the tests running
# beside them never come between the pointer and their windows. As many servers as tests run at
# once, at most four: each of these tests runs the program, which takes memory.
pointer_displays=$(( test_jobs < 4 ? test_jobs : 4 ))
pointer_servers=()
pointer_files=()
stop_pointer_displays() {
  local pid
  for pid in "${pointer_servers[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  rm -f "${pointer_files[@]}" build-test/pointer_displays.json
  [ -z "$side_build" ] || kill -- "-$side_build" 2>/dev/null || true
  rm -rf "$run_temporary"
}
trap 'stop_pointer_displays; report_time' EXIT
for _ in $(seq 1 "$pointer_displays"); do
  display_file=$(mktemp)
  pointer_files+=("$display_file")
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -maxclients 512 3>"$display_file" >/dev/null 2>&1 &
  pointer_servers+=($!)
done
displays=""
for i in "${!pointer_files[@]}"; do
  for _ in $(seq 1 300); do
    [ -s "${pointer_files[$i]}" ] && break
    kill -0 "${pointer_servers[$i]}" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "${pointer_files[$i]}" ]; then
    echo "An X server for the pointer tests did not start." >&2
    exit 1
  fi
  displays="${displays:+$displays,}{\"id\": \"display_$(head -n 1 "${pointer_files[$i]}")\", \"slots\": 1}"
done
printf '{"version": {"major": 1, "minor": 0}, "local": [{"pointer_displays": [%s]}]}\n' "$displays" \
  > build-test/pointer_displays.json

rm -f build-test/test-times.txt
status=0
# Every test must pass on its first try: none is run twice.
(cd build-test && ctest --output-on-failure -j "$test_jobs" --timeout 600 \
  --resource-spec-file pointer_displays.json) || status=1
step_done "tests"
echo "The longest tests (all of them: python3 tests/test_times.py):"
/usr/bin/python3 tests/test_times.py build-test --top 12 || true
if [ -n "$side_build" ]; then
  # The tests are over: what is left of these builds runs at the usual priority (where this user
  # may raise it), or on a busy machine it would wait behind everything else.
  renice -n 0 -g "$side_build" >/dev/null 2>&1 || true
  { echo 0 >"/proc/$side_build/autogroup"; } 2>/dev/null || true
  side_status=0
  wait "$side_build" || side_status=$?
  side_build=""
  cat "$side_log"
  step_done "rest of the benchmark and thread-test builds"
  if [ "$side_status" -ne 0 ]; then
    echo "The benchmark or ThreadSanitizer build failed." >&2
    exit 1
  fi
  for target in $tsan_targets; do
    binary=$(find build-tsan/tests -type f -name "$target" | head -n 1)
    echo "ThreadSanitizer: $target"
    "$binary" || status=1
  done
  step_done "thread tests"
fi
exit $status
