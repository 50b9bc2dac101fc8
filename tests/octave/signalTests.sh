#!/usr/bin/env bash
# The built MEX-files in a running octave-cli, from outside: a real SIGINT
# during a long call of sharedPursuit and during a detection of
# spTemplateCore, progress lines reaching a pipe while the calls run, an
# allocation refused under an address-space limit, spLearn refusing at
# once under one, and spDetect of a wide photo finishing under one.
#
#   signalTests.sh MODULE_FOLDER TEST_FOLDER
#
# Each case runs in its own octave-cli process with its stdout on a pipe;
# the script waits for each line it expects with a time limit, so a hung
# call fails the case instead of the run. Exits 1 when a case failed.
set -uo pipefail
module=$1
tests=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() { echo "FAIL $1"; failures=$((failures + 1)); }

# waitFor FILE PATTERN SECONDS: 0 once a whole line of FILE, one ended by
# its line break, matches PATTERN. The last line may still be on its way
# through the pipe (a busy machine splits a line between writes): matched
# early, a line cut short ("result sharedPursuit:interr") failed the checks
# that read it right after. The lines counted stay whole as the file grows.
waitFor() {
  local deadline=$((SECONDS + $3)) whole
  while [ $SECONDS -lt $deadline ]; do
    whole=$(wc -l 2>/dev/null < "$1") && grep -q -- "$2" <(head -n "$whole" "$1") && return 0
    sleep 0.02
  done
  return 1
}

# startOctave OUTPUT CODE: runs CODE in octave-cli with stdout and stderr on
# a pipe into OUTPUT; sets octavePid.
startOctave() {
  octave-cli --no-gui --norc --no-history --quiet \
    --eval "addpath('$tests'); addpath('$module'); $2" > >(exec cat > "$1") 2>&1 &
  octavePid=$!
}

# ---- SIGINT during a call that would pass forever -------------------------
out=$work/interrupt.txt
startOctave "$out" "longCall()"
if ! waitFor "$out" '^calling' 120; then
  fail "interrupt: the call did not start"; kill -KILL $octavePid 2>/dev/null
elif ! waitFor "$out" '^1:  (num' 60; then
  fail "interrupt: no progress line reached the pipe while the call ran"; kill -KILL $octavePid 2>/dev/null
else
  sleep 1
  lines=$(grep -c '^[0-9]*:  (num' "$out")
  start=$(date +%s%N)
  kill -INT $octavePid
  if waitFor "$out" '^result' 10; then
    latency=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "interrupt: $lines progress lines on the pipe before the signal; call ended ${latency} ms after it"
    grep -q '^result sharedPursuit:interrupted [1-9]' "$out" || fail "interrupt: $(grep '^result' "$out")"
    [ "$latency" -lt 2000 ] || fail "interrupt: took ${latency} ms"
    [ "$lines" -ge 2 ] || fail "interrupt: only $lines progress lines seen live"
  else
    fail "interrupt: the call went on after SIGINT"; kill -KILL $octavePid 2>/dev/null
  fi
  waitFor "$out" '^further' 120 || { fail "interrupt: the session did not go on"; kill -KILL $octavePid 2>/dev/null; }
  grep -q '^consistent 1' "$out" || fail "interrupt: the arrays differ from a run stopped after the same passes"
  grep -q '^further ok' "$out" || fail "interrupt: the next call after the interrupt went wrong"
  if waitFor "$out" '^calling again' 120; then
    sleep 0.5
    kill -INT $octavePid
    waitFor "$out" '^second' 10 || { fail "interrupt: a second SIGINT was not taken"; kill -KILL $octavePid 2>/dev/null; }
    grep -q '^second sharedPursuit:interrupted' "$out" || fail "interrupt: $(grep '^second' "$out")"
  else
    fail "interrupt: no second call"; kill -KILL $octavePid 2>/dev/null
  fi
fi
wait $octavePid 2>/dev/null
grep -v '^[0-9]*:  (num' "$out" | grep -v 'preparing to exit' | sed 's/^/  /'

# ---- SIGINT during a detection of spTemplateCore --------------------------
out=$work/detection.txt
startOctave "$out" "longDetection()"
if ! waitFor "$out" '^detecting' 120; then
  fail "detection interrupt: the call did not start"; kill -KILL $octavePid 2>/dev/null
elif ! waitFor "$out" '^Detecting: scale' 60; then
  fail "detection interrupt: no progress line reached the pipe while the call ran"; kill -KILL $octavePid 2>/dev/null
else
  start=$(date +%s%N)
  kill -INT $octavePid
  if waitFor "$out" '^detected' 10; then
    latency=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "detection interrupt: call ended ${latency} ms after the signal"
    grep -q '^detected sharedPursuit:interrupted' "$out" || fail "detection interrupt: $(grep '^detected' "$out")"
    [ "$latency" -lt 1000 ] || fail "detection interrupt: took ${latency} ms"
  else
    fail "detection interrupt: the call went on after SIGINT"; kill -KILL $octavePid 2>/dev/null
  fi
  waitFor "$out" '^after' 60 || { fail "detection interrupt: the session did not go on"; kill -KILL $octavePid 2>/dev/null; }
  grep -q '^after ok' "$out" || fail "detection interrupt: the next detection differs"
fi
wait $octavePid 2>/dev/null
grep -v 'preparing to exit' "$out" | sed 's/^/  /'

# underLimit WHAT CALL EXTRA END SECONDS: runs CALL (which prints "ready PID
# USED" and waits for the file $work/go$WHAT) in its own octave-cli, limits
# its address space to USED + EXTRA bytes once it is ready, lets it go and
# waits for a line matching END; 0 then, with its output in $out. The
# process is ended and the case failed when it never gets ready or never
# ends.
underLimit() {
  out=$work/limited$1.txt
  startOctave "$out" "$2"
  if ! waitFor "$out" '^ready' 120; then
    fail "$1: the inputs were not made"; kill -KILL $octavePid 2>/dev/null; return 1
  fi
  read -r _ pid used < <(grep '^ready' "$out")
  prlimit --pid "$pid" --as=$((used + $3)) || fail "$1: prlimit failed"
  touch "$work/go$1"
  waitFor "$out" "$4" "$5" || { fail "$1: no end"; kill -KILL $octavePid 2>/dev/null; return 1; }
}

# finished: the case's process ended, and its output shown.
finished() {
  wait $octavePid 2>/dev/null
  grep -v 'preparing to exit' "$out" | sed 's/^/  /'
}

# ---- an allocation refused under an address-space limit -------------------
# Room for the call's own bookkeeping, not for its work tables.
if underLimit memory "oomCall('$work/gomemory')" $((48 * 1024 * 1024)) '^further' 120; then
  grep -q '^error sharedPursuit:outOfMemory' "$out" || fail "memory: $(grep '^error' "$out")"
  grep -q '^message .*could not allocate [0-9].* bytes' "$out" || fail "memory: the message has no figure"
  grep -q '^unchanged 1' "$out" || fail "memory: the refused call changed the arrays"
  grep -q '^further ok' "$out" || fail "memory: the next call went wrong"
fi
finished

# ---- spLearn under an address-space limit: the toolkit's own error, at once -
# 1 GB more than in use: the preparation needs about 1.6 GB.
if underLimit learn "limitedLearn('$work/golearn')" $((1024 * 1024 * 1024)) '^seconds' 60; then
  grep -q '^error sharedPursuit:notEnoughMemory' "$out" || fail "limited learn: $(grep '^error' "$out")"
  grep -q '^message .*address-space limit' "$out" || fail "limited learn: the message does not name the limit"
  seconds=$(grep '^seconds' "$out" | awk '{print $2}')
  awk "BEGIN { exit !($seconds < 5) }" || fail "limited learn: the error came after ${seconds} s"
fi
finished

# ---- spDetect under an address-space limit: a wide photo made in bands ----
# 1.5 GB more than in use: the scale-1 tables held whole would take 2 GB.
if underLimit detection "limitedDetect('$work/godetection')" $((1536 * 1024 * 1024)) '^seconds' 120; then
  grep -q '^error none' "$out" || fail "limited detection: $(grep '^error\|^message' "$out")"
  grep -q '^same 1' "$out" || fail "limited detection: the list or the picture differs from the one made without the limit"
fi
finished

# ---- a photo twice as tall with 'local' normalisation, held whole: refused by spDetect's check ----
if underLimit local "limitedDetect('$work/golocal', 'local')" $((1536 * 1024 * 1024)) '^seconds' 120; then
  grep -q '^error sharedPursuit:notEnoughMemory' "$out" ||
    fail "limited 'local' detection: not refused before the core started: $(grep '^error\|^message' "$out")"
fi
finished

if [ $failures -gt 0 ]; then echo "signal tests: $failures failed"; exit 1; fi
echo "signal tests: passed"
