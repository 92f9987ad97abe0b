#!/usr/bin/env bash
# Runs a command in a fresh temporary folder, removed afterwards; exits with
# the command's status.
set -u
folder=$(mktemp -d "${TMPDIR:-/tmp}/gyrotap-run-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cd "$folder" && "$@"
