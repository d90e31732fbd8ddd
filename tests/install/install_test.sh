#!/usr/bin/env bash
# Installs a build tree into a temporary prefix, as `cmake --install build
# --prefix ~/.local` does, and checks what lands there: exactly the program,
# the manual page, the bash completion and the README; the installed program
# runs from there; the manual page has no formatter warnings; and the help
# text, the manual page and the completion name the same flags.
#
#   install_test.sh BUILD-DIR VERSION
set -euo pipefail
build=$1
version=$2

fail() {
  echo "install test: $*" >&2
  exit 1
}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

program=$prefix/bin/zelvo-host-tui
manual=$prefix/share/man/man1/zelvo-host-tui.1
completion=$prefix/share/bash-completion/completions/zelvo-host-tui
readme=$prefix/share/doc/zelvo-host-tui/README.md

installed=$(cd "$prefix" && find . -type f | sort)
wanted=$(printf '%s\n' "${program#"$prefix"}" "${manual#"$prefix"}" "${completion#"$prefix"}" \
  "${readme#"$prefix"}" | sed 's|^|.|' | sort)
[[ $installed == "$wanted" ]] || fail "installed files differ:"$'\n'"$installed"$'\n'"wanted:"$'\n'"$wanted"
[[ -x $program ]] || fail "$program is not executable"

# The installed copy runs on its own, from the prefix.
out=$("$program" --version) || fail "--version exited with $?"
[[ $out == "zelvo-host-tui $version"* ]] || fail "--version says: $out"
[[ $(tail -n 1 <<<"$out") == "gpg: "* ]] || fail "--version names no gpg: $out"

# groff reports every warning it knows (-ww) on standard error; -z formats
# without output.
warnings=$(groff -ww -man -z "$manual" 2>&1) || fail "groff failed: $warnings"
[[ -z $warnings ]] || fail "manual page warnings:"$'\n'"$warnings"
grep -q "^\.TH ZELVO-HOST-TUI 1 .*\"zelvo-host-tui $version\"" "$manual" ||
  fail "the manual page does not carry version $version"
page=$(groff -man -Tutf8 -P-cbou "$manual" 2>/dev/null)
for section in NAME SYNOPSIS OPTIONS KEYS FILES ENVIRONMENT "EXIT STATUS" SECURITY; do
  grep -q "^$section\$" <<<"$page" || fail "the manual page has no $section section"
done
for variable in GPG_TTY NO_COLOR XDG_CONFIG_HOME XDG_STATE_HOME ZELVO_NO_BELL; do
  grep -q "^ *$variable\$" <<<"$page" || fail "the manual page does not describe $variable"
done

# Every flag of the help text is in the manual page's options and offered by
# the completion, and neither names a flag the program does not have.
help_flags=$("$program" --help | sed -n '/^Flags:/,/^$/s/^  -\([a-z-]*\).*/\1/p' | sort)
[[ -n $help_flags ]] || fail "no flags found in the help text"
page_flags=$(sed -n '/^OPTIONS$/,/^[A-Z]/s/^ \{7\}-\([a-z-]*\).*/\1/p' <<<"$page" | sort)
[[ $page_flags == "$help_flags" ]] ||
  fail "manual page flags differ from the help's:"$'\n'"$page_flags"$'\n'"help:"$'\n'"$help_flags"
completed=$(bash -c 'source "$1"; COMP_WORDS=(zelvo-host-tui -); COMP_CWORD=1; _zelvo_host_tui
  printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" | sed 's/^-//' | sort)
[[ $completed == "$help_flags" ]] ||
  fail "completion offers:"$'\n'"$completed"$'\n'"help:"$'\n'"$help_flags"
values=$(bash -c 'source "$1"; COMP_WORDS=(zelvo-host-tui --key-source ""); COMP_CWORD=2
  _zelvo_host_tui; echo "${COMPREPLY[*]}"' _ "$completion")
[[ $values == "auto gpg file" ]] || fail "completion of -key-source offers: $values"

cmp -s "$readme" "$(dirname "$0")/../../README.md" || fail "the installed README differs"
echo "install test: $prefix holds the program, manual page, completion and README"
