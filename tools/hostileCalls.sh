#!/usr/bin/env bash
# Hostile calls of the toolkit as a new user makes them: each line of
# tools/hostileCalls.txt in its own octave-cli under a time limit.
#
#   tools/hostileCalls.sh [BUILD_DIR] [SECONDS] [JOBS] [TOOLKIT_DIR]
#
# Prints one line per call (PASS or FAIL, how it ended, the message) and
# the counts: clean errors with a sharedPursuit identifier, successes,
# errors without one, time-outs, bad values taken silently (an "error"
# line that succeeded) and failed calls that left a file behind.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
limit=${2:-60}
jobs=${3:-6}
toolkit=${4:-$root/toolkit}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

i=0
grep -v '^#' "$root/tools/hostileCalls.txt" | grep '|' > "$work/calls"
while IFS= read -r line; do
  i=$((i + 1))
  expect=$(echo "${line%%|*}" | tr -d ' ')
  code=${line#*|}
  code=${code# }
  dir=$work/$i
  mkdir -p "$dir/W"
  echo "$expect" > "$dir/expect"
  echo "$code" > "$dir/code"
  needResult=0
  echo "$code" | grep -qE '\b[RT]\b' && needResult=1
  cat > "$dir/call.m" <<OCT
addpath('$toolkit'); addpath('$build');
warning('off', 'all');
q = struct('verbose', false, 'maxSelections', 5);
I = spExampleImages(8, 100, 100, 1);
W = '$dir/W';
F = '$dir/F'; mkdir(F);
for k = 1:3, imwrite(uint8(255 * min(1, max(0, I{k}))), fullfile(F, sprintf('i%d.png', k))); end
if $needResult, R = spLearn(I(1:4), q); T = spTemplate(R); end
try
  $code;
  printf('RESULT ok\n');
catch err
  printf('RESULT error <%s> %s\n', err.identifier, strrep(err.message, sprintf('\n'), ' '));
end
listing = dir(fullfile(W, '**', '*'));
printf('FILES %d\n', sum(~[listing.isdir]));
OCT
done < "$work/calls"
total=$i

run() {
  local dir=$1 limit=$2
  local start=$(date +%s.%N)
  timeout -s KILL "$limit" octave-cli --no-gui --norc --no-history --quiet "$dir/call.m" > "$dir/out" 2>&1
  echo $? > "$dir/rc"
  echo "$(date +%s.%N) - $start" | bc > "$dir/seconds"
}
export -f run
seq 1 "$total" | xargs -P "$jobs" -I{} bash -c "run $work/{} $limit"

clean=0; ok=0; bare=0; hung=0; silent=0; left=0; wrongOk=0
for i in $(seq 1 "$total"); do
  dir=$work/$i
  expect=$(cat "$dir/expect")
  code=$(cat "$dir/code")
  result=$(grep '^RESULT' "$dir/out" | head -1)
  files=$(grep '^FILES' "$dir/out" | awk '{print $2}')
  secs=$(printf '%.1f' "$(cat "$dir/seconds")")
  verdict=PASS
  if [ "$(cat "$dir/rc")" = 137 ] || [ -z "$result" ]; then
    hung=$((hung + 1)); verdict=FAIL; how="timeout/crash (${secs} s)"
  elif [[ $result == "RESULT ok" ]]; then
    how="ok (${secs} s)"
    if [ "$expect" = error ]; then silent=$((silent + 1)); verdict=FAIL; how="taken silently (${secs} s)"; else ok=$((ok + 1)); fi
  elif [[ $result == "RESULT error <sharedPursuit:"* ]]; then
    how="${result#RESULT error } (${secs} s)"
    if [ "$expect" = ok ]; then wrongOk=$((wrongOk + 1)); verdict=FAIL; else clean=$((clean + 1)); fi
  else
    bare=$((bare + 1)); verdict=FAIL; how="${result#RESULT error } (${secs} s)"
  fi
  if [ "$expect" = error ] && [ "${files:-0}" -gt 0 ]; then left=$((left + 1)); verdict=FAIL; how="$how, left $files file(s)"; fi
  printf '%s %3d  %s\n      %s\n' "$verdict" "$i" "$code" "$how"
done
echo "hostile calls: $total; clean errors $clean, successes $ok, errors without identifier $bare," \
  "time-outs $hung, taken silently $silent, refused good calls $wrongOk, failed calls leaving files $left"
