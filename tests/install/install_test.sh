#!/usr/bin/env bash
# The build as it is installed, checked as a user, a packager and a developer
# of another program would.
#   install_test.sh tree   cmake --install into a temporary DESTDIR: the files,
#                          the programs, the desktop files, the man pages, bash
#                          completion, and the engine through find_package and
#                          pkg-config
#   install_test.sh deb    cpack's .deb packages: their files, their control
#                          fields (the file managers they enhance), and lintian
# The build's settings come from the environment (tests/install/CMakeLists.txt).
set -euo pipefail
: "${BUILD_DIR:?}" "${SOURCE_DIR:?}" "${VERSION:?}" "${LIBDIR:?}" "${BUILD_UI:?}" "${BUILD_CLI:?}"
: "${CXX:?}" "${CXXFLAGS=}" "${LDFLAGS=}"

app=example.morvane.MorvaneMD5
abc_digest=900150983CD24FB0D6963F7D28E17F72

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

programs_built() { [ "$BUILD_UI" = ON ] || [ "$BUILD_CLI" = ON ]; }

# Every file a component installs, relative to the prefix.
runtime_files() {
  if [ "$BUILD_UI" = ON ]; then
    echo bin/MorvaneMD5Tool
    echo share/applications/$app.desktop
    echo share/metainfo/$app.metainfo.xml
    echo share/icons/hicolor/scalable/apps/$app.svg
    for size in 16 32 48 64 128 256; do
      echo share/icons/hicolor/${size}x${size}/apps/$app.png
    done
    echo share/man/man1/MorvaneMD5Tool.1.gz
    echo share/applications/$app.Verify.desktop
    echo share/applications/$app.Files.desktop
    echo share/mime/packages/$app.xml
    echo share/morvane-md5/filemanagers/morvane_md5_actions.py
    echo share/nautilus-python/extensions/morvane_md5.py
    echo share/caja-python/extensions/morvane_md5.py
    for item in checksum checksums folder compare verify; do
      echo share/kio/servicemenus/$app.$item.desktop
      echo share/nemo/actions/$app.$item.nemo_action
    done
    echo share/Thunar/sendto/$app.checksums.desktop
    echo share/Thunar/sendto/$app.verify.desktop
  fi
  if [ "$BUILD_CLI" = ON ]; then
    echo bin/morvane-md5sum
    echo share/man/man1/morvane-md5sum.1.gz
    echo share/bash-completion/completions/morvane-md5sum
  fi
  if programs_built; then
    echo share/doc/morvane-md5/copyright
    echo share/doc/morvane-md5/changelog.gz
  fi
}
development_files() {
  # Exactly the public headers: the private ones stay in the source tree.
  for header in "$SOURCE_DIR"/digest/include/morvane-md5/*.h; do
    echo "include/morvane-md5/${header##*/}"
  done
  echo "$LIBDIR/libmorvane-md5.a"
  echo "$LIBDIR/pkgconfig/morvane-md5.pc"
  for file in Config ConfigVersion Targets Targets-CONFIG; do
    echo "$LIBDIR/cmake/MorvaneMD5/MorvaneMD5$file.cmake"
  done
  echo share/doc/libmorvane-md5-dev/copyright
  echo share/doc/libmorvane-md5-dev/changelog.gz
}

# Paths one a line, sorted, with the exported targets' file for the build
# type (-release, -relwithdebinfo) named -CONFIG.
normalized() {
  sed 's/Targets-[a-z]*\.cmake$/Targets-CONFIG.cmake/' | LC_ALL=C sort
}

same_files() { # what expected found
  diff -u "$2" "$3" || fail "$1: the files above differ (- expected, + found)"
}

check_programs() {
  local bin=$1
  if [ "$BUILD_CLI" = ON ]; then
    [ "$("$bin/morvane-md5sum" --version | head -n 1)" = "morvane-md5sum (Morvane MD5) $VERSION" ] ||
      fail "morvane-md5sum --version"
    [ "$(printf abc | "$bin/morvane-md5sum")" = "${abc_digest,,}  -" ] || fail "morvane-md5sum's digest of abc"
  fi
  if [ "$BUILD_UI" = ON ]; then
    local out
    out=$(without_display timeout 20 "$bin/MorvaneMD5Tool" --version 2>&1) ||
      fail "MorvaneMD5Tool --version failed: $out"
    [ "$out" = "MorvaneMD5Tool $VERSION" ] || fail "MorvaneMD5Tool --version printed: $out"
  fi
}

# --help and --version must work where there is no display at all.
without_display() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"
}

check_desktop_files() {
  local stage=$1 share=$2/share
  local out
  local entry
  for entry in "$app" "$app.Verify" "$app.Files"; do
    out=$(desktop-file-validate "$share/applications/$entry.desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
  done
  check_mime_type "$share"
  # The metainfo, and that the desktop entry it launches is there.
  appstreamcli validate-tree --no-net "$stage" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli validate-tree"; }
  if grep -E '^ +[EW]:' "$work/appstream.log"; then
    fail "appstreamcli validate-tree: errors or warnings above"
  fi
  local released
  released=$(grep -o -m 1 '<release version="[^"]*"' "$share/metainfo/$app.metainfo.xml" | cut -d '"' -f 2)
  [ "$released" = "$VERSION" ] || fail "the metainfo's newest release is $released, not $VERSION"
}

# The checksum lists' MIME type: well-formed, taken by update-mime-database
# without a word, with the names a file manager matches it by, and the one
# the verifying desktop entry opens.
check_mime_type() {
  local share=$1 xml=$1/mime/packages/$app.xml
  xmllint --noout "$xml" || fail "xmllint $xml"
  local database=$work/mime-share/mime
  mkdir -p "$database/packages" && cp "$xml" "$database/packages/"
  out=$(XDG_DATA_DIRS=$work/mime-share update-mime-database "$database" 2>&1) ||
    fail "update-mime-database: $out"
  [ -z "$out" ] || fail "update-mime-database: $out"
  local glob
  for glob in '*.md5' '*.md5sum' 'MD5SUMS:cs' 'md5sum.txt:cs'; do
    grep -qxF "50:text/x-md5sum:$glob" "$database/globs2" || fail "no glob $glob in the MIME database"
  done
  grep -qx 'MimeType=text/x-md5sum;' "$share/applications/$app.Verify.desktop" ||
    fail "the verifying desktop entry does not open text/x-md5sum"
  grep -qx 'Exec=MorvaneMD5Tool --check %F' "$share/applications/$app.Verify.desktop" ||
    fail "the verifying desktop entry does not start --check"
  grep -qx 'MimeType=inode/directory;' "$share/applications/$app.Files.desktop" ||
    fail "the file list's desktop entry does not open folders"
  grep -qx 'Exec=MorvaneMD5Tool --files %F' "$share/applications/$app.Files.desktop" ||
    fail "the file list's desktop entry does not start --files"
}

# The long options a program's --help lists, one a line, sorted.
help_options() {
  without_display "$@" --help | sed -nE 's/^ +(-[[:alnum:]?], +)?(--[[:alnum:]-]+=?).*/\2/p' | LC_ALL=C sort -u
}

check_man_page() { # page program
  local page=$1 program=$2
  local warnings
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns about ${page##*/}: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>"$work/man.err" | col -b >"$work/man.txt"
  [ ! -s "$work/man.err" ] || fail "man -l ${page##*/}: $(cat "$work/man.err")"
  grep -q "^NAME" "$work/man.txt" || fail "${page##*/} renders without a NAME section"
  grep -q "^ *${program##*/} - " "$work/man.txt" || fail "${page##*/} does not name ${program##*/}"
  local option
  for option in $(help_options "$program"); do
    grep -qF -- "${option%=}" "$work/man.txt" || fail "${page##*/} does not describe $option"
  done
}

# What bash offers for the command line given by the words after the script
# (the last one is the word being completed), one a line, sorted.
completions() {
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    func=$(complete -p morvane-md5sum | sed -nE "s/.* -F ([^ ]+) .*/\1/p")
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "$func" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' _ "$@" | sed '/^$/d' | LC_ALL=C sort
}

check_completion() {
  local prefix=$1
  local script=$prefix/share/bash-completion/completions/morvane-md5sum
  local files=$work/completion
  mkdir -p "$files" && touch "$files/alpha.iso" "$files/beta.iso" "$files/-dash"
  local options
  options=$(PATH=$prefix/bin:$PATH help_options morvane-md5sum | paste -sd ' ')
  (
    cd "$files"
    export PATH=$prefix/bin:$PATH
    local typed expected got
    local -a words
    # Typed so far | offered. A trailing space starts a new, empty word.
    while IFS='|' read -r typed expected; do
      read -ra words <<<"$typed"
      [[ $typed == *' ' ]] && words+=("")
      got=$(completions "$script" morvane-md5sum "${words[@]}" | paste -sd ' ')
      [ "$got" = "$expected" ] || fail "completing 'morvane-md5sum $typed': got '$got', expected '$expected'"
    done <<ROWS
--|$options
--tag a|alpha.iso
-c b|beta.iso
-j |
-- -|-dash
ROWS
  )
}

check_cmake_consumer() {
  local prefix=$1
  cmake -S "$SOURCE_DIR/tests/install/consumer" -B "$work/consumer" -G Ninja \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "the consumer project does not configure"; }
  local found
  found=$(sed -n 's/^MorvaneMD5_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")
  [ "$found" = "$prefix/$LIBDIR/cmake/MorvaneMD5" ] || fail "find_package found $found"
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "the consumer project does not build"; }
  [ "$("$work/consumer/consumer")" = "$abc_digest" ] || fail "the CMake consumer's digest of abc"
  [ "$("$work/consumer/consumer_shared")" = "$abc_digest" ] ||
    fail "the digest of abc through a shared library that links the engine"

  # One major version is one interface: a program written for 1.0 takes any
  # later 1.y, never 2.0.
  cat >"$work/version.cmake" <<SCRIPT
include($prefix/$LIBDIR/cmake/MorvaneMD5/MorvaneMD5ConfigVersion.cmake)
message("\${PACKAGE_VERSION_COMPATIBLE}")
SCRIPT
  local major=${VERSION%%.*} wanted compatible
  for wanted in "$major.0:TRUE" "$((major + 1)).0:FALSE" "$VERSION.1:FALSE"; do
    compatible=$(cmake -DPACKAGE_FIND_VERSION="${wanted%:*}" -DPACKAGE_FIND_VERSION_MAJOR="${wanted%%.*}" \
      -P "$work/version.cmake" 2>&1)
    [ "$compatible" = "${wanted#*:}" ] || fail "asked for ${wanted%:*}, $VERSION is compatible=$compatible"
  done
}

check_pkg_config_consumer() {
  local prefix=$1
  export PKG_CONFIG_PATH=$prefix/$LIBDIR/pkgconfig
  [ "$(pkg-config --modversion morvane-md5)" = "$VERSION" ] || fail "pkg-config --modversion"
  # shellcheck disable=SC2046,SC2086 # flags are lists of words
  "$CXX" -std=c++20 $CXXFLAGS "$SOURCE_DIR/tests/install/consumer/main.cpp" \
    $(pkg-config --cflags --libs morvane-md5 libcrypto) $LDFLAGS -o "$work/consumer-pc"
  [ "$("$work/consumer-pc")" = "$abc_digest" ] || fail "the pkg-config consumer's digest of abc"
}

tree() {
  # Installed for /usr but staged elsewhere: all of it must work from where
  # it lies.
  local stage=$work/stage prefix=$work/stage/usr
  DESTDIR=$stage cmake --install "$BUILD_DIR" --prefix /usr >/dev/null
  { runtime_files; development_files; } | normalized >"$work/expected"
  (cd "$prefix" && find . -type f -o -type l) | sed 's|^\./||' | normalized >"$work/found"
  same_files "cmake --install" "$work/expected" "$work/found"
  [ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files installed outside the prefix"

  check_programs "$prefix/bin"
  if [ "$BUILD_UI" = ON ]; then
    check_desktop_files "$stage" "$prefix"
    check_man_page "$prefix/share/man/man1/MorvaneMD5Tool.1.gz" "$prefix/bin/MorvaneMD5Tool"
  fi
  if [ "$BUILD_CLI" = ON ]; then
    check_man_page "$prefix/share/man/man1/morvane-md5sum.1.gz" "$prefix/bin/morvane-md5sum"
    check_completion "$prefix"
  fi
  check_cmake_consumer "$prefix"
  check_pkg_config_consumer "$prefix"
}

deb() {
  (cd "$work" && cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; }
  local kinds=(development:libmorvane-md5-dev) kind package
  programs_built && kinds+=(runtime:morvane-md5)
  for kind in "${kinds[@]}"; do
    package=$(echo "$work/debs/${kind#*:}_${VERSION}"_*.deb)
    [ -f "$package" ] || fail "no ${kind#*:} package among: $(ls "$work/debs")"
    "${kind%:*}_files" | normalized >"$work/expected"
    # Its regular files and links, as ./usr/bin/x.
    dpkg-deb --contents "$package" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | normalized >"$work/found"
    same_files "${package##*/}" "$work/expected" "$work/found"
  done
  lintian --fail-on error "$work"/debs/*.deb || fail "lintian found errors"

  programs_built || return 0
  local runtime
  runtime=$(echo "$work/debs/morvane-md5_${VERSION}"_*.deb)
  [ "$(dpkg-deb -f "$runtime" Section)" = utils ] || fail "section $(dpkg-deb -f "$runtime" Section)"
  dpkg-deb -f "$runtime" Maintainer | grep -q '<.*@.*>' || fail "no maintainer's address"
  # dpkg-shlibdeps ran: the libraries the programs link are dependencies.
  local depends
  depends=$(dpkg-deb -f "$runtime" Depends)
  [[ $depends == *libstdc++6* ]] || fail "Depends: $depends"
  if [ "$BUILD_UI" = ON ]; then
    [[ $depends == *libqt6widgets6* ]] || fail "Depends lacks Qt Widgets: $depends"
    # The context menus pull in no file manager; the bindings two of them
    # read extensions through come along, recommended, so that nothing is
    # left to set up by hand.
    local field
    field=$(dpkg-deb -f "$runtime" Enhances)
    [ "$field" = "nautilus, dolphin, nemo, caja, thunar" ] || fail "Enhances: $field"
    field=$(dpkg-deb -f "$runtime" Recommends)
    [[ $field == *python3-nautilus* && $field == *python3-caja* ]] || fail "Recommends: $field"
    [[ $depends != *python3* && $depends != *nautilus* && $depends != *caja* ]] ||
      fail "a file manager or its bindings among Depends: $depends"
  fi
}

case "${1:-}" in
  tree | deb) "$1" ;;
  *) sed -n '2,10p' "$0" >&2 && exit 2 ;;
esac
