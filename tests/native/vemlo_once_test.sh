#!/usr/bin/env bash
# vemlo --once against the router simulator: one cycle, day files made, the
# error on standard error with exit code 1.
set -u
vemlo=$1
fail=0
check() { if [ "$2" != "$3" ]; then echo "FAIL $1: got [$2] want [$3]"; fail=1; else echo "ok $1"; fi; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '2024/01/30 23:59:59 a\r\n2024/01/31 00:00:01 b\n' > "$VEMLO_SIM_DIR/bodies/system.log"
url="http://127.0.0.1:$VEMLO_SIM_PORT/basic=admin:pw/system.log"

"$vemlo" --once --user admin --password pw --url "$url" --folder "$work/archive"
check "exit code of a good cycle" "$?" 0
same_bytes() { if cmp -s "$2" <(printf "$3"); then echo "ok $1"; else echo "FAIL $1:"; od -c "$2"; fail=1; fi; }
same_bytes "day file 20240130" "$work/archive/2024/20240130.log" '2024/01/30 23:59:59 a\r\n'
same_bytes "day file 20240131" "$work/archive/2024/20240131.log" '2024/01/31 00:00:01 b\r\n'
check "files in the archive" "$(cd "$work/archive" && find . -type f | sort | tr '\n' ' ')" "./2024/20240130.log ./2024/20240131.log ./vemlo.lock "

# Digest and a redirect (both libcurl's to answer and follow) give the
# archive a Basic page gives.
"$vemlo" --once --user admin --password pw --url "$url" --folder "$work/plain"
digest="http://127.0.0.1:$VEMLO_SIM_PORT/digest=admin:pw/system.log"
"$vemlo" --once --user admin --password pw --url "$digest" --folder "$work/digest"
check "archive after Digest" "$(cd "$work" && cat plain/2024/*.log | md5sum)" "$(cd "$work" && cat digest/2024/*.log | md5sum)"
redirected="http://127.0.0.1:$VEMLO_SIM_PORT/redirect/basic=admin:pw/system.log"
"$vemlo" --once --user admin --password pw --url "$redirected" --folder "$work/redirected"
check "archive after a redirect" "$(cd "$work" && cat plain/2024/*.log | md5sum)" "$(cd "$work" && cat redirected/2024/*.log | md5sum)"

err=$("$vemlo" --once --user admin --password wrong --url "$url" --folder "$work/archive" 2>&1 >/dev/null)
check "exit code of a refused login" "$?" 1
check "message of a refused login" "$err" "HTTP 401 Unauthorized"

# Every refusal reads the same (numbers aside), whichever way the router's
# port turned the connection down: the report throttle folds them into one.
err=$("$vemlo" --once --url "http://127.0.0.1:1/system.log" --folder "$work/archive" 2>&1 >/dev/null)
refusal='^Could not send HTTP request: Failed to connect to 127\.0\.0\.1 port 1 after [0-9]+ ms: Couldn.t connect to server$'
if [[ $err =~ $refusal ]]; then echo "ok message of a refused connection"; else echo "FAIL message of a refused connection: [$err]"; fail=1; fi

err=$("$vemlo" --once --user admin --password pw --url "" --folder "$work/archive" 2>&1 >/dev/null)
check "message of an empty address" "$err" "TIEHTTP: no url in execute method"

"$vemlo" --bogus >/dev/null 2>&1
check "exit code of a bad command line" "$?" 2

if [ $fail -eq 0 ]; then echo "vemlo --once: all checks passed"; fi
exit $fail
