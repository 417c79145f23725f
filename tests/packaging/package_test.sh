#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack, checked by lintian,
# installed with apt, `qb731 --version` run from PATH (finding its decoder
# module), and removed again.
#   package_test.sh <build folder> <version>
# Installing needs root (CI runs as root); without it, or when the machine
# already has a qb731 package, or when apt would have to bring in anything
# else, the install part is skipped with the reason printed (exit 77). The
# package is always removed at the end: the machine is left as it was.
set -euo pipefail
build=$1
version=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 qb731 >/dev/null 2>&1 \
            || dpkg --purge qb731 >/dev/null 2>&1 || echo "could not remove the qb731 package" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/qb731_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
# Worked out from the binary (shlibdeps), plus what is loaded at run time.
for needed in libqt6widgets6 libqt6webenginewidgets6 libgstreamer1.0-0 \
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav libqt6webenginecore6-bin fonts-noto-cjk; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "the package does not depend on $needed"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "recommends: $recommends"
# The export's overlay needs textoverlay and x264 (the library, linked).
for wanted in gstreamer1.0-x 'libx264-[0-9]+'; do
    grep -Eq "(^|, )$wanted( |,|$)" <<<"$recommends, $depends" || fail "the package neither depends on nor recommends $wanted"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian found errors"

[ "$(id -u)" = 0 ] || skip "installing a package with apt needs root"
command -v apt-get >/dev/null || skip "no apt-get on this machine"
# One package test at a time on a machine: they share the package name.
exec 9>/tmp/qb731-package-test.lock
flock -w 600 9 || skip "another package test held the lock for 10 minutes"
if dpkg-query -W -f='${Status}' qb731 2>/dev/null | grep -q "ok installed"; then
    skip "a qb731 package is already installed; it is left alone"
fi
extra=$(apt-get install -s --no-install-recommends "$deb" 2>/dev/null | awk '/^Inst /{print $2}' | grep -vx qb731 || true)
[ -z "$extra" ] || skip "installing would also bring in: $(echo $extra)"

installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log"; fail "apt-get install"; }
plain_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
[ "$(env -i PATH=$plain_path sh -c 'command -v qb731')" = /usr/bin/qb731 ] || fail "qb731 is not on PATH"
printed=$(env -i PATH=$plain_path HOME="$work" qb731 --version 2>&1)
[ "$(head -n 1 <<<"$printed")" = "qb731 $version" ] || fail "qb731 --version printed '$printed'"
# The installed program finds its own decoder module, and says nothing more.
module=$(dpkg -L qb731 | grep '/qb731/qb731avdec\.so$' || true)
[ -n "$module" ] || fail "the package holds no decoder module"
[ "$(tail -n +2 <<<"$printed")" = "decoders: qb731avdec ($module)" ] \
    || fail "the installed qb731 does not use its decoder module: '$printed'"
[ -f /usr/share/applications/org.qb731.Companion.desktop ] || fail "no menu entry installed"
[ -f /usr/share/icons/hicolor/48x48/apps/org.qb731.Companion.png ] || fail "no icon installed"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 qb731 >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log"; fail "apt-get purge"; }
installed=0
! dpkg-query -W -f='${Status}' qb731 2>/dev/null | grep -q "ok installed" || fail "qb731 still installed"
[ ! -e /usr/bin/qb731 ] || fail "/usr/bin/qb731 left behind"
echo "installed, ran qb731 --version from PATH, removed"
