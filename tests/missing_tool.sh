#!/bin/sh
# Stands for a test whose tool this machine lacks: a failure under CI=true,
# where the set-up script installs every tool, a skip (77) elsewhere.
echo "missing: $1"
[ "${CI:-}" = true ] && exit 1
exit 77
