#!/bin/sh
# A pointerveil that ignores SIGTERM; "ready" once the signal is ignored.
trap '' TERM
: > "$0.ready"
exec sleep 120
