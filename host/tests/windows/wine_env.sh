#!/usr/bin/env bash
# Runs a command with the private Wine prefix of the build tree: wine_env.sh PREFIX COMMAND...
# HOME and the caches point into the build tree too, so Wine writes nothing under the user's home.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export HOME=$prefix/home XDG_CACHE_HOME=$prefix/home/.cache XDG_CONFIG_HOME=$prefix/home/.config
export WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win64
# No Mono or Gecko installers: nothing here needs .NET or Wine's own browser engine.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export PATH=/usr/lib/wine:$PATH
exec "$@"
