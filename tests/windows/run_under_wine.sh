#!/bin/sh
# Runs one Windows test executable under Wine and prints what it wrote and its QtTest log.
# Under Wine a Windows program's QtTest log to standard output goes to the debugger channel
# instead, so it is written to a file. And the test's own output goes to a file too: a Windows
# program it starts (Wine's desktop among them) would otherwise keep CTest's pipe open after
# the test has ended.
log=$(mktemp)
output=$(mktemp)
wine "$@" -o "$log,txt" >"$output" 2>&1
status=$?
cat "$output" "$log"
rm -f "$log" "$output"
exit $status
