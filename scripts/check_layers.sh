#!/usr/bin/env bash
# Include direction: main -> swarm -> app -> subsystems -> base -> engine, platform (swarm hosts
# many clients in one process, as main hosts one).
# Prints every include that points the wrong way and exits non-zero when there is one.
# The one sanctioned upward edge: the update flow hands over to the application object
# (update/ -> app/app.h), see docs/ARCHITECTURE.md.
set -uo pipefail
cd "$(dirname "$0")/.."
SUBSYSTEMS="config update res lua net sdk util audio devhud visual"
bad=0
check() {  # check <folder> <forbidden include prefix...>
  local dir=$1; shift
  [ -d "src/$dir" ] || return 0
  for prefix in "$@"; do
    while IFS= read -r line; do
      case "$line" in
        src/update/*'"app/app.h"'*) continue ;;
      esac
      echo "wrong-way include: $line"; bad=1
    done < <(grep -rn "#include \"$prefix/" "src/$dir" 2>/dev/null)
  done
}
check engine platform base app main $SUBSYSTEMS
check platform base app main $SUBSYSTEMS
check base app main $SUBSYSTEMS
for s in $SUBSYSTEMS; do check "$s" app main; done
check app main swarm
check swarm main
for s in $SUBSYSTEMS; do check "$s" swarm; done
[ $bad -eq 0 ] && echo "include direction ok"
exit $bad
