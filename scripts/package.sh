#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# The package stage of scripts/test.sh: the Debian packages and the Python
# wheel, built once each from a copy of the tree, and checked as their users
# get them.
#   1. dpkg-buildpackage -b (x86-64) and the cross build for the device,
#      dpkg-buildpackage -aarmhf -Pcross,nocheck,nopython -b
#   2. lintian on both: no error
#   3. the packages unpacked (dpkg-deb -x) into a folder each: hosts compiled
#      against the -dev package, with pkg-config and with CMake, run; the
#      tool runs (`--version`, `gallery check` on the gallery a host made);
#      the Python package imports; the example programs (examples/), built
#      with their Makefile (pkg-config) and their CMake file, run as
#      tests/package/examples.sh checks them.  The armhf packages under
#      qemu-arm.
#   4. the wheel from the tree with Debian's tools: pip wheel and build,
#      installed into a folder of its own and imported from there
# Prints the time of each part, the packages' sizes and lintian's summary.
set -euo pipefail
source "$(dirname "$0")/common.sh"

out="$root/build/package"
python=/usr/bin/python3
version="$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$root/CMakeLists.txt" | head -n 1)"
native_arch="$(dpkg --print-architecture)"
native_triplet="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
arm_triplet=arm-linux-gnueabihf
stage_start=$SECONDS
step "Debian packages (native and armhf), lintian, the unpacked packages, the Python wheel"

fail() { echo "package: $*" >&2; exit 1; }
elapsed() { echo "$1: $((SECONDS - $2)) s"; }

# The debian/ version states the project's version.
deb_version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
[ "$deb_version" = "$version" ] ||
  fail "debian/changelog is at $deb_version, the project at $version"

rm -rf "$out"
mkdir -p "$out/src"
# The tree as a clone has it (tracked files, and new ones not ignored).
git -C "$root" ls-files -co --exclude-standard -z |
  (cd "$root" && tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$out/src"

export DEB_BUILD_OPTIONS="nocheck parallel=$jobs"
t=$SECONDS
(cd "$out/src" && dpkg-buildpackage -b -uc -us) > "$out/build-$native_arch.log" 2>&1 ||
  { tail -n 40 "$out/build-$native_arch.log" >&2; fail "dpkg-buildpackage -b failed"; }
elapsed "packages for $native_arch" $t
t=$SECONDS
(cd "$out/src" && dpkg-buildpackage -aarmhf -Pcross,nocheck,nopython -b -uc -us) \
  > "$out/build-armhf.log" 2>&1 ||
  { tail -n 40 "$out/build-armhf.log" >&2; fail "dpkg-buildpackage -aarmhf failed"; }
elapsed "packages for armhf (cross)" $t

t=$SECONDS
for arch in "$native_arch" armhf; do
  lintian --fail-on error --info "$out/fingervein_${version}_${arch}.changes" \
    > "$out/lintian-$arch.txt" 2>&1 || { cat "$out/lintian-$arch.txt" >&2; fail "lintian: errors ($arch)"; }
  summary="$(grep -oE '^[EWIPX]: ' "$out/lintian-$arch.txt" | sort | uniq -c | tr -s ' \n' ' ' || true)"
  echo "lintian $arch: ${summary:-no tags} (E error, W warning, I info)"
done
elapsed "lintian" $t

echo "package sizes (.deb bytes, installed KiB):"
for deb in "$out"/*.deb; do
  case "$deb" in *-dbgsym_*) continue ;; esac
  printf '  %8d  %6d  %s\n' "$(stat -c %s "$deb")" "$(dpkg-deb -f "$deb" Installed-Size)" \
    "$(basename "$deb")"
done

# unpack <arch>: every package of that architecture into $out/root-<arch>.
unpack() {
  local dir="$out/root-$1" deb
  mkdir -p "$dir"
  for deb in "$out"/*_"$1".deb; do
    case "$deb" in *-dbgsym_*) continue ;; esac
    dpkg-deb -x "$deb" "$dir"
  done
  echo "$dir"
}

# expect <text> <command...>: the command succeeds and prints <text>.
expect() {
  local want="$1" got; shift
  got="$("$@" 2>&1)" || fail "$* failed: $got"
  [ "$got" = "$want" ] || fail "$* printed '$got', not '$want'"
}

host_src="$root/tests/package/host"
examples_src="$root/examples"
check_examples="$root/tests/package/examples.sh"
t=$SECONDS
r="$(unpack "$native_arch")"
lib="$r/usr/lib/$native_triplet"
# The .pc files say /usr: the unpacked folder is their sysroot.
export PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$r"
work="$out/hosts-$native_arch"
mkdir -p "$work"
# pkg-config, each library's own module; the gallery's host links with
# --as-needed, so the packaged gallery library must find libfingervein.
# shellcheck disable=SC2046  # pkg-config prints several words
cc -std=c99 -Wall -Werror "$host_src/host.c" -o "$work/host" \
  $(pkg-config --cflags --libs fingervein) -Wl,-rpath,"$lib"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror "$host_src/gallery_host.c" -o "$work/gallery_host" \
  -Wl,--as-needed -Wl,--enable-new-dtags $(pkg-config --cflags --libs fingervein_gallery) \
  -Wl,-rpath,"$lib"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror "$host_src/capture_host.c" -o "$work/capture_host" \
  -Wl,--as-needed -Wl,--enable-new-dtags $(pkg-config --cflags --libs fingervein_capture) \
  -Wl,-rpath,"$lib"
expect "fingervein $version ok" "$work/host"
expect "fingervein_gallery $version ok" "$work/gallery_host" "$work"
expect "fingervein_capture $version ok" "$work/capture_host"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
# CMake, the component gallery.
cmake -S "$host_src" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$r/usr" -DUSE_GALLERY=ON \
  > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "configuring the CMake host failed"; }
cmake --build "$work/cmake" > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "building the CMake host failed"; }
expect "fingervein_gallery $version ok" "$work/cmake/host" "$work/cmake"
# The tool and the Python package, from the unpacked folder alone.
expect "fingervein $version" env LD_LIBRARY_PATH="$lib" "$r/usr/bin/fingervein" --version
LD_LIBRARY_PATH="$lib" "$r/usr/bin/fingervein" gallery check "$work/host.db" > /dev/null ||
  fail "fingervein gallery check failed on the host's gallery"
expect "$version" env LD_LIBRARY_PATH="$lib" PYTHONPATH="$r/usr/lib/python3/dist-packages" \
  "$python" -c "import fingervein; print(fingervein.__version__)"
[ -f "$r/usr/share/man/man3/VynorMatchFeature.3fingervein.gz" ] ||
  fail "libfingervein-dev has no man page for VynorMatchFeature"
# The examples: make (pkg-config) and CMake against the unpacked -dev.
mkdir -p "$work/examples-make"
(cd "$work/examples-make" && make -s -f "$examples_src/Makefile" CFLAGS="-O2 -Wall -Wextra -Werror" \
   PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$r" LDFLAGS="-Wl,-rpath,$lib") ||
  fail "building the examples with make and pkg-config failed"
cmake -S "$examples_src" -B "$work/examples-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$r/usr" \
  -DCMAKE_C_FLAGS="-O2 -Wall -Wextra -Werror" > "$work/examples.log" 2>&1 &&
  cmake --build "$work/examples-cmake" >> "$work/examples.log" 2>&1 ||
  { cat "$work/examples.log" >&2; fail "building the examples with CMake failed"; }
for how in make cmake; do
  LD_LIBRARY_PATH="$lib" bash "$check_examples" "$work/examples-$how" "$r/usr/bin/fingervein" \
    "$work/examples-$how/run"
done
echo "unpacked $native_arch packages: hosts (pkg-config, CMake), examples, tool and Python package run"
elapsed "checks of the $native_arch packages" $t

t=$SECONDS
r="$(unpack armhf)"
lib="$r/usr/lib/$arm_triplet"
work="$out/hosts-armhf"
mkdir -p "$work"
export PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$r"
# shellcheck disable=SC2046
$arm_triplet-gcc -std=c99 -Wall -Werror "$host_src/host.c" -o "$work/host" \
  $($arm_triplet-pkg-config --cflags --libs fingervein) -Wl,-rpath,"$lib"
# shellcheck disable=SC2046
$arm_triplet-gcc -std=c99 -Wall -Werror "$host_src/gallery_host.c" -o "$work/gallery_host" \
  -Wl,--as-needed -Wl,--enable-new-dtags $($arm_triplet-pkg-config --cflags --libs fingervein_gallery) \
  -Wl,-rpath,"$lib"
# shellcheck disable=SC2046
$arm_triplet-gcc -std=c99 -Wall -Werror "$host_src/capture_host.c" -o "$work/capture_host" \
  -Wl,--as-needed -Wl,--enable-new-dtags $($arm_triplet-pkg-config --cflags --libs fingervein_capture) \
  -Wl,-rpath,"$lib"
mkdir -p "$work/examples-make"
(cd "$work/examples-make" && make -s -f "$examples_src/Makefile" CC=$arm_triplet-gcc \
   PKG_CONFIG=$arm_triplet-pkg-config CFLAGS="-O2 -Wall -Wextra -Werror" \
   LDFLAGS="-Wl,-rpath,$lib") || fail "building the armhf examples with make and pkg-config failed"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
# As the arm stage runs its programs: the cross sysroot's C and C++
# libraries first, the multiarch ones (SQLite, libsodium, cairo) after.
emulate=(env -u QEMU_SET_ENV qemu-arm -L "/usr/$arm_triplet" -E "LD_LIBRARY_PATH=/usr/$arm_triplet/lib:$lib")
expect "fingervein $version ok" "${emulate[@]}" "$work/host"
expect "fingervein_gallery $version ok" "${emulate[@]}" "$work/gallery_host" "$work"
expect "fingervein_capture $version ok" "${emulate[@]}" "$work/capture_host"
expect "fingervein $version" "${emulate[@]}" "$r/usr/bin/fingervein" --version
"${emulate[@]}" "$r/usr/bin/fingervein" gallery check "$work/host.db" > /dev/null ||
  fail "the armhf tool's gallery check failed under qemu-arm"
FV_EMULATE="${emulate[*]}" bash "$check_examples" "$work/examples-make" \
  "$r/usr/bin/fingervein" "$work/examples-make/run"
echo "unpacked armhf packages under qemu-arm: hosts (pkg-config), examples, tool run"
elapsed "checks of the armhf packages" $t

# The wheel, from the tree (python/) with Debian's tools only.
t=$SECONDS
wheels="$out/wheels"
(cd "$out/src" && "$python" -m pip wheel --no-build-isolation --no-deps --no-index \
   --config-settings=build-dir="$out/wheel-build" -w "$wheels/pip" ./python) \
  > "$out/wheel-pip.log" 2>&1 || { tail -n 30 "$out/wheel-pip.log" >&2; fail "pip wheel failed"; }
(cd "$out/src/python" && "$python" -m build --no-isolation -o "$wheels/build" .) \
  > "$out/wheel-build.log" 2>&1 || { tail -n 30 "$out/wheel-build.log" >&2; fail "python3 -m build failed"; }
for whl in "$wheels"/pip/*.whl "$wheels"/build/*.whl; do
  site="$out/site-$(basename "$(dirname "$whl")")"
  "$python" -m pip install --no-deps --no-index --quiet --root-user-action=ignore --target "$site" "$whl"
  # Nothing but the wheel: no library path, no build tree.
  expect "$version" env -u LD_LIBRARY_PATH PYTHONPATH="$site" \
    "$python" -c "import fingervein; print(fingervein.__version__)"
  [ -f "$site/fingervein/py.typed" ] || fail "$(basename "$whl") has no py.typed"
  printf '  %8d  %s\n' "$(stat -c %s "$whl")" "$(basename "$whl")"
done
ls "$wheels"/build/*.tar.gz > /dev/null || fail "python3 -m build made no source distribution"
elapsed "wheels (pip wheel, python3 -m build)" $t

elapsed "package stage" $stage_start
