#!/bin/bash
# The main job: builds the sample Java application, packs it with each edition
# of the launcher into one file, and runs the linux-x64 one.
set -euo pipefail
cd "$(dirname "$0")/.."

work=build/demo
rm -rf "$work"
mkdir -p "$work/classes"
javac -d "$work/classes" samples/hello/src/com/example/Hello.java
jar --create --file "$work/hello.jar" -C "$work/classes" .

pack=dist/linux-x64/tovalin-pack
for edition in linux-x64 win32 win64; do
  case $edition in
    linux-x64) launcher=dist/linux-x64/tovalin output=dist/linux-x64/hello ;;
    *) launcher=dist/$edition/tovalin.exe output=dist/$edition/hello.exe ;;
  esac
  "$pack" --launcher "$launcher" --jar "$work/hello.jar" --main com.example.Hello \
    --directives samples/hello/directives.txt -o "$output"
  echo "packed $output ($(stat -c %s "$output") bytes)"
done

echo
echo "directives of dist/linux-x64/hello:"
"$pack" --show dist/linux-x64/hello | sed 's/^/  /'
echo
echo "\$ dist/linux-x64/hello 3 \"two words\""
set +e
dist/linux-x64/hello 3 "two words"
status=$?
set -e
echo "(exit status $status)"
[ "$status" -eq 3 ]
