#!/usr/bin/env bash
# Builds the Debian package from an already-built tree and checks what a technician's machine
# would get from it: the programs, the menu entry with its icon, the manual pages, the shell
# completion, the copyright and changelog, the board's and the stations' systemd units with their
# settings, dependencies that dpkg can resolve, and no error from lintian. Usage:
# check_deb.sh <build dir> <version>
set -euo pipefail

build_dir=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The package goes to a private output directory so that parallel runs never meet.
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
fi
deb="$work/out/zarvel-console_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    echo "FAIL: expected $deb; cpack made:"
    ls "$work/out"
    exit 1
fi

# Contents: every file a desktop install needs, in the places the desktop looks.
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/contents"
expect_file() {  # path, mode
    grep -q -x -F -e "$2 root/root ./usr/$1" "$work/contents" || fail "package lacks $1 with mode $2"
}
for program in zarvel-console zarvel-sim zarvel-cli zarvel-board; do
    expect_file "bin/$program" -rwxr-xr-x
    expect_file "share/man/man1/$program.1.gz" -rw-r--r--
done
for program in zarvel-console zarvel-cli zarvel-board; do
    expect_file "share/man/zh_CN/man1/$program.1.gz" -rw-r--r--
done
expect_file share/applications/zarvel-console.desktop -rw-r--r--
expect_file share/icons/hicolor/scalable/apps/zarvel-console.svg -rw-r--r--
for size in 48 128 256; do
    expect_file "share/icons/hicolor/${size}x${size}/apps/zarvel-console.png" -rw-r--r--
done
for program in zarvel-cli zarvel-board; do
    expect_file "share/bash-completion/completions/$program" -rw-r--r--
done
expect_file share/doc/zarvel-console/copyright -rw-r--r--
expect_file share/doc/zarvel-console/changelog.gz -rw-r--r--
# The services of a line's computers, where Debian 12 keeps packaged units, and their settings.
expect_path() {  # path from the root, mode
    grep -q -x -F -e "$2 root/root ./$1" "$work/contents" || fail "package lacks /$1 with mode $2"
}
for unit in zarvel-board.service zarvel-station@.service; do
    expect_path "lib/systemd/system/$unit" -rw-r--r--
done
expect_path etc/default/zarvel-board -rw-r--r--
expect_path etc/zarvel-console/station.conf.example -rw-r--r--
expect_path etc/zarvel-console/board/ drwxr-xr-x
# Only the program's own files: the programs and their data under /usr, the units, the settings
# under /etc; no build leftovers.
stray=$(awk '{ print $3 }' "$work/contents" |
    grep -v -E -e '^\./((usr|etc|lib)/?)?$' -e '^\./usr/(bin|share)(/|$)' \
        -e '^\./lib/systemd(/system)?/' -e '^\./etc/(default|zarvel-console)(/|$)' || true)
[ -z "$stray" ] || fail "package holds files outside /usr/bin, /usr/share, its units and settings: $stray"
stray=$(awk '{ print $3 }' "$work/contents" | grep -E '\.(a|h|o|cmake)$|/include/' || true)
[ -z "$stray" ] || fail "package holds build files: $stray"

# Control fields: dependencies come from the binaries. Debian's triggers refresh the icon cache,
# the menu and the manual index; the one maintainer script makes the stations' system user.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zarvel-console ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version is '$(field Version)', expected $version"
[ "$(field Section)" = electronics ] || fail "section is '$(field Section)'"
[[ "$(field Depends)" == *libqt6* ]] || fail "Depends lacks the Qt libraries: '$(field Depends)'"
[[ "$(field Depends)" == *libc6* ]] || fail "Depends lacks the C library: '$(field Depends)'"
for driver in libqt6sql6-sqlite libqt6sql6-psql; do
    [[ "$(field Depends)" == *"$driver"* ]] || fail "Depends lacks the Qt SQL driver $driver"
done
[[ "$(field Recommends)" == *fonts-arphic-uming* ]] || fail "Recommends lacks the Chinese font: '$(field Recommends)'"
[ "$(field Description | wc -l)" -gt 1 ] || fail "Description has no long text"
[[ "$(field Depends)" == *adduser* ]] || fail "Depends lacks adduser, which the postinst runs"
dpkg-deb -e "$deb" "$work/control"
scripts=$(cd "$work/control" && ls -d preinst postinst prerm postrm config 2>/dev/null | xargs || true)
[ "$scripts" = postinst ] || fail "package's maintainer scripts are '$scripts', expected postinst"
if [ -f "$work/control/postinst" ]; then
    sh -n "$work/control/postinst" || fail "postinst is not a valid shell script"
    grep -q -F 'adduser --system' "$work/control/postinst" &&
        grep -q -F 'zarvel-station' "$work/control/postinst" ||
        fail "postinst does not make the system user zarvel-station"
fi
# The settings under /etc are configuration files: an upgrade keeps the administrator's changes.
conffiles=$(sort "$work/control/conffiles" 2>/dev/null | xargs || true)
[ "$conffiles" = "/etc/default/zarvel-board /etc/zarvel-console/station.conf.example" ] ||
    fail "conffiles are '$conffiles'"

# The menu entry must be valid and point at what the package ships.
dpkg-deb -x "$deb" "$work/root"
entry="$work/root/usr/share/applications/zarvel-console.desktop"
if [ -f "$entry" ]; then
    report=$(desktop-file-validate "$entry" 2>&1 || true)
    [ -z "$report" ] || fail "desktop-file-validate: $report"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$work/root/usr/bin/$exec_name" ] || fail "Exec=$exec_name is not a program of the package"
    icon_name=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$work/root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
        fail "Icon=$icon_name has no icon in the package"
fi

# The units as systemd reads them: systemd-analyze verify must say nothing about either. It checks
# that their programs and manual pages exist, so it reads copies whose ExecStart points into the
# unpacked package (the only change), with man looking at the package's manual pages.
mkdir "$work/units"
for unit in "$work"/root/lib/systemd/system/*.service; do
    name=$(basename "$unit")
    program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
    [ -x "$work/root$program" ] || fail "$name runs $program, which the package lacks"
    sed "s|^ExecStart=/|ExecStart=$work/root/|" "$unit" >"$work/units/$name"
done
if command -v systemd-analyze >/dev/null; then
    report=$(cd "$work/units" && MANPATH="$work/root/usr/share/man" systemd-analyze verify \
        "$work/units/zarvel-board.service" "$work/units/zarvel-station@bench-2.service" 2>&1) ||
        fail "systemd-analyze verify failed"
    [ -z "$report" ] || fail "systemd-analyze verify: $report"
else
    fail "systemd-analyze is missing: install systemd (scripts/install-deps.sh)"
fi

# Manual pages must decompress and format without a single warning.
for page in "$work"/root/usr/share/man/man1/*.1.gz "$work"/root/usr/share/man/zh_CN/man1/*.1.gz; do
    [ -f "$page" ] || continue
    if ! gzip -t "$page"; then
        fail "$(basename "$page") is not a valid gzip file"
    elif command -v groff >/dev/null; then
        # Chinese pages are formatted as man does in a zh_CN locale: with groff's Chinese macros,
        # which let a line break between Chinese characters.
        language=()
        [[ $page == */zh_CN/* ]] && language=(-mzh)
        warnings=$(zcat "$page" | groff -k "${language[@]}" -man -Tutf8 -ww -z 2>&1 || true)
        [ -z "$warnings" ] || fail "$(basename "$page") formats with warnings: $warnings"
    else
        echo "note: groff is not installed; $(basename "$page") was not formatted"
    fi
done

# A manual page must keep up with its program: every option its --help lists, and for
# zarvel-cli every command and setting too.
source "$(dirname "$0")/help_text.sh"
for page in man1/zarvel-sim man1/zarvel-cli zh_CN/man1/zarvel-cli man1/zarvel-board \
    zh_CN/man1/zarvel-board; do
    program=${page##*/}
    page="$work/root/usr/share/man/$page.1.gz"
    [ -x "$work/root/usr/bin/$program" ] && [ -f "$page" ] || continue
    help=$("$work/root/usr/bin/$program" --help)
    words=$(help_options <<<"$help"; help_commands <<<"$help"; help_settings <<<"$help")
    [ -n "$words" ] || fail "$program --help lists no options"
    for word in $words; do
        zcat "$page" | grep -q -F -e "${word//-/\\-}" ||
            fail "${page#"$work"/root/usr/share/man/} does not describe $word"
    done
done

# The changelog's latest entry is this version, so a new version cannot ship without one.
changelog_version=$(zcat "$work/root/usr/share/doc/zarvel-console/changelog.gz" |
    dpkg-parsechangelog -l - -S Version 2>&1 || true)
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's latest entry is '$changelog_version', the package is $version"

# Debian's own checks of a package must find no error. (lintian prefers not to run as root, and
# says so; that line is left out of the report.)
if ! lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1; then
    grep -v 'running with root privileges' "$work/lintian.log"
    fail "lintian reports errors"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; package contents:"
    cat "$work/contents"
    exit 1
fi
echo "package $(basename "$deb") is complete"
