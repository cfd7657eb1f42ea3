#!/bin/sh
# Runs a command with TOVANEL_TEST_SMALL_DISK naming an empty 64 kB tmpfs, mounted in a mount
# namespace of the command's own, so that tests of a full disk have one to fill; nothing
# outside sees it, and it goes with the command. Root mounts it as it is; another user in a
# user namespace of its own. Where neither works, the command runs without it and those tests
# skip.
set -u
disk=$(mktemp -d)
trap 'rmdir "$disk"' EXIT
mountThenRun='if mount -t tmpfs -o size=64k,mode=0700 tmpfs "$1"; then export TOVANEL_TEST_SMALL_DISK="$1"; fi; shift; exec "$@"'
for namespace in "--mount" "--map-root-user --mount"; do
    # shellcheck disable=SC2086 # the options are words of their own on purpose
    if unshare $namespace true 2>/dev/null; then
        # shellcheck disable=SC2086
        unshare $namespace sh -c "$mountThenRun" sh "$disk" "$@"
        exit $?
    fi
done
echo "with_small_disk.sh: no mount namespace can be made here; the tests of a full disk skip" >&2
"$@"
