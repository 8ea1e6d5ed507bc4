#!/usr/bin/env bash
# Loads zarvel-board's bash completion the way bash-completion does and checks what an
# administrator gets on Tab for a table of command lines, and that it offers every option the
# program's --help lists. Usage: check_board_completion.sh <completion file> <zarvel-board>
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/completion_driver.sh" "$@"

# A folder of files to choose from.
mkdir -p "$work/files"
touch "$work/files/board.crt" "$work/files/board.key" "$work/files/both.pem" "$work/files/users"
cd "$work/files"

# line typed | completions offered (sorted)
cases=(
    "zarvel-board --l|--listen"
    "zarvel-board --tls|--tls-cert --tls-key"
    "zarvel-board --db |postgresql:// sqlite:"
    "zarvel-board --db sqlite:b|board.crt board.key both.pem"
    "zarvel-board --listen |127.0.0.1:8470 [::1]:8470"
    "zarvel-board --listen=1|127.0.0.1:8470"
    "zarvel-board --listen 127.0.0.1:|8470"
    "zarvel-board --listen [::1]:8|8470"
    "zarvel-board --tls-cert |board.crt both.pem"
    "zarvel-board --tls-key |board.key both.pem"
    "zarvel-board --users u|users"
    "zarvel-board --hash-password |"
)
check_cases "${cases[@]}"

# --db's scheme is followed by the rest of the address, without a blank.
complete_line "zarvel-board --db p" >/dev/null
$nospace || fail "'--db p<Tab>' adds a blank after postgresql://"

# Whatever option --help lists, Tab offers.
source "$here/help_text.sh"
help=$("$program" --help) || fail "$program --help fails"
offered=" $(complete_line "zarvel-board --") "
options=$(help_options <<<"$help")
[ -n "$options" ] || fail "$program --help lists no options"
for option in $options; do
    [[ $offered == *" $option "* ]] || fail "'zarvel-board --<Tab>' does not offer $option"
done

report "${#cases[@]}"
