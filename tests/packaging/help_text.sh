# What a program's --help lists, for checks that a manual page or a completion keeps up with it.
# Each function reads the help text on standard input and prints one word per line, or nothing
# when the help has no such list.

# Every long option: "  -p, --port PORT", "      --json", "    --rates LIST".
help_options() {
    grep -o -E '^ +(-[a-z], )?--[a-z-]+' | grep -o -E -- '--[a-z-]+' | sort -u || true
}

# The commands: the lines of the "Commands:" block that start with a word.
help_commands() { sed -n '/^Commands:/,/^$/p' | grep -o -E '^  [a-z][a-z-]*' | tr -d ' ' || true; }

# The settings: a name followed by its register number.
help_settings() {
    grep -o -E '^  [a-z][a-z-]+ +0x[0-9A-F]{4}' | grep -o -E '^  [a-z-]+' | tr -d ' ' || true
}
