#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing:
#   scripts/install-deps.sh [extra package ...]
# mold is not needed to build, but the build links with it when it is there, several times
# faster than with the default linker.
# While another package manager holds the lock, it waits (up to 10 minutes) instead of
# failing.
set -euo pipefail
packages=(build-essential cmake ninja-build ccache pkg-config
          libsdl2-dev libgtest-dev libgmock-dev zlib1g-dev libdeflate-dev
          libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libsodium-dev
          libsquish-dev libjpeg62-turbo-dev libmpg123-dev libmp3lame-dev
          libfreetype-dev libfontconfig-dev fonts-dejavu-core
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
          libcurl4-openssl-dev
          mold)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  wait_for_lock=(-o DPkg::Lock::Timeout=600)
  if command -v fuser >/dev/null &&
     $SUDO fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock >/dev/null 2>&1; then
    echo "Another package manager is running: waiting for it to finish (up to 10 minutes)..."
  fi
  $SUDO apt-get "${wait_for_lock[@]}" update -qq
  $SUDO apt-get "${wait_for_lock[@]}" install -y -qq "${missing[@]}"
fi
