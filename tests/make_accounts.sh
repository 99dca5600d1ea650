#!/usr/bin/env bash
# Makes the other accounts the tests of ownership run as (no home, no login
# shell), once, before those tests start: tests that make them as they go
# race each other's useradd and may see a name that does not resolve yet.
# As root only; elsewhere those tests skip. Also run by scripts/setup.
# Several test runs on one host may start at once: one makes, the others
# wait for it and find the accounts there.
set -euo pipefail
accounts=(kestobbs)
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: no accounts made; the tests that need ${accounts[*]} skip"
  exit 0
fi
mkdir -p /run/lock
exec 9>/run/lock/kestocfg-test-accounts.lock
flock -w 50 9
for name in "${accounts[@]}"; do
  if ! getent passwd "$name" >/dev/null; then
    useradd --no-create-home --user-group --shell /usr/sbin/nologin "$name"
    echo "made account $name"
  fi
  # Both names must resolve before any test looks them up.
  getent passwd "$name" >/dev/null && getent group "$name" >/dev/null || {
    echo "account $name does not resolve after useradd" >&2
    exit 1
  }
done
echo "accounts: $(for n in "${accounts[@]}"; do getent passwd "$n" | cut -d: -f1,3,4; done)"
