#!/usr/bin/env bash
# Builds Vorlund and runs the install benchmark, with Info-ZIP unzip and bsdtar as baselines.
# It prints figures; it never passes or fails on time. The window is measured as users run it: on
# an X server (Xvfb) under a window manager (openbox), both started here and stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh unzip libarchive-tools xvfb openbox bzip2 openssh-server openssh-client sshfs
scripts/build.sh

work=$(mktemp -d)
cleanup() {
  for mount in "$work"/share-*; do
    [ -d "$mount" ] && { fusermount3 -u -z "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true; }
  done
  [ -n "${sshd:-}" ] && kill "$sshd" 2>/dev/null || true
  for server in ${servers_pids:-}; do kill "$server" 2>/dev/null || true; done
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and says which.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display=":$(head -n 1 "$work/display")"
DISPLAY=$display openbox >"$work/openbox.log" 2>&1 &
wm=$!
sleep 1

# Two network folders on real shares: folders of an SSH server on the loopback address (Debian's
# OpenSSH, a key made here), each mounted with sshfs with the README's options. Where that cannot
# run, the benchmark says so and measures without them.
start_shares() {
  mkdir -p "$work/ssh" /run/sshd
  ssh-keygen -q -t ed25519 -N "" -f "$work/ssh/host_key" || return 1
  ssh-keygen -q -t ed25519 -N "" -f "$work/ssh/key" || return 1
  port=$((20000 + RANDOM % 40000))  # a port no one is likely to use; sshd says if it is
  printf '%s\n' "Port $port" "ListenAddress 127.0.0.1" "HostKey $work/ssh/host_key" \
    "AuthorizedKeysFile $work/ssh/key.pub" "PasswordAuthentication no" "KbdInteractiveAuthentication no" \
    "PermitRootLogin prohibit-password" "StrictModes no" "UsePAM no" "PidFile none" \
    "Subsystem sftp internal-sftp" >"$work/ssh/sshd_config"
  /usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
  sshd=$!
  shares=""
  for n in 1 2; do
    mkdir -p "$work/served-$n" "$work/share-$n"
    for _ in $(seq 1 50); do
      sshfs -p "$port" -o "IdentityFile=$work/ssh/key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null" \
        -o "BatchMode=yes,LogLevel=ERROR,reconnect,ServerAliveInterval=15" \
        "$(id -un)@127.0.0.1:$work/served-$n" "$work/share-$n" 2>>"$work/ssh/sshfs.log" && break
      sleep 0.2
    done
    mountpoint -q "$work/share-$n" || return 1
    shares="$shares${shares:+:}$work/share-$n"
  done
}
if start_shares; then
  export VORLUND_BENCH_SHARES=$shares
else
  echo "(no sshfs shares to measure on: $(tail -n 2 "$work"/ssh/*.log 2>/dev/null | tr '\n' ' '))"
fi

# Three game servers reached over SSH (ssh:// network folders): three more sshd on the loopback
# address, each with its own port and folder, and an ssh that knows their key, for Vorlund and for
# the floor (scp of the installed files).
start_servers() {
  [ -f "$work/ssh/key" ] || return 1
  servers=""
  for n in 1 2 3; do
    port=$((20000 + RANDOM % 40000))
    sed "s/^Port .*/Port $port/" "$work/ssh/sshd_config" >"$work/ssh/sshd_config-$n"
    /usr/sbin/sshd -D -e -f "$work/ssh/sshd_config-$n" 2>"$work/ssh/sshd-$n.log" &
    servers_pids="${servers_pids:-} $!"
    mkdir -p "$work/server-$n"
    servers="$servers${servers:+ }ssh://$(id -un)@127.0.0.1:$port$work/server-$n"
  done
  printf '%s\n' "BatchMode yes" "IdentitiesOnly yes" "IdentityFile $work/ssh/key" "StrictHostKeyChecking no" \
    "UserKnownHostsFile /dev/null" "LogLevel ERROR" >"$work/ssh/client_config"
  printf '#!/bin/sh\nexec ssh -F %s "$@"\n' "$work/ssh/client_config" >"$work/ssh/ssh"
  chmod +x "$work/ssh/ssh"
  sleep 1
}
if start_servers; then
  export VORLUND_BENCH_SERVERS=$servers VORLUND_SSH=$work/ssh/ssh VORLUND_BENCH_SSH_CONFIG=$work/ssh/client_config
else
  echo "(no SSH servers to measure on)"
fi

VORLUND_BENCH_DISPLAY=$display build/bench/vorlund_bench
