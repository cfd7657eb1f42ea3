#!/bin/sh
# Runs a command with a private bus of its own standing in for the system bus (for a stand-in
# of logind), and no session bus, as before.
set -eu
exec dbus-run-session -- sh -c 'DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS; export DBUS_SYSTEM_BUS_ADDRESS
unset DBUS_SESSION_BUS_ADDRESS; exec "$@"' sh "$@"
