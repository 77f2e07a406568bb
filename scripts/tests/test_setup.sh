#!/usr/bin/env bash
# The set-up commands against a stand-in apt: apt-get, dpkg-query, sudo,
# cmake and ctest are recording scripts on PATH, over a list of installed
# packages that each case sets, so the commands run for real without
# installing or building anything. Shows what the run command and the test
# command ask apt for on a bare machine, a PipeWire desktop, a PulseAudio
# desktop, where a package would remove an installed one, where apt's
# simulation fails, and where the install would remove what the simulation
# did not show.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

mkdir -p "$work/bin" "$work/root"
cp -r "$here/.." "$work/root/scripts"

# dpkg-query -W -f='${Status}' PACKAGE
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
package="${!#}"
if grep -qx "$package" "$FAKE/installed"; then printf 'install ok installed'; else exit 1; fi
STUB
# apt-get [options] install PACKAGES | update, logged with the frontend it
# was given. -s prints a Remv line for each installed package that a rule
# "PACKAGE removes VICTIM" names, and fails as apt does for an unknown
# package while the file simfail exists. A real install removes the victims
# of those rules and of "PACKAGE later-removes VICTIM" (what the simulation
# did not show), unless --no-remove is given: then it refuses, as apt does.
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
simulate=no
noremove=no
packages=()
seen_install=no
for a in "$@"; do
  case $a in
    -s) simulate=yes ;;
    --no-remove) noremove=yes ;;
    -*) ;;
    install) seen_install=yes ;;
    update) ;;
    *) if [ $seen_install = yes ]; then packages+=("$a"); fi ;;
  esac
done
if [ $simulate = yes ]; then
  echo "$*" >>"$FAKE/apt.log"
  if [ -e "$FAKE/simfail" ]; then
    echo "E: Unable to locate package ${packages[0]}" >&2
    exit 100
  fi
else
  echo "$* frontend=${DEBIAN_FRONTEND:-}" >>"$FAKE/apt.log"
fi
victims=()
for p in "${packages[@]}"; do
  while read -r who verb victim; do
    if [ "$who" = "$p" ] && grep -qx "$victim" "$FAKE/installed"; then
      if [ "$verb" = removes ] || { [ "$verb" = later-removes ] && [ $simulate = no ]; }; then victims+=("$victim"); fi
    fi
  done <"$FAKE/rules"
done
if [ $simulate = yes ]; then
  for p in "${packages[@]}"; do echo "Inst $p (1.0 Debian:12)"; done
  for v in "${victims[@]}"; do echo "Remv $v [1.0]"; done
  exit 0
fi
if [ ${#victims[@]} -gt 0 ]; then
  if [ $noremove = yes ]; then
    echo "E: Packages need to be removed but remove is disabled." >&2
    exit 100
  fi
  for v in "${victims[@]}"; do sed -i "/^$v\$/d" "$FAKE/installed"; done
fi
for p in "${packages[@]}"; do
  echo "$p" >>"$FAKE/installed"
  echo "$p" >>"$FAKE/newly"
done
STUB
# sudo resets the environment, as its default env_reset does; id says the
# user is not root, so set-up goes through sudo.
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
exec env -i PATH="$PATH" FAKE="$FAKE" "$@"
STUB
cat >"$work/bin/id" <<'STUB'
#!/usr/bin/env bash
if [ "${1:-}" = -u ]; then echo 1000; else exec /usr/bin/id "$@"; fi
STUB
# cmake records its arguments; a build leaves a program that records its run.
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$FAKE/cmake.log"
if [ "$1" = --build ]; then
  mkdir -p "$2/kanaton"
  printf '#!/bin/sh\necho "$0" >>"%s/ran"\n' "$FAKE" >"$2/kanaton/kanaton"
  chmod +x "$2/kanaton/kanaton"
fi
STUB
cat >"$work/bin/ctest" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$FAKE/ctest.log"
STUB
chmod +x "$work/bin/"*

# A fresh stand-in machine with the given packages installed.
machine() {
  export FAKE="$work/machine-$1"
  shift
  rm -rf "$FAKE"
  mkdir -p "$FAKE"
  printf '%s\n' "$@" >"$FAKE/installed"
  : >"$FAKE/rules" >"$FAKE/apt.log" >"$FAKE/cmake.log" >"$FAKE/ctest.log" >"$FAKE/newly"
}
rule() { echo "$*" >>"$FAKE/rules"; }
# Runs a command of the stand-in project with the stand-in tools first on PATH.
run() {
  : >"$FAKE/newly" >"$FAKE/apt.log"
  (cd "$work/root" && PATH="$work/bin:$PATH" CI= bash "$@" >"$FAKE/out" 2>&1)
  echo $? >"$FAKE/rc"
}

check() {
  local what=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAILED: $what [machine ${FAKE##*machine-}]"
    echo "  apt-get calls:"
    sed 's/^/    /' "$FAKE/apt.log"
    echo "  output:"
    sed 's/^/    /' "$FAKE/out"
  fi
}
asked() { grep -qE -- "(^| )$1( |$)" "$FAKE/apt.log"; }        # named in any apt-get call
got() { grep -qx -- "$1" "$FAKE/newly"; }             # installed by this run
not_asked() { ! asked "$1"; }
not_got() { ! got "$1"; }
exit_ok() { [ "$(cat "$FAKE/rc")" = 0 ]; }

run_packages=(build-essential cmake qt6-base-dev libasound2-dev fonts-ipafont-gothic qt6-translations-l10n)
test_only=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool imagemagick openbox alsa-utils
  libasound2-plugins pulseaudio-utils pulseaudio pipewire pipewire-pulse wireplumber pipewire-alsa
  fcitx5 fcitx5-mozc fcitx5-frontend-qt6 dbus-x11)

# A bare machine (CI): the run command asks for the program's packages only
# and builds the program alone; the test command brings both sound servers
# and the input method.
machine bare
run scripts/run.sh
check "run command succeeds" exit_ok
for p in "${run_packages[@]}"; do check "run command installs $p" got "$p"; done
for p in "${test_only[@]}"; do check "run command asks for no $p" not_asked "$p"; done
check "run command configures without tests in build-run" \
  grep -q -- "-B $work/root/build-run -DKANATON_BUILD_TESTS=OFF" "$FAKE/cmake.log"
check "run command builds only the program" grep -q -- "--build $work/root/build-run .*--target kanaton" "$FAKE/cmake.log"
check "run command starts the program" grep -q "build-run/kanaton/kanaton" "$FAKE/ran"
run scripts/run.sh
check "a second run asks apt for nothing" test ! -s "$FAKE/apt.log"
run scripts/test.sh
check "test command succeeds" exit_ok
for p in libgtest-dev xvfb xdotool openbox pulseaudio pipewire pipewire-pulse wireplumber fcitx5 fcitx5-mozc \
  fcitx5-frontend-qt6 libasound2-plugins; do
  check "test command on a bare machine installs $p" got "$p"
done
check "test command never asks for pipewire-alsa" not_asked pipewire-alsa
check "test command runs the tests" grep -q -- "--output-on-failure" "$FAKE/ctest.log"
check "every real apt-get call gets the noninteractive frontend through sudo" \
  bash -c '! grep -v "^-s " "$FAKE/apt.log" | grep -qv "frontend=noninteractive$"'
check "the install refuses removals itself" grep -q -- "install .*--no-remove" "$FAKE/apt.log"

# A PipeWire desktop with its ALSA plugin and IBus: no pulseaudio (it would
# remove pipewire-alsa), no fcitx5 beside IBus.
machine pipewire pipewire pipewire-alsa pipewire-pulse wireplumber pulseaudio-utils ibus
rule pulseaudio removes pipewire-alsa
run scripts/test.sh
check "test command succeeds" exit_ok
for p in pulseaudio fcitx5 fcitx5-mozc fcitx5-frontend-qt6; do check "test command asks for no $p" not_asked "$p"; done
check "pipewire-alsa stays" grep -qx pipewire-alsa "$FAKE/installed"
check "test command installs the window manager" got openbox
run scripts/run.sh
check "run command asks for no fcitx5 module beside IBus" not_asked fcitx5-frontend-qt6

# PipeWire's ALSA plugin alone (no pulse server yet): PipeWire's own pulse
# server is added for the tests, PulseAudio is not.
machine pipewire-alsa-only pipewire pipewire-alsa
rule pulseaudio removes pipewire-alsa
run scripts/test.sh
check "test command asks for no pulseaudio" not_asked pulseaudio
check "test command installs pipewire-pulse" got pipewire-pulse

# A PulseAudio desktop with fcitx5 (and PipeWire for screen sharing only):
# no PipeWire pulse server beside PulseAudio; mozc and the Qt module for
# the desktop's own fcitx5.
machine pulseaudio pulseaudio pulseaudio-utils pipewire fcitx5
run scripts/test.sh
check "test command succeeds" exit_ok
for p in pipewire-pulse wireplumber pipewire-alsa; do check "test command asks for no $p" not_asked "$p"; done
check "test command installs fcitx5-mozc" got fcitx5-mozc
check "test command installs fcitx5's Qt module" got fcitx5-frontend-qt6
machine pulseaudio-run pulseaudio fcitx5
run scripts/run.sh
check "run command installs fcitx5's Qt module for the desktop's fcitx5" got fcitx5-frontend-qt6
check "run command installs no mozc" not_asked fcitx5-mozc

# A package whose installation would remove an installed one is left out,
# with the reason; the rest is installed.
machine conflict libxdo-legacy
rule xdotool removes libxdo-legacy
run scripts/test.sh
check "test command succeeds" exit_ok
check "xdotool is not installed" not_got xdotool
check "the reason is given" grep -q "Not installing xdotool: it would remove libxdo-legacy" "$FAKE/out"
check "libxdo-legacy stays" grep -qx libxdo-legacy "$FAKE/installed"
check "the others are installed" got openbox

# apt's simulation fails: set-up stops with apt's message and installs nothing.
machine simfail
touch "$FAKE/simfail"
run scripts/test.sh
check "test command fails" test "$(cat "$FAKE/rc")" != 0
check "apt's own message is shown" grep -q "E: Unable to locate package" "$FAKE/out"
check "nothing is installed" test ! -s "$FAKE/newly"
check "no real install is tried" bash -c '! grep -v "^-s " "$FAKE/apt.log" | grep -qE "(^| )install "'
check "the tests are not run" test ! -s "$FAKE/ctest.log"

# The real install would remove what the simulation did not show: apt itself
# refuses, and the installed package stays.
machine late libxdo-legacy
rule xdotool later-removes libxdo-legacy
run scripts/test.sh
check "test command fails" test "$(cat "$FAKE/rc")" != 0
check "libxdo-legacy stays" grep -qx libxdo-legacy "$FAKE/installed"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
