#!/bin/sh
# Runs the help case of the end-to-end tests with Wine's help-viewer trace on and checks that
# the viewer was called as the case expects.   help_trace.sh EMULATOR TEST_EXE
out=$(PELM_HELP_TRACE=1 WINEDEBUG=+htmlhelp "$1" "$2" \
        --gtest_filter=ScreenType.HelpViewerIsAskedForTheInstalledFilesContents 2>&1)
rc=$?
printf '%s\n' "$out"
expected=$(printf '%s\n' "$out" | sed -n 's/^expected-trace: //p' | tr -d '\r')
[ "$rc" -eq 0 ] || { echo "help_trace: the case failed ($rc)"; exit 1; }
[ -n "$expected" ] || { echo "help_trace: the case printed no expected call"; exit 1; }
printf '%s\n' "$out" | tr -d '\r' | grep -F -q "trace:htmlhelp:$expected" ||
  { echo "help_trace: no such call in the trace: $expected"; exit 1; }
printf "help_trace: found %s\n" "$expected"
