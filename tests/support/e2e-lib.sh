# Sourced by the whole-program tests (tests/e2e/*.sh): where the installed
# programs are, the check that counts passes and failures, and the closing
# count line.
bin="$ZQ_INSTALL_DIR/bin"
run_user="$ZQ_SUPPORT_DIR/run-as-user"
fail=0 pass=0

check() { # name expected actual
    if [ "$2" == "$3" ]; then pass=$((pass + 1)); else
        fail=$((fail + 1)); printf 'FAIL %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3"; fi
}

# The script's last command: prints the count, fails if any check failed.
finish() {
    echo "$pass passed, $fail failed"
    [ "$fail" -eq 0 ]
}
