#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test and run
# (Xvfb, xwd and xwininfo: the test that runs the game in a window on a virtual display).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  ca-certificates build-essential cmake ninja-build ccache pkg-config git \
  clang libclang-rt-14-dev clang-format \
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev \
  libtomcrypt-dev libtommath-dev \
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri \
  libpugixml-dev libbullet-dev \
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev \
  liblua5.4-dev \
  xvfb x11-apps x11-utils \
  >/dev/null
