#!/usr/bin/env bash
# Installs the headless Chromium that the web page tests open condrv's pages
# in (Debian's chromium-headless-shell), when no Chromium is there yet. The
# tests skip without one, so the kit builds and tests without it.
set -euo pipefail
for name in chromium-headless-shell chromium chromium-browser; do
  command -v "$name" >/dev/null && exit 0
done
echo "setup-browser: installing chromium-headless-shell"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq || true
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq chromium-headless-shell
