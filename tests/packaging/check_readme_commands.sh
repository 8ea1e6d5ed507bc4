#!/usr/bin/env bash
# The Chinese README gives the same two set-up commands as the English one, each alone on a line
# of a code block, so that a technician can copy either. Usage: check_readme_commands.sh <source dir>
set -euo pipefail

setup_commands() {  # the lines of the file's code blocks that are a set-up command
    awk '/^```/ { inside = !inside; next } inside && /^\.\/scripts\/(run|test)\.sh$/' "$1" | sort -u
}

english=$(setup_commands "$1/README.md")
chinese=$(setup_commands "$1/README.zh-CN.md")
expected=$'./scripts/run.sh\n./scripts/test.sh'
status=0
[ "$english" = "$expected" ] || { echo "FAIL: README.md set-up commands: ${english:-none}"; status=1; }
[ "$chinese" = "$english" ] || {
    echo "FAIL: README.zh-CN.md set-up commands (${chinese:-none}) differ from README.md's"
    status=1
}
[ "$status" -ne 0 ] || echo "both READMEs give: ${english//$'\n'/, }"
exit "$status"
