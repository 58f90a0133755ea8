#!/bin/sh
# Starts and stops the project's online server for the end-to-end tests:
#   onlineserver_fixture.sh start <program> <folder>
#   onlineserver_fixture.sh stop <folder>
# The server takes a free port on 127.0.0.1 and writes it to <folder>/port; its process
# id goes to <folder>/pid. Every wait is bounded.
set -u
case "$1" in
start)
    program="$2"
    folder="$3"
    rm -rf "$folder"
    mkdir -p "$folder/store" "$folder/user"
    "$program" --port 0 --store "$folder/store" --user-folder "$folder/user" --port-file "$folder/port" \
        >"$folder/log" 2>&1 &
    echo $! >"$folder/pid"
    tries=0
    while [ ! -s "$folder/port" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ] || ! kill -0 "$(cat "$folder/pid")" 2>/dev/null; then
            echo "the online server did not start" >&2
            cat "$folder/log" >&2
            exit 1
        fi
        sleep 0.05
    done
    echo "online server on port $(cat "$folder/port")"
    ;;
stop)
    folder="$2"
    [ -s "$folder/pid" ] || exit 0
    pid="$(cat "$folder/pid")"
    kill "$pid" 2>/dev/null || exit 0
    tries=0
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -gt 200 ] && { kill -9 "$pid" 2>/dev/null; break; }
        sleep 0.05
    done
    rm -f "$folder/pid"
    ;;
*)
    echo "usage: $0 start <program> <folder> | stop <folder>" >&2
    exit 2
    ;;
esac
