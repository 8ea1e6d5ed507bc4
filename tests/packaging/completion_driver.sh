# Drives a program's bash completion as readline and bash-completion do, for the completion
# checks: `source completion_driver.sh <completion file> <program>` loads the completion and sets
# $program and a temporary folder $work; complete_line then says what Tab offers.

completion_file=$(realpath "$1")
program=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! source /usr/share/bash-completion/bash_completion; then
    echo "FAIL: bash-completion is missing"
    exit 1
fi
source "$completion_file"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# compopt only works inside a completion that readline started; note what was asked instead.
nospace=false
compopt() { [[ " $* " == *" -o nospace "* ]] && nospace=true; return 0; }

# Splits a line into words as bash does before calling the completion: at blanks, and at
# word-break characters (such as `=` and `:`), a run of which becomes a word of its own.
split_line() {
    local line=$1 word="" char i breaks=""
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        char=${line:i:1}
        if [[ $char != [\ \"\'] && $COMP_WORDBREAKS == *"$char"* ]]; then
            [[ -n $word ]] && COMP_WORDS+=("$word")
            word=""
            breaks+=$char
            continue
        fi
        [[ -n $breaks ]] && COMP_WORDS+=("$breaks")
        breaks=""
        if [[ $char == " " ]]; then
            [[ -n $word ]] && COMP_WORDS+=("$word")
            word=""
        else
            word+=$char
        fi
    done
    [[ -n $breaks ]] && COMP_WORDS+=("$breaks")
    COMP_WORDS+=("$word")
    [[ ${COMP_WORDS[-1]} == "" && ${line: -1} != " " ]] && unset 'COMP_WORDS[-1]'
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

# The completions of a line, sorted, one space apart, from the function that the completion file
# registered for the line's program.
complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    split_line "$COMP_LINE"
    COMPREPLY=()
    nospace=false
    local program=${COMP_WORDS[0]} function
    function=$(complete -p "$program" 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
    if [[ -z $function ]]; then
        echo "(no completion registered for $program)"
        return
    fi
    "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

# Checks cases written "line typed|completions offered (sorted)".
check_cases() {
    local case line expected got
    for case in "$@"; do
        line=${case%%|*}
        expected=${case#*|}
        got=$(complete_line "$line")
        [ "$got" = "$expected" ] || fail "'$line<Tab>' offers '$got', expected '$expected'"
    done
}

# Ends the check: status 1 after any failure.
report() {
    [ "$failures" -eq 0 ] || exit 1
    echo "completion offers what was expected in $1 command lines"
}
