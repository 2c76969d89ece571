#!/bin/bash
# Installs what building and testing tovalin needs on a Debian machine:
# compilers for the three editions, Wine, GoogleTest, pytest, a JDK, Maven with
# the build plugins it needs offline, the X tools for the message-box tests and
# the French locale. Quiet and quick when all of it is present already.
set -euo pipefail

packages=(
  cmake ninja-build g++ make file zip unzip
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine64 xvfb xdotool x11-utils
  googletest libgtest-dev python3-pytest
  python3-pytest-timeout  # a hanging integration test fails on its own, by name
  icoutils  # wrestool: the resource tests read a packed file's icon and version back
  openjdk-17-jdk-headless
  openjdk-17-jre imagemagick  # the splash tests: AWT's X11 toolkit and splash library, screenshots
  locales
  clang libclang-rt-14-dev  # the fuzz targets: clang with libFuzzer
  hyperfine time  # make bench
  osslsigncode openssl  # signing packed files in the tests
  strace  # the startup cache test that an unchanged archive is not read whole
  maven  # make bench: a real application for the startup cache
  # make maven-plugin and its tests, offline: the plugin descriptor and the
  # build plugins of a jar project, into Debian's /usr/share/maven-repo
  libmaven-plugin-tools-java libmaven-compiler-plugin-java libmaven-resources-plugin-java
  libmaven-jar-plugin-java libsurefire-java libmaven-install-plugin-java
  libmaven-deploy-plugin-java
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -q >/dev/null
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    "${missing[@]}" >/dev/null
fi

# Wine takes its user locale from LANG: the tests run it in English and French.
for wanted in en_US fr_FR; do
  if ! locale -a 2>/dev/null | grep -qix "$wanted.utf8"; then
    echo "setup: generating the $wanted.UTF-8 locale"
    as_root sed -i "s/^# *$wanted.UTF-8 UTF-8/$wanted.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^$wanted.UTF-8 UTF-8" /etc/locale.gen || echo "$wanted.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
  fi
done
