#!/bin/sh
# A caretscout that prints the lines the test put beside it, then stays until it is killed.
cat "$0.lines"
exec sleep 120
