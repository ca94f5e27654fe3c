#!/usr/bin/env bash
# Runs the twotaps deployment of deploy/sentinel on 127.0.0.1, for trying it and for tests: one
# primary and two replicas (redis-server), three sentinels (quorum 2), the ACL in one aclfile that
# every node loads, the rule library loaded once on the primary (replication brings it to the
# replicas).
#
#   bash scripts/sentinel-set.sh start DIR [BASE_PORT]   # nodes on BASE, BASE+1, BASE+2;
#                                                       # sentinels on BASE+10, +11, +12
#   bash scripts/sentinel-set.sh stop DIR
#
# Passwords are made at random and written to DIR/passwords (mode 600): the game's, the
# operator's and the admin's. The game's address is then
#   redis+sentinel://game@127.0.0.1:BASE+10,127.0.0.1:BASE+11,127.0.0.1:BASE+12/twotaps/game
# TWOTAPS (default build/src/app/twotaps) is the program that runs `server setup`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
command=${1:-}; dir=${2:-}
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [BASE_PORT]" >&2; exit 2; }

stop() {
  for pid in "$dir"/*.pid; do
    [ -e "$pid" ] || continue
    kill -9 "$(cat "$pid")" 2>/dev/null || true
    rm -f "$pid"
  done
}
if [ "$command" = stop ]; then stop; exit 0; fi
[ "$command" = start ] || { echo "usage: $0 start|stop DIR [BASE_PORT]" >&2; exit 2; }
# A start that fails half-way leaves nothing running.
trap 'stop' ERR

base=${3:-$(( 20000 + RANDOM % 20000 ))}
twotaps=${TWOTAPS:-$here/build/src/app/twotaps}
mkdir -p "$dir"
password() { head -c 18 /dev/urandom | base64 | tr -d '/+='; }
umask 077
admin=$(password) game=$(password) operator=$(password) replicator=$(password) sentinel=$(password)
printf 'game=%s\noperator=%s\nadmin=%s\nbase=%s\n' "$game" "$operator" "$admin" "$base" > "$dir/passwords"
umask 022

fill() {  # FILE PORT NODE-DIR REPLICAOF
  sed -e "s|@PORT@|$2|g" -e "s|@DIR@|$3|g" -e "s|@REPLICATOR_PASSWORD@|$replicator|g" \
      -e "s|@SENTINEL_PASSWORD@|$sentinel|g" -e "s|@PRIMARY_PORT@|$base|g" -e "s|@REPLICAOF@|$4|g" \
      -e "s|@RECONFIG@|sentinel client-reconfig-script twotaps $here/deploy/sentinel/reconfig.sh|g" "$1"
}
cli() { redis-cli -p "$1" --user admin --pass "$admin" --no-auth-warning "${@:2}"; }

for i in 0 1 2; do
  port=$((base + i)); node="$dir/node$i"; mkdir -p "$node"
  sed -e "s|@ADMIN_PASSWORD@|$admin|" -e "s|@REPLICATOR_PASSWORD@|$replicator|" \
      -e "s|@SENTINEL_PASSWORD@|$sentinel|" "$here/deploy/sentinel/users.acl.in" > "$node/users.acl"
  chmod 600 "$node/users.acl"
  replicaof=""; [ "$i" -gt 0 ] && replicaof="replicaof 127.0.0.1 $base"
  fill "$here/deploy/sentinel/node.conf" "$port" "$node" "$replicaof" > "$node/redis.conf"
  redis-server "$node/redis.conf" > "$node/log" 2>&1 &
  echo $! > "$dir/node$i.pid"
done
for i in 0 1 2; do
  # The node signs the admin in (another program may hold the port).
  for _ in $(seq 100); do
    [ "$(cli $((base + i)) acl whoami 2>/dev/null)" = admin ] && break
    kill -0 "$(cat "$dir/node$i.pid")" 2>/dev/null || break; sleep 0.05
  done
  # A port taken by another program: say so and stop (the caller may try another base).
  [ "$(cli $((base + i)) acl whoami 2>/dev/null)" = admin ] ||
    { echo "node $i did not start on port $((base + i))" >&2; stop; exit 1; }
done
# Both replicas in sync before anything is written.
for i in 1 2; do
  for _ in $(seq 200); do
    cli $((base + i)) info replication 2>/dev/null | grep -q 'master_link_status:up' && break; sleep 0.05
  done
done
# The rules and the users, once, on the primary; the aclfile it wrote goes to every node.
TWOTAPS_DB_PASSWORD=$admin TWOTAPS_GAME_PASSWORD=$game TWOTAPS_OPERATOR_PASSWORD=$operator \
  "$twotaps" server setup --db "redis://admin@127.0.0.1:$base/game" > "$dir/setup.log"
for i in 1 2; do
  cp "$dir/node0/users.acl" "$dir/node$i/users.acl"
  cli $((base + i)) acl load > /dev/null
done
# Each sentinel is told up front of the other two and of the replicas, in the lines a sentinel
# writes into its own file once it has found them: the set is ready at once instead of after the
# sentinels' first hello messages, which come every 2 s.
ids=()
for i in 0 1 2; do ids+=("$(head -c 20 /dev/urandom | od -An -tx1 | tr -d ' \n')"); done
for i in 0 1 2; do
  port=$((base + 10 + i)); sdir="$dir/sentinel$i"; mkdir -p "$sdir"
  {
    fill "$here/deploy/sentinel/sentinel.conf" "$port" "$sdir" ""
    echo "sentinel myid ${ids[$i]}"
    for j in 0 1 2; do
      [ "$j" = "$i" ] || echo "sentinel known-sentinel twotaps 127.0.0.1 $((base + 10 + j)) ${ids[$j]}"
    done
    echo "sentinel known-replica twotaps 127.0.0.1 $((base + 1))"
    echo "sentinel known-replica twotaps 127.0.0.1 $((base + 2))"
  } > "$sdir/sentinel.conf"
  TWOTAPS_TOKEN_FILE="$dir/websockify-tokens" redis-sentinel "$sdir/sentinel.conf" > "$sdir/log" 2>&1 &
  echo $! > "$dir/sentinel$i.pid"
done
# Each port answers as the sentinel started on it (another program may hold the port).
for i in 0 1 2; do
  for _ in $(seq 100); do
    [ "$(redis-cli -p $((base + 10 + i)) sentinel myid 2>/dev/null)" = "${ids[$i]}" ] && break
    kill -0 "$(cat "$dir/sentinel$i.pid")" 2>/dev/null || break; sleep 0.05
  done
  [ "$(redis-cli -p $((base + 10 + i)) sentinel myid 2>/dev/null)" = "${ids[$i]}" ] ||
    { echo "sentinel $i did not start on port $((base + 10 + i))" >&2; stop; exit 1; }
done
# Every sentinel is connected to the primary, knows both replicas and reaches the other two (a
# sentinel that tried one before it listened tries again a second later).
for i in 0 1 2; do
  for _ in $(seq 200); do
    info=$(redis-cli -p $((base + 10 + i)) sentinel master twotaps 2>/dev/null | tr '\n' ' ')
    others=$(redis-cli -p $((base + 10 + i)) sentinel sentinels twotaps 2>/dev/null | grep -cx 'sentinel' || true)
    echo "$info" | grep -q 'flags master link-.*num-slaves 2 .*num-other-sentinels 2' && [ "$others" = 2 ] && break
    sleep 0.05
  done
done
printf 'twotaps: %s:%s\n' 127.0.0.1 "$base" > "$dir/websockify-tokens"
echo "redis+sentinel://game@127.0.0.1:$((base + 10)),127.0.0.1:$((base + 11)),127.0.0.1:$((base + 12))/twotaps/game"
