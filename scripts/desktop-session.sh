# Sourced by scripts that use the calculator on a real X server.
# start_desktop_session PROGRAM: starts a private Xvfb on a free display and the
# program in a clean environment, as a new user would start it, and waits for its
# window. Sets DISPLAY (exported), app_pid and window; an EXIT trap ends both
# processes. Needs Xvfb and xdotool.

start_desktop_session() {
    local program="$1" n
    session_home="$(mktemp -d)"
    # Xvfb chooses a free display itself and writes its number to the file only
    # once it accepts connections, so there is no race for a display and no
    # guess how long the server takes to start.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$session_home/display" \
        >/dev/null 2>&1 &
    xvfb_pid=$!
    app_pid=""
    trap stop_desktop_session EXIT
    DISPLAY=""
    for _ in $(seq 1 600); do
        n="$(head -n1 "$session_home/display" 2>/dev/null || true)"
        if [ -n "$n" ] && [ "$(wc -l <"$session_home/display")" -ge 1 ]; then
            DISPLAY=":$n"
            break
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$DISPLAY" ] || { echo "the X server did not start" >&2; return 1; }
    export DISPLAY

    env -i HOME="$session_home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" "$program" &
    app_pid=$!

    # A loaded machine or a sanitizer build can take long to show the window.
    window=""
    for _ in $(seq 1 900); do
        window="$(xdotool search --onlyvisible --name "Tavelo Calc" 2>/dev/null | head -n1 || true)"
        [ -n "$window" ] && break
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the window did not appear" >&2; return 1; }
}

stop_desktop_session() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "${session_home:-}" ] && rm -rf "$session_home"
    return 0
}
