#!/usr/bin/env bash
# Runs the client library's checks against a real server, as the
# unprivileged account.  The server is given by ZQ_LIVE_* variables (see
# libwz_live.c); without ZQ_LIVE_PORT the test reports itself skipped (77).
#   libwz_live.sh PROGRAM RUN_AS_USER
set -u
program="$1"
run_user="$2"
if [ -z "${ZQ_LIVE_PORT:-}" ]; then
    echo "skipped: no server given (set ZQ_LIVE_PORT and friends)"
    exit 77
fi
vars=()
for v in ZQ_LIVE_PORT ZQ_LIVE_SOCKET_DIR ZQ_LIVE_TCP_HOST ZQ_LIVE_USER ZQ_LIVE_DATABASE \
         ZQ_LIVE_MD5_USER ZQ_LIVE_MD5_PASSWORD ZQ_LIVE_SSL; do
    [ -n "${!v:-}" ] && vars+=("$v=${!v}")
done
exec "$run_user" env "${vars[@]}" "$program"
