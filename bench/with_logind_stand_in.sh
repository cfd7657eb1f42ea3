#!/bin/sh
# Runs a command with a private system bus on which a stand-in of logind owns its name
# (bench/logind_stand_in.cpp, the first argument), as on a desktop.
set -eu
stand_in=$1
shift
scratch=$(mktemp -d)
bus='' logind=''
trap 'kill $logind $bus 2>/dev/null || true; rm -rf "$scratch"' EXIT
dbus-daemon --session --nofork --nopidfile --address="unix:path=$scratch/system_bus" 2>/dev/null &
bus=$!
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/system_bus"
until [ -S "$scratch/system_bus" ]; do sleep 0.05; done
"$stand_in" &
logind=$!
until dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
  string:org.freedesktop.login1 2>/dev/null | grep -q true; do
  sleep 0.05
done
"$@"
