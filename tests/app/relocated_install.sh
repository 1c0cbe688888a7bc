#!/usr/bin/env bash
# A copy of Zub, libwyt.so and data/ laid side by side in a new folder runs on its own files:
# Zub finds the library beside itself ($ORIGIN) and the library takes the install folder from
# where it was loaded, so nothing reaches back into the build folder.
#   relocated_install.sh <Zub of the build> <headless configuration file>
# Nothing in the build folder is touched: the copy is proved to need its own library and data by
# taking them out of the copy. Exits 77 (skipped) when the build's own Zub cannot boot headless
# here (no OpenGL context), or fails then under CI=true.
set -euo pipefail
zub=$1
headless=$2
build=$(cd "$(dirname "$zub")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a program for five headless frames in a home of its own with the headless settings, from a
# folder that is neither the build's nor the copy's; its output goes to $work/out.
boot() {
  local home=$work/home
  rm -rf "$home"
  mkdir -p "$home/config/Talvo/Tonalux III" "$home/data" "$home/run"
  chmod 700 "$home/run"
  cp "$headless" "$home/config/Talvo/Tonalux III/TalvoConfig.xml"
  (cd "$home" && env -u LD_LIBRARY_PATH -u TALVO_INSTALL_PATH HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/run" SDL_AUDIODRIVER=dummy \
    "$@" --headless --frames 5) >"$work/out" 2>&1
}

runpath=$(readelf -d "$zub" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
[ "$runpath" = '$ORIGIN' ] || fail "Zub's RUNPATH is '$runpath', not \$ORIGIN"
if readelf -d "$zub" | grep -q '(RPATH)'; then
  fail "Zub carries an RPATH"
fi

if ! boot "$zub"; then
  cat "$work/out"
  # Under CI=true the machine is set up for every test: a skip there would hide a broken set-up.
  [ "${CI:-}" != true ] || fail "the build's own Zub does not boot headless here (CI=true: every test must run)"
  echo "SKIP: the build's own Zub does not boot headless here"
  exit 77
fi

install=$work/install
mkdir "$install"
cp "$build/Zub" "$build/libwyt.so" "$install/"
# The build's data/ may be a link to another build folder's (ZUB_DATA_FROM): the copy takes the files it leads to, so
# that what the checks below move aside is the copy's own.
cp -rL "$build/data" "$install/data"

boot env LD_DEBUG=libs "$install/Zub" || fail "the copy does not boot: $(cat "$work/out")"
grep -q "calling init: $install/libwyt.so\$" "$work/out" || fail "the copy did not load its own libwyt.so"
if grep -q "$build/libwyt.so" "$work/out"; then
  fail "the copy loaded the build's libwyt.so"
fi

# Without its own library the copy does not start, and without its own data it does not boot:
# it never falls back on the build folder's.
mv "$install/libwyt.so" "$install/libwyt.so.aside"
if boot "$install/Zub"; then
  fail "the copy started without its libwyt.so"
fi
grep -q "libwyt.so: cannot open shared object file" "$work/out" || fail "unexpected failure: $(cat "$work/out")"
mv "$install/libwyt.so.aside" "$install/libwyt.so"

mv "$install/data/pak" "$install/data/pak.aside"
if boot "$install/Zub"; then
  fail "the copy booted without its data/pak/"
fi
grep -q "pak/qb.pak could not be loaded" "$work/out" || fail "unexpected failure: $(cat "$work/out")"
mv "$install/data/pak.aside" "$install/data/pak"

# --headless takes its settings from the copy's data/ too.
mv "$install/data/config" "$install/data/config.aside"
if boot "$install/Zub"; then
  fail "the copy ran headless without its data/config/headless.xml"
fi
grep -qF -- "--headless: its settings $install/data/config/headless.xml are missing" "$work/out" ||
  fail "unexpected failure: $(cat "$work/out")"

echo "the copy in $install runs on its own library and data"
