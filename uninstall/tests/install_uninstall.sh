#!/usr/bin/env bash
# Installing and removing as the README says: two prefixes side by side (an install and a
# stage with a multimedia base of its own), each removed by its own record, the user's
# settings and files kept.
#   install_uninstall.sh SOURCE BUILD
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
unset MMBASE XDG_DATA_HOME XDG_CONFIG_HOME USER_INI
mkdir -p "$HOME/.config/telva"
printf '[TELVAIOP]\nFREQUENCY=22050\n' > "$HOME/.config/telva/OS2.INI"
failures=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
cd "$src"
a=$work/prefix
b=$work/stage
base=$HOME/.local/share/telva/mmbase

out=$(scripts/install "$build" "$a")
check "install ends with the line to export MMBASE" test "$(tail -n 1 <<<"$out")" = "export MMBASE=$base"
scripts/install "$build" "$a" >/dev/null  # again: the record keeps what the first one made
scripts/install "$build" "$b" "$b/share/telva/mmbase" >/dev/null
check "the install registered in the default base" grep -q TELVASET "$base/MMPM.INI"
check "no lock file beside the profiles" test -z "$(find "$work" -name '*.lock')"
if command -v update-mime-database >/dev/null; then
  check "the prefix's MIME database knows headerless PCM files" grep -qx '50:audio/x-headerless-pcm:\*.s32' "$a/share/mime/globs2"
  check "the analyzer's entry offers itself for them" grep -q '^MimeType=audio/x-headerless-pcm;' "$a/share/applications/telvasco.desktop"
fi
if command -v desktop-file-validate >/dev/null; then
  for entry in "$a"/share/applications/*.desktop; do
    check "$(basename "$entry") is a valid desktop entry, without hints" test -z "$(desktop-file-validate "$entry" 2>&1)"
  done
fi

# A file of the user's own in a folder the install made, and a record that names a file
# outside the prefix.
echo mine > "$a/bin/my-script"
echo keep > "$work/outside.txt"
echo "$work/outside.txt" >> "$a/share/telva/install-manifest.txt"

scripts/uninstall "$a" "$build" >/dev/null
check "every installed file of the prefix is gone" test -z "$(find "$a" -type f ! -name my-script)"
check "the user's own file stays, with its folder" test -f "$a/bin/my-script"
check "a file outside the prefix is never removed" test -f "$work/outside.txt"
check "the emptied multimedia base is gone" test ! -e "$HOME/.local/share/telva"
check "the folders the install made above the base are gone" test ! -e "$HOME/.local"
check "the user profile is kept" test "$(cat "$HOME/.config/telva/OS2.INI")" = "$(printf '[TELVAIOP]\nFREQUENCY=22050')"
check "the other prefix is untouched" test -x "$b/bin/mmregister"
check "and still registered" grep -q TELVASET "$b/share/telva/mmbase/MMPM.INI"

rm "$a/bin/my-script"
out=$(scripts/uninstall "$a" "$build")
check "a second uninstall removes nothing and says so" grep -q "nothing is recorded as installed" <<<"$out"
scripts/uninstall "$b" "$build" >/dev/null
check "the stage, made by its install, is gone as a whole" test ! -e "$b"

# A prefix whose MIME database holds another program's type keeps it, without ours.
if command -v update-mime-database >/dev/null; then
  c=$work/shared
  mkdir -p "$c/share/mime/packages"
  cat > "$c/share/mime/packages/other.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other"><comment>Other</comment><glob pattern="*.oth"/></mime-type>
</mime-info>
XML
  update-mime-database "$c/share/mime" 2>/dev/null
  scripts/install "$build" "$c" "$c/mmbase" >/dev/null
  scripts/uninstall "$c" "$build" >/dev/null
  check "another program's MIME type stays" grep -q 'application/x-other' "$c/share/mime/globs2"
  check "ours is gone from that database" test -z "$(grep -rl 'x-headerless-pcm' "$c/share/mime")"
fi
exit $((failures > 0))
