#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test and run. It asks apt only for what is missing,
# so on a machine that has everything it touches neither the network nor the package database (and needs no root).
#   deps.sh               checks every package
#   deps.sh --stamp FILE  the same, but skipped when FILE says that this list was found installed and the package
#                         database has not changed since (scripts/game.sh and online.sh, which start the program)
set -euo pipefail
stamp=""
if [ $# -eq 2 ] && [ "$1" = --stamp ]; then
  stamp=$2
elif [ $# -ne 0 ]; then
  echo "usage: deps.sh [--stamp FILE]" >&2
  exit 2
fi

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev lld clang-format # the sanitizer and fuzz build (linked by lld), the format check
  libgtest-dev libbenchmark-dev
  liblua5.4-dev # the reference of the interpreter benchmark
  zlib1g-dev libtomcrypt-dev libtommath-dev libpugixml-dev
  libdeflate-dev # the second reference of the inflate benchmark
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri # window and OpenGL; EGL, Mesa: offscreen OpenGL, driver warm-up
  libepoxy-dev # the OpenGL function loader
  libsquish-dev # DXT (S3TC) blocks decoded and encoded on the CPU
  glslang-tools # glslangValidator checks our shaders at build time
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev # decoding of streamed sound
  libvorbis-dev libogg-dev # Ogg Vorbis sub-sounds of our sound banks (zub-sbank)
  libpng-dev # the PNG sources of our texture dictionaries (zub-tex, zub-texgen) and screenshots
  libbullet-dev # the physics world (code/host/physics)
  libfreetype-dev fonts-dejavu-core # our fonts, rasterised from DejaVu through FreeType (zub-font)
  libtinygltf-dev # the glTF 2.0 sources of our venues (zub-scene)
  libsqlite3-dev libpq-dev # the online service's storage (zub-online)
  libssl-dev # TLS of the online service's connections (zub-online and the game's client)
  postgresql # the online service's storage tests on a throw-away PostgreSQL server
  xvfb x11-apps x11-utils # the test that runs the game in a window on a virtual display (Xvfb, xwd, xwininfo)
)

# The stamp: a checksum of the list and the time the package database was last changed.
state() {
  printf '%s\n' "${packages[@]}" | cksum
  stat -c %Y /var/lib/dpkg/status
}
if [ -n "$stamp" ] && [ -f "$stamp" ] && [ "$(state)" = "$(cat "$stamp")" ]; then
  exit 0
fi

# One dpkg-query for the whole list (it names the packages it knows, and fails for those it does not).
declare -A installed=()
while read -r package status; do
  if [ "$status" = "install ok installed" ]; then
    installed[$package]=1
  fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  if [ -z "${installed[$package]:-}" ]; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ -n "$stamp" ]; then
  mkdir -p "$(dirname "$stamp")"
  state >"$stamp"
fi
