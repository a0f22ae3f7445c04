#!/bin/sh
# Registers the demo runtime with the machine, or removes the registration.
registry="$1"
case "$2" in
    install) mkdir -p "$registry" && echo "Demo runtime 1.0" > "$registry/demo-runtime" ;;
    remove) rm -f "$registry/demo-runtime" && rmdir "$registry" 2>/dev/null ;;
esac
exit 0
