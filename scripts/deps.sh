#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: source scripts/deps.sh; quv_ensure_packages pkg...
quv_ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# What every build needs; the fonts stand in for the Windows fonts the
# forms name (Tahoma, Arial).
QUV_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config zlib1g-dev libbz2-dev libjpeg-dev qt6-base-dev
                    fonts-dejavu-core fonts-liberation2)
QUV_TEST_PACKAGES=(libgtest-dev libgmock-dev python3-xlrd poppler-utils libsqlite3-dev)
QUV_BENCH_PACKAGES=(libbenchmark-dev libsqlite3-dev)
