# Sourced by scripts that use the calculator on a real X server.
# start_desktop_session PROGRAM: starts a private Xvfb on a free display and the
# program in a clean environment, as a new user would start it, and waits for its
# window. Sets DISPLAY (exported), app_pid and window; an EXIT trap ends both
# processes. Needs Xvfb and xdotool.

start_desktop_session() {
    local program="$1" n
    session_home="$(mktemp -d)"
    DISPLAY=""
    for n in $(seq 100 160); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            DISPLAY=":$n"
            break
        fi
    done
    [ -n "$DISPLAY" ] || { echo "no free X display" >&2; return 1; }
    export DISPLAY

    Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    app_pid=""
    trap stop_desktop_session EXIT
    for _ in $(seq 1 50); do
        xdotool getmouselocation >/dev/null 2>&1 && break
        sleep 0.1
    done

    env -i HOME="$session_home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" "$program" &
    app_pid=$!

    window=""
    for _ in $(seq 1 100); do
        window="$(xdotool search --onlyvisible --name "Tavelo Calc" 2>/dev/null | head -n1 || true)"
        [ -n "$window" ] && break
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
