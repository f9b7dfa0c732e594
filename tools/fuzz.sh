#!/usr/bin/env bash
# Configures the fuzz build (clang, libFuzzer with ASan and UBSan), builds every fuzz target, replays
# every target's seed corpus (<library>/tests/fuzz/corpus/<target>/, each seed run once), then runs
# each target for a few seconds (the first argument, 5 when not given) on a corpus grown from those
# seeds. A crash, a leak, undefined behaviour or a broken property stops the script with the
# target's report.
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
binaryOf() { find "$out" -name "$1" -type f -perm -u+x | head -n 1; }

# Every seed the tree keeps, once each, before any target runs on its own.
for s in "${sources[@]}"; do
  t=$(basename "$s" .cpp)
  seeds="$(dirname "$s")/corpus/$t"
  if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
    echo "fuzz: $t keeps no seeds in ${seeds#"$here"/}" >&2
    exit 1
  fi
  echo "replay: $t ($(ls "$seeds" | wc -l) seeds)"
  "$(binaryOf "$t")" -runs=0 -timeout=25 -rss_limit_mb=4096 "$seeds" 2>"$out/$t.replay.log" ||
    { tail -n 60 "$out/$t.replay.log"; exit 1; }
done

for s in "${sources[@]}"; do
  t=$(basename "$s" .cpp)
  # The corpus grows in the build folder, seeded from the target's own seeds.
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  cp -n "$(dirname "$s")/corpus/$t"/* "$corpus"/ 2>/dev/null || true
  echo "fuzz: $t (${seconds}s)"
  "$(binaryOf "$t")" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 "$corpus" 2>"$out/$t.log" ||
    { tail -n 60 "$out/$t.log"; exit 1; }
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$out/$t.log" | tail -n 2 || true
done
