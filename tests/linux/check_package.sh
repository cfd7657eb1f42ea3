#!/usr/bin/env bash
# Checks a Debian package of the program: its desktop entry and AppStream metadata validate,
# its systemd user unit starts the installed program and restarts it after a failure only,
# lintian finds no error, and the program unpacked from it starts far enough to show its first
# screen against the test peer (loopback only), writing an autostart entry that matches the
# installed menu entry (no user manager runs here, so the entry starts the program itself).
#   tests/linux/check_package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "${1:?usage: tests/linux/check_package.sh PACKAGE.deb}")
cd "$(dirname "$0")/../.."

work=$(mktemp -d)
peer_pid=
program_pid=
cleanup() {
  # The program runs in a session of its own with its bus and keyring: all of it ends.
  [ -z "$program_pid" ] || kill -- -"$program_pid" 2>/dev/null || true
  [ -z "$peer_pid" ] || kill "$peer_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

root=$work/root
dpkg-deb -x "$deb" "$root"
entries=("$root"/usr/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ] || fail "expected one desktop entry, found: ${entries[*]}"
menu_entry=${entries[0]}
app_id=$(basename "$menu_entry" .desktop)

echo "check_package: desktop-file-validate $app_id.desktop"
desktop-file-validate "$menu_entry"
echo "check_package: appstreamcli validate --no-net $app_id.metainfo.xml"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
for size in 16 22 24 32 48 64 128 256; do
  [ -s "$root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png" ] || fail "no ${size}px icon"
done
[ -s "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
unit=$root/usr/lib/systemd/user/$app_id.service
[ -f "$unit" ] || fail "no systemd user unit $app_id.service"
menu_program=$(sed -n 's/^Exec=\([^ ]*\) %u$/\1/p' "$menu_entry")
for line in "ExecStart=$menu_program" Restart=on-failure PartOf=graphical-session.target; do
  grep -qx "$line" "$unit" || fail "the user unit lacks $line"
done
if command -v systemd-analyze >/dev/null; then
  echo "check_package: systemd-analyze --user verify $app_id.service"
  # As systemd reads it, starting the unpacked program; the manual page is not installed here.
  mkdir -m 700 "$work/runtime" "$work/units"
  sed "s|^ExecStart=|ExecStart=$root|" "$unit" >"$work/units/$app_id.service"
  complaints=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user --man=no verify "$work/units/$app_id.service" 2>&1) \
    || fail "systemd-analyze verify: $complaints"
  [ -z "$complaints" ] || fail "systemd-analyze verify: $complaints"
fi
echo "check_package: lintian (fails on errors)"
lintian --fail-on error --tag-display-limit 0 "$deb"

# The unpacked program against the test peer, on a private session bus with a throw-away
# keyring, with its settings and autostart entry in the work folder.
echo "check_package: starting the unpacked program against the test peer"
node tests/peer/peer.js --demo --credentials-out "$work/service-account.json" >"$work/peer-out" 2>"$work/peer.log" &
peer_pid=$!
for _ in $(seq 300); do
  grep -q '^PORT=' "$work/peer-out" && break
  sleep 0.1
done
port_line=$(grep -m1 '^PORT=' "$work/peer-out") || fail "the test peer did not start: $(cat "$work/peer.log")"
base="http://127.0.0.1:${port_line#PORT=}/"
realtime_port=$(node -e "fetch(process.argv[1]).then(r => r.json()).then(r => console.log(r.port))" "${base}__peer/realtime")

# The menu entry passes a link of ours (%u) on; the program is the Exec line's first word.
grep -q '^MimeType=x-scheme-handler/tovanel-agent;$' "$menu_entry" || fail "the menu entry does not handle tovanel-agent links"
program=$root/usr/bin/$(sed -n 's|^Exec=.*/\([^ ]*\) %u$|\1|p' "$menu_entry")
setsid env -i PATH="$PATH" LANG=C.UTF-8 HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
  TOVANEL_ENVIRONMENT=prod TOVANEL_PROD_REALTOR_BASE_URL="$base" \
  TOVANEL_PROD_SOCKET_BASE_URL="http://127.0.0.1:$realtime_port/socket.io" \
  TOVANEL_REMOTE_CONFIG_BASE_URL="$base" TOVANEL_REMOTE_CONFIG_PROJECT_NUMBER=100000000001 \
  TOVANEL_CREDENTIALS_FILE="$work/service-account.json" \
  dbus-run-session -- tests/with_keyring.sh "$program" >"$work/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 300); do
  grep -q '^route: ' "$work/program.log" && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
route=$(grep -m1 '^route: ' "$work/program.log") || fail "the unpacked program showed no screen: $(cat "$work/program.log")"
echo "check_package: the unpacked program says \"$route\""

# The autostart entry names the same application and starts the same Exec line as the menu
# entry, which here lies under the unpacked root.
autostart=$work/config/autostart/$app_id.desktop
[ -f "$autostart" ] || fail "no autostart entry $app_id.desktop"
value() { sed -n "s/^$1=//p" "$2"; }
# At login there is no link to pass: the same line without its %u.
menu_exec=$(value Exec "$menu_entry")
menu_exec=${menu_exec% %u}
[ "$(value Exec "$autostart")" = "$root$menu_exec" ] \
  || fail "autostart Exec \"$(value Exec "$autostart")\" is not the menu entry's \"$menu_exec\" under $root"
for key in Name Icon; do
  [ "$(value "$key" "$autostart")" = "$(value "$key" "$menu_entry")" ] || fail "autostart $key differs from the menu entry's"
done
echo "check_package: all checks passed for $(basename "$deb")"
