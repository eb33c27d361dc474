#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the app need, and the pinned npm packages that the
# tests use. Idempotent and quick when everything is present; run as root (or with sudo available) on Debian 12.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang-format
  # framework and libraries
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-connectivity-dev
  qcoro-qt6-dev nlohmann-json3-dev libsqlite3-dev qtkeychain-qt6-dev
  libmpv-dev libqrencode-dev libexpat1-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # a private session bus for the settings-portal tests (Qt's D-Bus module comes with qt6-base-dev)
  dbus-daemon
  # fuzzing (libFuzzer ships with clang's runtime libraries)
  clang libclang-rt-14-dev
  xvfb xauth
  # the circuit video's encoder (tools/video) and the tests that decode it
  ffmpeg
  # the end-to-end tests: a session bus, a Secret Service keychain unlocked for the run, and gdbus to wait for it
  dbus-x11 gnome-keyring libsecret-tools libglib2.0-bin
  # the test build's control endpoint hands the keyboard focus between two apps on one display
  libxcb1-dev
  # the desktop file's validator
  desktop-file-utils
  # fonts: tabular-digit copies of Barlow; the Material icon font (Apache-2.0)
  python3-fonttools fonts-material-design-icons-iconfont
  # Qt's own texts of its standard dialogs in Spanish (qtbase_es)
  qt6-translations-l10n
)
# The FIT decoder test runs on Node.js; a machine that already has node and npm (from any source) keeps them.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi

  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine may have no package lists yet.
  if ! "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${sudo_cmd[@]}" apt-get update
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

# The FIT SDK for JavaScript: the independent decoder that the export tests check written files with
# (tests/export/CMakeLists.txt looks for it in the same folder). Installed beside and moved into place, so an
# interrupted install is never taken for a finished one.
fitsdk_version=21.222.0
fitsdk_dir="${KESTROVEL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrovel}/fitsdk-$fitsdk_version"
if [ ! -f "$fitsdk_dir/node_modules/@garmin/fitsdk/package.json" ]; then
  mkdir -p "$(dirname "$fitsdk_dir")"
  rm -rf "$fitsdk_dir"
  fitsdk_tmp="$(mktemp -d "$fitsdk_dir.XXXXXX")"
  npm install --prefix "$fitsdk_tmp" --no-audit --no-fund --no-save --ignore-scripts \
    "@garmin/fitsdk@$fitsdk_version" >/dev/null
  mv "$fitsdk_tmp" "$fitsdk_dir"
fi

# Fonts: Barlow and Barlow Condensed (SIL OFL) from their npm packages at a pinned version, unpacked into
# assets/fonts/, plus the tabular-digit copies of Barlow that the readouts use. Skipped when already done.
font_version=0.4.1
fonts_dir="$(cd "$(dirname "$0")/.." && pwd)/assets/fonts"
fonts_stamp="$fonts_dir/.fetched"
# The stamp names the font set too, so a change of the kept files fetches again.
fonts_set="uprights+BarlowCondensed_800ExtraBold_Italic"
fonts_stamp_text="$font_version $fonts_set $(sha256sum "$fonts_dir/make_tabular.py" | cut -d' ' -f1)"
if [ "$(cat "$fonts_stamp" 2>/dev/null || true)" != "$fonts_stamp_text" ]; then
  fonts_cache="${KESTROVEL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrovel}/fonts-$font_version"
  mkdir -p "$fonts_cache"
  fonts_tmp="$(mktemp -d)"
  for pkg in barlow barlow-condensed; do
    tarball="$fonts_cache/expo-google-fonts-$pkg-$font_version.tgz"
    if [ ! -s "$tarball" ]; then
      (cd "$fonts_tmp" && npm pack --silent "@expo-google-fonts/$pkg@$font_version" >/dev/null)
      mv "$fonts_tmp/expo-google-fonts-$pkg-$font_version.tgz" "$tarball"
    fi
    # The upright weights only; the readouts and labels use no italics.
    tar -xzf "$tarball" -C "$fonts_tmp" --wildcards --no-anchored '[1-9]00[A-Za-z]*/*[0-9]00[A-Za-z]*.ttf' \
      --exclude='*_Italic*'
  done
  # The wordmark is set in the real italic of Barlow Condensed ExtraBold; without the file Qt would slant the
  # upright face.
  tar -xzf "$fonts_cache/expo-google-fonts-barlow-condensed-$font_version.tgz" -C "$fonts_tmp" --wildcards \
    --no-anchored '*/BarlowCondensed_800ExtraBold_Italic.ttf'
  find "$fonts_tmp" -name '*.ttf' -exec cp -f {} "$fonts_dir/" \;
  rm -rf "$fonts_tmp"
  # Debian's fonttools belongs to the system interpreter, whatever python3 comes first on the path.
  /usr/bin/python3 "$fonts_dir/make_tabular.py" --out "$fonts_dir" "$fonts_dir"/Barlow_[1-9]00*.ttf
  echo "$fonts_stamp_text" >"$fonts_stamp"
fi
