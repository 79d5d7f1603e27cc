#!/bin/sh
# What help2man reads of a program (the one SERKIT_MAN_PROGRAM names):
# --version as it is, and of --help only the usage line and the option list.
# The description, the operands and the closing notes of --help (tables,
# exit statuses) are written for the manual page in docs/man/PROGRAM.h2m,
# in sections and tables of their own, so that the page says each thing once.
set -eu
program=${SERKIT_MAN_PROGRAM:?names no program}
if [ "${1-}" = --help ]; then
  text=$("$program" --help)
  printf '%s\n' "$text" | awk '
    /^Usage:/ { print; print ""; next }
    /^Options:/ { in_options = 1 }
    in_options && /^$/ { exit }
    in_options { print }'
else
  exec "$program" "$@"
fi
