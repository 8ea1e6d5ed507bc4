#!/usr/bin/env bash
# Loads zarvel-cli's bash completion the way bash-completion does and checks what a technician
# gets on Tab for a table of command lines, and that it offers every command, option and setting
# that the program's --help lists. Usage: check_completion.sh <completion file> <zarvel-cli>
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/completion_driver.sh" "$@"

# A ports folder and a folder of files to choose from.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/zarvel-console/ports" "$work/files"
ln -s /dev/null "$XDG_CONFIG_HOME/zarvel-console/ports/COM7"
ln -s /dev/null "$XDG_CONFIG_HOME/zarvel-console/ports/COM12"
touch "$work/files/profile.json" "$work/files/line.csv" "$work/files/notes.txt"
cd "$work/files"

# line typed | completions offered (sorted)
cases=(
    "zarvel-cli |apply assign dump find get history ports provision reset-comm restart set unassign"
    "zarvel-cli -p COM3 --json g|get"
    "zarvel-cli --timeout 50 re|reset-comm restart"
    "zarvel-cli --timeout |"
    "zarvel-cli --parity |even none odd"
    "zarvel-cli --parity=o|odd"
    "zarvel-cli --stop-bits |1 2"
    "zarvel-cli -b 5|56000 57600"
    "zarvel-cli -b 43|"
    "zarvel-cli -p C|COM12 COM7"
    "zarvel-cli -p COM7 get serial-baud serial-|serial-parity serial-stop-bits"
    "zarvel-cli set serial-p|serial-parity="
    "zarvel-cli set r|"
    "zarvel-cli set serial-parity=|even none odd"
    "zarvel-cli set serial-stop-bits=1|1 1.5"
    "zarvel-cli set serial-baud=4|4800"
    "zarvel-cli set serial-baud=5|56000 57600"
    "zarvel-cli set can-baud=4|43000 4800"
    "zarvel-cli set work-mode=|modbus-rtu transparent"
    "zarvel-cli set frame-id=|"
    "zarvel-cli set frame-id=5 can-f|can-frame-format= can-frame-type="
    "zarvel-cli find --f|--framings"
    "zarvel-cli get --f|"
    "zarvel-cli find --framings |8E1 8N1 8N2 8O1 all"
    "zarvel-cli find --framings 8N1,8|8N1,8E1 8N1,8N2 8N1,8O1"
    "zarvel-cli find --rates 9600,19|9600,19200"
    "zarvel-cli -p 3 set --n|--no-verify"
    "zarvel-cli -p 3 apply |profile.json"
    "zarvel-cli -p 3 apply profile.json --record |line.csv"
    "zarvel-cli -p 3 apply profile.json |"
    "zarvel-cli dump |line.csv notes.txt profile.json"
    "zarvel-cli assign COM9|COM9 COM90 COM91 COM92 COM93 COM94 COM95 COM96 COM97 COM98 COM99"
    "zarvel-cli assign COM9 --f|--force"
    "zarvel-cli unassign C|COM12 COM7"
    "zarvel-cli unassign COM7 |"
    "zarvel-cli -p r|rfc2217://"
    "zarvel-cli -p t|tcp://"
    "zarvel-cli -p rfc2217://h|"
    "zarvel-cli assign COM9 r|rfc2217://"
    "zarvel-cli assign COM9 t|tcp://"
    "zarvel-cli ports --p|--parity --port --probe"
    "zarvel-cli --local|--local-echo"
    "zarvel-cli -p 3 provision |profile.json"
    "zarvel-cli -p 3 provision profile.json --no|--no-restart"
    "zarvel-cli -p 3 provision profile.json --db |postgresql:// sqlite:"
    "zarvel-cli history --db sqlite:l|line.csv"
    "zarvel-cli history --sin|--since"
    "zarvel-cli history --failed --c|--csv"
    "zarvel-cli -p 3 set --d|--db"
)
check_cases "${cases[@]}"

# A setting name for `set` ends at its `=`; the value follows without a blank.
complete_line "zarvel-cli set serial-p" >/dev/null
$nospace || fail "'set serial-p<Tab>' adds a blank after the '='"
complete_line "zarvel-cli get serial-p" >/dev/null
$nospace && fail "'get serial-p<Tab>' adds no blank after the name"

# Whatever --help lists, Tab offers: commands first, settings after get, options after any command.
source "$here/help_text.sh"
help=$("$program" --help) || fail "$program --help fails"
offered=" $(complete_line "zarvel-cli ") "
for command in $(help_commands <<<"$help"); do
    [[ $offered == *" $command "* ]] || fail "'zarvel-cli <Tab>' does not offer $command"
done
offered=" $(complete_line "zarvel-cli -p 3 get ") "
for setting in $(help_settings <<<"$help"); do
    [[ $offered == *" $setting "* ]] || fail "'zarvel-cli get <Tab>' does not offer $setting"
done
offered=" "
for command in $(help_commands <<<"$help"); do
    offered+="$(complete_line "zarvel-cli $command --") "
done
for option in $(help_options <<<"$help"); do
    [[ $offered == *" $option "* ]] || fail "no command line completes the option $option"
done

report "${#cases[@]}"
