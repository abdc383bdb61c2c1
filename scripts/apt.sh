# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Sourced by the scripts that run apt-get (through sudo when not root). Neither helper fails
# at once when another install holds apt's locks: each waits up to APT_LOCK_WAIT seconds
# (default 900) for it to end.
#   apt_get ARGS...     apt-get ARGS, non-interactive
#   apt_get_update      apt-get update, quietly
APT_LOCK_WAIT="${APT_LOCK_WAIT:-900}"
APT_SUDO=""
if [ "$(id -u)" -ne 0 ]; then APT_SUDO="sudo"; fi

apt_get() {
  $APT_SUDO env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" "$@"
}

# DPkg::Lock::Timeout covers the dpkg locks only: `apt-get update` still fails at once on
# the package lists' lock (apt 2.6), so try again while another process holds that one.
apt_get_update() {
  local deadline=$((SECONDS + APT_LOCK_WAIT)) out status said=0
  while :; do
    status=0
    out="$(apt_get update -qq 2>&1)" || status=$?
    if [ "$status" -eq 0 ]; then
      if [ -n "$out" ]; then printf '%s\n' "$out" >&2; fi
      return 0
    fi
    if ! grep -q 'Could not get lock' <<<"$out" || [ "$SECONDS" -ge "$deadline" ]; then
      printf '%s\n' "$out" >&2
      return "$status"
    fi
    if [ "$said" = 0 ]; then
      echo "waiting for another apt-get to release the package lists ..." >&2
      said=1
    fi
    sleep 5
  done
}
