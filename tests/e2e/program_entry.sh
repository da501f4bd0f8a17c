#!/usr/bin/env bash
# The zequanto program's entry: version answers under both names, help, the
# refusal to run as root, and the not-yet-built modes answering with status 1.
set -u
. "$ZQ_SUPPORT_DIR/e2e-lib.sh"

check "zequanto --version" "zequanto (ZequantoDB) 8.1.3" "$("$bin/zequanto" --version)"
check "zequhub --version" "zequhub (ZequantoDB) 8.1.3" "$("$bin/zequhub" --version)"
check "zequhub -V" "zequhub (ZequantoDB) 8.1.3" "$("$bin/zequhub" -V)"
check "help first line" "zequhub is the ZequantoDB server." "$("$bin/zequhub" --help | head -1)"
# The backend's version line is followed by an empty line.
check "zequanto --version empty line" "$(printf 'zequanto (ZequantoDB) 8.1.3\n\nend')" \
    "$("$bin/zequanto" --version; echo end)"
# Help endings: the backend's report line follows the last switch directly,
# the supervisor's comes after a blank line.
check "zequanto help ending" "$(printf '%s\n' \
    '  -W NUM          wait NUM seconds to allow attach from a debugger' \
    'Report bugs to the ZequantoDB developers.')" "$("$bin/zequanto" -? | tail -2)"
check "zequhub help ending" "$(printf '%s\n' 'the configuration file.' '' \
    'Report bugs to the ZequantoDB developers.')" "$("$bin/zequhub" --help | tail -3)"
# Problems finding the own executable are LOG reports of the server, not bare
# lines on standard error.
out=$(cd / && PATH=/nonexistent /bin/bash -c 'exec -a zequanto "$0" --version' "$bin/zequanto" 2>&1 >/dev/null)
check "own path lookup report" "" "$out"

if [ "$(id -u)" -eq 0 ]; then
    expected='"root" execution of the ZequantoDB server is not permitted.
The server must be started under an unprivileged user ID to prevent
possible system security compromise.  See the documentation for
more information on how to properly start the server.'
    out=$("$bin/zequanto" 2>&1); rc=$?
    check "root refusal text" "$expected" "$out"
    check "root refusal status" 1 "$rc"
    # --version only counts as the first argument.
    "$bin/zequanto" -D /nonexistent --version >/dev/null 2>&1; rc=$?
    check "root refusal with --version second" 1 "$rc"
fi

# Modes not built yet answer with status 1 (run unprivileged).
"$run_user" "$bin/zequanto" -boot >/dev/null 2>&1; rc=$?
check "bootstrap status" 1 "$rc"

finish
