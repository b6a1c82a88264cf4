#!/usr/bin/env bash
# Checks the files a desktop reads with the tools made for them:
#   metadata_test.sh man PAGE...        mandoc -Tlint, not even a style note
#   metadata_test.sh metainfo FILE      appstreamcli validate (no network)
#   metadata_test.sh desktop FILE       desktop-file-validate
# Status 77 (skipped) where the machine lacks the tool.
set -euo pipefail
mode=$1; shift
need() { command -v "$1" > /dev/null || { echo "$1 missing: not run"; exit 77; }; }
case $mode in
  man)
    need mandoc
    out=$(mandoc -Tlint -W style "$@" 2>&1) || true
    [ -z "$out" ] || { echo "$out"; exit 1; }
    echo "mandoc: $# pages clean" ;;
  metainfo)
    need appstreamcli
    appstreamcli validate --no-net --pedantic "$1" ;;
  desktop)
    need desktop-file-validate
    out=$(desktop-file-validate "$1" 2>&1) || { echo "$out"; exit 1; }
    [ -z "$out" ] || { echo "$out"; exit 1; }
    echo "desktop-file-validate: clean" ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
