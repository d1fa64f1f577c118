# Sourced by the qvtool_*_test.sh scripts after their own description:
# the runner (the Wine emulator, or empty) and qvtool from the arguments,
# a scratch directory that goes on exit (made writable first, as tests may
# take write permission away), the failure flag and qv, which runs qvtool.
set -u
RUNNER=$1
QVTOOL=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail=0

qv() { $RUNNER "$QVTOOL" "$@"; }
