#!/usr/bin/env bash
# What "cmake --install" puts in place, checked with the desktop's own validators; and the
# Debian packages: the flasher's package with what a station needs and nothing of Qt, the dialog's
# beside it (contents, dependencies, the program starting and ending), and the simulator's package
# holding the simulated device and the autopilot apart from them; all made for ARCH (a Debian
# architecture: amd64, arm64, armhf), their programs built for that processor, as cpack made them
# into PACKAGES_DIR.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION CAPTION ARCH PACKAGES_DIR
set -uo pipefail
build=$(realpath "${1:?usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION CAPTION ARCH PACKAGES_DIR}")
source=$(realpath "${2:?}")
version=${3:?}
caption=${4:?}
arch=${5:?}
packages=$(realpath "${6:?}")
# What file(1) says of a program built for each architecture.
case $arch in
    amd64) machine='ELF 64-bit LSB .*x86-64' ;;
    arm64) machine='ELF 64-bit LSB .*ARM aarch64' ;;
    armhf) machine='ELF 32-bit LSB .*ARM, EABI5' ;;
    *) echo "FAIL no file(1) description known for $arch"; exit 1 ;;
esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {  # description, command...
    local what=$1; shift
    if "$@" >"$tmp/check.log" 2>&1; then echo "ok   $what"; else echo "FAIL $what"; cat "$tmp/check.log"; failures=$((failures + 1)); fi
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || { echo "FAIL cmake --install"; exit 1; }
# The line database's admin program, where the build has the line database (a cross build
# without the target's libpq has not).
line_files=()
[ -e "$build/line/tarnwick-line" ] && line_files=(bin/tarnwick-line share/man/man1/tarnwick-line.1.gz)
for f in bin/tarnwick bin/tarnwick-simdev bin/tarnwick-autopilot bin/tarnwick-flash "${line_files[@]}" \
         share/man/man1/tarnwick.1.gz share/man/man1/tarnwick-flash.1.gz share/man/man1/tarnwick-simdev.1.gz \
         share/man/man1/tarnwick-autopilot.1.gz share/doc/tarnwick/copyright share/doc/tarnwick/changelog.gz \
         share/doc/tarnwick-flash/copyright share/doc/tarnwick-flash/changelog.gz \
         share/doc/tarnwick-flash/examples/station.conf lib/systemd/system/tarnwick-station@.service \
         share/tarnwick-flash/prometheus/tarnwick-alerts.yml \
         share/doc/tarnwick-simulator/copyright share/doc/tarnwick-simulator/changelog.gz \
         share/applications/net.tarnwick.Tarnwick.desktop share/metainfo/net.tarnwick.Tarnwick.metainfo.xml \
         share/icons/hicolor/16x16/apps/tarnwick.png share/icons/hicolor/32x32/apps/tarnwick.png \
         share/icons/hicolor/48x48/apps/tarnwick.png share/icons/hicolor/scalable/apps/tarnwick.svg; do
    check "installed $f" test -s "$tmp/prefix/$f"
done
for size in 16 32 48; do
    check "icon ${size}px is ${size}x${size}" sh -c "file '$tmp/prefix/share/icons/hicolor/${size}x${size}/apps/tarnwick.png' | grep -q '${size} x ${size}'"
done
check "desktop entry is valid" desktop-file-validate "$tmp/prefix/share/applications/net.tarnwick.Tarnwick.desktop"
check "metainfo is valid" appstreamcli validate --no-net "$tmp/prefix/share/metainfo/net.tarnwick.Tarnwick.metainfo.xml"
check "desktop entry carries version $version" grep -q "version $version" "$tmp/prefix/share/applications/net.tarnwick.Tarnwick.desktop"
check "manual page is tarnwick-flash's, version $version" sh -c "zcat '$tmp/prefix/share/man/man1/tarnwick-flash.1.gz' | grep -q '^\\.TH TARNWICK-FLASH.*$version'"
check "manual page lists --port and the exit statuses" sh -c "zcat '$tmp/prefix/share/man/man1/tarnwick-flash.1.gz' | grep -q -- 'port PORT' && zcat '$tmp/prefix/share/man/man1/tarnwick-flash.1.gz' | grep -qi 'exit status'"
check "installed tarnwick-flash reports version $version" sh -c "'$tmp/prefix/bin/tarnwick-flash' --version | grep -qx 'tarnwick-flash $version'"
check "metainfo carries release $version" grep -q "release version=\"$version\"" "$tmp/prefix/share/metainfo/net.tarnwick.Tarnwick.metainfo.xml"
check "metainfo names the licence and carries a screenshot" sh -c "grep -q '<project_license>[^<]' '$tmp/prefix/share/metainfo/net.tarnwick.Tarnwick.metainfo.xml' && grep -q '<image>https://[^<]*/screenshot.png</image>' '$tmp/prefix/share/metainfo/net.tarnwick.Tarnwick.metainfo.xml'"
check "the dialog's manual page tells of the bootloader, TARNWICK_COMn and tarnwick-flash" sh -c "zcat '$tmp/prefix/share/man/man1/tarnwick.1.gz' | grep -q '^\\.TH TARNWICK 1.*$version' && zcat '$tmp/prefix/share/man/man1/tarnwick.1.gz' | grep -q kestrobin.sdb && zcat '$tmp/prefix/share/man/man1/tarnwick.1.gz' | grep -q TARNWICK_COM && zcat '$tmp/prefix/share/man/man1/tarnwick.1.gz' | grep -q 'tarnwick\\\\-flash (1)'"
check "the simulated device's manual page lists its options" sh -c "zcat '$tmp/prefix/share/man/man1/tarnwick-simdev.1.gz' | grep -q -- 'idle\\\\-timeout'"

# Three packages: the flasher, the dialog, and the simulated device with the autopilot.
flash=$(ls "$packages"/tarnwick-flash_*.deb)
deb=$(ls "$packages"/tarnwick_*.deb)
sim=$(ls "$packages"/tarnwick-simulator_*.deb)
[ -f "$flash" ] && [ -f "$deb" ] && [ -f "$sim" ] || { echo "FAIL cpack made: $(ls "$packages")"; exit 1; }
name() { basename "$1" | cut -d_ -f1; }
for pkg in "$flash" "$deb" "$sim"; do
    check "$(name "$pkg") has version $version" sh -c "dpkg-deb -f '$pkg' Version | grep -qx '$version'"
    check "$(name "$pkg") is for $arch" sh -c "dpkg-deb -f '$pkg' Architecture | grep -qx '$arch'"
done
# Each file in the package it belongs to, and in no other.
while read -r file owner; do
    [ -n "$file" ] || continue
    for pkg in "$flash" "$deb" "$sim"; do
        if [ "$(name "$pkg")" = "$owner" ]; then
            check "$owner holds $file" sh -c "dpkg-deb -c '$pkg' | grep -q ' ./$file\$'"
        else
            check "$(name "$pkg") does not hold $file" sh -c "! dpkg-deb -c '$pkg' | grep -q ' ./$file\$'"
        fi
    done
done <<END
usr/bin/tarnwick-flash tarnwick-flash
usr/share/man/man1/tarnwick-flash.1.gz tarnwick-flash
$(for f in "${line_files[@]}"; do echo "usr/$f tarnwick-flash"; done)
usr/lib/systemd/system/tarnwick-station@.service tarnwick-flash
usr/share/doc/tarnwick-flash/examples/station.conf tarnwick-flash
usr/share/tarnwick-flash/prometheus/tarnwick-alerts.yml tarnwick-flash
usr/share/doc/tarnwick-flash/copyright tarnwick-flash
usr/bin/tarnwick tarnwick
usr/share/man/man1/tarnwick.1.gz tarnwick
usr/share/applications/net.tarnwick.Tarnwick.desktop tarnwick
usr/share/metainfo/net.tarnwick.Tarnwick.metainfo.xml tarnwick
usr/share/icons/hicolor/48x48/apps/tarnwick.png tarnwick
usr/share/doc/tarnwick/copyright tarnwick
usr/bin/tarnwick-simdev tarnwick-simulator
usr/bin/tarnwick-autopilot tarnwick-simulator
usr/share/man/man1/tarnwick-simdev.1.gz tarnwick-simulator
usr/share/man/man1/tarnwick-autopilot.1.gz tarnwick-simulator
usr/share/doc/tarnwick-simulator/copyright tarnwick-simulator
END
# No file is in two packages: dpkg would refuse to install them side by side.
check "no file is in two packages" sh -c "for p in '$flash' '$deb' '$sim'; do dpkg-deb -c \"\$p\" | grep -v '/\$' | sed 's|.* \\./|./|'; done | sort | uniq -d | grep . && exit 1 || exit 0"
# Every program of every package has its manual page there.
for pkg in "$flash" "$deb" "$sim"; do
    for program in $(dpkg-deb -c "$pkg" | sed -n 's|.* ./usr/bin/\(.*\)$|\1|p'); do
        check "$(name "$pkg"): $program has a manual page" sh -c "dpkg-deb -c '$pkg' | grep -q ' ./usr/share/man/man1/$program.1.gz\$'"
    done
done
# A station without a screen: the flasher's package needs the C and C++ runtimes and OpenSSL, and
# nothing of Qt or of a desktop.
check "tarnwick-flash depends on nothing of Qt or a desktop" sh -c "dpkg-deb -f '$flash' Depends | grep -Ei 'qt|libgl|libx|wayland|dbus|icu' && exit 1 || exit 0"
line_libs=()
[ ${#line_files[@]} -gt 0 ] && line_libs=(libpq5)
for lib in libc6 libstdc++6 libssl3 "${line_libs[@]}"; do
    check "tarnwick-flash depends on $lib" sh -c "dpkg-deb -f '$flash' Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' | grep -qxF '$lib'"
done
# It takes the flasher's files over from the tarnwick of before the split (Debian policy 7.6).
for field in Replaces Breaks; do
    check "tarnwick-flash $field the tarnwick before it" sh -c "dpkg-deb -f '$flash' $field | grep -qx 'tarnwick (<< $version)'"
done
check "the dialog's package brings Qt's window-system plugins" sh -c "dpkg-deb -f '$deb' Depends | grep -q qt6-qpa-plugins"
check "the dialog's package recommends this version's tarnwick-flash" sh -c "dpkg-deb -f '$deb' Recommends | grep -qx 'tarnwick-flash (= $version)'"
# Every package they depend on exists in Debian 12 for that architecture (and so here, where
# Tarnwick was built against it).
for pkg in "$flash" "$deb" "$sim"; do
    for dep in $(dpkg-deb -f "$pkg" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g'); do
        check "$(name "$pkg"): dependency $dep is installed for $arch" sh -c "dpkg-query -W -f '\${Architecture}\n' '$dep' | grep -qx '$arch\|all'"
    done
done
dpkg-deb -x "$flash" "$tmp/flash"
check "packaged tarnwick-flash runs" sh -c "'$tmp/flash/usr/bin/tarnwick-flash' --help | grep -q '^Usage: tarnwick-flash'"
dpkg-deb -x "$deb" "$tmp/root"
dpkg-deb -x "$sim" "$tmp/sim"
for program in "$tmp"/flash/usr/bin/* "$tmp"/root/usr/bin/* "$tmp"/sim/usr/bin/*; do
    check "$(basename "$program") is built for $arch" sh -c "file -b '$program' | grep -q '$machine'"
done
check "packaged tarnwick-simdev runs" sh -c "'$tmp/sim/usr/bin/tarnwick-simdev' --help | grep -q '^Usage: tarnwick-simdev'"
check "packaged program starts and ends" "$source/tests/app/program_exit_test.sh" "$tmp/root/usr/bin/tarnwick" "$caption"
[ $failures -eq 0 ]
