# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# The instruction-counting QEMU plugin (bench/count/insn_count_plugin.c),
# built against qemu-plugin.h of the installed qemu-user.  Sourced by the
# counting scripts after common.sh; build_plugin leaves
# $plugin_dir/libinsn_count.so.
plugin_dir="$root/build/qemu-plugin"

# qemu-plugin.h of the installed qemu-user, from the matching source package.
plugin_header() {
  if [ -n "${FV_QEMU_PLUGIN_H:-}" ]; then
    echo "$FV_QEMU_PLUGIN_H"
    return
  fi
  local version src header="$plugin_dir/include/qemu-plugin.h"
  version="$(dpkg-query -W -f='${source:Version}' qemu-user)"
  src="$(dpkg-query -W -f='${source:Package}' qemu-user)"
  if [ -f "$header" ] && [ "$(cat "$plugin_dir/include/version")" = "$version" ]; then
    echo "$header"
    return
  fi
  local apt="$plugin_dir/apt"
  mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial" "$plugin_dir/include"
  . /etc/os-release
  cat > "$apt/sources/src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User="$(id -un)")
  apt-get "${opts[@]}" -qq update >&2
  (cd "$apt" && apt-get "${opts[@]}" -qq source --download-only "$src=$version" >&2)
  local orig
  orig="$(find "$apt" -maxdepth 1 -name '*.orig.tar.*' | head -n 1)"
  tar -xf "$orig" -C "$apt" --wildcards '*/include/qemu/qemu-plugin.h'
  cp "$(find "$apt" -path '*/include/qemu/qemu-plugin.h' | head -n 1)" "$header"
  echo "$version" > "$plugin_dir/include/version"
  echo "$header"
}

build_plugin() {
  local header
  mkdir -p "$plugin_dir"
  header="$(plugin_header)"
  gcc -shared -fPIC -O2 -Wall -Wextra -Werror -I"$(dirname "$header")" \
    -o "$plugin_dir/libinsn_count.so" "$root/bench/count/insn_count_plugin.c"
}

