#!/usr/bin/env bash
# Installs the Debian packages kanaton needs:
#   setup.sh run    what building and running the program needs
#   setup.sh test   that, and what building and running the tests needs
# Idempotent: asks apt for nothing when every package is there.
#
# It leaves the machine's own set-up alone. A package whose installation
# would remove an installed one (apt-get -s shows it) is left out; a
# simulation that fails stops set-up before anything is installed; apt
# installs with --no-remove, so it refuses rather than remove anything. The
# tests install no second sound server and no second input-method framework
# beside the machine's own:
#   PulseAudio installed           the sound-server tests run on PulseAudio
#   PipeWire's pulse server or     they run on a private PipeWire (pulseaudio
#   ALSA plugin installed          would remove pipewire-alsa)
#   neither (a bare machine, CI)   both are installed and tested
#   another input method than      no fcitx5: the input-method tests skip
#   fcitx5 installed
# A test whose component is left out says so when it skips.
set -euo pipefail
what=${1:-run}
case $what in
  run | test) ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
any_installed() {
  local p
  for p in "$@"; do
    if installed "$p"; then return 0; fi
  done
  return 1
}

# Building and running: the compiler, Qt, ALSA, the fonts the windows name,
# Qt's Japanese strings, and fcitx5's Qt module where fcitx5 is the
# machine's input method.
packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libasound2-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
  qt6-translations-l10n
)
if installed fcitx5; then packages+=(fcitx5-frontend-qt6); fi

if [ "$what" = test ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils x11-xkb-utils imagemagick xdotool openbox
    binutils util-linux passwd dbus dbus-x11
    alsa-utils libasound2-plugins pulseaudio-utils
  )
  if installed pulseaudio; then
    :
  elif any_installed pipewire-pulse pipewire-alsa; then
    packages+=(pipewire wireplumber pipewire-pulse)
  else
    packages+=(pulseaudio pipewire wireplumber pipewire-pulse)
  fi
  if installed fcitx5; then
    packages+=(fcitx5-mozc)
  elif ! any_installed ibus uim scim fcitx fcitx-bin kime hime gcin nimf; then
    packages+=(fcitx5 fcitx5-mozc fcitx5-frontend-qt6)
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! installed "$p" && [[ " ${missing[*]} " != *" $p "* ]]; then missing+=("$p"); fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# apt-get as root. sudo resets the environment by default, so the frontend
# goes through env to reach apt.
SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
apt() {
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"
}
apt update -qq

# The packages that installing the given ones would remove, as apt's
# simulation names them. A simulation that fails (an unknown package, a
# broken dependency, apt locked) stops set-up with apt's own message, before
# anything is installed: each call below is an assignment, which set -e ends
# the script on.
removes() {
  local out
  if ! out=$(LC_ALL=C apt-get -s install -y -qq "$@" 2>&1); then
    printf '%s\n' "$out" >&2
    echo "Set-up stopped: apt could not say what installing $* would do; nothing was installed" >&2
    return 1
  fi
  grep '^Remv ' <<<"$out" | awk '{print $2}' || true
}
chosen=("${missing[@]}")
gone=$(removes "${chosen[@]}")
if [ -n "$gone" ]; then
  chosen=()
  for p in "${missing[@]}"; do
    gone=$(removes "$p")
    if [ -n "$gone" ]; then
      echo "Not installing $p: it would remove ${gone//$'\n'/ }" >&2
    else
      chosen+=("$p")
    fi
  done
  # Two packages that remove nothing alone may still remove something
  # together; then none of the list is installed.
  if [ ${#chosen[@]} -gt 0 ]; then
    gone=$(removes "${chosen[@]}")
    if [ -n "$gone" ]; then
      echo "Not installing ${chosen[*]}: together they would remove installed packages" >&2
      exit 1
    fi
  fi
fi
if [ ${#chosen[@]} -gt 0 ]; then
  echo "Installing: ${chosen[*]}"
  # --no-remove: should apt's answer change between the simulation and now,
  # apt refuses rather than remove anything.
  apt install -y -qq --no-remove "${chosen[@]}"
fi
