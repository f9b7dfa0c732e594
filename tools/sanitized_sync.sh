#!/usr/bin/env bash
# Builds the storage and sync tests in the sanitized build of tools/fuzz.sh (clang, ASan and UBSan;
# the libraries are built there already) and runs the sync fault matrix the given number of times
# (the first argument, 3 when not given). A memory fault stops the script with its report.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
repeat=${1:-3}
out="$here/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$out" -G Ninja -DOSKEL_FUZZ=ON >/dev/null
cmake --build "$out" -j "$(nproc)" --target app_storage_tests
export QT_QPA_PLATFORM=offscreen
# Leaks are the fuzz runs' to find; here the faults that corrupt memory.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
binary=$(find "$out" -name app_storage_tests -type f -perm -u+x | head -n 1)
echo "sanitized sync: Sync/SyncFaultMatrix.NoCardIsLost/* x${repeat}"
"$binary" --gtest_filter='Sync/SyncFaultMatrix.NoCardIsLost/*' --gtest_repeat="$repeat" --gtest_brief=1
