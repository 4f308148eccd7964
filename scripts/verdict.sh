# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that run edge cases as a user would: one line per
# case, and $failed counts the cases that did not end as they must.
failed=0

# verdict NAME STATUS WANTED-STATUS OK(yes) WHAT-WAS-SAID
verdict() {
  local name="$1" status="$2" wanted="$3" ok="$4" said="$5"
  if [ "$status" = "$wanted" ] && [ "$ok" = yes ]; then
    printf 'ok    %-44s status %s  %s\n' "$name" "$status" "$said"
  else
    printf 'FAIL  %-44s status %s (wanted %s)  %s\n' "$name" "$status" "$wanted" "$said"
    failed=$((failed + 1))
  fi
}
