# SPDX-License-Identifier: MIT
# Sourced by the scripts that need a private X server:
#   start_xvfb WxHxD   starts Xvfb on a free display and exports DISPLAY; stop_xvfb ends it.
start_xvfb() {
  local screen="${1:-1920x1080x24}" fdfile
  fdfile="$(mktemp)"
  Xvfb -displayfd 9 -screen 0 "$screen" -nolisten tcp -noreset 9>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    if [ -s "$fdfile" ]; then break; fi
    sleep 0.1
  done
  if [ ! -s "$fdfile" ]; then
    echo "Xvfb did not start" >&2
    rm -f "$fdfile"
    return 1
  fi
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}
