#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the app need.
# Idempotent; run as root (or with sudo available) on Debian 12.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # framework and libraries
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-connectivity-dev
  qcoro-qt6-dev nlohmann-json3-dev libsqlite3-dev qtkeychain-qt6-dev
  libmpv-dev libqrencode-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  # fonts: tabular-digit copies of Barlow
  python3-fonttools
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

apt_install() {
  # A fresh machine may have no package lists yet.
  if ! "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "$@"; then
    "${sudo_cmd[@]}" apt-get update
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "$@"
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_install "${missing[@]}"
fi

# Fonts: Barlow and Barlow Condensed (SIL OFL) from their npm packages at a pinned version, unpacked into
# assets/fonts/, plus the tabular-digit copies of Barlow that the readouts use. Skipped when already done.
font_version=0.4.1
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
fonts_dir="$root_dir/assets/fonts"
stamp="$fonts_dir/.fetched"
stamp_text="$font_version $(sha256sum "$fonts_dir/make_tabular.py" | cut -d' ' -f1)"
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$stamp_text" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    apt_install npm
  fi
  cache_dir="${XDG_CACHE_HOME:-$HOME/.cache}/kestrovel/fonts-$font_version"
  mkdir -p "$cache_dir"
  unpack_dir="$(mktemp -d)"
  trap 'rm -rf "$unpack_dir"' EXIT
  for pkg in barlow barlow-condensed; do
    tarball="$cache_dir/expo-google-fonts-$pkg-$font_version.tgz"
    if [ ! -s "$tarball" ]; then
      (cd "$cache_dir" && npm pack --silent "@expo-google-fonts/$pkg@$font_version" >/dev/null)
    fi
    # The upright weights only; the readouts and labels use no italics.
    tar -xzf "$tarball" -C "$unpack_dir" --wildcards --no-anchored '[1-9]00[A-Za-z]*/*[0-9]00[A-Za-z]*.ttf' \
      --exclude='*_Italic*'
  done
  find "$unpack_dir" -name '*.ttf' -exec cp -f {} "$fonts_dir/" \;
  /usr/bin/python3 "$fonts_dir/make_tabular.py" --out "$fonts_dir" "$fonts_dir"/Barlow_[1-9]00*.ttf
  echo "$stamp_text" >"$stamp"
fi
