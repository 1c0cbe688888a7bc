#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test and run. It asks apt only for what is missing,
# so on a machine that has everything it touches neither the network nor the package database (and needs no root).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev lld clang-format # the sanitizer and fuzz build (linked by lld), the format check
  libgtest-dev libbenchmark-dev
  liblua5.4-dev # the reference of the interpreter benchmark
  zlib1g-dev libtomcrypt-dev libtommath-dev libpugixml-dev
  libdeflate-dev # the second reference of the inflate benchmark
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri # window and OpenGL; EGL and Mesa for offscreen OpenGL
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

missing=()
for package in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
