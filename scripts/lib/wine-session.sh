# Sourced by the scripts that run Windows programs under Wine. Windows GUI
# programs need a display: without one Wine cannot create their windows.
# wine_session_start PREFIX starts a virtual X display (Xvfb) unless one
# is set, and a persistent wineserver for the prefix, so that the many
# short Wine runs of a test do not each start and stop a server.
# wine_session_stop ends both.

wine_session_start() {
  QV_WINE_PREFIX=$1
  mkdir -p "$QV_WINE_PREFIX"
  if [ -z "${DISPLAY:-}" ]; then
    n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    QV_XVFB_PID=$!
    export DISPLAY=":$n"
    tries=0
    while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $tries -lt 50 ]; do
      sleep 0.1; tries=$((tries + 1))
    done
  fi
  # A new prefix is set up once, before the runs that are measured or
  # checked, so that its creation messages do not mix with theirs.
  if [ ! -f "$QV_WINE_PREFIX/system.reg" ]; then
    WINEPREFIX="$QV_WINE_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
      /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  fi
  # One persistent server for the whole run. A server still running (the
  # one wineboot started, or one left behind) is not persistent: it ends a
  # few seconds after its last program, and a test program that starts just
  # then fails with "wine client error:0: recvmsg: Connection reset by
  # peer". So it is waited for (and ended if it stays) before the run's own
  # server starts.
  WINEPREFIX="$QV_WINE_PREFIX" timeout 20 wineserver -w 2>/dev/null ||
    WINEPREFIX="$QV_WINE_PREFIX" wineserver -k 2>/dev/null || true
  WINEPREFIX="$QV_WINE_PREFIX" wineserver -p 2>/dev/null || true
  # Wine's own background programs (services, device manager, ...) start
  # with the first program and live as long as the server. Started here,
  # they hold /dev/null open rather than the output pipe of a test, which
  # would keep the test from ever ending.
  WINEPREFIX="$QV_WINE_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    /usr/lib/wine/wine64 cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
}

wine_session_stop() {
  if [ -n "${QV_WINE_PREFIX:-}" ]; then
    WINEPREFIX="$QV_WINE_PREFIX" wineserver -k 2>/dev/null || true
  fi
  if [ -n "${QV_XVFB_PID:-}" ]; then
    kill "$QV_XVFB_PID" 2>/dev/null || true
    unset QV_XVFB_PID DISPLAY
  fi
}
