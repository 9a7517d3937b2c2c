#!/bin/sh
# A helper that runs until it is signalled; says it has started beside itself.
: > "$0.started"
exec sleep 120
