#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent and
# non-interactive: packages already installed are skipped, and apt runs only
# when something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev  # the test tree: clang with its sanitizer and fuzzer run-times
  lld  # and LLVM's linker, much faster on each tree's many executables
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libboost-dev libminizip-dev zip python3
  openssl  # the tests' local server makes its https certificate with it
  libsdl2-dev libcurl4-openssl-dev
  libx11-dev  # the game window's true size when no window manager carries out full screen
  libyajl-dev  # the JSON reader of the script functions
  locales
  dpkg-dev  # dpkg-source unpacks the Lua source package (tools/fetch-lua.sh)
  xvfb xdotool x11-utils  # the game window's end-to-end test on a virtual display (xwininfo: windows' places)
  xfonts-base  # the X server's core fonts: SDL draws the game's message boxes on X with them
  # The OpenGL render back end: GL and EGL through the vendor-neutral
  # libraries, Mesa's EGL and its software rasterizer (headless runs and
  # CI), shader bytecode to GLSL, and DXT blocks made and decoded; the
  # texture tests' DDS fixtures are made by ImageMagick.
  libopengl-dev libegl-dev libgl-dev libegl-mesa0 libglx-mesa0 libgl1-mesa-dri
  libmojoshader-dev libsquish-dev imagemagick
  # Movie playback: FFmpeg's demuxers and decoders; the tests make their
  # movies with the ffmpeg tool.
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  # Sound output through OpenAL Soft and Ogg Vorbis decoding; the tests and
  # the demo's sound script make their audio with sox, espeak-ng, speexenc
  # and oggenc.
  libopenal-dev libvorbis-dev sox espeak-ng speex vorbis-tools
  libasound2-dev  # ALSA's message handler: OpenAL Soft's back end reports through it
  # Voice files: speex packets decoded in the engine; libogg takes the
  # encoders' packets apart in the tests.
  libspeex-dev libogg-dev
  # The launcher window: Qt 5 WebKit (its tests run on Qt's offscreen
  # platform, and read the page's text off its picture: a font for it).
  qtbase5-dev libqt5webkit5-dev fonts-dejavu-core
  # The font tool draws the demo's font from DejaVu Sans through FreeType.
  libfreetype-dev
)

# One question to the package database for all of them (one per package
# took seconds): it answers a line for each package it knows, installed or
# not, and only a complaint for the others, which stay missing.
declare -A installed=()
while read -r name want ok state; do
  [ "$ok $state" = "ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
# The number-formatting tests switch to a decimal-comma locale.
need_locale=0
locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' || need_locale=1
[ ${#missing[@]} -eq 0 ] && [ $need_locale -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "install-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ $need_locale -eq 1 ]; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "install-deps: could not generate de_DE.UTF-8; locale tests will skip" >&2
fi
