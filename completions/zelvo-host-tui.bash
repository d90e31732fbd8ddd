# bash completion for zelvo-host-tui: the flags, and the values the flags take
# (as the next word or after "=").
# Installed as share/bash-completion/completions/zelvo-host-tui.

_zelvo_host_tui() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  if ((COMP_CWORD > 0)); then prev=${COMP_WORDS[COMP_CWORD - 1]}; fi
  local flags="-base-url -key-source -gpg-fingerprint -key -no-gpg -help -version"

  # Which flag the word is a value of. bash splits "-key-source=g" into
  # "-key-source" "=" "g" when "=" breaks words (the default); a single word
  # keeps it whole otherwise.
  local flag="" value=$cur prefix=""
  if [[ $cur == -*=* ]]; then
    flag=${cur%%=*}
    value=${cur#*=}
    prefix="$flag="
  elif [[ $cur == "=" ]]; then
    flag=$prev
    value=""
  elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
    flag=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $prev == -* && $prev != *=* ]]; then
    flag=$prev
  fi

  local values=""
  case ${flag#-} in
    -key-source | key-source) values="auto gpg file" ;;
    -no-gpg | no-gpg)
      # Only after "=": the bare flag takes no value.
      [[ $cur == *=* || $prev == "=" || $cur == "=" ]] && values="true false"
      ;;
    -base-url | base-url) values="https://zelvo.host" ;;
    -gpg-fingerprint | gpg-fingerprint)
      # The secret keys gpg holds, when there is a gpg.
      if command -v gpg >/dev/null 2>&1; then
        values=$(gpg --list-secret-keys --with-colons 2>/dev/null |
          awk -F: '$1 == "fpr" { print $10 }')
      fi
      ;;
    -key | key)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$value")
      [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
      return
      ;;
  esac
  if [[ -n $values ]]; then
    mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$values" -- "$value")
    return
  fi
  # A flag that takes a value and has nothing to offer: no flag names either.
  case ${flag#-} in
    -base-url | base-url | -gpg-fingerprint | gpg-fingerprint | -key-source | key-source) return ;;
  esac

  if [[ $cur == -* ]]; then
    local words=$flags
    # Two dashes work as well as one; offer the form being typed.
    if [[ $cur == --* ]]; then words=$(printf -- '-%s ' $flags); fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  fi
}
complete -F _zelvo_host_tui zelvo-host-tui
