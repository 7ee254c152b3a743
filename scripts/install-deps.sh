#!/usr/bin/env bash
# Installs the Debian packages orvella needs to build, run and test.
# Run as root; otherwise it prints the command to run and fails.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build ccache lld
  libwxgtk3.2-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  libtinyxml-dev libmuparser-dev liboscpack-dev liblzf-dev libsquish-dev libstb-dev libsoundtouch-dev
  portaudio19-dev libasound2-dev libportmidi-dev libfreeimage-dev lib3ds-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev libavfilter-dev ffmpeg
  libgtk-3-dev xvfb xauth x11-utils mesa-utils xdotool openbox fonts-dejavu-core locales
  libgtest-dev libgmock-dev libbenchmark-dev python3 libfreetype-dev liblo-tools
  zlib1g-dev liblzma-dev libjpeg62-turbo-dev ffmpeg
  libzip-dev libmozjs-102-dev xclip
  libssl-dev openssl ola ola-python iproute2 clang libcurl4-openssl-dev time
  libgstrtspserver-1.0-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
)

# One query for all packages (a query per package takes seconds on every test run).
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null \
  | awk '$2 == "install" && $3 == "ok" && $4 == "installed" { printf "%s ", $1 }' || true)"
missing=()
for p in "${PACKAGES[@]}"; do
  if [[ "$installed" != *" $p "* ]]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Tests check number formatting under a German locale.
if [ "$(id -u)" -eq 0 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  if [ -f /etc/locale.gen ]; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  fi
  locale-gen >/dev/null 2>&1 || locale-gen de_DE.UTF-8 >/dev/null 2>&1 || true
fi
