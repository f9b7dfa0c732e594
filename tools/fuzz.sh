#!/usr/bin/env bash
# Configures the fuzz build (clang, libFuzzer with ASan and UBSan), builds every fuzz target and
# runs each for a few seconds (the first argument, 5 when not given) on its corpus. A crash, a leak
# or undefined behaviour stops the script with the target's report.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
out="$here/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$out" -G Ninja -DOSKEL_FUZZ=ON >/dev/null
mapfile -t sources < <(find "$here" -path "$here/build*" -prune -o -path '*/tests/fuzz/*_fuzz.cpp' -print | sort)
targets=()
for s in "${sources[@]}"; do targets+=("$(basename "$s" .cpp)"); done
cmake --build "$out" -j "$(nproc)" --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$here/tools/lsan.supp"
for s in "${sources[@]}"; do
  t=$(basename "$s" .cpp)
  # The corpus grows in the build folder, seeded from the target's own seeds when it has some.
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  seeds="$(dirname "$s")/corpus/$t"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  binary=$(find "$out" -name "$t" -type f -perm -u+x | head -n 1)
  echo "fuzz: $t (${seconds}s)"
  "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 "$corpus" 2>"$out/$t.log" ||
    { tail -n 60 "$out/$t.log"; exit 1; }
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$out/$t.log" | tail -n 2 || true
done
