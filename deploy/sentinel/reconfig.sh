#!/bin/sh
# Sentinel's client-reconfig-script: after a failover, points the page's WebSocket gateway at the
# new primary by rewriting websockify's token file (TokenFile plugin: "TOKEN: HOST:PORT" lines).
# Sentinel calls it as: MASTER-NAME ROLE STATE FROM-IP FROM-PORT TO-IP TO-PORT.
# TWOTAPS_TOKEN_FILE (set in the sentinel's environment, or the file beside this script) is
# rewritten atomically; the token is the service's name, so the page connects to
# ws://GATEWAY/?token=twotaps and follows the primary.
set -eu
name=$1 to_ip=$6 to_port=$7
file=${TWOTAPS_TOKEN_FILE:-$(dirname "$0")/websockify-tokens}
case "$to_ip" in *[!0-9a-fA-F.:]*|'') exit 1 ;; esac
case "$to_port" in *[!0-9]*|'') exit 1 ;; esac
tmp=$(mktemp "$file.XXXXXX")
printf '%s: %s:%s\n' "$name" "$to_ip" "$to_port" > "$tmp"
mv "$tmp" "$file"
