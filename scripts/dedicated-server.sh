#!/usr/bin/env bash
# Starts and stops a dedicated server in the background:
#   scripts/dedicated-server.sh start <folder> [switches]
#   scripts/dedicated-server.sh stop <folder>
# <folder> is the server's user folder (its "DedicatedServer.ini", bans and trace live in
# its UserData/ folder). start runs the program with "+dedicated +nogui +autostart +naactive" and the
# switches, takes a free console port unless "+naport " is given, writes the process id to
# <folder>/pid and the port to <folder>/port, and waits at most 60 s until the console
# answers "status" with "Current Track: ". stop sends SIGTERM, waits at most 30 s (a
# server that has run for hours on a busy machine can take a while to close), then
# SIGKILL, and prints the exit status (and exits with it). The program is
# $VORANTE_PROGRAM, else the release build's.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${VORANTE_PROGRAM:-$root/build/release/Source/Main/vorante}"
password="${VORANTE_ADMIN_PASSWORD:-tkvb}"

# Sends the password and one command to the console; prints what came back.
console() {
    python3 - "$1" "$password" "$2" <<'PY'
import socket, sys, time
try:
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2)
    s.sendall((sys.argv[2] + "\n" + sys.argv[3] + "\n").encode())
    s.settimeout(0.2)
    out, end = b"", time.time() + 3
    while time.time() < end and b"Current Track: " not in out:
        try:
            piece = s.recv(4096)
            if not piece:
                break
            out += piece
        except socket.timeout:
            pass
    print(out.decode(errors="replace"))
except OSError:
    pass
PY
}

case "${1:-}" in
start)
    folder="$2"
    shift 2
    mkdir -p "$folder"
    rm -f "$folder/pid" "$folder/status" "$folder/port"
    port=""
    args=("$@")
    for ((i = 0; i < ${#args[@]}; i++)); do
        [ "${args[$i]}" = "+naport" ] && port="${args[$((i + 1))]%%-*}"
    done
    if [ -z "$port" ]; then
        port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
        args+=(+naport "$port")
    fi
    echo "$port" >"$folder/port"
    (
        VORANTE_USER_DIR="$folder" "$program" +dedicated +nogui +autostart +naactive "${args[@]}" \
            >"$folder/output" 2>&1 &
        echo $! >"$folder/pid"
        wait $!
        echo $? >"$folder/status"
    ) </dev/null >/dev/null 2>&1 &
    for ((tries = 0; tries < 120; tries++)); do
        sleep 0.5
        if [ -s "$folder/status" ]; then
            echo "the dedicated server ended at start-up with status $(cat "$folder/status")" >&2
            cat "$folder/output" >&2
            exit 1
        fi
        if console "$port" status | grep -q "Current Track: "; then
            echo "dedicated server $(cat "$folder/pid") answers on 127.0.0.1:$port"
            exit 0
        fi
    done
    echo "the dedicated server did not answer within 60 s" >&2
    exit 1
    ;;
stop)
    folder="$2"
    [ -s "$folder/pid" ] || { echo "no dedicated server in $folder" >&2; exit 1; }
    pid="$(cat "$folder/pid")"
    kill -TERM "$pid" 2>/dev/null
    for ((tries = 0; tries < 300; tries++)); do
        [ -s "$folder/status" ] && break
        sleep 0.1
    done
    if [ ! -s "$folder/status" ]; then
        kill -KILL "$pid" 2>/dev/null
        for ((tries = 0; tries < 20; tries++)); do
            [ -s "$folder/status" ] && break
            sleep 0.1
        done
    fi
    status="$(cat "$folder/status" 2>/dev/null || echo 137)"
    rm -f "$folder/pid"
    echo "exit status $status"
    exit "$status"
    ;;
*)
    echo "usage: $0 start <folder> [switches] | stop <folder>" >&2
    exit 2
    ;;
esac
